// The AAC syntax text over every frame of ffmpeg-made streams, and the SBR check over frames
// with fill elements built bit by bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "MediaFiles.h"
#include "syntaxengine/AacSbrChecker.h"
#include "syntaxengine/AacSyntax.h"
#include "syntaxengine/AdtsFileReader.h"
#include "syntaxengine/CParseEngine.h"
#include "syntaxengine/CompileSyntax.h"
#include "syntaxengine/MemoryBitSource.h"
#include "syntaxengine/PoolStatistics.h"
#include "testsupport/AacFrameBuilder.h"

using kel::syntaxengine::AacSbrChecker;
using kel::syntaxengine::AdtsFileReader;
using kel::syntaxengine::AdtsStatus;
using kel::syntaxengine::KeepFrames;
using kel::syntaxengine::ParseNode;
using kel::testsupport::BitWriter;
namespace aac = kel::testsupport::aac;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The first call compiles the syntax into the static table and later calls reuse it. The result is
// checked on each call, so a failed compilation shows up in the tests that depend on it.
const kel::syntaxengine::DefinitionTable& aacTable() {
    static kel::syntaxengine::DefinitionTable table;
    static const bool compiled = [] {
        const std::string_view text = kel::syntaxengine::aacSyntaxText();
        return kel::syntaxengine::compileSyntax(text.data(), text.size(), table, "aac", nullptr);
    }();
    EXPECT_TRUE(compiled);
    return table;
}

struct Parse {
    bool ok = false;
    std::unique_ptr<ParseNode> root;
};

// The root name selects the definition where parsing starts: "adts_frame" reads one frame, "main"
// a whole stream. The caller owns the returned tree and should test ok before using it.
Parse parseAac(const Bytes& data, const char* rootName = "adts_frame") {
    kel::syntaxengine::MemoryBitSource source(data.data(), data.size());
    Parse parse;
    parse.ok = kel::syntaxengine::parseBitstream(source, aacTable(), parse.root, nullptr, rootName, {},
                                                 nullptr, false);
    return parse;
}

// Gives -1 for a missing or non-scalar node, which cannot be confused with an element id, as those
// are three unsigned bits.
std::int64_t integer(const ParseNode* node) {
    if (node == nullptr || node->content() != ParseNode::Content::Scalar) return -1;
    return node->scalar()->toInteger();
}

// The syntax element ids of the frame's raw data block, in order, ID_END included.
std::vector<int> elementIds(const ParseNode& block) {
    std::vector<int> ids;
    const ParseNode* array = block.findChild("id_syn_ele");
    if (array == nullptr || array->content() != ParseNode::Content::Array) return ids;
    for (const auto& entry : *array->array()) ids.push_back(static_cast<int>(integer(entry.get())));
    return ids;
}

// Checks that the frame parses and that its raw data block runs to the end of the frame, closed
// by ID_END and no more than its byte alignment; gives the element ids (empty on failure).
std::vector<int> expectWholeFrameParses(const Bytes& frame, const std::string& label) {
    const Parse parse = parseAac(frame);
    EXPECT_TRUE(parse.ok) << label;
    if (!parse.ok) return {};
    const ParseNode* block = parse.root->findChild("raw_data_block");
    EXPECT_NE(block, nullptr) << label;
    if (block == nullptr) return {};
    // The low bit of the second header byte is protection_absent, so zero means that a CRC follows
    // the header.
    const bool crc = (frame[1] & 1) == 0;
    // The header takes 7 bytes, or 56 bits, and the CRC adds 2 more bytes, which puts the block at
    // bit 72.
    EXPECT_EQ(block->start, crc ? 72u : 56u) << label;
    EXPECT_EQ(block->start + block->size, frame.size() * 8) << label;
    const ParseNode* ids = block->findChild("id_syn_ele");
    EXPECT_TRUE(ids != nullptr && ids->content() == ParseNode::Content::Array) << label;
    if (ids == nullptr || ids->content() != ParseNode::Content::Array) return {};
    const ParseNode* last = ids->array()->get(ids->array()->size() - 1);
    EXPECT_EQ(integer(last), aac::kIdEnd) << label;
    if (last != nullptr) {
        // An element id is 3 bits wide. In a 20-byte frame with the last id at bit 154, afterEnd
        // is 157 and 3 bits remain, so byte_alignment must not be empty. If afterEnd passed the
        // frame, the unsigned subtraction below would wrap to a huge number and fail the check
        // too.
        const std::uint64_t afterEnd = last->start + 3;
        EXPECT_LT(frame.size() * 8 - afterEnd, 8u) << label << ": more than alignment after ID_END";
        EXPECT_EQ(afterEnd % 8 == 0, block->findChild("byte_alignment")->size == 0) << label;
    }
    return elementIds(*block);
}

