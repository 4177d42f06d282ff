// Files decoded through hand-built chains and compared with what sox and ffmpeg make of them.

#include <gtest/gtest.h>

#include "Support.h"
#include "base/TextConversion.h"
#include "graph/FormatBlocks.h"
#include "graph/Seeking.h"
#include "graph/filters/AacDecoder.h"
#include "graph/filters/FileSource.h"
#include "graph/filters/Ids.h"
#include "graph/filters/WaveParser.h"
#include "graph/testkit/CaptureSink.h"
#include "graph/testkit/PatternSource.h"
#include "graphfilters/AdtsParser.h"
#include "graphfilters/ImaAdpcmDecoder.h"

#include "wavepack/ImaAdpcm.h"

namespace kel::graphfilters::test {
namespace {

using namespace kel::base;
using namespace kel::graph;
using namespace kel::graph::filters;
using namespace kel::graph::filters::test;
using kel::com::ComPtr;
using kel::wavepack::imaDecodeBlock;
using testkit::CaptureSink;

// What the sink captured: the single samples with their times, the types seen, and in bytes the
// samples' data joined in order.
struct Decoded {
    std::vector<std::uint8_t> bytes;
    std::vector<testkit::CapturedSample> samples;
    std::vector<MediaType> types;
};

// source -> parser -> decoder -> capture sink, run without a clock to the end.
template <typename Parser, typename Decoder>
Decoded decodeFile(const std::filesystem::path& file, const GUID& subtype) {
    Chain chain;
    auto source = ComPtr<FileSource>::adopt(FileSource::create());
    auto parser = ComPtr<Parser>::adopt(Parser::create());
    auto decoder = ComPtr<Decoder>::adopt(Decoder::create());
    auto sink = ComPtr<CaptureSink>::adopt(CaptureSink::create());
    // The subtype is stated here, so the source does not have to work it out from the file's
    // contents.
    const MediaType stream(MEDIATYPE_Stream, subtype);
    EXPECT_EQ(source->Load(utf8ToUtf16(file.string()).c_str(), &stream), S_OK);
    EXPECT_EQ(source->output()->Connect(parser->input(), nullptr), S_OK);
    EXPECT_EQ(parser->output()->Connect(decoder->input(), nullptr), S_OK);
    EXPECT_EQ(decoder->output()->Connect(sink->input(), nullptr), S_OK);
    for (IBaseFilter* f :
         std::initializer_list<IBaseFilter*>{source.get(), parser.get(), decoder.get(), sink.get()})
        chain.add(f);
    // The checks are EXPECT ones because this function returns a value. After a failure it still
    // returns what was captured, and callers have to cope with an empty result.
    EXPECT_TRUE(chain.runToCompletion());
    Decoded out;
    // Copies, so they outlive the sink, which is released on return.
    out.samples = sink->samples();
    out.types = sink->types();
    for (const auto& s : out.samples) out.bytes.insert(out.bytes.end(), s.bytes.begin(), s.bytes.end());
    return out;
}

// Wants exact equality, so even a gap of one unit from rounding fails. An empty list or a single
// sample passes. The ASSERT leaves just this helper, and the calling test goes on.
void expectContiguousTimes(const std::vector<testkit::CapturedSample>& samples) {
    for (std::size_t i = 1; i < samples.size(); ++i) ASSERT_EQ(samples[i].start, samples[i - 1].stop) << i;
}

TEST(ImaAdpcmWav, DecodesToTheSamplesSoxGives) {
    if (!haveTool("sox")) GTEST_SKIP() << "sox missing";
    TempDir dir;
    for (std::uint32_t rate : {8000u, 11025u, 22050u, 44100u}) {
        SCOPED_TRACE(rate);
        // At 8000 Hz this makes 10960 samples, which is no multiple of 505, the block length the
        // next test uses for that rate, so the end of the data gets tested too.
        writeTestWav(dir / "in.wav", rate, 1, 1.37);
        ASSERT_TRUE(run({"sox", (dir / "in.wav").string(), "-e", "ima-adpcm", (dir / "x.wav").string()}));
        // Sox decodes the very ADPCM file that the graph reads, so two decoders are compared and
        // the encoder's loss plays no part.
        ASSERT_TRUE(run(
            {"sox", (dir / "x.wav").string(), "-e", "signed-integer", "-b", "16", (dir / "y.wav").string()}));
        const WavData expected = readWav(dir / "y.wav");
        const Decoded got = decodeFile<WaveParser, ImaAdpcmDecoder>(dir / "x.wav", MEDIASUBTYPE_WAVE);
        ASSERT_FALSE(got.bytes.empty());
        // The sizes must match before std::equal runs, because it reads as many bytes from the
        // second range as the first one has.
        ASSERT_EQ(got.bytes.size(), expected.data.size());
        EXPECT_TRUE(std::equal(expected.data.begin(), expected.data.end(), got.bytes.begin()));
        expectContiguousTimes(got.samples);
        const REFERENCE_TIME end = got.samples.back().stop;
        // Two bytes make one mono sample. The end follows from the total count, so rounding must
        // not add up from sample to sample: 10960 samples at 8000 Hz end at 13700000 units, or
        // 1.37 s.
        EXPECT_EQ(end, static_cast<REFERENCE_TIME>(got.bytes.size() / 2) * kUnits / rate);
    }
}

// Blocks split across input samples decode as the whole stream does, with output times
// counted from the first input time.
TEST(ImaAdpcmDecoder, CarriesBlocksSplitAcrossSamples) {
    const WaveFormatEx format = suggestImaAdpcmFormat(8000);
    // A mono block has a 4-byte header holding the first sample, then 252 bytes with two samples
    // each: 1 + 504 = 505. The byte rate follows as 8000 * 256 / 505, cut to 4055.
    ASSERT_EQ(format.nBlockAlign, 256);
    ASSERT_EQ(format.nAvgBytesPerSec, 4055u);
    testkit::PatternConfig config;
    config.type =
        MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_IMA_ADPCM, FORMAT_WaveFormatEx, writeWaveFormatEx(format));
    // 23 samples of 100 bytes are 2300 bytes: eight whole blocks, or 2048 bytes, and 252 bytes of
    // a ninth that is never completed.
    config.count = 23;
    config.size = 100;  // blocks of 256 bytes end inside samples
    // The playing time of 100 bytes: 100/256 of a block of 505 samples at 8000 Hz, which comes to
    // 246582 units.
    config.sampleDuration = 100 * 505 * kUnits / (256 * 8000);
    Chain chain;
    auto source = ComPtr<testkit::PatternSource>::adopt(testkit::PatternSource::create(config));
    auto decoder = ComPtr<ImaAdpcmDecoder>::adopt(ImaAdpcmDecoder::create());
    auto sink = ComPtr<CaptureSink>::adopt(CaptureSink::create());
    ASSERT_EQ(source->output()->Connect(decoder->input(), nullptr), S_OK);
    ASSERT_EQ(decoder->output()->Connect(sink->input(), nullptr), S_OK);
    chain.add(source.get());
    chain.add(decoder.get());
    chain.add(sink.get());
    ASSERT_TRUE(chain.runToCompletion());

