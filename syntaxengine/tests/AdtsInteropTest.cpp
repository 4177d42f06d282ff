// The ADTS reader over streams made by ffmpeg's AAC encoder, checked against ffprobe.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "MediaFiles.h"
#include "syntaxengine/AdtsFileReader.h"

using kel::syntaxengine::AdtsFileReader;
using kel::syntaxengine::AdtsStatus;
using kel::syntaxengine::KeepFrames;

namespace {

// The defaults are what a test sees when ffprobe is missing. The count of -1 fails the check for
// more than 0 frames, so the rate of 0 is never used as a divisor.
struct ProbeFacts {
    int rate = 0;
    int channels = 0;
    long frames = -1;
    std::vector<int> packetSizes;
};

// Stream facts from "ffprobe -count_frames" and the packet sizes, from one run that shows both.
ProbeFacts probe(const std::filesystem::path& file) {
    ProbeFacts facts;
    const std::string ffprobe = syntaxtest::findProgram("ffprobe");
    if (ffprobe.empty()) return facts;
    const syntaxtest::ToolResult shown =
        syntaxtest::runTool({ffprobe, "-v", "error", "-count_frames", "-select_streams", "a:0",
                             "-show_entries", "stream=sample_rate,channels,nb_read_frames:packet=size", "-of",
                             "default=noprint_wrappers=1", file.string()});
    std::istringstream lines(shown.output);
    // Stream facts and packet sizes arrive as "key=value" lines in one output, so they are told
    // apart by key and not by position. "size" repeats once per packet, and appending keeps the
    // packets in stream order.
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "sample_rate") facts.rate = std::stoi(value);
        if (key == "channels") facts.channels = std::stoi(value);
        if (key == "nb_read_frames") facts.frames = std::stol(value);
        if (key == "size") facts.packetSizes.push_back(std::stoi(value));
    }
    return facts;
}

struct Format {
    int rate;
    int channels;
};

// Declared ahead because the fixture calls it, while the definition stands next to the test list
// it feeds.
std::vector<Format> everyFormat();

class AdtsInteropTest : public testing::TestWithParam<Format> {
public:
    // Every format's stream from one ffmpeg run; each test then finds its own.
    static void SetUpTestSuite() {
        std::vector<std::pair<int, int>> formats;
        for (const Format& format : everyFormat()) formats.emplace_back(format.rate, format.channels);
        // The returned paths are dropped. The test asks makeAdts for the same folder, rate and
        // channels and gets its path from there.
        syntaxtest::makeAdtsSet(syntaxtest::testMediaFolder(), formats);
    }
};

TEST_P(AdtsInteropTest, FramesRateChannelsAndDurationMatchFfprobe) {
    const Format format = GetParam();
    const std::filesystem::path file =
        syntaxtest::makeAdts(syntaxtest::testMediaFolder(), format.rate, format.channels);
    ASSERT_FALSE(file.empty()) << "ffmpeg could not make the stream";
    const std::vector<std::uint8_t> data = syntaxtest::readFile(file);
    const ProbeFacts facts = probe(file);
    // Also stops the test when ffprobe is not there, before its rate is used below.
    ASSERT_GT(facts.frames, 0) << "ffprobe gave no frame count";

    // The frames have to be kept, as they are compared one by one with ffprobe's packets.
    const AdtsFileReader reader(data, KeepFrames::Yes);
    EXPECT_TRUE(reader.isValid());
    EXPECT_EQ(reader.status(), AdtsStatus::None);
    EXPECT_EQ(reader.getSamplingFrequency(), facts.rate);
    EXPECT_EQ(format.rate, facts.rate);
    EXPECT_EQ(reader.getChannelConfiguration(), facts.channels);
    EXPECT_EQ(reader.frameCount(), facts.frames);
    // Must be fatal: the loop below uses one index for both lists.
    ASSERT_EQ(reader.frames().size(), facts.packetSizes.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < reader.frames().size(); ++i) {
        EXPECT_EQ(reader.frames()[i].length(), facts.packetSizes[i]) << "frame " << i;
        // An AAC frame holds 1024 samples, which is 128 ms at 8000 Hz. The time is added up frame
        // by frame because the total is cut to whole milliseconds: at 48000 Hz three frames make
        // 64 ms, and a rounding error just below that would be cut to 63.
        sum += 1024.0 / facts.rate * 1000.0;
    }
    EXPECT_EQ(reader.getDuration(), static_cast<int>(sum));
}

std::vector<Format> everyFormat() {
    std::vector<Format> formats;
    // Nine rates in mono and stereo give 18 tests. 96000 Hz is not here because the reader refuses
    // it, which the status test below checks.
    for (int rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}) {
        for (int channels : {1, 2}) formats.push_back({rate, channels});
    }
    return formats;
}