// The channel elements among the ids (no fill, program config or end elements).
std::vector<int> channelElements(const std::vector<int>& ids) {
    std::vector<int> out;
    for (int id : ids) {
        // 5 is the id of a program config element. What remains keeps its bitstream order, because
        // the tests compare it with an ordered list.
        if (id != aac::kIdFil && id != 5 && id != aac::kIdEnd) out.push_back(id);
    }
    return out;
}

std::vector<Bytes> splitFrames(const Bytes& data) {
    const AdtsFileReader reader(data, KeepFrames::Yes);
    std::vector<Bytes> frames;
    for (const auto& frame : reader.frames()) frames.push_back(frame.bytes);
    // A refused stream keeps no frames; walk its headers directly.
    if (frames.empty()) {
        std::size_t offset = 0;
        while (offset + 7 <= data.size()) {
            // frame_length has 13 bits: two from byte 3, eight from byte 4 and three from byte 5.
            // Low bits 0, then 0x2E and 0x7F, give 0 + 368 + 3 = 371.
            const std::size_t length = static_cast<std::size_t>(
                ((data[offset + 3] & 3) << 11) | (data[offset + 4] << 3) | (data[offset + 5] >> 5));
            // A length below the header size cannot be a frame, and zero would keep the loop in
            // place. A frame that runs past the data ends the walk as well.
            if (length < 7 || offset + length > data.size()) break;
            frames.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(offset),
                                data.begin() + static_cast<std::ptrdiff_t>(offset + length));
            offset += length;
        }
    }
    return frames;
}

// init has to come before findSbr. What either throws passes through to the caller, and a test
// below relies on that.
bool checkerFindsSbr(const Bytes& frame) {
    AacSbrChecker checker;
    checker.init(frame.data(), frame.size());
    return checker.findSbr();
}

// One encoder run and what is expected of it. The name is more than a label: makeStream picks the
// input signal by the words "bursts" and "tones" in it, and it becomes part of the file name.
struct Stream {
    std::string name;
    int rate;
    int channels;
    std::string bitrate;
    std::vector<std::string> extra;  // encoder and filter options
    std::vector<int> elements;       // channel elements of every frame
    bool accepted;                   // by the ADTS reader
};

// Pink noise with a tone, two steady tones (which the main profile predicts), or tone bursts that
// make the encoder switch to short windows.
Bytes makeStream(const Stream& s) {
    std::vector<std::string> args;
    const std::string rate = std::to_string(s.rate);
    // At least a dozen frames.
    const std::string seconds = std::to_string(std::max(0.6, 12 * 1024.0 / s.rate)).substr(0, 4);
    if (s.name.find("bursts") != std::string::npos) {
        // The left channel plays a loud 1000 Hz tone for 10 ms of every 250 ms over a quiet 200 Hz
        // one, while the right channel holds a steady 300 Hz tone.
        args = {
            "-f", "lavfi", "-i",
            "aevalsrc='if(lt(mod(t,0.25),0.01),sin(2*PI*1000*t),0.01*sin(2*PI*200*t))|0.5*sin(2*PI*300*t)':"
            "d=0.6:s=" +
                rate};
    } else if (s.name.find("tones") != std::string::npos) {
        // amerge puts the two mono tones into separate channels, unlike amix in the last branch,
        // which adds its inputs together.
        args = {"-f",
                "lavfi",
                "-i",
                "sine=f=440:d=" + seconds + ":r=" + rate,
                "-f",
                "lavfi",
                "-i",
                "sine=f=660:d=" + seconds + ":r=" + rate,
                "-filter_complex",
                "amerge=inputs=2"};
    } else {
        args = {"-f",
                "lavfi",
                "-i",
                "anoisesrc=d=" + seconds + ":c=pink:a=0.3:r=" + rate,
                "-f",
                "lavfi",
                "-i",
                "sine=f=330:d=" + seconds + ":r=" + rate,
                "-filter_complex",
                "amix=inputs=2"};
    }
    // These options follow the inputs, so ffmpeg applies them to the output. The stream's own
    // options come after the common ones.
    args.insert(args.end(), {"-ac", std::to_string(s.channels), "-c:a", "aac", "-b:a", s.bitrate});
    args.insert(args.end(), s.extra.begin(), s.extra.end());
    args.insert(args.end(), {"-f", "adts"});
    const std::filesystem::path file = syntaxtest::makeMedia(
        syntaxtest::testMediaFolder(), "aacsyntax-" + s.name + "-" + seconds + "s.aac", args);
    // No bytes means that the stream could not be made, so callers assert on that before they go
    // on.
    return file.empty() ? Bytes{} : syntaxtest::readFile(file);
}

// GoogleTest finds this overload by argument-dependent lookup and shows the name in its messages
// instead of a dump of the struct's bytes.
void PrintTo(const Stream& s, std::ostream* out) {
    *out << s.name;
}

class AacSyntaxStreamTest : public testing::TestWithParam<Stream> {};