    std::vector<std::uint8_t> stream;
    // Rebuilds what the pattern source sends, where byte j of sample i is i + j, so the expected
    // output can be worked out without the graph.
    for (int i = 0; i < 23; ++i)
        for (int j = 0; j < 100; ++j) stream.push_back(static_cast<std::uint8_t>((i + j) & 0xFF));
    std::vector<std::int16_t> expected;
    std::vector<std::int16_t> block(505);
    // Stops before the incomplete ninth block, so the decoder is expected to drop those 252 bytes
    // as well.
    for (std::size_t b = 0; b + 256 <= stream.size(); b += 256) {
        // The reference decodes whole blocks directly. What is tested here is the joining of
        // blocks across samples; the decoded values themselves are checked against sox in the test
        // above.
        imaDecodeBlock(std::span(stream.data() + b, 256), block);
        expected.insert(expected.end(), block.begin(), block.end());
    }
    std::vector<std::uint8_t> bytes;
    const auto samples = sink->samples();
    for (const auto& s : samples) bytes.insert(bytes.end(), s.bytes.begin(), s.bytes.end());
    EXPECT_EQ(toSamples(bytes), expected);
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples.front().start, 0);
    expectContiguousTimes(samples);
    // Eight blocks give 4040 samples, ending at 5050000 units. The 23 input samples last longer,
    // about 5671000 units, so the end has to come from the decoded samples and not from the
    // input's stamps.
    EXPECT_EQ(samples.back().stop, static_cast<REFERENCE_TIME>(expected.size()) * kUnits / 8000);
}

