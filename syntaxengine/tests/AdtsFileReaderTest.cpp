/*
 * Checks how an ADTS byte stream is split into frames, judged valid or given a refusal status, and
 * measured for duration, rate and channel count. The streams are built in memory: a default field
 * set is altered where a test needs it, each set is turned into frame bytes, and the frames are
 * joined back to back. The header tests read fields through a BitReader directly, while the others
 * hand whole buffers to AdtsFileReader. The default frame is the shared yardstick: 32 bytes, 44100
 * Hz, two channels and no CRC, so many expected numbers follow from it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "syntaxengine/AdtsFileReader.h"
#include "syntaxengine/AdtsHeader.h"
#include "testsupport/AdtsBuilder.h"

using kel::syntaxengine::AdtsFileReader;
using kel::syntaxengine::AdtsFrame;
using kel::syntaxengine::AdtsStatus;
using kel::syntaxengine::BitReader;
using kel::syntaxengine::KeepFrames;
using kel::testsupport::AdtsFields;
using kel::testsupport::adtsFrame;
using kel::testsupport::append;

namespace {

// In the nested braces passed here, each inner {} is one default AdtsFields, so frames({{}}) is a
// single default frame and not an empty stream.
std::vector<std::uint8_t> frames(const std::vector<AdtsFields>& list) {
    std::vector<std::uint8_t> out;
    for (const AdtsFields& fields : list) append(out, adtsFrame(fields));
    return out;
}

// Neighbouring one-bit fields get opposite values (1 then 0), so swapping two of them would show.
// The length 0x1ABC and fullness 0x5A5 each set the top bit of their 13-bit and 11-bit fields, so
// a field read one bit too narrow would fail as well.
TEST(AdtsHeaderTest, ReadsEveryFieldInStreamOrder) {
    AdtsFields f;
    f.id = 1;
    f.layer = 2;
    f.protectionAbsent = 0;
    f.profile = 3;
    f.samplingFrequencyIndex = 11;
    f.privateBit = 1;
    f.channelConfiguration = 5;
    f.originalCopy = 1;
    f.home = 0;
    f.copyrightIdentificationBit = 1;
    f.copyrightIdentificationStart = 0;
    f.frameLength = 0x1ABC;
    f.adtsBufferFullness = 0x5A5;
    f.numberOfRawDataBlocksInFrame = 2;
    const std::vector<std::uint8_t> bytes = adtsFrame(f);
    BitReader reader(bytes);
    const kel::syntaxengine::AdtsFixedHeader fixed = kel::syntaxengine::readAdtsFixedHeader(reader);
    // 12+1+2+1+2+4+1+3+1+1 bits make 28, which ends in the middle of the fourth byte. The variable
    // header must therefore be read from the same reader, straight after the fixed one.
    EXPECT_EQ(reader.position(), 28u);
    const kel::syntaxengine::AdtsVariableHeader variable = kel::syntaxengine::readAdtsVariableHeader(reader);
    EXPECT_EQ(reader.position(), 56u);
    // The expected headers are filled by position, so reordering the struct members would change
    // what these lines compare.
    EXPECT_EQ(fixed, (kel::syntaxengine::AdtsFixedHeader{0xFFF, 1, 2, 0, 3, 11, 1, 5, 1, 0}));
    EXPECT_EQ(variable, (kel::syntaxengine::AdtsVariableHeader{1, 0, 0x1ABC, 0x5A5, 2}));
}

TEST(AdtsHeaderTest, SamplingFrequencyTable) {
    // Only indices 3 to 11 map to a rate. The others, including 16, which does not fit the
    // four-bit field, give -1.
    const int expected[16] = {-1,    -1,    -1,    48000, 44100, 32000, 24000, 22050,
                              16000, 12000, 11025, 8000,  -1,    -1,    -1,    -1};
    for (int index = 0; index < 16; ++index) {
        EXPECT_EQ(kel::syntaxengine::adtsSamplingFrequency(index), expected[index]) << index;
    }
    EXPECT_EQ(kel::syntaxengine::adtsSamplingFrequency(16), -1);
    EXPECT_DOUBLE_EQ(kel::syntaxengine::adtsFrameDuration(4), 1024.0 / 44100 * 1000);
    // An index without a rate yields a negative duration, so a caller can tell it from a real one;
    // only the sign is pinned.
    EXPECT_LT(kel::syntaxengine::adtsFrameDuration(0), 0.0);
}

TEST(AdtsFileReaderTest, ThreeIdenticalFramesGiveTheEndFlagAndTheTruncatedDuration) {
    const std::vector<std::uint8_t> data = frames({{}, {}, {}});
    const AdtsFileReader reader(data, KeepFrames::Yes);
    EXPECT_TRUE(reader.isValid());
    EXPECT_EQ(reader.status(), AdtsStatus::None);
    EXPECT_EQ(reader.frameCount(), 3);
    // One frame holds 1024 samples, about 23.22 ms at 44100 Hz. Three make about 69.66 ms, which
    // getDuration cuts to 69 while totalDurationMs keeps the fraction.
    EXPECT_EQ(reader.getDuration(), 69);
    EXPECT_DOUBLE_EQ(reader.totalDurationMs(), 3 * (1024.0 / 44100 * 1000));
    // Stops the test here on a wrong count, since the loop below indexes three elements.
    ASSERT_EQ(reader.frames().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const AdtsFrame& frame = reader.frames()[i];
        EXPECT_EQ(frame.length(), 32);
        // Frame i starts at byte 32 * i, and its stored bytes include the header as well as the
        // payload.
        EXPECT_EQ(frame.bytes, std::vector<std::uint8_t>(data.begin() + 32 * i, data.begin() + 32 * (i + 1)));
    }
    // Without KeepFrames::Yes the same stream leaves the frame list empty.
    EXPECT_TRUE(AdtsFileReader(data).frames().empty());
}

// One stream with its expected outcome. In each row valid is true exactly when status is None.
struct StatusCase {
    const char* name;
    std::vector<std::uint8_t> data;
    AdtsStatus status;
    bool valid;
};

std::vector<StatusCase> statusCases() {
    // Returns a default field set after applying the given change, so a row spells out only what
    // differs from the default frame.
    auto with = [](auto change) {
        AdtsFields f;
        change(f);
        return f;
    };
    std::vector<StatusCase> cases;
    cases.push_back({"empty buffer", {}, AdtsStatus::NoFrame, false});
    cases.push_back(
        {"no syncword", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}, AdtsStatus::NoFrame, false});
    cases.push_back({"second frame changes channels",
                     frames({{}, with([](AdtsFields& f) { f.channelConfiguration = 1; })}),
                     AdtsStatus::HeaderChanged, false});
    cases.push_back({"second frame changes the rate",
                     frames({{}, {}, with([](AdtsFields& f) { f.samplingFrequencyIndex = 3; })}),
                     AdtsStatus::HeaderChanged, false});
    // These fields belong to the variable header, so the second frame may be 100 bytes long after
    // one of 32 without counting as a header change.
    cases.push_back({"variable header may change", frames({{}, with([](AdtsFields& f) {
                                                               f.frameLength = 100;
                                                               f.adtsBufferFullness = 3;
                                                               f.copyrightIdentificationBit = 1;
                                                           })}),
                     AdtsStatus::None, true});
    {
        // Two whole frames do not rescue the stream: the three bytes left over make it invalid.
        std::vector<std::uint8_t> data = frames({{}, {}});
        append(data, {0x00, 0x01, 0x02});
        cases.push_back({"trailing garbage", data, AdtsStatus::NoFrame, false});
    }
    {
        // The last frame keeps 27 of its 32 bytes, so its header is complete but its payload is
        // not.
        std::vector<std::uint8_t> data = frames({{}, {}, {}});
        data.resize(data.size() - 5);
        cases.push_back({"truncated last frame", data, AdtsStatus::NoFrame, false});
    }
    {
        std::vector<std::uint8_t> data = frames({{}});
        data.resize(20);
        cases.push_back({"truncated only frame", data, AdtsStatus::NoFrame, false});
    }
    {
        // Six bytes are one short of the seven-byte header.
        std::vector<std::uint8_t> data = frames({{}});
        data.resize(6);
        cases.push_back({"truncated header", data, AdtsStatus::NoFrame, false});
    }
    cases.push_back({"frame_length 5 in the first frame",
                     frames({with([](AdtsFields& f) { f.frameLength = 5; })}), AdtsStatus::NoFrame, false});
    // A length of 0 would not move the reader forward. The good frame behind it shows that the
    // stream is refused at that point, not resumed later.
    cases.push_back({"frame_length 0 in a later frame",
                     frames({{}, with([](AdtsFields& f) { f.frameLength = 0; }), {}}), AdtsStatus::NoFrame,
                     false});
    cases.push_back({"frame_length 8 with CRC", frames({with([](AdtsFields& f) {
                         f.protectionAbsent = 0;
                         f.frameLength = 8;
                     })}),
                     AdtsStatus::NoFrame, false});
    // With a CRC the header takes 7 + 2 = 9 bytes, so 9 is accepted where 8 is refused. The second
    // frame also clears protectionAbsent to keep both fixed headers equal.
    cases.push_back({"frame_length 9 with CRC",
                     frames({with([](AdtsFields& f) {
                                 f.protectionAbsent = 0;
                                 f.frameLength = 9;
                             }),
                             with([](AdtsFields& f) { f.protectionAbsent = 0; })}),
                     AdtsStatus::None, true});
    cases.push_back({"header-only frames", frames({with([](AdtsFields& f) { f.frameLength = 7; }), {}}),
                     AdtsStatus::None, true});
    // Profile 3 is refused with id 1 but accepted below with the default id, so the profile check
    // depends on both fields.
    cases.push_back({"MPEG-2 LTP", frames({with([](AdtsFields& f) {
                         f.id = 1;
                         f.profile = 3;
                     })}),
                     AdtsStatus::UnsupportedProfile, false});
    cases.push_back({"MPEG-2 LC", frames({with([](AdtsFields& f) { f.id = 1; })}), AdtsStatus::None, true});
    cases.push_back(
        {"MPEG-4 LTP", frames({with([](AdtsFields& f) { f.profile = 3; })}), AdtsStatus::None, true});
    cases.push_back({"MPEG-4 main", frames({with([](AdtsFields& f) { f.profile = 0; })}),
                     AdtsStatus::UnsupportedProfile, false});
    cases.push_back({"MPEG-4 SSR", frames({with([](AdtsFields& f) { f.profile = 2; })}),
                     AdtsStatus::UnsupportedProfile, false});
    cases.push_back(
        {"mono", frames({with([](AdtsFields& f) { f.channelConfiguration = 1; })}), AdtsStatus::None, true});
    cases.push_back({"5.1 channels", frames({with([](AdtsFields& f) { f.channelConfiguration = 6; })}),
                     AdtsStatus::UnsupportedChannels, false});
    cases.push_back({"channels from a program config",
                     frames({with([](AdtsFields& f) { f.channelConfiguration = 0; })}),
                     AdtsStatus::UnsupportedChannels, false});
    cases.push_back({"96000 Hz", frames({with([](AdtsFields& f) { f.samplingFrequencyIndex = 0; })}),
                     AdtsStatus::UnsupportedFrequency, false});
    cases.push_back({"7350 Hz", frames({with([](AdtsFields& f) { f.samplingFrequencyIndex = 12; })}),
                     AdtsStatus::UnsupportedFrequency, false});
    // Indices 11 and 3 are the two ends of the accepted range; 12 and 0 above fall outside it.
    cases.push_back({"8000 Hz", frames({with([](AdtsFields& f) { f.samplingFrequencyIndex = 11; })}),
                     AdtsStatus::None, true});
    cases.push_back({"48000 Hz", frames({with([](AdtsFields& f) { f.samplingFrequencyIndex = 3; })}),
                     AdtsStatus::None, true});
    // Each of these three values is refused on its own, so the reported status reveals which check
    // runs first.
    cases.push_back({"profile is checked before channels and rate", frames({with([](AdtsFields& f) {
                         f.profile = 0;
                         f.channelConfiguration = 6;
                         f.samplingFrequencyIndex = 0;
                     })}),
                     AdtsStatus::UnsupportedProfile, false});
    cases.push_back({"channels are checked before the rate", frames({with([](AdtsFields& f) {
                         f.channelConfiguration = 7;
                         f.samplingFrequencyIndex = 15;
                     })}),
                     AdtsStatus::UnsupportedChannels, false});
    return cases;
}

TEST(AdtsFileReaderTest, StatusTable) {
    for (const StatusCase& c : statusCases()) {
        // Keeping frames or not must not alter the verdict, so each row runs both ways.
        for (KeepFrames keep : {KeepFrames::No, KeepFrames::Yes}) {
            const AdtsFileReader reader(c.data, keep);
            EXPECT_EQ(reader.status(), c.status) << c.name;
            EXPECT_EQ(reader.isValid(), c.valid) << c.name;
            if (!c.valid) {
                // An invalid stream reports 0 even when good frames came first, as in the trailing
                // garbage row.
                EXPECT_EQ(reader.getDuration(), 0) << c.name;
            }
        }
    }
}

TEST(AdtsFileReaderTest, AFrameRunningPastTheBufferIsNotReadAndTheReaderStays) {
    std::vector<std::uint8_t> data = frames({{}, {}});
    // Leaves the first frame whole and 8 bytes of the second: enough for its seven-byte header,
    // not for the 32 bytes it announces.
    data.resize(40);
    // The reader itself gets an empty buffer because readFrame takes its input from the BitReader
    // passed in.
    AdtsFileReader reader({}, KeepFrames::No);
    BitReader bits(data);
    AdtsFrame frame;
    ASSERT_TRUE(reader.readFrame(frame, bits, true));
    EXPECT_EQ(bits.position(), 32u * 8);
    EXPECT_EQ(frame.bytes.size(), 32u);
    AdtsFrame cut;
    EXPECT_FALSE(reader.readFrame(cut, bits, true));
    // A failed read leaves the position at the start of the cut frame, bit 256, and puts no bytes
    // in the output.
    EXPECT_EQ(bits.position(), 32u * 8);
    EXPECT_TRUE(cut.bytes.empty());

    // The largest frame_length the header can hold over a short buffer.
    AdtsFields big;
    big.frameLength = 0x1FFF;
    std::vector<std::uint8_t> header = adtsFrame(big);
    // The header announces 8191 bytes but only 64 are present.
    header.resize(64);
    EXPECT_FALSE(AdtsFileReader::readFirstFrame(header, frame));
}

TEST(AdtsFileReaderTest, ReadFirstFrameCopiesTheFirstFrame) {
    AdtsFields second;
    // The differing second frame would make the whole stream HeaderChanged, yet reading the first
    // frame alone still succeeds.
    second.channelConfiguration = 1;
    const std::vector<std::uint8_t> data = frames({{}, second});
    AdtsFrame frame;
    ASSERT_TRUE(AdtsFileReader::readFirstFrame(data, frame));
    EXPECT_EQ(frame.bytes, std::vector<std::uint8_t>(data.begin(), data.begin() + 32));
    EXPECT_EQ(frame.fixedHeader.channelConfiguration, 2);
    EXPECT_DOUBLE_EQ(frame.durationMs, 1024.0 / 44100 * 1000);
}

TEST(AdtsFileReaderTest, RateAndChannelsOfTheFirstHeader) {
    struct Case {
        std::vector<std::uint8_t> data;
        int rate;
        int channels;
    };
    AdtsFields mono8k;
    mono8k.samplingFrequencyIndex = 11;
    mono8k.channelConfiguration = 1;
    AdtsFields six;
    six.samplingFrequencyIndex = 0;
    six.channelConfiguration = 6;
    // The rate index sits in bits 18 to 21, inside the third byte, while the channel field spans
    // bits 23 to 25 and needs the fourth. In the first row 0x50 therefore gives index 4, or 44100
    // Hz, but 0 channels. With two bytes the index reads as 0, which has no rate; with one, the
    // syncword is incomplete and both results are -1.
    const Case cases[] = {
        {{0xFF, 0xF1, 0x50}, 44100, 0},  // the missing bytes read as 0
        {{0xFF, 0xF1}, -1, 0},
        {{0xFF}, -1, -1},
        {{}, -1, -1},
        {{0xFF, 0xE1, 0x50, 0x80}, -1, -1},  // 0xFFE is no syncword
        {adtsFrame({}), 44100, 2},
        {adtsFrame(mono8k), 8000, 1},
        {adtsFrame(six), -1, 6},  // read even when the stream would be refused
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AdtsFileReader::getSamplingFrequency(c.data), c.rate);
        const AdtsFileReader reader(c.data);
        EXPECT_EQ(reader.getSamplingFrequency(), c.rate);
        // Rows expecting 0 channels skip these two checks; the three-byte header is checked after
        // the loop.
        if (c.channels != 0) {
            EXPECT_EQ(AdtsFileReader::getChannelConfiguration(c.data), c.channels);
            EXPECT_EQ(reader.getChannelConfiguration(), c.channels);
        }
    }
    EXPECT_EQ(AdtsFileReader::getChannelConfiguration(std::vector<std::uint8_t>{0xFF, 0xF1, 0x50}), 0);
}

TEST(AdtsFileReaderTest, AFrameWhoseRawDataDoesNotParseHasNoSbr) {
    // The payload bytes count up from 0x11, which is no AAC raw data block: the wider rate
    // range stays the rule.
    const std::vector<std::uint8_t> data = frames({{}});
    EXPECT_FALSE(AdtsFileReader::hasSbrExtension(data));
    // The static call on raw bytes and the call on a constructed reader must agree.
    EXPECT_FALSE(AdtsFileReader(data).hasSbrExtension());
}

}  // namespace
