// Our decoder against ffmpeg's IS-733 decoder, through the public RIFF speech file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "PacketMaker.h"
#include "RunTool.h"
#include "SignalCompare.h"
#include "SpeechFile.h"
#include "Vocx13kBits.h"

namespace fs = std::filesystem;
using namespace kel::vocx13k;

namespace {

// Runs each test in a directory named after it, so the files of one test do not overwrite
// another's. Without ffmpeg or ffprobe the skip in SetUp keeps the test body from running.
class FfmpegInterop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveTool("ffmpeg") || !haveTool("ffprobe")) GTEST_SKIP() << "ffmpeg missing; run scripts/setup";
        m_dir = fs::path(KEL_BINARY_DIR) / "test-output" / "vocx13k" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(m_dir);
    }

    // ffmpeg's 16-bit output of a file; `log` gets its messages.
    std::vector<int16_t> ffmpegDecode(const fs::path& file, std::string* log = nullptr) {
        // The output and log names are fixed, so a second call in the same test overwrites the
        // first one's files; a caller that needs the messages has to take them through `log`.
        const fs::path raw = m_dir / "ffmpeg.raw";
        const int status = runTool({"ffmpeg", "-nostdin", "-v", "info", "-y", "-i", file.string(), "-f",
                                    "s16le", "-ac", "1", "-ar", "8000", raw.string()},
                                   m_dir / "ffmpeg.out", m_dir / "ffmpeg.log");
        EXPECT_EQ(status, 0) << readText(m_dir / "ffmpeg.log");
        if (log) *log = readText(m_dir / "ffmpeg.log");
        const std::string bytes = readText(raw);
        // The bytes are little-endian (s16le) and are copied as they are, which needs a
        // little-endian host; the division drops an odd last byte.
        std::vector<int16_t> pcm(bytes.size() / 2);
        std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
        return pcm;
    }

    fs::path m_dir;
};

// The packet numbers ffmpeg reports as concealed ("Frame #N, IFQ").
std::set<int> concealedByFfmpeg(const std::string& log) {
    std::set<int> frames;
    size_t at = 0;
    while ((at = log.find("Frame #", at)) != std::string::npos) {
        // Steps over the 7 characters of "Frame #", so `at` is on the number and the next search
        // moves on. In "Frame #12, IFQ: ..." the comma is two further on and 12 is inserted; a
        // "Frame #" message with other text at its first comma is passed over.
        at += 7;
        const size_t comma = log.find(',', at);
        if (comma != std::string::npos && log.compare(comma, 6, ", IFQ:") == 0) {
            frames.insert(std::stoi(log.substr(at, comma - at)));
        }
    }
    return frames;
}

// Rates and packet contents come from one generator, so the seed fixes the whole stream. `rates`
// must not be empty, as draw(0) has no valid range.
std::vector<Packet> randomStream(uint32_t seed, int count, const std::vector<int>& rates) {
    PacketMaker maker(seed);
    std::vector<Packet> packets;
    for (int i = 0; i < count; ++i)
        packets.push_back(maker.make(rates[maker.draw(static_cast<int>(rates.size()))]));
    return packets;
}