TEST(AdtsAac, DecodesAsManySamplesAsFfmpegAtEveryRate) {
    if (!haveTool("ffmpeg") || !haveTool("sox")) GTEST_SKIP() << "ffmpeg or sox missing";
    TempDir dir;
    struct Format {
        std::uint16_t channels;
        std::uint32_t rate;
    };
    // Two channel counts times nine rates give 18 formats; a format's index names its files and is
    // also its input number for ffmpeg.
    std::vector<Format> formats;
    for (std::uint16_t channels : {1, 2})
        for (std::uint32_t rate : {8000u, 11025u, 12000u, 16000u, 22050u, 24000u, 32000u, 44100u, 48000u})
            formats.push_back({channels, rate});
    const auto named = [&](std::size_t k, const char* ending) { return dir / (std::to_string(k) + ending); };
    // ffmpeg encodes every format's WAV file in one run and decodes every stream in a second, an
    // input and an output for each.
    std::vector<std::string> encode{"ffmpeg", "-nostdin", "-y", "-loglevel", "error"};
    // Copied while encode holds just the common options, before the two command lines part.
    std::vector<std::string> decode = encode;
    for (std::size_t k = 0; k < formats.size(); ++k) {
        writeTestWav(named(k, ".wav"), formats[k].rate, formats[k].channels, 0.8);
        encode.insert(encode.end(), {"-i", named(k, ".wav").string()});
        decode.insert(decode.end(), {"-i", named(k, ".aac").string()});
    }
    // A second loop, because ffmpeg wants all inputs ahead of the outputs. The map option picks
    // input k by its position, so both loops must keep the same order.
    for (std::size_t k = 0; k < formats.size(); ++k) {
        encode.insert(encode.end(), {"-map", std::to_string(k) + ":a", "-c:a", "aac", "-b:a", "64k",
                                     named(k, ".aac").string()});
        // The s16le output has no header, so the file's bytes are the samples themselves.
        decode.insert(decode.end(),
                      {"-map", std::to_string(k) + ":a", "-f", "s16le", named(k, ".raw").string()});
    }
    ASSERT_TRUE(run(encode));
    ASSERT_TRUE(run(decode));
    for (std::size_t k = 0; k < formats.size(); ++k) {
        const auto [channels, rate] = formats[k];
        SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels");
        const auto expected = toSamples(readBytes(named(k, ".raw")));
        const Decoded got = decodeFile<AdtsParser, AacDecoder>(named(k, ".aac"), MEDIASUBTYPE_ADTS);
        const auto samples = toSamples(got.bytes);
        ASSERT_EQ(samples.size(), expected.size());
        // A bound of 0 asks for identical samples, which is more than the test's name promises.
        EXPECT_LE(maxDifference(samples, expected), 0);
        expectContiguousTimes(got.samples);
        // The first type is the one agreed at connection, so the parser must have announced the
        // right rate and channel count from the start.
        const auto format = readWaveFormatEx(got.types.at(0).format());
        ASSERT_TRUE(format);
        EXPECT_EQ(format->nSamplesPerSec, rate);
        EXPECT_EQ(format->nChannels, channels);
    }
}