// Frames go one by one through the parser and the checker, so a failure names its frame; the
// reader then judges the stream as a whole. A stream can parse completely and still be refused.
TEST_P(AacSyntaxStreamTest, EveryFrameParsesToItsEndAndHasNoSbr) {
    const Stream& s = GetParam();
    const Bytes data = makeStream(s);
    ASSERT_FALSE(data.empty()) << "ffmpeg could not make the stream";
    const std::vector<Bytes> frames = splitFrames(data);
    // The duration is cut to four characters, so 8000 Hz gets 1.53 s, or 12240 samples, just under
    // twelve frames of 1024. Asking for ten leaves room for that.
    ASSERT_GE(frames.size(), 10u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::string label = s.name + " frame " + std::to_string(i);
        const std::vector<int> ids = expectWholeFrameParses(frames[i], label);
        EXPECT_EQ(channelElements(ids), s.elements) << label;
        EXPECT_FALSE(checkerFindsSbr(frames[i])) << label;
    }
    const AdtsFileReader reader(data);
    EXPECT_FALSE(reader.hasSbrExtension());
    EXPECT_EQ(reader.isValid(), s.accepted);
}

// Later tests pick entries by position: 3 and 4 are the 22050 and 24000 Hz streams, 6 and 7 the
// 44100 and 48000 Hz ones. New entries belong at the end, or those indexes must change too.
const Stream kStreams[] = {
    {"mono-8000-16k", 8000, 1, "16k", {}, {aac::kIdSce}, true},
    {"stereo-11025-24k", 11025, 2, "24k", {}, {aac::kIdCpe}, true},
    {"mono-16000-32k", 16000, 1, "32k", {}, {aac::kIdSce}, true},
    {"stereo-22050-48k", 22050, 2, "48k", {}, {aac::kIdCpe}, true},
    {"mono-24000-64k", 24000, 1, "64k", {}, {aac::kIdSce}, true},
    {"stereo-32000-96k", 32000, 2, "96k", {}, {aac::kIdCpe}, true},
    {"stereo-44100-128k-bursts", 44100, 2, "128k", {}, {aac::kIdCpe}, true},
    {"mono-48000-64k", 48000, 1, "64k", {}, {aac::kIdSce}, true},
    {"stereo-48000-256k", 48000, 2, "256k", {}, {aac::kIdCpe}, true},
    {"stereo-12000-32k-mpeg2", 12000, 2, "32k", {"-write_mpeg2", "1"}, {aac::kIdCpe}, true},
    {"stereo-44100-96k-ltp",
     44100,
     2,
     "96k",
     {"-profile:a", "aac_ltp", "-strict", "-2"},
     {aac::kIdCpe},
     true},
    // Main profile with prediction and 5.1 with its LFE element parse but are refused by the reader.
    {"stereo-48000-64k-main-tones",
     48000,
     2,
     "64k",
     {"-profile:a", "aac_main", "-aac_pred", "1"},
     {aac::kIdCpe},
     false},
    {"surround-48000-256k", 48000, 6, "256k", {}, {aac::kIdSce, aac::kIdCpe, aac::kIdCpe, 3}, false},
};

