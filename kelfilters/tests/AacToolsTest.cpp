// The AAC pin checked against ffmpeg's ADTS streams: the format block against ffprobe's
// stream description, the samples' times and sizes against its packets.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "PacketContents.h"
#include "ParserHarness.h"
#include "base/Process.h"
#include "graph/FormatBlocks.h"
#include "graph/testkit/CaptureSink.h"
#include "testsupport/ScratchDir.h"

namespace keltest {
namespace {

using namespace kel::base;
using namespace kel::filters;

// A non-zero exit is recorded as a non-fatal failure, so the output is still returned and the
// caller goes on with whatever the tool printed.
std::string run(const std::vector<std::string>& argv) {
    auto process = Process::start(argv, CaptureOutput::Yes);
    EXPECT_EQ(process->wait(), 0) << argv[0] << ": " << process->standardError();
    return process->standardOutput();
}

// "key=value" lines of ffprobe's flat output, keys without their section prefix.
std::map<std::string, std::string> flat(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        // "streams.stream.0.channels" becomes "channels". Without a dot, rfind gives npos, and
        // npos + 1 wraps to 0, which keeps the whole key.
        key = key.substr(key.rfind('.') + 1);
        std::string value = line.substr(eq + 1);
        // Strips the quotes around string values, so "LC" in quotes compares equal to plain LC;
        // numbers come unquoted and pass through.
        if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        // Since prefixes are gone, a key repeated in a later section replaces the earlier value.
        // The files here hold a single stream, so its fields don't collide with another's.
        out[key] = value;
    }
    return out;
}

// Encodes a short tone with ffmpeg, wraps the ADTS bytes in a Kel file and plays its wave pin into
// a capture sink. ffprobe's reading of the same ADTS file serves as the reference for both the
// format block and the samples.
TEST(AacWithTools, FormatBlockAndSamplesMatchFfprobe) {
    if (!std::filesystem::exists("/usr/bin/ffmpeg") || !std::filesystem::exists("/usr/bin/ffprobe"))
        GTEST_SKIP() << "ffmpeg is not installed";
    kel::testsupport::ScratchDir dir("kelfilters-aac");
    // Stereo and mono at different rates make the rate and channel fields differ between the
    // rounds, so a constant in the format block can't pass both.
    for (const auto& [rate, channels] : {std::pair{44100, 2}, std::pair{22050, 1}}) {
        const auto path = (dir.path() / ("tone" + std::to_string(rate) + ".aac")).string();
        // An AAC LC frame holds 1024 samples per channel, so 0.06 s is 2646 samples at 44100 Hz
        // and 1323 at 22050 Hz: more than one frame either way, as the packet check below needs.
        run({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=0.06", "-ac",
             std::to_string(channels), "-c:a", "aac", "-f", "adts", path});
        std::ifstream in(path, std::ios::binary);
        const KelBytes adts((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // An ADTS header without a CRC is 7 bytes long, so a usable file has to be longer than
        // that.
        ASSERT_GT(adts.size(), 7u);

        const auto stream =
            flat(run({"/usr/bin/ffprobe", "-v", "error", "-show_streams", "-of", "flat", path}));
        std::vector<std::pair<double, long>> packets;
        {
            std::istringstream lines(run({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                                          "packet=pts_time,size", "-of", "csv=p=0", path}));
            std::string line;
            while (std::getline(lines, line)) {
                const auto comma = line.find(',');
                if (comma == std::string::npos) continue;
                // A line such as "0.023220,180" gives the start in seconds and the size in bytes.
                packets.push_back({std::stod(line.substr(0, comma)), std::stol(line.substr(comma + 1))});
            }
        }
        ASSERT_GE(packets.size(), 2u);

        KelFixture builder = KelFixture::placed(5, 0);
        builder.waveAt(0, 7, rate, adts);
        ParserHarness harness(builder.bytes());
        ASSERT_EQ(harness.loaded, S_OK);
        auto pins = harness.parser->CreateWavePins();
        ASSERT_EQ(pins.size(), 1u);
        const auto format = kel::graph::readWaveFormatEx(pins[0]->mediaType().format());
        ASSERT_TRUE(format.has_value());
        EXPECT_EQ(std::to_string(format->nSamplesPerSec), stream.at("sample_rate"));
        EXPECT_EQ(std::to_string(format->nChannels), stream.at("channels"));
        ASSERT_EQ(format->extra.size(), 2u);
        EXPECT_EQ(stream.at("profile"), "LC");
        // The two extra bytes pack 5 bits of object type, 4 of frequency index and 4 of channel
        // configuration. For 44100 Hz stereo they are 12 10 in hex: 0x12 >> 3 is 2, and 0x10 >> 3
        // is 2. For 22050 Hz mono they are 13 88: 0x88 >> 3 is 17, and the mask drops the index
        // bit to leave 1.
        EXPECT_EQ(format->extra[0] >> 3, 2);  // object type 2: AAC LC
        EXPECT_EQ((format->extra[1] >> 3) & 0x0F, channels);

        auto sink = ComPtr<kel::graph::testkit::CaptureSink>::adopt(kel::graph::testkit::CaptureSink::create(
            kel::graph::testkit::CaptureSink::Keep::Bytes,
            kel::graph::MediaType(kel::graph::MEDIATYPE_Audio, GUID_NULL)));
        harness.graph->AddFilter(sink.get(), u"Sink");
        ASSERT_EQ(harness.graph->ConnectDirect(pins[0], sink->input(), nullptr), S_OK);
        // Without a reference clock, delivery isn't paced to the sample times.
        harness.graph->SetSyncSource(nullptr);
        ASSERT_EQ(harness.graph->Run(), S_OK);
        kel::com::LONG code = 0;
        ASSERT_EQ(harness.graph->WaitForCompletion(10000, &code), S_OK);
        EXPECT_EQ(code, kel::graph::EC_COMPLETE);
        const auto samples = sink->samples();
        // One sample per ADTS frame is expected; the equal counts also keep samples[k] in range
        // below.
        ASSERT_EQ(samples.size(), packets.size());
        for (std::size_t k = 0; k < packets.size(); ++k) {
            // ffprobe prints microseconds; the packet's own start (where the file's writer
            // placed it) is the origin.
            EXPECT_NEAR(static_cast<double>(samples[k].start - samples[0].start), packets[k].first * 1e7,
                        10.0)
                << k;
            // ffprobe counts the 7-byte ADTS header in the packet size, while the pin delivers the
            // frame without it: a packet of 180 bytes should arrive as 173.
            EXPECT_EQ(samples[k].length, packets[k].second - 7) << k;
        }
    }
}

}  // namespace
}  // namespace keltest
