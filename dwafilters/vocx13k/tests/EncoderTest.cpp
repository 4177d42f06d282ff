// The encoder: its analysis, quantisers and searches, its rate decision, its local decoder, and its
// speech as ffmpeg's decoder hears it.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "PacketMaker.h"
#include "RunTool.h"
#include "SignalCompare.h"
#include "SpeechEncoding.h"
#include "SpeechFile.h"
#include "Vocx13kAnalysis.h"
#include "Vocx13kEncoderSteps.h"
#include "Vocx13kRateDecision.h"
#include "Vocx13kState.h"
#include "Vocx13kSynthesis.h"

namespace fs = std::filesystem;
using namespace kel::vocx13k;

namespace {

// Gives each group of tests its own folder in the build tree, creating missing parents. A folder
// left from an earlier run is used again with its contents.
fs::path outputFolder(const std::string& name) {
    const fs::path dir = fs::path(KEL_BINARY_DIR) / "test-output" / "vocx13k" / name;
    fs::create_directories(dir);
    return dir;
}

// The speech is synthesised on the first call and then shared by every test in the process, so
// tests must copy it before changing it. It is empty when the tools are missing, so call
// REQUIRE_SPEECH() before taking ranges from it.
const std::vector<int16_t>& speech() {
    static const std::vector<int16_t> pcm = spokenSentences(outputFolder("speech"));
    return pcm;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in; inside a
// helper it would leave only the helper and the test would run on.
#define REQUIRE_SPEECH() \
    if (speech().empty()) GTEST_SKIP() << "espeak-ng or sox missing; run scripts/setup"

// A quiet, steady noise at about -60 dBFS.
std::vector<int16_t> quietNoise(int frames, uint32_t seed) {
    std::mt19937 rng(seed);
    // A standard deviation of 30 against a full scale of 32768 is 20 * log10(30 / 32768), about
    // -60.8 dB. Values this small cannot overflow the cast to 16 bits.
    std::normal_distribution<float> noise(0.0f, 30.0f);
    std::vector<int16_t> pcm(frames * kFrameSamples);
    for (int16_t& s : pcm) s = static_cast<int16_t>(noise(rng));
    return pcm;
}

std::vector<int> ratesOf(const EncodedStream& s) {
    std::vector<int> rates;
    for (const Packet& p : s.packets) rates.push_back(p[0]);
    return rates;
}

TEST(Vocx13kEncoderRate, FirstFrameIsFullRateUnlessForbidden) {
    const std::vector<int16_t> silence(5 * kFrameSamples, 0);
    Vocx13kConfig config;
    EXPECT_EQ(ratesOf(encodePcm(silence, config))[0], kRateFull);
    // Rate limits use the packet rate numbers, so 3 is half rate. The limit wins over the rule
    // that the first frame is sent at full rate.
    config.maxRate = 3;
    EXPECT_EQ(ratesOf(encodePcm(silence, config))[0], kRateHalf);
}

TEST(Vocx13kEncoderRate, SilenceSettlesAtEighthRateAfterAHalfRateStep) {
    for (const std::vector<int16_t>& input :
         {std::vector<int16_t>(60 * kFrameSamples, 0), quietNoise(60, 1)}) {
        const std::vector<int> rates = ratesOf(encodePcm(input, Vocx13kConfig{}));
        EXPECT_EQ(rates[0], kRateFull);
        EXPECT_EQ(rates[1], kRateHalf);  // full rate never falls straight to eighth
        // Frames 2 to 9 are left unchecked to give the rate decision time to settle; after that no
        // frame may rise again.
        for (size_t i = 10; i < rates.size(); ++i) EXPECT_EQ(rates[i], kRateEighth) << i;
    }
}

TEST(Vocx13kEncoderRate, RateLimits) {
    REQUIRE_SPEECH();
    // 300 frames of 160 samples are six seconds at 8 kHz, so the limits meet both speech and
    // pauses.
    const std::vector<int16_t> input(speech().begin(), speech().begin() + 300 * kFrameSamples);
    Vocx13kConfig config;
    config.minRate = 4;
    for (int rate : ratesOf(encodePcm(input, config))) EXPECT_EQ(rate, kRateFull);
    // The same config is changed step by step: first the lower limit forces full rate, then only
    // the upper limit binds, and at last both are 3 and leave the encoder no choice.
    config.minRate = 1;
    config.maxRate = 3;
    for (int rate : ratesOf(encodePcm(input, config))) EXPECT_LE(rate, kRateHalf);
    config.minRate = 3;
    for (int rate : ratesOf(encodePcm(input, config))) EXPECT_EQ(rate, kRateHalf);
}

TEST(Vocx13kEncoderRate, ReducedRateThresholdMovesAtMostFourDecibelsPerWindow) {
    REQUIRE_SPEECH();
    Vocx13kConfig config;
    config.reducedRateMode = 3;
    config.targetRate = 9.0f;
    FrameEncoder probe(config);
    Vocx13kEncoderState state;
    // Only the encoder's state is set up here. The same state then runs through all six rounds, so
    // the threshold keeps adapting as the speech repeats.
    vocx13kInit(&state, nullptr, config);
    Vocx13kFrame frame;
    // The window holds 60 samples kept from the previous call, followed by 160 new ones. The
    // encoder therefore works 60 samples behind its input.
    float window[kWindowSamples] = {}, synthesis[kFrameSamples];
    float threshold = state.threshold;
    int windows = 0, counted = 0, eighth = 0;
    for (int round = 0; round < 6; ++round) {
        for (size_t start = 0; start + kFrameSamples <= speech().size(); start += kFrameSamples) {
            for (int n = 0; n < kFrameSamples; ++n)
                window[60 + n] = static_cast<float>(speech()[start + n] / 4);
            const int counterBefore = state.windowCounter;
            vocx13kEncodeFrame(window, frame, config, state, synthesis);
            // The last 60 samples become the start of the next window. Without this step the
            // encoder would see a break at every frame.
            std::memmove(window, window + 160, 60 * sizeof(float));
            if (frame.rate == kRateEighth) {
                // Eighth-rate frames must leave the window counter alone, since the average rate
                // that the threshold steers is taken over the other frames.
                EXPECT_EQ(state.windowCounter, counterBefore);  // neither counted nor advancing
                ++eighth;
                continue;
            }
            ++counted;
            if (state.threshold != threshold) {
                // The threshold may move only in a frame that found the counter at zero, which is
                // where a window begins or ends, and then by at most 4 dB either way.
                EXPECT_EQ(counterBefore, 0);
                EXPECT_GE(state.threshold, threshold - 4.0f);
                EXPECT_LE(state.threshold, threshold + 4.0f);
                ++windows;
            }
            // The threshold has to stay between 6 and 25 dB however long the rate misses its
            // target.
            EXPECT_GE(state.threshold, 6.0f);
            EXPECT_LE(state.threshold, 25.0f);
            threshold = state.threshold;
        }
    }
    EXPECT_GT(eighth, 0);
    // Makes sure that enough frames were counted for the window rule to have been put to the test.
    EXPECT_GE(counted, 1200);
    EXPECT_GE(windows, 1);  // the threshold did move
    std::printf("threshold moved in %d windows, ends at %.0f dB\n", windows, state.threshold);
}

// Eighth-rate frames of noise at changing levels, each with a random state whose next value sets the four
// seed bits: whenever the LSP and gain bits are all ones too, the packet would start FF FF; bit 3 of the
// state is cleared instead.
TEST(Vocx13kEncoderRate, NoEighthRatePacketStartsWithTwoFFBytes) {
    // Finds the number that undoes a multiplication by 521 in 16 bits. One exists because 521 is
    // odd, and it is itself odd, so stepping by two from 1 is sure to reach it.
    uint16_t inverse = 1;
    while (static_cast<uint16_t>(inverse * 521u) != 1) inverse += 2;
    std::mt19937 rng(5);
    Vocx13kConfig config;
    Vocx13kEncoderState state;
    vocx13kInit(&state, nullptr, config);
    Vocx13kFrame frame;
    float window[kWindowSamples] = {}, synthesis[kFrameSamples];
    std::normal_distribution<float> noise(0.0f, 1.0f);
    int eighth = 0, mended = 0;
    for (int n = 0; n < 40000; ++n) {
        // Levels from 1 to 8 vary the gain and LSP codes, so that some frames have all of those
        // bits set.
        const float level = 1.0f + (rng() % 8);
        // Truncated to whole numbers, like the real input, which is 16-bit speech divided by four
        // as integers.
        for (int i = 0; i < kFrameSamples; ++i) window[60 + i] = std::trunc(level * noise(rng));
        // OR with 0x8888 sets bits 3, 7, 11 and 15, the top bit of each group of four; the other
        // bits stay random.
        const uint16_t next = static_cast<uint16_t>(rng() | 0x8888);
        // Solves next = 521 * state + 259 for the state, so that the encoder's own step arrives at
        // next. The product may wrap in 32 bits, but the low 16 bits kept here are still right.
        frame.encoderRandom = static_cast<uint16_t>((next - 259u) * inverse);
        vocx13kEncodeFrame(window, frame, config, state, synthesis);
        std::memmove(window, window + 160, 60 * sizeof(float));
        if (frame.rate != kRateEighth) continue;
        ++eighth;
        ASSERT_FALSE(frame.packet[1] == 0xFF && frame.packet[2] == 0xFF) << n;
        // 0xF7 is 0xFF with bit 3 cleared, so this counts the packets in which the encoder had to
        // step in. At least one is needed, or the check above would prove nothing.
        if (frame.packet[1] == 0xFF && frame.packet[2] == 0xF7) ++mended;
    }
    EXPECT_GT(eighth, 30000);
    std::printf("%d eighth-rate frames, %d with the seed bit cleared\n", eighth, mended);
    EXPECT_GT(mended, 0);
}

TEST(Vocx13kEncoderAnalysis, SilentFrameGivesZeroLpc) {
    float zeros[160] = {}, r[18], lpc[10];
    analyseLpc(zeros, r, lpc);
    // Silence has no energy, yet the first autocorrelation value comes out as 10. This floor keeps
    // the recursion from dividing by zero, and with all later lags at zero the coefficients are
    // zero too.
    EXPECT_EQ(r[0], 10.0f);
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(r[k], 0.0f);
    for (float a : lpc) EXPECT_EQ(a, 0.0f);
}

TEST(Vocx13kEncoderAnalysis, PitchGainCodes) {
    // Code c stands for a gain of (c + 1) / 4, and -1 means no pitch contribution. A gain of 0.2
    // gives -1 although 0.25 is the nearer value, so gains under the lowest step are dropped and
    // not rounded up.
    EXPECT_EQ(pitchGainCode(0.3f), 0);   // gain 0.25, lag kept
    EXPECT_EQ(pitchGainCode(0.2f), -1);  // gain 0, lag code 0
    EXPECT_EQ(pitchGainCode(5.0f), 7);   // gain 2.0
    EXPECT_EQ(pitchGainCode(-1.0f), -1);
    EXPECT_EQ(pitchGainCode(0.5f), 1);
}

TEST(Vocx13kEncoderAnalysis, TinyCodebookGainGoesOutNegativeWithCodeZero) {
    Vocx13kDecoderState local;
    resetDecoderState(local, 0);
    int code = -1, sign = -1;
    // The gain would be about -46 dB, below the lowest index of 0 dB, so it is sent as magnitude
    // 1. A sign of 1 means negative, even though the input was positive.
    EXPECT_EQ(quantiseCodebookGain(0.005f, false, code, sign, local), -1.0f);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sign, 1);
    EXPECT_EQ(quantiseCodebookGain(-100.0f, false, code, sign, local), -100.0f);
    // A magnitude of 100 is 40 dB. In steps of 4 dB that is code 10, and the stored index is 10 *
    // 4 = 40.
    EXPECT_EQ(code, 10);
    EXPECT_EQ(sign, 1);
    // The newest index comes first; the 0 behind it is the one left by the tiny gain before.
    EXPECT_EQ(local.gainIndex[0], 40);
    EXPECT_EQ(local.gainIndex[1], 0);
}

TEST(Vocx13kEncoderAnalysis, RootSearchFailuresReuseTheLastGoodLspsAndWidenTheBandwidth) {
    Vocx13kEncoderState state;
    vocx13kInit(&state, nullptr, Vocx13kConfig{});
    EXPECT_FLOAT_EQ(state.lastGoodLsp[9], 1.0f);
    float good[10];
    for (int i = 0; i < 10; ++i) good[i] = 0.05f + 0.09f * i;
    float lsp[10];
    std::copy(good, good + 10, lsp);
    // A successful search stores these LSPs as the ones to fall back on. Each failure below must
    // overwrite its all-zero input with them.
    takeRootSearch(true, lsp, state);
    // The factors for one, two, three and four failures in a row. The fifth failure gives 0.90
    // again, because the widening stops there.
    const float expansions[] = {0.98f, 0.95f, 0.92f, 0.90f, 0.90f};
    for (float g : expansions) {
        float other[10] = {};
        takeRootSearch(false, other, state);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(other[i], good[i]);
        float lpc[10];
        // With every coefficient at 1, the result is the factor itself: coefficient k is scaled by
        // g to the power k + 1, so the first shows g and the last shows its tenth power.
        std::fill(lpc, lpc + 10, 1.0f);
        expandForFailures(lpc, state.rootFailures);
        EXPECT_FLOAT_EQ(lpc[0], g);
        EXPECT_NEAR(lpc[9], std::pow(g, 10.0f), 1e-5);
    }
    // Five failures have gone before, yet the first success leaves 3, so the count had stopped at
    // 4. Each success takes off one until zero, which narrows the widening again step by step and
    // not at once.
    for (int expected : {3, 2, 1, 0, 0}) {
        takeRootSearch(true, lsp, state);
        EXPECT_EQ(state.rootFailures, expected);
    }
}

TEST(Vocx13kEncoderAnalysis, LpcAndLspAgreeWithNumpy) {
    REQUIRE_SPEECH();
    const char* python = "/usr/bin/python3";
    if (runTool({python, "-c", "import numpy"}, "/dev/null", "/dev/null") != 0)
        GTEST_SKIP() << "python3-numpy missing";
    const fs::path dir = outputFolder("numpy");
    std::vector<std::vector<float>> frames;
    // Starts one second in and takes every 23rd frame, so that at most 24 frames cover many
    // different sounds.
    for (size_t start = 8000; start + 160 <= speech().size() && frames.size() < 24; start += 160 * 23) {
        std::vector<float> f(160);
        for (int n = 0; n < 160; ++n) f[n] = static_cast<float>(speech()[start + n] / 4);
        float energyOf = 0;
        for (float v : f) energyOf += v * v;
        // Keeps only frames with a mean square above 100, an RMS of 10. In near silence the
        // coefficients say little, and a comparison would be about noise.
        if (energyOf > 160.0f * 100.0f) frames.push_back(f);
    }
    ASSERT_GE(frames.size(), 8u);
    {
        // The inner block closes the file before the script starts; otherwise the last lines could
        // still be in the stream's buffer.
        std::ofstream in(dir / "frames.txt");
        for (const auto& f : frames) {
            // The samples are whole numbers of at most 8192 in size, so the stream's default six
            // digits write them exactly.
            for (float v : f) in << v << ' ';
            in << '\n';
        }
    }
    ASSERT_EQ(runTool({python, std::string(KEL_SOURCE_DIR) + "/dwafilters/vocx13k/tests/lpc_reference.py",
                       (dir / "frames.txt").string(), (dir / "reference.txt").string()},
                      dir / "py.out", dir / "py.err"),
              0)
        << readText(dir / "py.err");
    std::istringstream ref(readText(dir / "reference.txt"));
    double worstLpc = 0, worstLsp = 0;
    for (const auto& f : frames) {
        double a[10], l[10];
        // The reference holds ten LPC coefficients and then ten LSPs for each frame, in the order
        // in which the frames were written.
        for (double& v : a) ref >> v;
        for (double& v : l) ref >> v;
        float r[18], lpc[10], lsp[10];
        analyseLpc(f.data(), r, lpc);
        ASSERT_TRUE(lpcToLsp(lpc, lsp));
        for (int k = 0; k < 10; ++k) {
            // Dividing by 1 + |a| makes the error relative for large coefficients and nearly
            // absolute for small ones, so a coefficient close to zero cannot blow it up.
            worstLpc = std::max(worstLpc, std::fabs(lpc[k] - a[k]) / (1.0 + std::fabs(a[k])));
            worstLsp = std::max(worstLsp, std::fabs(lsp[k] - l[k]));
        }
    }
    std::printf("worst LPC difference %.2e (relative), worst LSP difference %.5f\n", worstLpc, worstLsp);
    // Measured 3.3e-3 and 0.0066: Levinson runs in single precision, and the root search evaluates
    // cosines from a 512-entry table without interpolation (steps of 1/256 in x).
    EXPECT_LT(worstLpc, 5e-3);
    EXPECT_LT(worstLsp, 0.008);
}

// Evaluates the filter's frequency response at one frequency, for 8 kHz sampling. The small
// constant keeps the logarithm finite where the response is zero and bounds the result at -240 dB.
double responseDb(const float* h, int taps, double hz) {
    std::complex<double> sum = 0;
    for (int n = 0; n < taps; ++n) sum += double(h[n]) * std::polar(1.0, -2.0 * M_PI * hz / 8000.0 * n);
    return 20.0 * std::log10(std::abs(sum) + 1e-12);
}

TEST(Vocx13kEncoderAnalysis, RateFiltersKeepTheirGivenTapsAndBands) {
    float analysis[17], low[17], high[17];
    designRateFilters(analysis, low, high);
    // Taps that mirror around the middle one delay all frequencies equally, by 8 samples, so the
    // bands stay aligned in time.
    for (int n = 0; n < 17; ++n) {
        EXPECT_EQ(analysis[n], analysis[16 - n]);
        EXPECT_EQ(low[n], low[16 - n]);
        EXPECT_EQ(high[n], high[16 - n]);
    }
    EXPECT_EQ(analysis[8], 0.35f);
    EXPECT_EQ(analysis[0], 0.002725f);
    EXPECT_EQ(low[8], 0.4375f);
    EXPECT_EQ(low[0], -0.055577f);
    EXPECT_EQ(high[8], 0.4875f);
    EXPECT_EQ(high[7], -0.318065f);
    EXPECT_EQ(high[0], -0.012295f);
    // Decimation low-pass: flat to 1 kHz, at least 20 dB down from 2.4 kHz (aliases stay low).
    for (double f = 0; f <= 1000; f += 50) EXPECT_NEAR(responseDb(analysis, 17, f), 0.0, 1.5) << f;
    for (double f = 2400; f <= 4000; f += 50) EXPECT_LT(responseDb(analysis, 17, f), -20.0) << f;
    // Band split near 2 kHz: each band passes its half and holds the other down.
    for (double f = 100; f <= 1300; f += 50) EXPECT_GT(responseDb(low, 17, f), -2.0) << f;
    // Nothing is asked of either band filter between its pass and stop ranges, since 17 taps
    // cannot switch abruptly.
    for (double f = 2700; f <= 4000; f += 50) EXPECT_LT(responseDb(low, 17, f), -15.0) << f;
    for (double f = 2800; f <= 3900; f += 50) EXPECT_GT(responseDb(high, 17, f), -2.0) << f;
    for (double f = 0; f <= 1300; f += 50) EXPECT_LT(responseDb(high, 17, f), -15.0) << f;
}

// Our decoder with both post-filters off is the encoder's local decoder, sample for sample, and
// takes every packet at the rate it was sent.
TEST(Vocx13kEncoderLocal, LocalDecoderIsTheDecoder) {
    REQUIRE_SPEECH();
    std::vector<int16_t> input = speech();
    // Noise between two runs of speech makes the encoder drop to eighth rate and climb out again
    // where the mode allows it, so the two decoders are also compared across those changes.
    const std::vector<int16_t> noise = quietNoise(100, 3);
    input.insert(input.end(), noise.begin(), noise.end());
    input.insert(input.end(), speech().begin(), speech().end());
    for (const CodecMode& mode : fileModes()) {
        const EncodedStream s = encodePcm(input, mode.config);
        Vocx13kConfig config = mode.config;
        config.pitchPostfilter = 0;
        config.formantPostfilter = 0;
        Vocx13kDecoderState state;
        vocx13kInit(nullptr, &state, config);
        Vocx13kFrame frame;
        float out[kFrameSamples];
        int rejected = 0;
        for (size_t i = 0; i < s.packets.size(); ++i) {
            // Packets differ in length. Without clearing, a short packet would be followed by the
            // bytes of a longer one before it.
            std::memset(frame.packet, 0, sizeof frame.packet);
            std::copy(s.packets[i].begin(), s.packets[i].end(), frame.packet);
            vocx13kDecodeFrame(out, frame, config, state);
            // A changed rate means that the decoder refused one of the encoder's own packets, for
            // example in a validity check on gains or LSPs.
            if (frame.rate != s.packets[i][0]) ++rejected;
            for (int n = 0; n < kFrameSamples; ++n) {
                // The comparison is exact on purpose. Each frame is built on the filter memories
                // of the one before, so even a small difference would be carried into the frames
                // that follow.
                ASSERT_EQ(out[n], s.synthesis[i * kFrameSamples + n])
                    << mode.name << " frame " << i << " sample " << n;
            }
            if (s.packets[i][0] == kRateEighth) {
                ASSERT_FALSE(s.packets[i][1] == 0xFF && s.packets[i][2] == 0xFF);
            }
        }
        EXPECT_EQ(rejected, 0) << mode.name;
    }
}

// The codebook search's target takes the weighted response to the pitch contribution alone from
// weightedResponse: the very output the local decoder's synthesizeBlock gives, its state untouched.
TEST(Vocx13kEncoderLocal, WeightedResponseIsTheLocalDecodersWeightedOutput) {
    std::mt19937 rng(43);
    std::uniform_real_distribution<float> value(-2000.0f, 2000.0f);
    const float lpc[10] = {1.2f, -0.6f, 0.25f, -0.1f, 0.05f, 0.02f, -0.03f, 0.01f, 0.0f, -0.01f};
    Vocx13kConfig config;
    Vocx13kDecoderState state;
    resetDecoderState(state, 0);
    // The cases cover no pitch contribution, a plain lag, a lag of 17 that is shorter than the
    // 40-sample block, so the response feeds on its own output, and the longest lag here with a
    // fraction.
    for (const PitchParams pitch : {PitchParams{0.0f, 143, 0}, PitchParams{0.75f, 40, 0},
                                    PitchParams{1.5f, 17, 2}, PitchParams{0.5f, 143, 2}}) {
        for (int length : {10, 40}) {
            // Memories filled by a block of excitation first.
            float excitation[40], out[40];
            for (float& v : excitation) v = value(rng);
            synthesizeBlock(excitation, out, 40, pitch, lpc, config, state);
            // Taken after the memories are filled and before the call under test, so any change
            // found below was made by weightedResponse.
            const Vocx13kDecoderState before = state;

            float zero[40] = {}, response[40];
            weightedResponse(zero, response, length, pitch, lpc, config, state);
            // synthesizeBlock advances the state it is given, so it runs on a copy. The real state
            // stays as it was for the comparisons below and for the next case.
            Vocx13kDecoderState probe = state;
            float probeOut[40], expected[40];
            synthesizeBlock(zero, probeOut, length, pitch, lpc, config, probe, expected);
            for (int n = 0; n < length; ++n) ASSERT_EQ(response[n], expected[n]) << pitch.lag << " " << n;
            EXPECT_EQ(std::memcmp(state.pitch.history, before.pitch.history, sizeof state.pitch.history), 0);
            EXPECT_EQ(std::memcmp(state.weightedMemory, before.weightedMemory, sizeof state.weightedMemory),
                      0);
            EXPECT_EQ(std::memcmp(state.lpcMemory, before.lpcMemory, sizeof state.lpcMemory), 0);
        }
    }
}

TEST(Vocx13kEncoderLocal, TwoEncodersAlternatingMatchEachAlone) {
    REQUIRE_SPEECH();
    std::vector<int16_t> a(speech().begin(), speech().begin() + 400 * kFrameSamples);
    // The same speech backwards: a signal with similar levels but different frames, so anything
    // that one encoder left in shared memory would disturb the other.
    std::vector<int16_t> b(speech().rbegin(), speech().rbegin() + 400 * kFrameSamples);
    Vocx13kConfig reduced;
    // Reduced-rate mode adds a moving threshold and a window counter to the state, which gives
    // more memory that could be shared by mistake.
    reduced.reducedRateMode = 3;
    reduced.targetRate = 9.0f;
    const EncodedStream aloneA = encodePcm(a, reduced), aloneB = encodePcm(b, reduced);
    FrameEncoder ea(reduced), eb(reduced);
    for (int i = 0; i < 400; ++i) {
        ASSERT_EQ(ea.encode(a.data() + i * kFrameSamples), aloneA.packets[i]) << i;
        ASSERT_EQ(eb.encode(b.data() + i * kFrameSamples), aloneB.packets[i]) << i;
    }
}

// The codec's second-order high-pass pre-filter (and its gain), applied to the input: the waveform the
// coder itself aims at.
std::vector<int16_t> preFiltered(const std::vector<int16_t>& input) {
    std::vector<int16_t> out;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int16_t v : input) {
        // Integer division, as for the encoder's input: the two low bits are dropped, which keeps
        // this target on the coder's own scale.
        const double x = v / 4;
        const double y = x - 2 * x1 + x2 + 1.88 * y1 - 0.8836 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        out.push_back(toPcm(static_cast<float>(y * 0.94614536)));
    }
    return out;
}

