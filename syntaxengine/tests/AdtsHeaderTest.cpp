// The ADTS header fields read from whole bytes, over headers built bit by bit, and the
// AudioSpecificConfig against the one ffmpeg writes when it moves an ADTS stream into MP4.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "MediaFiles.h"
#include "syntaxengine/AdtsHeader.h"
#include "testsupport/AdtsBuilder.h"

namespace {

using kel::syntaxengine::adtsAudioSpecificConfig;
using kel::syntaxengine::adtsFixedHeaderAt;
using kel::syntaxengine::adtsFrameLength;
using kel::syntaxengine::adtsHeaderLength;
using Bytes = std::vector<std::uint8_t>;

// Three reads of the same bytes are compared side by side because they give up at different
// points: the frame length wants a whole, well-formed header, the fixed header wants its first 28
// bits, and the header length answers 7 even for no bytes at all.
TEST(AdtsHeader, FrameLengthHeaderLengthAndRefusals) {
    struct Case {
        const char* name;
        Bytes bytes;
        // A refused header is -1 here, so it cannot be mistaken for a length.
        int frameLength;
        int headerLength;
        bool fixedHeader;
    };
    // With protection_absent at 0 a two-byte CRC follows the header, which takes the header length
    // from 7 to 9. The length 0x1FFF is 8191, the most that the 13-bit field can hold.
    kel::testsupport::AdtsFields crc;
    crc.protectionAbsent = 0;
    crc.frameLength = 0x1FFF;
    kel::testsupport::AdtsFields layer;
    // ADTS requires layer 0. The frame length is refused for another value but the fixed header
    // still reads, so having a fixed header does not prove that a frame starts there.
    layer.layer = 1;
    kel::testsupport::AdtsFields small;
    small.frameLength = 7;
    const Bytes plain = kel::testsupport::adtsFrame({});
    Bytes badSync = plain;
    // 0xE1 has the last of the twelve syncword bits clear. Its low four bits still say layer 0 and
    // no CRC, so the syncword is what gets refused.
    badSync[1] = 0xE1;
    const std::vector<Case> cases = {
        {"plain frame", plain, 32, 7, true},
        {"CRC and the largest length", kel::testsupport::adtsFrame(crc), 0x1FFF, 9, true},
        {"layer 1", kel::testsupport::adtsFrame(layer), -1, 7, true},
        {"no syncword", badSync, -1, 7, false},
        {"header only", kel::testsupport::adtsFrame(small), 7, 7, true},
        {"six bytes", Bytes(plain.begin(), plain.begin() + 6), -1, 7, true},
        {"three bytes", Bytes{0xFF, 0xF1, 0x50}, -1, 7, false},
        {"nothing", Bytes{}, -1, 7, false},
    };
    // Six bytes reach bit 47 and so hold the whole frame_length field, which ends at bit 42, yet
    // the length must be -1 because the header is not complete. Three bytes end at bit 23, inside
    // the 28-bit fixed header, so that read fails too.
    for (const Case& c : cases) {
        EXPECT_EQ(adtsFrameLength(c.bytes), c.frameLength) << c.name;
        EXPECT_EQ(adtsHeaderLength(c.bytes), c.headerLength) << c.name;
        EXPECT_EQ(adtsFixedHeaderAt(c.bytes).has_value(), c.fixedHeader) << c.name;
    }
}

// Covers all 4 * 16 * 8 = 512 combinations, with frequency index 15 and channel configuration 0
// among them. The packing takes the fields as they stand, and refusing such values is left to the
// way back from a config.
TEST(AdtsHeader, AudioSpecificConfigPacksTheFieldsInStandardOrder) {
    // audioObjectType (5) | samplingFrequencyIndex (4) | channelConfiguration (4) | 000
    for (int profile = 0; profile < 4; ++profile) {
        for (int index = 0; index < 16; ++index) {
            for (int channels = 0; channels < 8; ++channels) {
                kel::testsupport::AdtsFields fields;
                fields.profile = profile;
                fields.samplingFrequencyIndex = index;
                fields.channelConfiguration = channels;
                const auto header = adtsFixedHeaderAt(kel::testsupport::adtsFrame(fields));
                ASSERT_TRUE(header);
                // The object type is the ADTS profile plus one. Profile 1, index 4 and 2 channels
                // give 0x1000 | 0x200 | 0x10 = 0x1210, so the bytes 12 10. The largest value,
                // 0x27B8, still fits the two bytes.
                const unsigned packed =
                    static_cast<unsigned>((profile + 1) << 11 | index << 7 | channels << 3);
                const std::array<std::uint8_t, 2> expected = {static_cast<std::uint8_t>(packed >> 8),
                                                              static_cast<std::uint8_t>(packed)};
                EXPECT_EQ(adtsAudioSpecificConfig(*header), expected)
                    << profile << " " << index << " " << channels;
            }
        }
    }
}

TEST(AdtsHeader, WrittenHeadersAreTheBuildersAndConfigsComeBackAsTheirHeaders) {
    // Every profile, index and channel layout, with lengths that fill each bit of the field.
    for (int profile = 0; profile < 4; ++profile) {
        // Index 15 is left out because in a config it announces an explicit frequency, so it could
        // not come back as an index.
        for (int index = 0; index < 15; ++index) {
            // Channel configuration 0 is left out because a config with it is refused as
            // ProgramConfig.
            for (int channels = 1; channels < 8; ++channels) {
                // 0x155 and 0x1AAA are alternating bit patterns, so a bit that lands in a
                // neighbour's place shows, and 7 is a header without a payload.
                for (const int length : {7, 0x155, 0x1AAA, 0x1FFF}) {
                    kel::testsupport::AdtsFields fields;
                    fields.profile = profile;
                    fields.samplingFrequencyIndex = index;
                    fields.channelConfiguration = channels;
                    fields.frameLength = length;
                    const Bytes frame = kel::testsupport::adtsFrame(fields);
                    const auto header = adtsFixedHeaderAt(frame);
                    ASSERT_TRUE(header);
                    // The length is passed separately because it lies outside the fixed header.
                    const auto written = kel::syntaxengine::adtsHeaderBytes(*header, length);
                    // This compares as many bytes as were written and leaves the frame's payload
                    // out. The frame must be at least that long, as std::equal does not check the
                    // end of its second range.
                    EXPECT_TRUE(std::equal(written.begin(), written.end(), frame.begin()))
                        << profile << " " << index << " " << channels << " " << length;
                    // A config carries just the profile, index and channels. For the comparison to
                    // hold, whatever else AdtsFixedHeader compares must come out of the conversion
                    // as the builder's defaults have it.
                    kel::syntaxengine::AdtsFixedHeader back;
                    ASSERT_EQ(
                        kel::syntaxengine::adtsFixedHeaderFromConfig(adtsAudioSpecificConfig(*header), back),
                        kel::syntaxengine::AdtsConfigFault::None);
                    EXPECT_EQ(back, *header);
                }
            }
        }
    }
}

TEST(AdtsHeader, ConfigsThatNoAdtsHeaderCarries) {
    using kel::syntaxengine::AdtsConfigFault;
    struct Case {
        const char* name;
        Bytes config;
        AdtsConfigFault fault;
        int profile;
        int index;
    };
    // The faults follow from the bits. 0x17 0x80 is object type 2 with index 15, 0x32 starts with
    // object type 6, which a two-bit profile cannot express, and 0xF8 starts with the escape value
    // 31. In the cut SBR config the first 13 bits leave 3 of the 4 bits that the extension index
    // needs.
    const std::vector<Case> cases = {
        {"empty", {}, AdtsConfigFault::CutShort, 0, 0},
        {"one byte", {0x12}, AdtsConfigFault::CutShort, 0, 0},
        {"explicit frequency", {0x17, 0x80, 0, 0, 0}, AdtsConfigFault::NoFrequencyIndex, 0, 0},
        {"object type 6", {0x32, 0x10}, AdtsConfigFault::ObjectType, 0, 0},
        {"escaped object type", {0xF8, 0x12, 0x10}, AdtsConfigFault::ObjectType, 0, 0},
        {"program config element", {0x12, 0x00}, AdtsConfigFault::ProgramConfig, 0, 0},
        // SBR: object type 5, 24 kHz, stereo, extension index 3 (48 kHz), core AAC LC.
        {"explicit SBR", {0x2B, 0x11, 0x88, 0x00}, AdtsConfigFault::None, 1, 6},
        {"SBR cut in its extension frequency", {0x2B, 0x11}, AdtsConfigFault::CutShort, 0, 0},
    };
    for (const Case& c : cases) {
        kel::syntaxengine::AdtsFixedHeader header;
        EXPECT_EQ(kel::syntaxengine::adtsFixedHeaderFromConfig(c.config, header), c.fault) << c.name;
        // The profile and index columns are fillers in the failing cases, so the header is looked
        // at after a success alone.
        if (c.fault != AdtsConfigFault::None) continue;
        EXPECT_EQ(header.profile, c.profile) << c.name;
        EXPECT_EQ(header.samplingFrequencyIndex, c.index) << c.name;
        EXPECT_EQ(header.channelConfiguration, 2) << c.name;
    }
}

// The AudioSpecificConfig that ffmpeg derives from each stream's ADTS headers and stores in the
// MP4 sample entry, as "ffprobe -show_data" prints it: the streams are moved into one MP4 file, a
// track each, and ffprobe shows every track's. An empty string for a track that it does not show.
std::vector<std::string> ffmpegConfigs(const std::vector<std::filesystem::path>& streams) {
    // Sized up front so that each early return still gives one entry, an empty string, per stream.
    std::vector<std::string> configs(streams.size());
    const std::string ffmpeg = syntaxtest::findProgram("ffmpeg");
    const std::string ffprobe = syntaxtest::findProgram("ffprobe");
    if (ffmpeg.empty() || ffprobe.empty() || streams.empty()) return configs;
    // The process id in the name keeps test processes that run at the same time from writing the
    // same file.
    const std::filesystem::path m4a =
        streams[0].parent_path() / ("configs-" + std::to_string(getpid()) + ".m4a");
    std::vector<std::string> argv{ffmpeg, "-nostdin", "-v", "error", "-y"};
    for (const auto& stream : streams) argv.insert(argv.end(), {"-i", stream.string()});
    // One -map per input, in order, makes track k of the MP4 file come from stream k. The index
    // that ffprobe prints can then be used as the position in the result.
    for (std::size_t k = 0; k < streams.size(); ++k)
        argv.insert(argv.end(), {"-map", std::to_string(k) + ":a"});
    argv.insert(argv.end(), {"-c", "copy", m4a.string()});
    const auto moved = syntaxtest::runTool(argv);
    if (moved.exitCode != 0) return configs;
    const auto shown =
        syntaxtest::runTool({ffprobe, "-v", "error", "-select_streams", "a", "-show_entries",
                             "stream=index,extradata", "-show_data", "-of", "default=nw=1", m4a.string()});
    std::filesystem::remove(m4a);
    // "index=3", "extradata=", "00000000: 1388    .."
    std::istringstream lines(shown.output);
    // Starts out of range, so a dump line that comes before the first "index=" is dropped.
    std::size_t index = configs.size();
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("index=")) index = static_cast<std::size_t>(std::stoul(line.substr(6)));
        // The offset and its blank take 10 characters and the first two bytes the next 4, hence
        // the minimum of 14. The sample line gives "1388", which is object type 2, index 7 (22050
        // Hz) and one channel.
        if (line.starts_with("00000000: ") && index < configs.size() && line.size() >= 14)
            configs[index] = line.substr(10, 4);
    }
    return configs;
}

