// The decoder's validity checks, concealment, post-filters and state handling.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "PacketMaker.h"
#include "Vocx13kBits.h"
#include "Vocx13kQuant.h"
#include "Vocx13kTables.h"

using namespace kel::vocx13k;

namespace {

// Fixture for tests that feed the decoder a chosen run of packets and then look at its output and
// its state. gtest builds a new fixture for each test, so every test starts from a freshly
// initialised decoder. Both decode() overloads advance m_state and overwrite m_out, so the order
// of calls within a test is part of what it checks.
class Decoder : public ::testing::Test {
protected:
    void SetUp() override { vocx13kInit(nullptr, &m_state, m_config); }

    // Decodes one packet; returns the rate the decoder took it as.
    int decode(const Packet& packet) {
        Vocx13kFrame frame;
        std::copy(packet.begin(), packet.end(), frame.packet);
        vocx13kDecodeFrame(m_out, frame, m_config, m_state);
        return frame.rate;
    }
    // Takes the frame by value: packFrame writes the bytes into the copy, and the decoder replaces
    // its rate with the rate it accepted. The caller's frame keeps its fields, so a test can
    // change one of them and send it again.
    int decode(Vocx13kFrame frame) {
        packFrame(frame);
        vocx13kDecodeFrame(m_out, frame, m_config, m_state);
        return frame.rate;
    }

    // Compares exactly with zero and without a tolerance. A NaN sample differs from zero, so it
    // counts as sound.
    bool silent() const {
        for (float s : m_out) {
            if (s != 0.0f) return false;
        }
        return true;
    }

