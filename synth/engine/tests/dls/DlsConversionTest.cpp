// DLS values in engine terms: time cents, LFO frequencies, gains and root rates against what the
// engine's tables make of them, the region bytes that connections set, and the wave conversion
// with its loops and guard samples.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "dls/DlsArticulation.h"
#include "synthengine/EngineTables.h"
#include "synthengine/VoiceSetup.h"
#include "synthengine/dls/DlsWave.h"

namespace kel::synth::test {
using namespace kel::synth::engine;
namespace {

// Feeds DLS values to the converters and checks what comes out. Times, LFO rates, gains and root
// rates are turned into an engine index or rate and then read back through the engine's own
// tables, so converter and table are tested as a pair. Connections are applied one at a time to a
// default region, whose bytes are then compared with those of an untouched one. Waves go through
// convertDlsWave and are compared sample by sample, including the guard samples behind the loop.
constexpr double kTickSeconds = 110.0 / 44100.0;  // pool A runs a control tick every 110 frames

// Time cents are 1200 times the base-2 logarithm of the seconds, in 16.16 fixed point: 1 s gives
// 0, and 0.5 s gives -1200 * 65536 = -78643200.
std::int32_t timeCents(double seconds) {
    return static_cast<std::int32_t>(std::lround(1200.0 * std::log2(seconds) * 65536.0));
}

// The table holds a length in control ticks for each index; one tick is about 2.49 ms.
double lastsSeconds(int index) {
    return kPoolATables44.ticks[static_cast<std::size_t>(index)] * kTickSeconds;
}

TEST(DlsTime, IndexLastsAboutTheTimeItWasGiven) {
    for (const double seconds : {0.1, 0.3, 1.0, 3.0, 10.0, 30.0, 40.0}) {
        const int index = dlsTimeIndex(timeCents(seconds));
        EXPECT_NEAR(lastsSeconds(index) / seconds, 1.0, 0.05) << seconds << " s became index " << index;
    }
    // Short times come in steps of a few control ticks.
    for (const double seconds : {0.003, 0.01, 0.02, 0.05}) {
        const int index = dlsTimeIndex(timeCents(seconds));
        // An absolute bound, because a few ticks are a large share of a short time: 6 ms is about
        // 2.4 ticks, but twice the 3 ms asked for.
        EXPECT_NEAR(lastsSeconds(index), seconds, 0.006) << seconds << " s became index " << index;
    }
}

TEST(DlsTime, UnsetAndVeryShortTimes) {
    EXPECT_EQ(dlsTimeIndex(kDlsUnset), 0);
    // Any time that is set takes at least one step.
    EXPECT_EQ(dlsTimeIndex(timeCents(0.0001)), 1);
    // The largest value stands for an enormous time and must stop at the last index instead of
    // running past the table.
    EXPECT_EQ(dlsTimeIndex(std::numeric_limits<std::int32_t>::max()), 127);
}

TEST(DlsLfo, RateIndexRunsAtTheFrequencyItWasGiven) {
    for (const double hertz : {0.2, 1.0, 5.0, 8.0, 15.0}) {
        // Absolute pitch cents in 16.16 fixed point, with 440 Hz at 6900: 5 Hz lies 7751.3 cents
        // lower, at about -851.3.
        const auto cents =
            static_cast<std::int32_t>(std::lround((6900.0 + 1200.0 * std::log2(hertz / 440.0)) * 65536.0));
        const int index = dlsLfoRateIndex(cents);
        // The table entry is a phase step per output sample, where 2^32 is a full cycle. A 5 Hz
        // LFO therefore needs a step of about 486959.
        const double runs =
            kPoolATables44.lfoRateDls[static_cast<std::size_t>(index)] * 44100.0 / 4294967296.0;
        EXPECT_NEAR(runs / hertz, 1.0, 0.06) << hertz << " Hz became index " << index;
    }
    EXPECT_EQ(dlsLfoRateIndex(kDlsUnset), 0);
    EXPECT_EQ(dlsLfoRateIndex(std::numeric_limits<std::int32_t>::max()), 127);
}

TEST(DlsGain, AttenuationGivesTheGainOfTheCurve) {
    for (const int centibels : {0, -30, -60, -120, -200}) {
        const int index = dlsGainIndex(centibels * 65536);
        const double gain = gainCurve(index) / 32767.0;
        // Centibels are tenths of a decibel: -60 cB is -6 dB, a gain of about 0.501 or 16422 on
        // the curve's scale of 32767.
        EXPECT_NEAR(20.0 * std::log10(gain), centibels / 10.0, 0.3) << centibels << " cB";
    }
    // Values beyond the curve stop at its ends: a huge boost at the top index 127, a huge
    // attenuation at 0.
    EXPECT_EQ(dlsGainIndex(std::numeric_limits<std::int32_t>::max()), 127);
    EXPECT_EQ(dlsGainIndex(std::numeric_limits<std::int32_t>::min()), 0);
}

// The increment (20.12) at which pool A plays a sample of `rootRate` at key `key` of a DLS region.
double increment(std::uint32_t rootRate, int key) {
    // The key goes in as 16.16 fixed point, widened to 64 bits before the multiplication.
    return pitchIncrement(kPoolATables44, rootRate, std::int64_t{key} * 65536);
}

TEST(DlsRootRate, UnityNotePlaysTheSampleAtItsOwnRate) {
    struct Case {
        int unityNote;
        int fineTune;
        std::uint32_t sampleRate;
    };
    // The cases vary one thing or another around the unity note: the sample rate, a fine tune in
    // either direction, and notes near both ends of the keyboard.
    for (const Case c :
         {Case{60, 0, 22050}, Case{69, 0, 44100}, Case{36, 0, 8000}, Case{100, 0, 48000}, Case{60, 50, 22050},
          Case{60, -100, 32000}, Case{1, 0, 11025}, Case{127, 0, 96000}}) {
        const std::uint32_t rate = dlsRootRate(c.unityNote, c.fineTune, c.sampleRate);
        // A positive fine tune raises the sample's pitch at the unity note.
        const double expected = 4096.0 * c.sampleRate / 44100.0 * std::exp2(c.fineTune / 1200.0);
        // Within the increment's own resolution.
        EXPECT_NEAR(increment(rate, c.unityNote), expected, 1.5)
            << "unity " << c.unityNote << ", fine " << c.fineTune << ", " << c.sampleRate << " Hz";
    }
}

TEST(DlsRootRate, SaturatesInsteadOfWrapping) {
    constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
    // A low unity note pushes the rate up and a high one pushes it down. The first two calls
    // exceed 32 bits and stop at the maximum; the third falls below 1 and becomes 0.
    EXPECT_EQ(dlsRootRate(0, 32767, kMax), kMax);
    EXPECT_EQ(dlsRootRate(1, 0, 400000), kMax);
    EXPECT_EQ(dlsRootRate(128, -32768, 44100), 0u);
    EXPECT_EQ(dlsRootRate(60, 0, 0), 0u);
}

// What one connection does to a DLS region, by the region bytes it changes (after the envelope
// shapes are derived) against a region without it.
struct ConnectionCase {
    std::string name;
    DlsArticulationKind kind;
    DlsConnection connection;
    // Bytes not listed must equal those of the plain region, so an empty map states that the
    // connection is ignored.
    std::map<int, int> changes;  // region byte -> value
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// raw bytes of the parameter.
void PrintTo(const ConnectionCase& c, std::ostream* out) {
    *out << c.name;
}

// Values for the source field of a connection. The same number means something else in another
// field: 3 is the key here and pitch as a destination.
constexpr std::uint16_t kLfo = 1, kVelocity = 2, kKey = 3, kEg2 = 5;
constexpr std::uint16_t kAttenuation = 1, kPitch = 3, kPan = 4;
// The mod wheel goes in the control field and the bipolar flag in the transform field, the second
// and fourth values of a DlsConnection below.
constexpr std::uint16_t kModWheel = 0x81, kBipolar = 0x4000;

std::vector<ConnectionCase> connectionCases() {
    const std::int32_t half = timeCents(0.5);
    const std::int32_t fiveHertz =
        static_cast<std::int32_t>(std::lround((6900.0 + 1200.0 * std::log2(5.0 / 440.0)) * 65536.0));
    const std::int32_t halfSustain = 500 * 65536;
    // Expected values come from the same converters that the region code is meant to use, so these
    // cases check which bytes a connection reaches, not how its value is converted.
    const int t = dlsTimeIndex(half);
    const int lfo = dlsLfoRateIndex(fiveHertz);
    const int sustain = dlsAmplitudeSustainIndex(halfSustain);
    const int pitchSustain = dlsPitchSustainLevel(halfSustain);
    const auto art1 = DlsArticulationKind::Art1;
    const auto art2 = DlsArticulationKind::Art2;
    // One connection can change several bytes once the envelopes are derived. An attack time also
    // sets byte 48 to 0, while a sustain level without attack or decay fills bytes 48 to 50 alike.
    return {
        {"Eg1Attack", art1, {0, 0, 0x206, 0, half}, {{45, t}, {48, 0}}},
        {"Eg1Decay", art1, {0, 0, 0x207, 0, half}, {{46, t}}},
        {"Eg1Release", art1, {0, 0, 0x209, 0, half}, {{47, t}}},
        {"Eg1Sustain", art1, {0, 0, 0x20A, 0, halfSustain}, {{50, sustain}, {49, sustain}, {48, sustain}}},
        {"Eg2Attack", art1, {0, 0, 0x30A, 0, half}, {{29, t}}},
        {"Eg2Decay", art1, {0, 0, 0x30B, 0, half}, {{30, t}}},
        {"Eg2Release", art1, {0, 0, 0x30D, 0, half}, {{31, t}}},
        {"Eg2Sustain",
         art1,
         {0, 0, 0x30E, 0, halfSustain},
         {{34, pitchSustain}, {33, pitchSustain}, {32, pitchSustain}}},
        {"LfoFrequency", art1, {0, 0, 0x104, 0, fiveHertz}, {{13, lfo}}},
        {"LfoDelay", art1, {0, 0, 0x105, 0, half}, {{17, t}}},
        {"VibratoFrequency", art2, {0, 0, 0x114, 0, fiveHertz}, {{19, lfo}}},
        {"VibratoDelay", art2, {0, 0, 0x115, 0, half}, {{23, t}}},
        {"VelocityToEg1Attack",
         art1,
         {kVelocity, 0, 0x206, 0, timeCents(4.0)},
         {{44, dlsTimeScaling(timeCents(4.0))}}},
        {"VelocityToEg2Attack",
         art1,
         {kVelocity, 0, 0x30A, 0, timeCents(4.0)},
         {{43, dlsTimeScaling(timeCents(4.0))}}},
        {"KeyToEg1Decay", art1, {kKey, 0, 0x207, 0, timeCents(4.0)}, {{40, dlsTimeScaling(timeCents(4.0))}}},
        {"KeyToEg2Decay", art1, {kKey, 0, 0x30B, 0, timeCents(4.0)}, {{41, dlsTimeScaling(timeCents(4.0))}}},
        {"Eg2ToPitchOctave",
         art1,
         {kEg2, 0, kPitch, 0, 1200 * 65536},
         {{36, 32}, {34, 64}, {33, 64}, {32, 64}}},
        {"LfoToAttenuation",
         art1,
         {kLfo, 0, kAttenuation, 0, 30 * 65536},
         {{16, dlsLfoAttenuationDepth(30 * 65536)}}},
        {"LfoToPitch", art1, {kLfo, 0, kPitch, 0, 50 * 65536}, {{14, dlsLfoPitchDepth(50 * 65536)}}},
        {"BipolarLfoToPitchInArt2",
         art2,
         {kLfo, 0, kPitch, kBipolar, 50 * 65536},
         {{14, dlsLfoPitchDepth(50 * 65536)}}},
        {"UnipolarLfoInArt2Ignored", art2, {kLfo, 0, kPitch, 0, 50 * 65536}, {}},
        {"BipolarLfoInArt1Ignored", art1, {kLfo, 0, kPitch, kBipolar, 50 * 65536}, {}},
        {"ModWheelControlIgnored", art1, {kLfo, kModWheel, kPitch, 0, 50 * 65536}, {}},
        {"TransformedTimeIgnored", art1, {0, 0, 0x206, 1, half}, {}},
        {"PanIgnored", art1, {0, 0, kPan, 0, 100 * 65536}, {}},
    };
}

class DlsConnectionBytes : public ::testing::TestWithParam<ConnectionCase> {};

// The case names become test names, which GoogleTest wants unique and without spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Connections, DlsConnectionBytes, ::testing::ValuesIn(connectionCases()),
                         [](const auto& info) { return info.param.name; });

TEST_P(DlsConnectionBytes, SetsItsRegionBytes) {
    const ConnectionCase& c = GetParam();
    RegionA plain;
    setDlsRegionDefaults(plain);
    // The plain region has its envelopes derived as well; otherwise every derived byte would look
    // like a change made by the connection.
    finishDlsEnvelopes(plain, {});
    RegionA region;
    setDlsRegionDefaults(region);
    // Passed to both calls, so what a connection leaves here can still enter the bytes derived at
    // the end.
    DlsPitchScratch scratch;
    applyDlsConnection(region, scratch, c.connection, c.kind);
    finishDlsEnvelopes(region, scratch);
    // Walks the whole region, so a write to an unexpected byte fails as surely as a missing one.
    for (int i = 0; i < static_cast<int>(kRegionABytes); ++i) {
        const auto at = static_cast<std::size_t>(i);
        const auto change = c.changes.find(i);
        const int expected = change != c.changes.end() ? change->second : plain.bytes[at];
        EXPECT_EQ(region.bytes[at], expected) << "byte " << i;
    }
}

TEST(DlsRegionDefaults, PlayAtTheKeyWithAnOpenEnvelope) {
    RegionA region;
    setDlsRegionDefaults(region);
    finishDlsEnvelopes(region, {});
    const RegionLayoutA& l = kRegionLayoutA44;
    // Transpose and root key together put the pitch at the key itself.
    EXPECT_EQ(region.bytes[l.transpose] + region.bytes[l.rootKey], 108);
    EXPECT_EQ(region.bytes[l.keyScaling], 32);
    // No attack and no decay: the amplitude starts and stays at the sustain level.
    EXPECT_EQ(region.bytes[l.amplitudeLevels], 127);
    EXPECT_EQ(region.bytes[l.amplitudeLevels + 1], 127);
    EXPECT_EQ(region.bytes[l.amplitudeLevels + 2], 127);
    EXPECT_EQ(region.bytes[l.pitchDepth], 0);
}

struct WaveCase {
    std::string name;
    int bits;
    std::vector<std::uint8_t> pcm;
    // Start and length in samples, not start and end: {4, 2} loops samples 4 and 5 and ends at 6.
    std::optional<DlsLoop> loop;
    std::vector<std::int8_t> samples;  // with the guard samples
    int loopStart;
    // Exclusive, and also the expected length of the wave, since samples behind the loop are
    // dropped.
    int loopEnd;
};

void PrintTo(const WaveCase& c, std::ostream* out) {
    *out << c.name;
}

// Low byte first, as PCM data is stored: -2 becomes 0xFE, 0xFF.
std::vector<std::uint8_t> pcm16(std::initializer_list<int> values) {
    std::vector<std::uint8_t> bytes;
    for (const int v : values) {
        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    return bytes;
}

// Eight-bit PCM is unsigned around 128, so this ramp converts to 0 to 9 and each sample equals its
// own index.
const std::vector<std::uint8_t> kRamp8 = {128, 129, 130, 131, 132, 133, 134, 135, 136, 137};

std::vector<WaveCase> waveCases() {
    // With loop {1, 6} the samples 7 to 9 are dropped and four guards repeat 1, 2, 3, 4 from the
    // loop start. Without a usable loop, two zeros follow the wave as a silent loop: three samples
    // give length 5, and the guards make nine. Sixteen-bit values keep the high byte without
    // rounding, so -2 becomes -1.
    return {
        {"SixteenBitKeepsHighBytes",
         16,
         pcm16({0x1234, -2, 0x7FFF, -0x8000}),
         DlsLoop{0, 4},
         {0x12, -1, 127, -128, 0x12, -1, 127, -128},
         0,
         4},
        {"EightBitIsCentredOn128",
         8,
         {0, 255, 128, 127},
         DlsLoop{0, 4},
         {-128, 127, 0, -1, -128, 127, 0, -1},
         0,
         4},
        {"NoLoopEndsInTwoSilentSamples",
         8,
         {200, 100, 50},
         std::nullopt,
         {72, -28, -78, 0, 0, 0, 0, 0, 0},
         3,
         5},
        {"LoopPastTheEndIsCut",
         8,
         kRamp8,
         DlsLoop{6, 100},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 6, 7, 8, 9},
         6,
         10},
        {"LoopFromTheEndIsSilent",
         8,
         kRamp8,
         DlsLoop{10, 4},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0},
         10,
         12},
        {"EmptyLoopIsSilent",
         8,
         kRamp8,
         DlsLoop{3, 0},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0},
         10,
         12},
        {"OneSampleLoopRepeats", 8, kRamp8, DlsLoop{3, 1}, {0, 1, 2, 3, 3, 3, 3, 3}, 3, 4},
        {"TwoSampleLoopAlternates", 8, kRamp8, DlsLoop{4, 2}, {0, 1, 2, 3, 4, 5, 4, 5, 4, 5}, 4, 6},
        {"GuardsRepeatTheLoopStart", 8, kRamp8, DlsLoop{1, 6}, {0, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4}, 1, 7},
        {"EmptyWaveIsSilent", 16, {}, DlsLoop{0, 4}, {0, 0, 0, 0, 0, 0}, 0, 2},
        {"OddByteOfSixteenBitsIsDropped",
         16,
         {0x00, 0x10, 0x00, 0x20, 0x7F},
         DlsLoop{0, 2},
         {16, 32, 16, 32, 16, 32},
         0,
         2},
    };
}