// espeak-ng speech in every mode a Dwa file allows and in reduced-rate mode, decoded by ffmpeg. The
// decoded files stay in build/<dir>/test-output/vocx13k/espeak for listening.
TEST(Vocx13kEncoderSpeech, FfmpegDecodesOurSpeech) {
    REQUIRE_SPEECH();
    if (!haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing; run scripts/setup";
    const fs::path dir = outputFolder("espeak");
    const SnrRules rules{-40.0, -10.0, 35.0};
    const std::vector<int16_t> target = preFiltered(speech());
    struct Bound {
        const char* mode;
        // The lower bound of the two in every row, because the pre-filter shifts the phase of low
        // frequencies and the raw input counts that as error.
        double minSnr;       // against the input
        double minCoderSnr;  // against the pre-filtered input
    };
    // Measured: variable 4.28 / 9.78 dB at 11.65 kbit/s, half-max 3.26 / 6.52 at 5.78, fixed-full 4.43 /
    // 10.26 at 14.00, fixed-half 3.38 / 6.98 at 6.80, reduced 3.50 / 8.14 at 8.49. The pre-filter alone
    // (its phase below 300 Hz) limits the SNR against the raw input to 6.6 dB on this speech.
    const Bound bounds[] = {{"variable", 4.0, 9.3},
                            {"half-max", 3.0, 6.0},
                            {"fixed-full", 4.2, 9.8},
                            {"fixed-half", 3.1, 6.5},
                            {"reduced", 3.2, 7.6}};
    for (const CodecMode& mode : fileModes()) {
        const EncodedStream s = encodePcm(speech(), mode.config);
        const fs::path file = dir / (std::string(mode.name) + ".dwa");
        writeSpeechFile(file, s.packets);
        const fs::path wav = dir / (std::string(mode.name) + ".wav");
        const fs::path raw = dir / (std::string(mode.name) + ".raw");
        ASSERT_EQ(runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", file.string(), "-f", "s16le",
                           "-ac", "1", "-ar", "8000", raw.string()},
                          dir / "ffmpeg.out", dir / "ffmpeg.log"),
                  0);
        // This second run only makes a file for listening. No check depends on it, so its result
        // is not tested.
        runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", file.string(), wav.string()},
                dir / "ffmpeg.out", dir / "wav.log");
        const std::string bytes = readText(raw);
        std::vector<int16_t> decoded(bytes.size() / 2);
        std::memcpy(decoded.data(), bytes.data(), decoded.size() * 2);
        // Every packet must yield one whole frame. If ffmpeg dropped or added one, the comparisons
        // below would line up the wrong samples.
        ASSERT_EQ(decoded.size(), s.packets.size() * kFrameSamples);

        // The codec delay: the 60-sample look-ahead plus the filters', by cross-correlation.
        int delay = 0;
        // Starts far below any possible sum, so lag 0 is always taken first, and a later lag
        // replaces it only when it is strictly better.
        double best = -1e300;
        for (int lag = 0; lag < 400; ++lag) {
            double c = 0;
            for (size_t i = 0; i + lag < decoded.size() && i < speech().size(); ++i) {
                c += double(speech()[i]) * decoded[i + lag];
            }
            if (c > best) {
                best = c;
                delay = lag;
            }
        }
        // Dropping the first samples lines the decoded speech up with the input. The SNR compares
        // sample by sample, so even a small shift would spoil it.
        const std::vector<int16_t> theirs(decoded.begin() + delay, decoded.end());
        const Agreement a = compareSignals(speech(), theirs, rules);
        const Agreement coder = compareSignals(target, theirs, rules);
        const std::vector<int16_t> ours = decodePackets(s.packets, nullptr, mode.config);
        // Both decoders read the same packets and have the same timing, so these signals are
        // compared without removing the delay.
        const Agreement both = compareSignals(decoded, ours);
        double bytesSent = 0;
        for (const Packet& p : s.packets) bytesSent += p.size();
        // Each packet covers 20 ms, and the leading rate byte is counted too. Packets of 35 bytes
        // give 35 * 8 / 0.02 = 14000 bit/s, the 14.00 measured for fixed-full.
        const double kbps = bytesSent * 8.0 / (s.packets.size() * 0.02) / 1000.0;
        std::printf(
            "%-10s %5.2f kbit/s, rates 1-4: %3d %3d %3d %3d, delay %d, SNR %.2f dB (pre-filtered input %.2f "
            "dB), "
            "ours vs ffmpeg %.2f dB / %.3f\n",
            mode.name, kbps, s.rateCounts[1], s.rateCounts[2], s.rateCounts[3], s.rateCounts[4], delay,
            a.segmentalSnr, coder.segmentalSnr, both.segmentalSnr, both.correlation);
        for (const Bound& b : bounds) {
            // A mode without a row in the table gets no SNR bound, so a new mode needs a row of
            // its own.
            if (std::string(b.mode) != mode.name) continue;
            EXPECT_GE(a.segmentalSnr, b.minSnr) << mode.name;
            EXPECT_GE(coder.segmentalSnr, b.minCoderSnr) << mode.name;
        }
        // Only the encoder's look-ahead of 60 samples may show as delay; a different value would
        // mean that the framing had slipped.
        EXPECT_EQ(delay, 60) << mode.name;
        // Within the bounds measured for the decoder on random packets.
        EXPECT_GE(both.segmentalSnr, 7.5) << mode.name;
        EXPECT_GE(both.correlation, 0.78) << mode.name;
    }
}

}  // namespace