// Measured with these seeds: full 9.5 dB / 0.888, half 8.1 / 0.799, quarter 11.1 / 0.956,
// eighth 16.3 / 0.902, mixed 12.4 / 0.945. The bounds sit just below.
TEST_F(FfmpegInterop, RandomValidPacketsDecodeAlike) {
    struct Case {
        const char* name;
        std::vector<int> rates;
        double minSnr;
        double minCorrelation;
    };
    const Case cases[] = {{"full", {4}, 9.0, 0.87},
                          {"half", {3}, 7.5, 0.78},
                          {"quarter", {2}, 10.5, 0.94},
                          {"eighth", {1}, 15.5, 0.89},
                          {"mixed", {1, 2, 3, 4}, 11.5, 0.93}};
    for (const Case& c : cases) {
        const std::vector<Packet> packets = randomStream(7, 500, c.rates);
        const fs::path file = m_dir / (std::string(c.name) + ".dwa");
        writeSpeechFile(file, packets);
        std::string log;
        const std::vector<int16_t> theirs = ffmpegDecode(file, &log);
        // The packets are made with the default `outsideSafe`, which avoids what ffmpeg conceals;
        // a concealed packet would lower the scores below for a reason other than decoding
        // accuracy.
        EXPECT_TRUE(concealedByFfmpeg(log).empty()) << c.name << ": " << log;
        const std::vector<int16_t> ours = decodePackets(packets);
        // compareSignals stops at the end of the shorter signal, so missing samples have to be
        // caught here.
        ASSERT_EQ(theirs.size(), ours.size()) << c.name;
        const Agreement a = compareSignals(theirs, ours);
        // Near-silent frames are not counted, so 500 shows that the mean covers every packet.
        EXPECT_EQ(a.frames, 500) << c.name;
        EXPECT_GE(a.segmentalSnr, c.minSnr) << c.name;
        EXPECT_GE(a.correlation, c.minCorrelation) << c.name;
        std::printf("%s: segmental SNR %.2f dB, correlation %.4f\n", c.name, a.segmentalSnr, a.correlation);
    }
}

// Damaged packets among valid ones: both decoders conceal the same frames, except quarter-rate LSPs
// that only ffmpeg's stricter check (LSPs two apart, not three) rejects.
TEST_F(FfmpegInterop, DamagedPacketsAreConcealedInTheSameFrames) {
    PacketMaker maker(11);
    std::vector<Packet> packets;
    std::set<int> damaged;
    auto addDamaged = [&](Packet p) {
        // The index is the size before the push, so these two steps must stay in this order.
        damaged.insert(static_cast<int>(packets.size()));
        packets.push_back(std::move(p));
    };
    // Each round adds four valid packets and then six damaged ones: round 0 damages indices 4 to
    // 9, round 1 indices 14 to 19.
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 4; ++i) packets.push_back(maker.make(1 + maker.draw(4)));
        Packet p = maker.make(kRateEighth);
        p[3] |= 0x10 << maker.draw(4);  // reserved bits
        addDamaged(p);
        p = maker.make(kRateQuarter);
        // Byte 0 is the rate, so this sets bit 6 or 7 of the seventh and last payload byte.
        p[7] |= 0x40 << maker.draw(2);
        addDamaged(p);
        p = maker.make(kRateFull);
        p[33] |= 0x40 << maker.draw(2);
        addDamaged(p);
        // A quarter-rate gain step of 11.
        maker.make(kRateQuarter);
        Vocx13kFrame f = maker.lastFrame();
        const int at = maker.draw(4);
        // With `at` = 1 the gains are 2, 2, 13, 13, 13. Since `at` is at most 3, the step of 11
        // always falls within the five gains, where make() steps by 5 at most.
        for (int k = 0; k < 5; ++k) f.cbGain[k] = k <= at ? 2 : 13;
        packFrame(f);
        addDamaged(Packet(f.packet, f.packet + 8));
        // Implausible LSPs at half and full rate (found by drawing).
        for (int rate : {kRateHalf, kRateFull}) {
            maker.make(rate);
            f = maker.lastFrame();
            // Only the LSP codes of a valid packet are redrawn, within the same ranges as in
            // drawLsp, so the LSPs are what the decoders object to.
            do {
                f.lspCodes[0] = maker.draw(64);
                f.lspCodes[1] = maker.draw(128);
                f.lspCodes[2] = maker.draw(128);
                f.lspCodes[3] = maker.draw(64);
                f.lspCodes[4] = maker.draw(64);
            } while (lspPlausible(f.lspCodes, rate));
            packFrame(f);
            addDamaged(Packet(f.packet, f.packet + 1 + vocx13kPayloadSize(rate)));
        }
    }
    const fs::path file = m_dir / "damaged.dwa";
    writeSpeechFile(file, packets);
    std::string log;
    const std::vector<int16_t> theirs = ffmpegDecode(file, &log);
    const std::set<int> hidden = concealedByFfmpeg(log);

    Vocx13kConfig config;
    Vocx13kDecoderState state;
    vocx13kInit(nullptr, &state, config);
    std::set<int> ours;
    for (size_t i = 0; i < packets.size(); ++i) {
        Vocx13kFrame frame;
        std::copy(packets[i].begin(), packets[i].end(), frame.packet);
        float out[kFrameSamples];
        vocx13kDecodeFrame(out, frame, config, state);
        // The decoder reports a concealed packet by setting the frame's rate to kRateErasure.
        if (frame.rate == kRateErasure) ours.insert(static_cast<int>(i));
    }
    // Each decoder is held against the known list, not against the other, so a mistake shared by
    // both would still show.
    EXPECT_EQ(ours, damaged);
    EXPECT_EQ(hidden, damaged) << log;
    ASSERT_EQ(theirs.size(), packets.size() * kFrameSamples);
}