class DlsWaveConversion : public ::testing::TestWithParam<WaveCase> {};

INSTANTIATE_TEST_SUITE_P(Waves, DlsWaveConversion, ::testing::ValuesIn(waveCases()),
                         [](const auto& info) { return info.param.name; });

TEST_P(DlsWaveConversion, GivesSignedSamplesLoopAndGuards) {
    const WaveCase& c = GetParam();
    const DlsWaveData wave = convertDlsWave(c.pcm, c.bits, c.loop);
    EXPECT_EQ(wave.samples, c.samples);
    EXPECT_EQ(wave.loopStart, c.loopStart);
    EXPECT_EQ(wave.loopEnd, c.loopEnd);
    EXPECT_EQ(wave.length, c.loopEnd);
    EXPECT_EQ(wave.samples.size(), static_cast<std::size_t>(wave.length + kGuardSamples));
    // Cutting a loop back to the end of its wave does not count as truncation.
    EXPECT_FALSE(wave.truncated);
}

TEST(DlsWaveConversion, WaveLongerThanASampleCanPlayIsCut) {
    const std::vector<std::uint8_t> pcm(static_cast<std::size_t>(kMaxSampleLength) + 100, 200);
    // The loop length reaches far beyond the wave, so its end must follow the cut while its start
    // stays at 10.
    const DlsWaveData wave = convertDlsWave(pcm, 8, DlsLoop{10, 1u << 30});
    EXPECT_TRUE(wave.truncated);
    // An upper bound only: the exact place of the cut is left open, and the checks below tie loop
    // end and buffer size to whatever length results.
    EXPECT_LE(wave.length, kMaxSampleLength);
    EXPECT_EQ(wave.loopStart, 10);
    EXPECT_EQ(wave.loopEnd, wave.length);
    EXPECT_EQ(wave.samples.size(), static_cast<std::size_t>(wave.length + kGuardSamples));
}

}  // namespace
}  // namespace kel::synth::test
