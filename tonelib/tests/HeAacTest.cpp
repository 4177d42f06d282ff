// The HE-AAC check against ffmpeg's reading of synthetic streams (empty channel elements,
// then fill elements): where the check finds SBR data ffprobe reports HE-AAC at twice the
// header's rate, and the AAC object's format block doubles its rate on exactly those rows.

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ToneTest.h"
#include "syntaxengine/AdtsFileReader.h"
#include "testsupport/AacFrameBuilder.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace keltest {
namespace {

using namespace kel::base;
using namespace kel::tone;
using kel::com::ComPtr;
using kel::testsupport::BitWriter;
namespace aac = kel::testsupport::aac;
namespace fs = std::filesystem;

// An extension payload of count bytes, all zero after its type.
void zeroedPayload(BitWriter& w, int type, int count) {
    // The type and four zero bits make up the first byte, so the loop adds only count - 1 more: a
    // count of 3 gives the type's byte and two zero bytes. count must be at least 1, since that
    // first byte is written in any case.
    w.put(static_cast<std::uint32_t>(type), 4);
    w.put(0, 4);
    for (int i = 1; i < count; ++i) w.put(0, 8);
}

struct Fill {
    int type;
    // Payload bytes, the one holding the type included.
    int count;
};

struct Row {
    const char* what;
    int channels;
    // Index into rateOf's table, also written to the ADTS header; it gives the rate before any
    // doubling.
    int rateIndex;
    bool crc;
    std::vector<Fill> fills;  // one fill element each
    bool sbrFromSecondFrame;  // the first frame carries no fill elements
    bool sbr;                 // what the check answers
};

Bytes streamOf(const Row& row, int frames) {
    Bytes stream;
    for (int f = 0; f < frames; ++f) {
        BitWriter w;
        if (row.channels == 1) {
            aac::singleChannelElement(w);
        } else {
            aac::channelPairElement(w);
        }
        // With the flag set only frame 0 goes without fills, so such a row needs at least two
        // frames to differ from one that has no fills at all.
        if (f > 0 || !row.sbrFromSecondFrame) {
            for (const Fill& fill : row.fills) {
                // The header must announce exactly the bytes the payload writes; a mismatch would
                // shift whatever follows in the frame, the end element included.
                aac::fillHeader(w, fill.count);
                zeroedPayload(w, fill.type, fill.count);
            }
        }
        aac::endElement(w);
        kel::testsupport::AdtsFields fields;
        fields.samplingFrequencyIndex = row.rateIndex;
        fields.channelConfiguration = row.channels;
        // The header's bit is inverted: 0 announces a CRC.
        fields.protectionAbsent = row.crc ? 0 : 1;
        kel::testsupport::append(stream, aac::adtsFrameAround(w.bytes(), fields));
    }
    return stream;
}

const std::vector<Row>& rows() {
    // Built once and shared: the threads of the last test read it at the same time, so it must not
    // change after construction. The refusal test copies row 1, which therefore has to stay a row
    // with SBR.
    static const std::vector<Row> table = {
        {"type 13, 3 bytes, mono 22050", 1, 7, false, {{13, 3}}, false, true},
        {"type 13, 6 bytes, stereo 24000", 2, 6, false, {{13, 6}}, false, true},
        {"type 14, 6 bytes, stereo 16000", 2, 8, false, {{14, 6}}, false, true},
        {"type 13, escaped count", 2, 7, false, {{13, 20}}, false, true},
        {"type 14, escaped count, mono", 1, 8, false, {{14, 40}}, false, true},
        {"type 13 with CRC", 2, 6, true, {{13, 6}}, false, true},
        {"type 13 after a fill and a DRC", 2, 7, false, {{0, 4}, {11, 3}, {13, 6}}, false, true},
        {"type 0", 2, 7, false, {{0, 6}}, false, false},
        {"type 1", 2, 7, false, {{1, 6}}, false, false},
        {"type 2", 2, 7, false, {{2, 6}}, false, false},
        {"type 11", 2, 7, false, {{11, 3}}, false, false},
        {"SBR from the second frame", 1, 7, false, {{13, 3}}, true, false},
        {"no fill element", 2, 6, false, {}, false, false},
    };
    return table;
}

// Index 7 gives 22050. Nothing checks the range, so index must be 0 to 11.
int rateOf(int index) {
    static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000,
                                24000, 22050, 16000, 12000, 11025, 8000};
    return rates[index];
}