INSTANTIATE_TEST_SUITE_P(FfmpegLc, AacSyntaxStreamTest, testing::ValuesIn(kStreams),
                         [](const testing::TestParamInfo<Stream>& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 // GoogleTest allows no dashes in a parameter's test name, so
                                 // "mono-8000-16k" becomes "mono_8000_16k".
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

TEST(AacSyntaxTest, ProgramConfigElementOfAQuadStreamParses) {
    // A layout without a channel configuration: ffmpeg puts a program config element into the
    // first frame.
    const Stream quad{
        "quad-48000-192k-pce",      48000, 4, "192k", {"-channel_layout", "quad", "-aac_pce", "1"},
        {aac::kIdCpe, aac::kIdCpe}, false};
    const Bytes data = makeStream(quad);
    ASSERT_FALSE(data.empty()) << "ffmpeg could not make the stream";
    const std::vector<Bytes> frames = splitFrames(data);
    ASSERT_GE(frames.size(), 10u);
    const std::vector<int> first = expectWholeFrameParses(frames[0], "quad frame 0");
    // The config element has to be looked for in the raw id list, since channelElements drops id
    // 5.
    EXPECT_NE(std::find(first.begin(), first.end(), 5), first.end()) << "no program config element";
    EXPECT_EQ(channelElements(first), quad.elements);
    // The frame parses, yet the reader still refuses the stream for its channel layout.
    EXPECT_EQ(AdtsFileReader(data).status(), AdtsStatus::UnsupportedChannels);
}

TEST(AacSyntaxTest, MainReadsEveryFrameOfAStream) {
    const Bytes data = makeStream(kStreams[3]);
    ASSERT_FALSE(data.empty());
    const Parse parse = parseAac(data, "main");
    ASSERT_TRUE(parse.ok);
    const ParseNode* frames = parse.root->findChild("adts_frame");
    ASSERT_TRUE(frames != nullptr && frames->content() == ParseNode::Content::Array);
    // The frame count of one parse over the whole stream must match the count found by splitting
    // it on the headers, so neither may skip or merge frames.
    EXPECT_EQ(frames->array()->size(), splitFrames(data).size());
}

// A raw data block of the given elements, closed by ID_END, in an ADTS frame.
Bytes frameOf(const std::function<void(BitWriter&)>& elements, kel::testsupport::AdtsFields fields = {}) {
    // The callback writes elements without a closing one, since that is added here; a second
    // ID_END would end the block early.
    BitWriter w;
    elements(w);
    aac::endElement(w);
    return aac::adtsFrameAround(w.bytes(), fields);
}

// Each case is a list of elements with the expected answer, and runs with and without a CRC so
// that the block starts at both possible offsets. The whole-frame check comes first: it shows that
// a "no" comes from the content and not from a frame that failed to parse.
TEST(AacSbrCheckerTest, SbrPayloadsAreFoundInFillElements) {
    struct Case {
        const char* name;
        std::function<void(BitWriter&)> elements;
        bool sbr;
    };
    const Case cases[] = {
        {"SCE, SBR",
         [](BitWriter& w) {
             aac::singleChannelElement(w);
             aac::fillElement(w, aac::kExtSbrData, 10);
         },
         true},
        {"SCE, SBR with CRC",
         [](BitWriter& w) {
             aac::singleChannelElement(w);
             aac::fillElement(w, aac::kExtSbrDataCrc, 12);
         },
         true},
        {"SCE, fill",
         [](BitWriter& w) {
             aac::singleChannelElement(w);
             aac::fillElement(w, aac::kExtFill, 5);
         },
         false},
        {"SCE, fill data",
         [](BitWriter& w) {
             aac::singleChannelElement(w);
             aac::fillElement(w, aac::kExtFillData, 5);
         },
         false},
        {"SCE, one-byte fill",
         [](BitWriter& w) {
             aac::singleChannelElement(w);
             aac::fillElement(w, aac::kExtFill, 1);
         },
         false},
        {"CPE, SBR",
         [](BitWriter& w) {
             aac::channelPairElement(w);
             aac::fillElement(w, aac::kExtSbrData, 20);
         },
         true},
        {"CPE, SBR with escaped count",
         [](BitWriter& w) {
             aac::channelPairElement(w);
             // 269 is the largest count a fill element can state: the 4-bit count of 15 announces
             // another 8 bits, and 15 + 255 - 1 = 269.
             aac::fillElement(w, aac::kExtSbrDataCrc, 269);
         },
         true},
        {"CPE, SAC data",
         [](BitWriter& w) {
             aac::channelPairElement(w);
             // This extension type is neither of the two SBR types, so a payload that is present
             // but of another kind must not count.
             aac::fillElement(w, 12, 6);
         },
         false},
        {"CPE, no fill", [](BitWriter& w) { aac::channelPairElement(w); }, false},
        {"SCE, dynamic range then SBR in one fill",
         [](BitWriter& w) {
             aac::singleChannelElement(w);
             // The count covers both payloads, 3 bytes of dynamic range data and 9 of SBR. The
             // parser has to use exactly 3 on the first, or it reads the second one's type from
             // the wrong bits.
             aac::fillHeader(w, 3 + 9);
             aac::dynamicRangePayload(w);
             aac::opaquePayload(w, aac::kExtSbrData, 9);
         },
         true},
        {"SCE, ancillary data then SBR in one fill",
         [](BitWriter& w) {
             aac::singleChannelElement(w);
             // Three ancillary data bytes take 5 bytes of the fill with their own overhead, which
             // leaves 7 for the SBR payload.
             aac::fillHeader(w, 5 + 7);
             aac::ancillaryDataPayload(w, 3);
             aac::opaquePayload(w, aac::kExtSbrData, 7);
         },
         true},
        {"SCE, dynamic range only",
         [](BitWriter& w) {
             aac::singleChannelElement(w);
             // The dynamic range payload uses up the count, so no second payload may be read from
             // the bits that follow.
             aac::fillHeader(w, 3);
             aac::dynamicRangePayload(w);
         },
         false},
        {"SCE, data stream, fill, SBR in a second fill",
         [](BitWriter& w) {
             aac::singleChannelElement(w);
             aac::dataStreamElement(w, 4);
             aac::fillElement(w, aac::kExtFill, 3);
             aac::fillElement(w, aac::kExtSbrData, 8);
         },
         true},
        {"SBR before the SCE",
         [](BitWriter& w) {
             // The fill comes ahead of any channel element here, so the answer must not depend on
             // a channel element having been seen.
             aac::fillElement(w, aac::kExtSbrData, 8);
             aac::singleChannelElement(w);
         },
         true},
    };
    for (const Case& c : cases) {
        for (bool crc : {false, true}) {
            kel::testsupport::AdtsFields fields;
            // The header field says that protection is absent, hence the inversion: 0 asks for a
            // CRC.
            fields.protectionAbsent = crc ? 0 : 1;
            const Bytes frame = frameOf(c.elements, fields);
            const std::string label = std::string(c.name) + (crc ? " (CRC)" : "");
            expectWholeFrameParses(frame, label);
            EXPECT_EQ(checkerFindsSbr(frame), c.sbr) << label;
            // The reader's static check is a second way to the same answer, so the two must agree.
            EXPECT_EQ(AdtsFileReader::hasSbrExtension(frame), c.sbr) << label;
        }
    }
}

// The frame with a fill element of an SBR payload put before its ID_END element.
Bytes withSbrFill(const Bytes& frame, int type, int count) {
    const Parse parse = parseAac(frame);
    const ParseNode* block = parse.ok ? parse.root->findChild("raw_data_block") : nullptr;
    // An empty result tells the caller that the original frame did not parse or has no raw data
    // block.
    if (block == nullptr) return {};
    const ParseNode* ids = block->findChild("id_syn_ele");
    // The start of the last id is the first bit of ID_END, so the copy stops just before it and
    // the new fill takes its place.
    const std::uint64_t end = ids->array()->get(ids->array()->size() - 1)->start;
    BitWriter w;
    // Elements do not start on byte boundaries, so the old content is moved bit by bit into the
    // new block.
    w.copyBits(frame, block->start, end);
    aac::fillElement(w, type, count);
    aac::endElement(w);
    kel::testsupport::AdtsFields fields;
    // The new header takes over the fields that affect parsing. Bytes 0x5C and 0x80 at positions 2
    // and 3 give profile 1, frequency index 7 and channel configuration 2, whose three bits are
    // split over both bytes.
    fields.id = (frame[1] >> 3) & 1;
    fields.profile = frame[2] >> 6;
    fields.samplingFrequencyIndex = (frame[2] >> 2) & 15;
    fields.channelConfiguration = ((frame[2] & 1) << 2) | (frame[3] >> 6);
    return aac::adtsFrameAround(w.bytes(), fields);
}

TEST(AacSbrCheckerTest, SbrFillAfterEncodedChannelElements) {
    // Frames as an HE-AAC encoder writes them: the core channel element, then the SBR fill. A
    // core rate of 22050 or 24000 Hz plays at 44100 or 48000 Hz and is accepted; a core rate of
    // 44100 or 48000 Hz would play at twice that and is refused.
    for (const Stream* s : {&kStreams[3], &kStreams[4], &kStreams[6], &kStreams[7]}) {
        const Bytes data = makeStream(*s);
        ASSERT_FALSE(data.empty());
        const std::vector<Bytes> frames = splitFrames(data);
        Bytes stream;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // The two SBR types alternate, and the count runs through 14, 19 and on to 44. 14 is
            // the largest count that fits without the escape, so both encodings of the count
            // occur.
            const Bytes sbr =
                withSbrFill(frames[i], i % 2 ? aac::kExtSbrData : aac::kExtSbrDataCrc, 14 + 5 * (i % 7));
            ASSERT_FALSE(sbr.empty()) << s->name << " frame " << i;
            const std::vector<int> ids =
                expectWholeFrameParses(sbr, s->name + " with SBR, frame " + std::to_string(i));
            EXPECT_EQ(channelElements(ids), s->elements);
            EXPECT_TRUE(checkerFindsSbr(sbr)) << s->name << " frame " << i;
            // The changed frames are joined again, because the reader below judges a complete
            // stream.
            stream.insert(stream.end(), sbr.begin(), sbr.end());
        }
        // With SBR the output rate is twice the core rate, so 24000 is the last of these rates
        // that stays within 48000.
        const bool accepted = s->rate <= 24000;
        const AdtsFileReader reader(stream);
        EXPECT_TRUE(reader.hasSbrExtension()) << s->name;
        EXPECT_EQ(reader.isValid(), accepted) << s->name;
        EXPECT_EQ(reader.status(), accepted ? AdtsStatus::None : AdtsStatus::UnsupportedFrequency) << s->name;
        // A refused stream reports no duration, though its frames parse.
        EXPECT_EQ(reader.getDuration() > 0, accepted) << s->name;
        // Without the SBR fill the same rate is accepted.
        EXPECT_TRUE(AdtsFileReader(data).isValid()) << s->name;
    }
}

TEST(AacSbrCheckerTest, SbrNarrowsTheAcceptedRatesToHalfTheOutputRate) {
    const auto plain = [](BitWriter& w) { aac::channelPairElement(w); };
    const auto sbr = [](BitWriter& w) {
        aac::channelPairElement(w);
        aac::fillElement(w, aac::kExtSbrData, 10);
    };
    // The frequency index is a 4-bit field, so the loop covers each value it can hold, reserved
    // ones included.
    for (int index = 0; index < 16; ++index) {
        kel::testsupport::AdtsFields fields;
        fields.samplingFrequencyIndex = index;
        Bytes plainStream;
        Bytes sbrStream;
        for (int i = 0; i < 3; ++i) {
            kel::testsupport::append(plainStream, frameOf(plain, fields));
            kel::testsupport::append(sbrStream, frameOf(sbr, fields));
        }
        const AdtsFileReader withoutSbr(plainStream);
        const AdtsFileReader withSbr(sbrStream);
        // Index 3 is 48000 Hz and 11 is 8000 Hz. Indexes 0 to 2 are higher rates, and 12 is 7350
        // Hz.
        EXPECT_EQ(withoutSbr.isValid(), index >= 3 && index <= 11) << index;
        // The upper limit moves to index 6, 24000 Hz, which plays at 48000. Index 5, 32000 Hz,
        // would play at 64000.
        EXPECT_EQ(withSbr.isValid(), index >= 6 && index <= 11) << index;
        EXPECT_EQ(withSbr.status(), withSbr.isValid() ? AdtsStatus::None : AdtsStatus::UnsupportedFrequency)
            << index;
        // Indexes above 12 stand for no table rate, so nothing is asked there about the SBR
        // answer, only that the stream is refused.
        if (index <= 12) {
            EXPECT_TRUE(withSbr.hasSbrExtension()) << index;
        }
    }
}

TEST(AacSbrCheckerTest, ChannelsAndProfileAreCheckedBeforeTheRate) {
    const auto sbr = [](BitWriter& w) {
        aac::singleChannelElement(w);
        aac::channelPairElement(w);
        aac::fillElement(w, aac::kExtSbrData, 10);
    };
    // Two reasons to refuse meet here: six channels, and an SBR core rate of 44100 Hz at index 4.
    // The status must name the channels.
    kel::testsupport::AdtsFields surround;
    surround.channelConfiguration = 6;
    surround.samplingFrequencyIndex = 4;
    EXPECT_EQ(AdtsFileReader(frameOf(sbr, surround)).status(), AdtsStatus::UnsupportedChannels);
    kel::testsupport::AdtsFields ssr;
    ssr.profile = 2;
    EXPECT_EQ(AdtsFileReader(frameOf(sbr, ssr)).status(), AdtsStatus::UnsupportedProfile);
}

TEST(AacSbrCheckerTest, OnlyTheFirstFrameCounts) {
    kel::testsupport::AdtsFields fields;
    fields.samplingFrequencyIndex = 7;
    const Bytes plain = frameOf([](BitWriter& w) { aac::singleChannelElement(w); }, fields);
    const Bytes sbr = frameOf(
        [](BitWriter& w) {
            aac::singleChannelElement(w);
            aac::fillElement(w, aac::kExtSbrData, 6);
        },
        fields);
    // The same two frames are joined in both orders, so a different answer can only come from
    // which one stands first.
    Bytes plainFirst = plain;
    kel::testsupport::append(plainFirst, sbr);
    Bytes sbrFirst = sbr;
    kel::testsupport::append(sbrFirst, plain);
    EXPECT_FALSE(AdtsFileReader::hasSbrExtension(plainFirst));
    EXPECT_TRUE(AdtsFileReader::hasSbrExtension(sbrFirst));
    // Also when a frame holds a second raw data block with SBR after a first without.
    BitWriter blocks;
    aac::singleChannelElement(blocks);
    aac::endElement(blocks);
    aac::singleChannelElement(blocks);
    aac::fillElement(blocks, aac::kExtSbrData, 6);
    aac::endElement(blocks);
    kel::testsupport::AdtsFields two = fields;
    // The header stores the number of blocks less one, so 1 announces two.
    two.numberOfRawDataBlocksInFrame = 1;
    const Bytes twoBlocks = aac::adtsFrameAround(blocks.bytes(), two);
    // This parse shows that both blocks are readable, so the "no" below does not come from a
    // failure.
    EXPECT_TRUE(parseAac(twoBlocks).ok);
    EXPECT_FALSE(AdtsFileReader::hasSbrExtension(twoBlocks));
}

TEST(AacSbrCheckerTest, PredictionDataFollowsTheProfile) {
    // An SCE whose ics_info carries predictor data: LTP data for the LTP profile, predictor
    // reset for the main profile; the LC profile has no predictor data at all.
    const auto predicted = [](bool main) {
        // The flag is captured by value because the returned lambda outlives this call.
        return [main](BitWriter& w) {
            w.put(aac::kIdSce, 3);
            w.put(0, 4);    // element_instance_tag
            w.put(100, 8);  // global_gain
            // Zero bits select a long window, the form in which max_sfb has 6 bits and predictor
            // data may follow.
            w.put(0, 4);    // ics_reserved_bit, window_sequence, window_shape
            // With no scale factor bands there is no section, scale factor or spectral data to
            // write, so the element ends soon after the predictor bits.
            w.put(0, 6);    // max_sfb
            w.put(1, 1);    // predictor_data_present
            if (main) {
                w.put(1, 1);  // predictor_reset
                w.put(7, 5);  // predictor_reset_group_number
            } else {
                w.put(1, 1);     // ltp_data_present
                w.put(900, 11);  // ltp_lag
                w.put(3, 3);     // ltp_coef
            }
            w.put(0, 3);  // no pulse, TNS or gain control data
            aac::fillElement(w, aac::kExtSbrData, 9);
        };
    };
    struct Case {
        const char* name;
        int profile;
        bool main;
        bool sbr;
    };
    // Profile 0 is main, 1 is LC and 3 is LTP. The first two cases match the data to the profile,
    // while the LC ones carry bits that their profile does not allow.
    for (const Case& c :
         {Case{"LTP", 3, false, true}, Case{"main", 0, true, true}, Case{"LC with LTP data", 1, false, false},
          Case{"LC with predictor reset", 1, true, false}}) {
        kel::testsupport::AdtsFields fields;
        fields.profile = c.profile;
        fields.channelConfiguration = 1;
        const Bytes frame = frameOf(predicted(c.main), fields);
        // The sbr flag serves as the expected parse result too: the fill element is present in
        // each case, and it goes unfound where the frame cannot be parsed.
        EXPECT_EQ(parseAac(frame).ok, c.sbr) << c.name;
        EXPECT_EQ(AdtsFileReader::hasSbrExtension(frame), c.sbr) << c.name;
    }
}

// Other exception types are not caught and fail the test that called this. The fallback text
// matches none of the expected messages, so a missing exception shows up as a mismatch.
std::string thrownText(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

TEST(AacSbrCheckerTest, FailuresThrowTheirTextsAndReadAsNoSbr) {
    const Bytes good = frameOf([](BitWriter& w) {
        aac::singleChannelElement(w);
        aac::fillElement(w, aac::kExtSbrData, 6);
    });
    Bytes cut = good;
    cut.resize(cut.size() - 1);  // frame_length now passes the end
    // Three ways for init to refuse its input: no bytes, no syncword, and a frame whose stated
    // length is one byte more than what is there.
    for (const Bytes& bad : {Bytes{}, Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}, cut}) {
        EXPECT_EQ(thrownText([&] { AacSbrChecker().init(bad.data(), bad.size()); }),
                  "Error: Invalid AAC-ADTS file.");
        EXPECT_FALSE(AdtsFileReader::hasSbrExtension(bad));
        std::string failure;
        EXPECT_FALSE(AdtsFileReader::hasSbrExtension(bad, &failure));
        EXPECT_EQ(failure, "Error: Invalid AAC-ADTS file.");
    }
    // A check that ran to its answer leaves no failure behind.
    std::string failure = "left over";
    EXPECT_TRUE(AdtsFileReader::hasSbrExtension(good, &failure));
    EXPECT_EQ(failure, "");
    EXPECT_EQ(thrownText([] { AacSbrChecker().init(nullptr, 100); }), "Error: Invalid AAC-ADTS file.");
    // Without init there is no frame to parse, and findSbr reports that with its own text instead
    // of the one from init.
    EXPECT_EQ(thrownText([] { AacSbrChecker().findSbr(); }), "ERROR: unable to parse AAC bitstream!");

    kel::testsupport::AdtsFields fields;
    fields.frameLength = 40;  // payload bytes counting up from 0x11
    // The header is well formed, so init accepts the frame and the error comes from parsing the
    // block behind it.
    const Bytes garbage = kel::testsupport::adtsFrame(fields);
    EXPECT_EQ(thrownText([&] { checkerFindsSbr(garbage); }), "ERROR: unable to parse AAC bitstream!");
    EXPECT_FALSE(AdtsFileReader::hasSbrExtension(garbage));
    // The reader keeps the text of its last check.
    const AdtsFileReader reader(garbage);
    EXPECT_FALSE(reader.hasSbrExtension());
    EXPECT_EQ(reader.sbrCheckFailure(), "ERROR: unable to parse AAC bitstream!");
    const AdtsFileReader sound(good);
    EXPECT_TRUE(sound.hasSbrExtension());
    EXPECT_EQ(sound.sbrCheckFailure(), "");
}

// Opening an ADTS stream checks its first frame for SBR with the AAC syntax, which is
// compiled once in the process: a check after the first makes no values but those of its
// parse (which count in the parse's own figures), so nothing is compiled again.
TEST(AacSbrCheckerTest, TheSyntaxIsCompiledOncePerProcess) {
    const Bytes sbr = frameOf([](BitWriter& w) {
        aac::singleChannelElement(w);
        aac::fillElement(w, aac::kExtSbrData, 6);
    });
    // This first check runs outside the scope, so any compilation still to be done happens before
    // counting starts.
    ASSERT_TRUE(AdtsFileReader::hasSbrExtension(sbr));
    auto statistics = std::make_shared<kel::syntaxengine::PoolStatistics>();
    {
        // The scope closes before the figures are read, so they cover just the six checks in the
        // loop.
        const kel::syntaxengine::PoolScope scope(statistics);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(AdtsFileReader::hasSbrExtension(sbr));
            EXPECT_TRUE(checkerFindsSbr(sbr));
        }
    }
    EXPECT_EQ(statistics->values().total, 0u);
    EXPECT_EQ(statistics->nodes().total, 0u);
}