// The parsers' pins seek: the duration from the sample count, and a start inside the
// stream delivers from the unit holding it, stamped relative to the new start.
TEST(ParserSeeking, DurationAndStartOnThePin) {
    if (!haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    TempDir dir;
    writeTestWav(dir / "in.wav", 8000, 1, 3.0);
    ASSERT_TRUE(run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", (dir / "in.wav").string(),
                     "-c:a", "aac", (dir / "x.aac").string()}));
    struct Case {
        std::filesystem::path file;
        bool adts;
        REFERENCE_TIME unit;  // media time of one unit
    };
    // One unit is 8192 samples or 1.024 s for WAV, and one AAC frame of 1024 samples or 0.128 s
    // for ADTS.
    for (const Case& c : {Case{dir / "in.wav", false, 8192 * kUnits / 8000},
                          Case{dir / "x.aac", true, 1024 * kUnits / 8000}}) {
        SCOPED_TRACE(c.file.filename().string());
        Chain chain;
        auto source = ComPtr<FileSource>::adopt(FileSource::create());
        ComPtr<ParserFilter> parser;
        if (c.adts)
            parser = ComPtr<ParserFilter>::adopt(AdtsParser::create());
        else
            parser = ComPtr<ParserFilter>::adopt(WaveParser::create());
        auto sink = ComPtr<CaptureSink>::adopt(CaptureSink::create());
        const MediaType stream(MEDIATYPE_Stream, c.adts ? MEDIASUBTYPE_ADTS : MEDIASUBTYPE_WAVE);
        ASSERT_EQ(source->Load(utf8ToUtf16(c.file.string()).c_str(), &stream), S_OK);
        ASSERT_EQ(source->output()->Connect(parser->input(), nullptr), S_OK);
        ASSERT_EQ(parser->output()->Connect(sink->input(), nullptr), S_OK);
        chain.add(source.get());
        chain.add(parser.get());
        chain.add(sink.get());
        ComPtr<IMediaSeeking> seeking;
        // Seeking is asked of the parser's output pin, after the connections, when the parser has
        // a file to measure.
        ASSERT_EQ(ComPtr<IPin>(parser->output()).queryInterface(seeking), S_OK);
        LONGLONG duration = 0;
        ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
        // The encoder works in whole frames of 1024 samples, so 24000 samples need at least 24
        // frames, or 3.072 s. The WAV length is exact.
        if (c.adts)
            EXPECT_GE(duration, 3 * kUnits);
        else
            EXPECT_EQ(duration, 3 * kUnits);
        LONGLONG start = 2 * kUnits;
        ASSERT_EQ(
            seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
            S_OK);
        ASSERT_TRUE(chain.runToCompletion());
        const auto samples = sink->samples();
        ASSERT_FALSE(samples.empty());
        // The first unit starts at or before the seek point, by less than one unit. For AAC, 2 s
        // is sample 16000, which lies in frame 15; that frame starts at sample 15360, so its stamp
        // is -640 samples, or -800000 units.
        EXPECT_LE(samples.front().start, 0);
        EXPECT_GT(samples.front().start, -c.unit);
        // Times count from the new start, so the stream ends at what is left: 1 s for the WAV
        // file.
        EXPECT_EQ(samples.back().stop, duration - start);
    }
}

struct AdtsFrameBytes {
    std::vector<std::uint8_t> payload;
    std::size_t end = 0;  // of the whole frame in the file
};

// The ADTS frames' payloads, walked from the headers alone: an independent reference for
// what the parser delivers.
std::vector<AdtsFrameBytes> adtsPayloads(const std::vector<std::uint8_t>& file) {
    std::vector<AdtsFrameBytes> payloads;
    std::size_t at = 0;
    // Seven bytes are the shortest header, and checking for them first keeps the reads below
    // inside the file. A frame starts with twelve set bits: 0xFF and the upper half of the next
    // byte.
    while (at + 7 <= file.size() && file[at] == 0xFF && (file[at + 1] & 0xF0) == 0xF0) {
        // A set low bit means there is no checksum; otherwise two more bytes follow the header.
        const std::size_t header = (file[at + 1] & 1) != 0 ? 7 : 9;
        // The length has 13 bits spread over three bytes and includes the header. With the low
        // bits of the first at 0, then 0x20 and 0x7F, it is 256 + 3 = 259, leaving 252 bytes of
        // payload after a 7-byte header.
        const std::size_t length =
            (std::size_t(file[at + 3] & 3) << 11) | (std::size_t(file[at + 4]) << 3) | (file[at + 5] >> 5);
        // A length below the header's would turn the payload range around, and a length of 0 would
        // keep the loop in place for ever. A frame running past the end of the file is left out.
        if (length < header || at + length > file.size()) break;
        payloads.push_back({{file.begin() + static_cast<std::ptrdiff_t>(at + header),
                             file.begin() + static_cast<std::ptrdiff_t>(at + length)},
                            at + length});
        at += length;
    }
    return payloads;
}