TEST(HeAac, CheckAgreesWithFfprobeAndDoublesTheObjectsRate) {
    const std::string ffprobe = kel::testsupport::findProgram("ffprobe");
    if (ffprobe.empty()) GTEST_SKIP() << "ffprobe missing";
    kel::testsupport::ScratchDir dir("tonelib-heaac");
    auto factory = makeFactory();
    ASSERT_TRUE(factory);
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.what);
        const Bytes stream = streamOf(row, 24);
        EXPECT_EQ(kel::syntaxengine::AdtsFileReader::hasSbrExtension(stream), row.sbr);

        const fs::path file = dir.path() / "stream.aac";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // ffprobe opens it. Each row overwrites the file of the row before.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
        const auto probed =
            kel::testsupport::runTool({ffprobe, "-v", "error", "-show_entries", "stream=profile,sample_rate",
                                       "-of", "default=nw=1", file.string()});
        ASSERT_EQ(probed.exitCode, 0) << probed.errors;
        const int headerRate = rateOf(row.rateIndex);
        const int rate = row.sbr ? 2 * headerRate : headerRate;
        // For a mono stream with SBR the expected name is HE-AACv2, so the channel count decides
        // the profile along with sbr.
        const std::string profile = !row.sbr ? "LC" : row.channels == 1 ? "HE-AACv2" : "HE-AAC";
        // The newline ends the match: without it profile=HE-AAC would also be found in
        // profile=HE-AACv2.
        EXPECT_NE(probed.output.find("profile=" + profile + "\n"), std::string::npos) << probed.output;
        EXPECT_NE(probed.output.find("sample_rate=" + std::to_string(rate) + "\n"), std::string::npos)
            << probed.output;

        auto audio = audioOf(factory.get(), stream);
        ASSERT_TRUE(audio);
        const Bytes block = formatBlockOf(audio.get());
        ASSERT_EQ(block.size(), 20u);
        // Bytes 4 to 7 hold the sample rate and bytes 8 to 11 the average bytes per second, both
        // low byte first.
        const std::uint32_t reported = block[4] | (block[5] << 8) | (block[6] << 16) | (block[7] << 24);
        EXPECT_EQ(reported, static_cast<std::uint32_t>(rate));
        const std::uint32_t average = block[8] | (block[9] << 8) | (block[10] << 16) | (block[11] << 24);
        // Two bytes a sample at the reported rate: the first row, mono at 22050, must give 44100 x
        // 1 x 2 = 88200.
        EXPECT_EQ(average, reported * row.channels * 2);
    }
}

TEST(HeAac, SbrAtACoreRateAbove24000IsRefused) {
    // A copy, so that the shared table keeps its own rate and fills.
    Row row = rows()[1];
    row.rateIndex = 4;  // 44100
    const Bytes stream = streamOf(row, 3);
    const kel::syntaxengine::AdtsFileReader reader(stream);
    EXPECT_EQ(reader.status(), kel::syntaxengine::AdtsStatus::UnsupportedFrequency);
    // A type 0 fill of the same size at the same 44100 is accepted, which ties the refusal to the
    // SBR data and not to the rate alone.
    row.fills = {{0, 6}};
    EXPECT_EQ(kel::syntaxengine::AdtsFileReader(streamOf(row, 3)).status(),
              kel::syntaxengine::AdtsStatus::None);
}

TEST(HeAac, EightThreadsCheckingAtOnceGiveTheSameAnswers) {
    std::vector<Bytes> streams;
    // Two frames are the fewest in which the row with SBR from the second frame still carries any.
    for (const Row& row : rows()) streams.push_back(streamOf(row, 2));
    // One counter for each thread, so the increments need no lock; they are compared only after
    // every thread is joined.
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t round = 0; round < 3; ++round) {
                for (std::size_t i = 0; i < streams.size(); ++i) {
                    // Each thread starts one stream further on, so threads running in step check
                    // different streams. With 13 streams, thread 3 begins at 3 and wraps to 0 at i
                    // = 10.
                    const std::size_t at = (i + t) % streams.size();
                    std::string failure;
                    // A failure text counts as wrong even beside the right answer: a stream
                    // without SBR must answer false and report no failure.
                    if (kel::syntaxengine::AdtsFileReader::hasSbrExtension(streams[at], &failure) !=
                            rows()[at].sbr ||
                        !failure.empty())
                        ++wrong[t];
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));
}

}  // namespace
}  // namespace keltest