// Checkers on several threads share the compiled syntax: each finds what its own frames
// hold, and a parse leaves nothing behind in the shared tree for another to trip over.
TEST(AacSbrCheckerTest, ThreadsShareTheCompiledSyntax) {
    const Bytes sbr = frameOf([](BitWriter& w) {
        aac::singleChannelElement(w);
        aac::fillElement(w, aac::kExtSbrData, 6);
    });
    const Bytes plain = frameOf([](BitWriter& w) {
        aac::singleChannelElement(w);
        // Apart from the extension type this frame is built like the one above, so the type alone
        // decides the answer.
        aac::fillElement(w, 0, 6);
    });
    // Both answers are checked on one thread first, so a mismatch counted later points to the
    // sharing between threads.
    ASSERT_NE(checkerFindsSbr(sbr), checkerFindsSbr(plain));
    // Each thread counts in its own element, so no lock is needed, and the counts are read after
    // the joins.
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // The parity of round plus thread number picks the frame, so neighbouring threads
                // start on different ones and both kinds are likely to be parsed at the same time.
                const bool withSbr = (round + t) % 2 == 0;
                if (AdtsFileReader::hasSbrExtension(withSbr ? sbr : plain) != withSbr) ++wrong[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));
}

TEST(AacSbrCheckerTest, DamagedFramesGiveNoSbrAndNeverCrash) {
    const Bytes data = makeStream(kStreams[3]);
    ASSERT_FALSE(data.empty());
    const Bytes sbr = withSbrFill(splitFrames(data)[5], aac::kExtSbrData, 20);
    ASSERT_TRUE(checkerFindsSbr(sbr));
    std::uint64_t payloadStart = 0;
    std::uint64_t payloadEnd = 0;
    {
        // The tree is needed just for the payload's position, so it is dropped once the offsets
        // are noted.
        const Parse parse = parseAac(sbr);
        const ParseNode* fills = parse.root->findChild("raw_data_block")->findChild("fill_element");
        ASSERT_TRUE(fills != nullptr && fills->content() == ParseNode::Content::Array);
        // The encoder may have written fills of its own, and the added one is the last.
        const ParseNode* fill = fills->array()->get(fills->array()->size() - 1);
        const ParseNode* payload =
            fill->findChild("extension_payload")->array()->get(0)->findChild("sbr_extension_data");
        ASSERT_NE(payload, nullptr);
        payloadStart = payload->start;
        payloadEnd = payload->start + payload->size;
        // The fill holds 20 bytes, of which the extension type takes the first 4 bits: 160 - 4 =
        // 156.
        EXPECT_EQ(payload->size, 8u * 20 - 4);
    }

    // Cut short: the header's frame_length follows, so the block runs off its frame.
    for (std::size_t length = 7; length < sbr.size(); length += 3) {
        kel::testsupport::AdtsFields fields;
        fields.samplingFrequencyIndex = 7;
        fields.channelConfiguration = 2;
        Bytes cut = sbr;
        cut.resize(length);
        // The old 7-byte header is cut off and a new one written around the rest, so the header is
        // sound and the damage lies in the block. At length 7 the block is empty.
        const Bytes block(cut.begin() + 7, cut.end());
        EXPECT_FALSE(AdtsFileReader::hasSbrExtension(aac::adtsFrameAround(block, fields))) << length;
    }
    // A fill count that passes the end of the frame.
    {
        BitWriter w;
        aac::singleChannelElement(w);
        // The header claims 200 bytes while 20 are written, so the payload cannot be read to its
        // stated end.
        aac::fillHeader(w, 200);
        aac::opaquePayload(w, aac::kExtSbrData, 20);
        aac::endElement(w);
        EXPECT_FALSE(AdtsFileReader::hasSbrExtension(aac::adtsFrameAround(w.bytes())));
    }
    // Flipped bits: inside the SBR payload they change nothing; elsewhere anything but a crash.
    int found = 0;
    int flips = 0;
    // Bit 56 is the first after the header. A step of 13 moves the position within the byte by 5
    // each time, so in eight steps all eight bit positions are hit.
    for (std::size_t bit = 56; bit < sbr.size() * 8; bit += 13) {
        Bytes flipped = sbr;
        // Bits count from the top of the byte: bit 69 is in byte 8 under the mask 0x80 >> 5, which
        // is 0x04.
        flipped[bit / 8] ^= static_cast<std::uint8_t>(0x80u >> (bit % 8));
        const bool result = AdtsFileReader::hasSbrExtension(flipped);
        if (bit >= payloadStart && bit < payloadEnd) {
            EXPECT_TRUE(result) << "flip inside the SBR payload at bit " << bit;
        }
        found += result ? 1 : 0;
        ++flips;
    }
    // At least one flip has to lose the answer; if none did, the flips would not be reaching
    // anything the parse depends on.
    EXPECT_LT(found, flips);
}

}  // namespace