// Only ffmpeg rejects quarter-rate LSPs whose neighbours two apart are closer than 0.08.
TEST_F(FfmpegInterop, QuarterRateLspCheckDiffersAsListed) {
    PacketMaker maker(5);
    std::vector<Packet> packets;
    std::set<int> expected;
    for (int i = 0; i < 200; ++i) {
        // With `outsideSafe` off, LSPs that pass our check but fail ffmpeg's stay in the stream.
        packets.push_back(maker.make(kRateQuarter, false));
        if (!lspPlausibleOutside(maker.lastFrame().lspCodes)) expected.insert(i);
    }
    // Without such a packet, two empty sets would compare equal and the test would prove nothing.
    ASSERT_FALSE(expected.empty());
    const fs::path file = m_dir / "quarter.dwa";
    writeSpeechFile(file, packets);
    std::string log;
    ffmpegDecode(file, &log);
    EXPECT_EQ(concealedByFfmpeg(log), expected);
    Vocx13kConfig config;
    Vocx13kDecoderState state;
    vocx13kInit(nullptr, &state, config);
    for (const Packet& p : packets) {
        Vocx13kFrame frame;
        std::copy(p.begin(), p.end(), frame.packet);
        float out[kFrameSamples];
        vocx13kDecodeFrame(out, frame, config, state);
        EXPECT_EQ(frame.rate, kRateQuarter);
    }
}

// The payloads ffmpeg's demuxer reads (rate byte removed) decode, rate taken from their size, to the
// samples of the file's own packets.
TEST_F(FfmpegInterop, DemuxedPayloadsDecodeToTheSameSamples) {
    const std::vector<Packet> packets = randomStream(3, 300, {1, 2, 3, 4});
    const fs::path file = m_dir / "payloads.dwa";
    writeSpeechFile(file, packets);
    const fs::path dump = m_dir / "packets.txt";
    ASSERT_EQ(runTool({"ffprobe", "-v", "error", "-show_packets", "-show_data", file.string()}, dump,
                      m_dir / "err"),
              0);
    std::istringstream in(readText(dump));
    std::vector<Packet> demuxed;
    std::string line;
    bool inData = false;
    Packet payload;
    while (std::getline(in, line)) {
        if (line == "data=") {
            inData = true;
            payload.clear();
        } else if (inData && line.size() > 10 && line[8] == ':') {
            // A dump row is an eight-digit offset, a colon, a space, then 16 bytes as eight groups
            // of four digits with a space after each: 40 characters from column 10. The cut keeps
            // out the text column that follows.
            std::string hex = line.substr(10, 40);
            hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                payload.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
        } else if (inData) {
            inData = false;
            int rate = -1;
            for (int r : {1, 2, 3, 4}) {
                // The size identifies the rate only because the four payload sizes differ.
                if (vocx13kPayloadSize(r) == static_cast<int>(payload.size())) rate = r;
            }
            ASSERT_NE(rate, -1) << payload.size();
            payload.insert(payload.begin(), static_cast<uint8_t>(rate));
            demuxed.push_back(payload);
        }
    }
    ASSERT_EQ(demuxed.size(), packets.size());
    // Each call starts from a fresh decoder state, so equal bytes must give equal samples.
    EXPECT_EQ(decodePackets(demuxed), decodePackets(packets));
}

}  // namespace