// GoogleTest takes only letters, digits and underscores in these names and wants them unique, so
// rate and layout are joined without a separator, as in "44100HzStereo".
INSTANTIATE_TEST_SUITE_P(EveryRateMonoAndStereo, AdtsInteropTest, testing::ValuesIn(everyFormat()),
                         [](const testing::TestParamInfo<Format>& info) {
                             return std::to_string(info.param.rate) + "Hz" +
                                    (info.param.channels == 1 ? "Mono" : "Stereo");
                         });

// Gives an empty vector when the stream could not be made, and callers must check for that before
// they read a status from it.
std::vector<std::uint8_t> adts(int rate, int channels, const std::vector<std::string>& extra = {}) {
    const std::filesystem::path file =
        syntaxtest::makeAdts(syntaxtest::testMediaFolder(), rate, channels, extra, 0.3);
    return file.empty() ? std::vector<std::uint8_t>{} : syntaxtest::readFile(file);
}

TEST(AdtsInteropStatusTest, StatusOfChangedDamagedAndRefusedStreams) {
    const std::vector<std::uint8_t> mono = adts(22050, 1);
    const std::vector<std::uint8_t> stereo = adts(22050, 2);
    ASSERT_FALSE(mono.empty());
    ASSERT_FALSE(stereo.empty());
    // This undamaged stream gives the frame lengths that place the damage below.
    const AdtsFileReader monoReader(mono, KeepFrames::Yes);
    ASSERT_TRUE(monoReader.isValid());
    // Three frames ensure that the second one, which gets a bad length below, is not also the
    // last.
    ASSERT_GE(monoReader.frames().size(), 3u);
    const std::size_t firstLength = static_cast<std::size_t>(monoReader.frames()[0].length());
    const std::size_t lastLength = static_cast<std::size_t>(monoReader.frames().back().length());

    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        AdtsStatus status;
    };
    std::vector<Case> cases;
    {
        std::vector<std::uint8_t> joined = mono;
        // Both parts have the same rate, so the channel configuration is what changes at the seam.
        joined.insert(joined.end(), stereo.begin(), stereo.end());
        cases.push_back({"mono then stereo", joined, AdtsStatus::HeaderChanged});
    }
    {
        std::vector<std::uint8_t> garbage = mono;
        garbage.insert(garbage.end(), {'T', 'A', 'G', 0, 0, 0});
        cases.push_back({"trailing garbage", garbage, AdtsStatus::NoFrame});
    }
    {
        std::vector<std::uint8_t> truncated = mono;
        // Takes half of the last frame away, so its frame_length reaches past the end of the data.
        truncated.resize(truncated.size() - lastLength / 2);
        cases.push_back({"truncated last frame", truncated, AdtsStatus::NoFrame});
    }
    {
        // frame_length 5 in the second frame's header (bits 30-42).
        std::vector<std::uint8_t> shortFrame = mono;
        std::uint8_t* header = shortFrame.data() + firstLength;
        const unsigned length = 5;
        // The 13 bits lie across three bytes: two at the bottom of byte 3, eight in byte 4 and
        // three at the top of byte 5. For 5 they become 0, 0 and 0xA0, and the masks keep the
        // neighbouring fields. A length of 5 is less than the header itself.
        header[3] = static_cast<std::uint8_t>((header[3] & 0xFC) | (length >> 11));
        header[4] = static_cast<std::uint8_t>(length >> 3);
        header[5] = static_cast<std::uint8_t>((header[5] & 0x1F) | ((length & 7) << 5));
        cases.push_back({"frame_length 5", shortFrame, AdtsStatus::NoFrame});
    }
    cases.push_back({"-ac 6", adts(44100, 6), AdtsStatus::UnsupportedChannels});
    cases.push_back({"96000 Hz", adts(96000, 2), AdtsStatus::UnsupportedFrequency});
    // Profile value 3 means LTP in MPEG-4 but is reserved in MPEG-2. The next case drops
    // -write_mpeg2 and must be accepted, so the refusal depends on the MPEG version together with
    // the profile.
    cases.push_back({"MPEG-2 LTP",
                     adts(44100, 2, {"-profile:a", "aac_ltp", "-strict", "-2", "-write_mpeg2", "1"}),
                     AdtsStatus::UnsupportedProfile});
    cases.push_back(
        {"MPEG-4 LTP", adts(44100, 2, {"-profile:a", "aac_ltp", "-strict", "-2"}), AdtsStatus::None});
    cases.push_back({"MPEG-2 LC", adts(44100, 2, {"-write_mpeg2", "1"}), AdtsStatus::None});

    for (const Case& c : cases) {
        ASSERT_FALSE(c.data.empty()) << c.name << ": ffmpeg could not make the stream";
        const AdtsFileReader reader(c.data);
        EXPECT_EQ(reader.status(), c.status) << c.name;
        EXPECT_EQ(reader.isValid(), c.status == AdtsStatus::None) << c.name;
        // Good frames before the fault do not count: a refused stream has duration 0, even where a
        // whole valid stream comes first.
        if (c.status != AdtsStatus::None) {
            EXPECT_EQ(reader.getDuration(), 0) << c.name;
        }
    }
}

}  // namespace