    Vocx13kConfig m_config;
    Vocx13kDecoderState m_state;
    float m_out[kFrameSamples];
    // The seed is fixed, so each test sees the same packets on every run. Call make() before
    // lastFrame(), which gives the fields behind the packet just made.
    PacketMaker m_maker{21};
};

TEST_F(Decoder, BlankFrameAfterSilenceIsZeros) {
    EXPECT_EQ(decode(Packet{0}), kRateBlank);
    EXPECT_TRUE(silent());
    for (float s : m_out) EXPECT_FALSE(std::isnan(s));
    // An all-zero frame has no energy to compare, and the gain must still end at one so that the
    // next frame is not scaled.
    EXPECT_EQ(m_state.postGain, 1.0f);
}

TEST_F(Decoder, EighthRateReservedBits) {
    // The two packets differ only in the last byte: 0x10 sets bit 4 and is refused, while 0x0F
    // sets the four bits below it and is accepted.
    EXPECT_EQ(decode(Packet{1, 0x12, 0x34, 0x10}), kRateErasure);
    EXPECT_EQ(decode(Packet{1, 0x12, 0x34, 0x0F}), kRateEighth);
    EXPECT_EQ(m_state.erasureRandom != 0, true);
}

TEST_F(Decoder, UnknownRateBytesAndReservedBitsAreErasures) {
    for (int rate : {5, 13, 15, 255})
        EXPECT_EQ(decode(Packet{static_cast<uint8_t>(rate)}), kRateErasure) << rate;
    Packet q = m_maker.make(kRateQuarter);
    // The untouched packet has to pass first. Only then does the refusal below show that the one
    // added bit caused it.
    EXPECT_EQ(decode(q), kRateQuarter);
    q[7] |= 0x80;
    EXPECT_EQ(decode(q), kRateErasure);
    Packet f = m_maker.make(kRateFull);
    EXPECT_EQ(decode(f), kRateFull);
    f[33] |= 0x40;
    EXPECT_EQ(decode(f), kRateErasure);
    EXPECT_EQ(decode(Packet{14}), kRateErasure);
}

TEST_F(Decoder, QuarterRateGainJumps) {
    m_maker.make(kRateQuarter);
    Vocx13kFrame f = m_maker.lastFrame();
    // Each row holds five gain codes and the rate expected for them. A step of 11 fails and a step
    // of 10 passes. The steps also may not swing too far: 15, 5, 15 steps by -10 and then +10, a
    // second difference of 20, and fails. The steps 10, 0, -7, -7 of the fourth row have second
    // differences of at most 10 in size and pass.
    const int cases[][6] = {{0, 11, 0, 0, 0, kRateErasure},
                            {0, 10, 10, 10, 10, kRateQuarter},
                            {0, 10, 0, 0, 0, kRateErasure},  // second difference -20
                            {5, 15, 15, 8, 1, kRateQuarter},
                            {15, 5, 15, 5, 15, kRateErasure}};
    for (const auto& c : cases) {
        // Only the gains change; everything else stays as the packet maker left it, so the gains
        // alone decide the result.
        std::copy(c, c + 5, f.cbGain);
        EXPECT_EQ(decode(f), c[5]) << c[0] << c[1] << c[2] << c[3] << c[4];
    }
}

TEST_F(Decoder, ImplausibleLspsAreErasures) {
    // Search the VQ tables for LSP9 near 0.99 and for LSP9 at or under 0.66.
    PacketMaker search(4);
    bool foundHigh = false, foundLow = false;
    // Random codes are drawn until one set of each kind has turned up. The bound on the trials
    // ends the test if the tables held no such set.
    for (int trial = 0; trial < 1000000 && !(foundHigh && foundLow); ++trial) {
        int codes[5] = {search.draw(64), search.draw(128), search.draw(128), search.draw(64),
                        search.draw(64)};
        float lsp[10];
        dequantiseLspVq(codes, lsp);
        // The window starts at the limit itself, so the packet is only just implausible and a
        // check set slightly too loose would be noticed.
        const bool high = lsp[9] >= 0.985f && lsp[9] < 0.995f;
        const bool low = lsp[9] <= 0.66f;
        // Goes on only with a draw of a kind still missing, so each kind is normally sent once at
        // half rate and once at full rate.
        if (!(high && !foundHigh) && !(low && !foundLow)) continue;
        for (int rate : {kRateHalf, kRateFull}) {
            m_maker.make(rate);
            Vocx13kFrame f = m_maker.lastFrame();
            std::copy(codes, codes + 5, f.lspCodes);
            EXPECT_EQ(decode(f), kRateErasure) << "LSP9 " << lsp[9];
        }
        foundHigh = foundHigh || high;
        foundLow = foundLow || low;
    }
    // Without these two checks the test would pass with nothing decoded if the search came up
    // empty.
    EXPECT_TRUE(foundHigh);
    EXPECT_TRUE(foundLow);
}

// LSP5 - LSP1 is the sum of two whole VQ entries, which the IS-733 tables never make smaller than
// 0.0931; other pairs four apart can be that close, and so can quarter-rate pairs three apart.
TEST_F(Decoder, SpacingChecksAgainstTheTables) {
    const float* tables[5] = {kLspVq1, kLspVq2, kLspVq3, kLspVq4, kLspVq5};
    const int sizes[5] = {64, 128, 128, 64, 64};
    // The smallest sum of `count` successive differences starting at difference `first`, each split
    // choosing its entry freely (exact for spans that cover whole splits and halves of their neighbours).
    auto smallestSpan = [&](int first, int count) {
        float total = 0.0f;
        for (int j = 0; j < 5; ++j) {
            float best = 1e9f;
            bool used = false;
            for (int e = 0; e < sizes[j]; ++e) {
                float part = 0.0f;
                bool any = false;
                for (int h = 0; h < 2; ++h) {
                    const int d = 2 * j + h;
                    if (d >= first && d < first + count) {
                        part += tables[j][2 * e + h];
                        any = true;
                    }
                }
                if (any) best = std::min(best, part);
                used = used || any;
            }
            // A split outside the span still has its starting value of 1e9 in best, so adding it
            // would ruin the total.
            if (used) total += best;
        }
        return total;
    };
    EXPECT_GE(smallestSpan(2, 4), 0.0931f);  // LSP5 - LSP1
    std::printf("smallest LSP5 - LSP1: %.4f\n", smallestSpan(2, 4));

    // A half- and a full-rate packet with a pair four apart closer than 0.0931.
    PacketMaker wide(6);
    bool found = false;
    for (int trial = 0; trial < 1000000 && !found; ++trial) {
        int codes[5] = {wide.draw(64), wide.draw(128), wide.draw(128), wide.draw(64), wide.draw(64)};
        float lsp[10];
        dequantiseLspVq(codes, lsp);
        bool close = false;
        for (int i = 4; i < 10; ++i) close = close || lsp[i] - lsp[i - 4] < 0.0931f;
        // LSP9 has to lie inside the range that the plausibility check accepts; otherwise the
        // packet could be refused for that reason and the spacing check would go untested.
        if (!close || lsp[9] <= 0.66f || lsp[9] >= 0.985f) continue;
        for (int rate : {kRateHalf, kRateFull}) {
            m_maker.make(rate);
            Vocx13kFrame f = m_maker.lastFrame();
            std::copy(codes, codes + 5, f.lspCodes);
            EXPECT_EQ(decode(f), kRateErasure);
        }
        found = true;
    }
    EXPECT_TRUE(found);

    // A quarter-rate packet that the three-apart check rejects.
    PacketMaker search(8);
    for (int trial = 0; trial < 1000000; ++trial) {
        int codes[5] = {search.draw(64), search.draw(128), search.draw(128), search.draw(64),
                        search.draw(64)};
        float lsp[10];
        dequantiseLspVq(codes, lsp);
        bool close = false;
        for (int i = 3; i < 10; ++i) close = close || lsp[i] - lsp[i - 3] < 0.08f;
        // Here too LSP9 is kept away from both ends, so the spacing is the reason for the refusal.
        if (!close || lsp[9] <= 0.7f || lsp[9] >= 0.97f) continue;
        m_maker.make(kRateQuarter);
        Vocx13kFrame f = m_maker.lastFrame();
        std::copy(codes, codes + 5, f.lspCodes);
        EXPECT_EQ(decode(f), kRateErasure);
        // The first hit ends the test, so the failure below is reached only when no draw
        // qualified.
        return;
    }
    ADD_FAILURE() << "no quarter-rate LSPs three apart closer than 0.08";
}

TEST_F(Decoder, ErasuresCapThePitchGainAndDecayTheLspResiduals) {
    m_maker.make(kRateFull);
    Vocx13kFrame f = m_maker.lastFrame();
    for (int p = 0; p < 4; ++p) {
        f.pitchGain[p] = 7;  // 2.0
        f.pitchLag[p] = 40;
    }
    ASSERT_EQ(decode(f), kRateFull);
    EXPECT_EQ(m_state.prevPitchGain, 2.0f);
    // The gain of 2.0 is cut to 0.8984375 by the first erasure, then to lower caps, and is zero
    // from the fourth on.
    const float caps[] = {0.8984375f, 0.6015625f, 0.3007812f, 0.0f, 0.0f, 0.0f};
    // Factors for each single erasure, not running totals: after four erasures a residual is 1.0 *
    // 0.9 * 0.9 * 0.7 = 0.567 of its first value. That is why the residuals are copied anew before
    // each packet.
    const float decays[] = {1.0f, 0.9f, 0.9f, 0.7f, 0.7f, 0.7f};
    for (int n = 0; n < 6; ++n) {
        float before[10];
        std::copy(m_state.lspResidual, m_state.lspResidual + 10, before);
        EXPECT_EQ(decode(Packet{14}), kRateErasure);
        EXPECT_EQ(m_state.prevPitchGain, caps[n]) << n;
        // Lag code 40 stands for lag 56, 16 more than the code. The lag is held through the whole
        // run, even once the gain is zero.
        EXPECT_EQ(m_state.prevPitchLag, 56);
        // The count stops at 3, so every later erasure is treated like the fourth.
        EXPECT_EQ(m_state.erasureCount, std::min(n + 1, 3));
        for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(m_state.lspResidual[i], before[i] * decays[n]) << n;
    }
    // A good frame ends the run.
    EXPECT_EQ(decode(m_maker.make(kRateHalf)), kRateHalf);
    EXPECT_EQ(m_state.erasureCount, 0);
}

TEST_F(Decoder, ErasureLowersTheGainIndexUnlessAfterQuietEighthRate) {
    m_maker.make(kRateFull);
    Vocx13kFrame f = m_maker.lastFrame();
    for (int k = 0; k < 16; ++k) f.cbGain[k] = k % 4 == 3 ? 7 : 10;
    ASSERT_EQ(decode(f), kRateFull);
    const int start = m_state.gainIndex[0];
    decode(Packet{14});  // n = 0
    // The drops for successive erasures are 0, 1, 2 and 6, each taken from the index the previous
    // one left: start, start - 1, start - 3, start - 9.
    EXPECT_EQ(m_state.gainIndex[0], start);
    decode(Packet{14});  // n = 1
    EXPECT_EQ(m_state.gainIndex[0], start - 1);
    decode(Packet{14});  // n = 2
    EXPECT_EQ(m_state.gainIndex[0], start - 3);
    decode(Packet{14});  // n = 3
    EXPECT_EQ(m_state.gainIndex[0], start - 9);

    vocx13kInit(nullptr, &m_state, m_config);
    m_state.erasureCount = 2;
    ASSERT_EQ(decode(Packet{1, 0, 0, 0}), kRateEighth);  // gain index about 0: quiet
    const int quiet = m_state.gainIndex[0];
    ASSERT_LE(quiet, 13);
    decode(Packet{14});
    EXPECT_EQ(m_state.gainIndex[0], quiet);
}

TEST_F(Decoder, FromTheEleventhEighthRateFrameLspsMoveTenPercent) {
    for (int frame = 1; frame <= 12; ++frame) {
        const Packet p = m_maker.make(kRateEighth);
        Vocx13kFrame f = m_maker.lastFrame();
        // The expected LSPs, from the residual memory before the frame.
        float residual[10], lsp[10], prev[10];
        // Both memories must be copied before decoding, because the decoder advances them.
        // dequantiseLspEighth advances the copied residual in the same way, and the loop below
        // compares the two.
        std::copy(m_state.lspResidual, m_state.lspResidual + 10, residual);
        std::copy(m_state.prevLsp, m_state.prevLsp + 10, prev);
        dequantiseLspEighth(f.lspCodes, residual, lsp);
        enforceLspSpacing(lsp);
        // h is the share of the old LSPs that is kept. With an old value of 0.40 and a new one of
        // 0.50, frame 10 gives 0.4875, while frame 11 gives 0.41.
        const float h = frame >= 11 ? 0.9f : 0.125f;
        ASSERT_EQ(decode(p), kRateEighth);
        for (int i = 0; i < 10; ++i) {
            EXPECT_FLOAT_EQ(m_state.prevLsp[i], h * prev[i] + (1.0f - h) * lsp[i]) << frame;
            EXPECT_FLOAT_EQ(m_state.lspResidual[i], residual[i]);
        }
        EXPECT_EQ(m_state.eighthCount, frame);
    }
    // Blank frames and erasures neither add to the count nor end the run; a good frame of another
    // rate sets it back to zero.
    decode(Packet{0});
    decode(Packet{14});
    EXPECT_EQ(m_state.eighthCount, 12);
    decode(m_maker.make(kRateQuarter));
    EXPECT_EQ(m_state.eighthCount, 0);
}

TEST_F(Decoder, BlankFrameAfterVoicedHalfRateContinuesThePitch) {
    // Code 7 means a gain of 2.0, which the blank frame must limit to 1.0. Code 2 means 0.75,
    // which is under the limit and must be kept unchanged.
    for (int code : {7, 2}) {
        vocx13kInit(nullptr, &m_state, m_config);
        m_maker.make(kRateHalf);
        Vocx13kFrame f = m_maker.lastFrame();
        for (int p = 0; p < 4; ++p) {
            f.pitchGain[p] = code;
            f.pitchLag[p] = 30;
            f.pitchFrac[p] = 0;
            f.cbGain[p] = 12;
        }
        ASSERT_EQ(decode(f), kRateHalf);
        ASSERT_EQ(decode(Packet{0}), kRateBlank);
        EXPECT_EQ(m_state.prevPitchGain, std::min((code + 1) / 4.0f, 1.0f));
        EXPECT_EQ(m_state.prevPitchLag, 46);
        EXPECT_EQ(m_state.prevGainMagnitude, 0.0f);
        EXPECT_FALSE(silent());  // the long-term filter rings on
        // The blank block had no codebook excitation: its first 46 samples repeat the lag's past.
        EXPECT_EQ(m_state.pitch.gain, m_state.prevPitchGain);
    }
}

TEST_F(Decoder, TwoDecodersAlternatingMatchEachAlone) {
    PacketMaker a(31), b(32);
    std::vector<Packet> streamA, streamB;
    for (int i = 0; i < 300; ++i) {
        // Erasures in one stream and blanks in the other fall at different places, so concealment
        // in one decoder often meets ordinary frames in the other. Any memory shared between them
        // would then change the samples.
        streamA.push_back(i % 17 == 5 ? Packet{14} : a.make(1 + a.draw(4)));
        streamB.push_back(i % 13 == 3 ? Packet{0} : b.make(1 + b.draw(4)));
    }
    const std::vector<int16_t> aloneA = decodePackets(streamA), aloneB = decodePackets(streamB);
    Vocx13kDecoderState sa, sb;
    vocx13kInit(nullptr, &sa, m_config);
    vocx13kInit(nullptr, &sb, m_config);
    std::vector<int16_t> mixedA, mixedB;
    for (int i = 0; i < 300; ++i) {
        // Passing the state carries the decoder on from packet to packet, as if the stream had
        // been decoded in one call.
        for (int16_t s : decodePackets({streamA[i]}, &sa)) mixedA.push_back(s);
        for (int16_t s : decodePackets({streamB[i]}, &sb)) mixedB.push_back(s);
    }
    EXPECT_EQ(mixedA, aloneA);
    EXPECT_EQ(mixedB, aloneB);
}

TEST_F(Decoder, ExtremePacketsRepeatedStayFinite) {
    m_maker.make(kRateFull);
    Vocx13kFrame f = m_maker.lastFrame();
    // A gain of 2.0 fed back about every 17 samples can double the signal roughly nine times in a
    // 160-sample frame, so unchecked growth would leave the range of a float well within 200
    // frames.
    for (int p = 0; p < 4; ++p) {
        f.pitchGain[p] = 7;
        f.pitchLag[p] = 1;  // lag 17
        f.pitchFrac[p] = 1;
    }
    for (int k = 0; k < 16; ++k) f.cbGain[k] = k % 4 == 3 ? 7 : 15;
    bool reset = false;
    for (int frame = 0; frame < 200; ++frame) {
        decode(f);
        for (float s : m_out) ASSERT_TRUE(std::isfinite(s)) << frame;
        // The history is checked as well as the output, because a bad value left there would come
        // back in a later frame.
        for (float h : m_state.pitch.history) ASSERT_TRUE(std::isfinite(h));
        reset = reset || silent();
    }
    EXPECT_TRUE(reset);  // the filters overflowed at least once and started over
}

TEST_F(Decoder, AnyRateByteAndPayloadDecodesFinite) {
    std::mt19937 rng(9);
    for (int i = 0; i < 20000; ++i) {
        Packet p(kMaxPacketBytes);
        for (uint8_t& byte : p) byte = static_cast<uint8_t>(rng());
        // A random byte is rarely a valid rate, so every second packet gets a rate from 0 to 14;
        // otherwise nearly all of them would be refused unread.
        if (i % 2) p[0] = static_cast<uint8_t>(rng() % 15);
        const int rate = decode(p);
        // The decoder may take a packet at its stated rate or refuse it, but may never take it as
        // another rate.
        EXPECT_TRUE(rate == p[0] || rate == kRateErasure);
        for (float s : m_out) ASSERT_TRUE(std::isfinite(s));
    }
}

}  // namespace