// The parser hands on each frame's bytes as they stand in the file, over a file several
// read-ahead blocks long: from the start, from a seek into the middle, and from a file cut
// short after the connection (the frames wholly before the cut, then the end).
TEST(ParserUnits, AdtsPayloadsAreTheFileBytes) {
    if (!haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    TempDir dir;
    ASSERT_TRUE(run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                     "anoisesrc=duration=24:amplitude=0.5", "-ar", "44100", "-ac", "2", "-c:a", "aac", "-b:a",
                     "192k", (dir / "x.aac").string()}));
    const auto file = readBytes(dir / "x.aac");
    // 24 s at 192 kbit/s come to about 576000 bytes, against the 524288 asked for. Noise gives the
    // encoder little to save, which keeps the file near that size.
    ASSERT_GT(file.size(), 512u * 1024);
    const auto frames = adtsPayloads(file);
    // 24 s at 44100 Hz are 1058400 samples, or some 1034 frames.
    ASSERT_GT(frames.size(), 1000u);
    struct Case {
        const char* name;
        REFERENCE_TIME start;  // 0: no seek
        std::size_t cutAt;     // the file's size once connected; 0: left whole
    };
    const std::size_t cut = file.size() * 3 / 5;
    for (const Case& c :
         {Case{"whole", 0, 0}, Case{"seek", 113 * kUnits / 10, 0}, Case{"cut short", 0, cut}}) {
        SCOPED_TRACE(c.name);
        const auto path = dir / (std::string(c.name) + ".aac");
        // Each case works on its own copy, since one of them shortens its file.
        std::filesystem::copy_file(dir / "x.aac", path);
        Chain chain;
        auto source = ComPtr<FileSource>::adopt(FileSource::create());
        auto parser = ComPtr<ParserFilter>::adopt(AdtsParser::create());
        auto sink = ComPtr<CaptureSink>::adopt(CaptureSink::create());
        const MediaType stream(MEDIATYPE_Stream, MEDIASUBTYPE_ADTS);
        ASSERT_EQ(source->Load(utf8ToUtf16(path.string()).c_str(), &stream), S_OK);
        ASSERT_EQ(source->output()->Connect(parser->input(), nullptr), S_OK);
        ASSERT_EQ(parser->output()->Connect(sink->input(), nullptr), S_OK);
        chain.add(source.get());
        chain.add(parser.get());
        chain.add(sink.get());
        // The frames expected at the sink are those from first up to but not including last; the
        // cases below narrow this range.
        std::size_t first = 0, last = frames.size();
        if (c.start > 0) {
            ComPtr<IMediaSeeking> seeking;
            ASSERT_EQ(ComPtr<IPin>(parser->output()).queryInterface(seeking), S_OK);
            LONGLONG start = c.start;
            ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                            AM_SEEKING_NoPositioning),
                      S_OK);
            // Rounding down picks the frame that holds the start: 11.3 s is sample 498330, and
            // divided by 1024 that gives frame 486.
            first = static_cast<std::size_t>(c.start * 44100 / kUnits / 1024);
        }
        if (c.cutAt > 0) {
            std::filesystem::resize_file(path, c.cutAt);
            // The frames that end at or before the cut.
            last = 0;
            while (last < frames.size() && frames[last].end <= c.cutAt) ++last;
        }
        ASSERT_TRUE(chain.runToCompletion());
        const auto samples = sink->samples();
        // One sample per frame is expected, and checking the count first keeps the index into
        // frames below in range.
        ASSERT_EQ(samples.size(), last - first);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            ASSERT_EQ(samples[i].bytes, frames[first + i].payload) << "frame " << first + i;
        }
    }
}

}  // namespace
}  // namespace kel::graphfilters::test