TEST(AdtsHeader, AudioSpecificConfigMatchesFfmpegs) {
    if (syntaxtest::findProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup)";
    std::vector<std::pair<int, int>> formats;
    for (int rate : {8000, 22050, 44100, 48000}) {
        for (int channels : {1, 2, 6}) formats.emplace_back(rate, channels);
    }
    const auto files = syntaxtest::makeAdtsSet(syntaxtest::testMediaFolder(), formats);
    // Checked before the tracks are matched up, because one missing input would make the joint
    // ffmpeg run fail and leave the whole list empty.
    for (std::size_t k = 0; k < formats.size(); ++k)
        ASSERT_FALSE(files[k].empty()) << formats[k].first << " Hz, " << formats[k].second << " channels";
    const std::vector<std::string> theirs = ffmpegConfigs(files);
    for (std::size_t k = 0; k < formats.size(); ++k) {
        const auto [rate, channels] = formats[k];
        const auto header = adtsFixedHeaderAt(syntaxtest::readFile(files[k]));
        ASSERT_TRUE(header);
        const auto config = adtsAudioSpecificConfig(*header);
        // Four hex digits and the terminating NUL.
        char ours[5];
        std::snprintf(ours, sizeof ours, "%02x%02x", config[0], config[1]);
        // The right side is a std::string, so this compares characters and not the address of the
        // array.
        EXPECT_EQ(ours, theirs[k]) << rate << " Hz, " << channels << " channels";
    }
}

}  // namespace
