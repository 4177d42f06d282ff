// Sample reduction on generated sound-font samples: loops stay seamless and in tune with their
// guard samples, long samples are cut within the limit, one-shots end in silence, and a sample's
// own detuning is measured.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "SampleConverter.h"

namespace kel::synth::rom {
namespace {

constexpr std::uint32_t kRate = 44100;

// A sound font holding one sample: `seconds` of a tone of `hertz` with three harmonics, looped
// over [loopStart, loopEnd) seconds when those are given.
SoundFont toneFont(double hertz, double seconds, double loopStart = -1, double loopEnd = -1,
                   double decay = 0) {
    SoundFont font;
    const auto length = static_cast<std::uint32_t>(seconds * kRate);
    for (std::uint32_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double v = 0;
        for (int h = 1; h <= 3; ++h) v += std::sin(2 * std::numbers::pi * h * hertz * t) / h;
        font.data.push_back(static_cast<std::int16_t>(std::lround(12000 * v * std::exp(-decay * t))));
    }
    font.data.insert(font.data.end(), 46, 0);
    Sf2Sample s;
    s.end = length;
    s.loopStart = loopStart >= 0 ? static_cast<std::uint32_t>(loopStart * kRate) : 0;
    s.loopEnd = loopEnd >= 0 ? static_cast<std::uint32_t>(loopEnd * kRate) : 0;
    s.sampleRate = kRate;
    font.samples.push_back(s);
    return font;
}

SampleRequest request(double hertz, bool looped) {
    SampleRequest r;
    r.looped = looped;
    r.rootFrequency = hertz;
    return r;
}

void expectGuardsRepeatLoopStart(const ConvertedSample& c, int guard) {
    ASSERT_EQ(c.data.size(), static_cast<std::size_t>(c.length + guard));
    for (int i = 0; i < guard; ++i)
        EXPECT_EQ(c.data[static_cast<std::size_t>(c.length + i)],
                  c.data[static_cast<std::size_t>(c.loopStart + i % (c.loopEnd - c.loopStart))]);
}

TEST(SampleConversion, KeepsAFittingLoopWholeInTuneAndGuarded) {
    // 441 Hz: 100 source samples per cycle, a loop of ten cycles.
    const SoundFont font = toneFont(441, 0.2, 0.1, 0.1 + 1000.0 / kRate);
    const ConversionLimits limits;
    const ConvertedSample c = SampleConverter::convert(font, request(441, true), limits);
    EXPECT_FALSE(c.oneShot);
    EXPECT_EQ(c.loopEnd, c.length);
    EXPECT_EQ(c.cutSeconds, 0);
    // The loop is the same ten cycles at the new rate.
    EXPECT_NEAR((c.loopEnd - c.loopStart) / c.rate, 1000.0 / kRate, 1e-9);
    EXPECT_LT(c.rate, kRate);
    ASSERT_TRUE(c.detuneCents.has_value());
    EXPECT_NEAR(*c.detuneCents, 0.0, 1.0);
    expectGuardsRepeatLoopStart(c, limits.guardSamples);
}

TEST(SampleConversion, CutsALongSampleAndCarriesItsDecayIntoTheEnvelope) {
    const SoundFont font = toneFont(220, 3.0, 2.5, 2.9, 3.0);
    const ConversionLimits limits;
    const ConvertedSample c = SampleConverter::convert(font, request(220, true), limits);
    EXPECT_LE(c.length, static_cast<int>(limits.maxSeconds * c.rate) + 1);
    EXPECT_EQ(c.loopEnd, c.length);
    EXPECT_GT(c.cutSeconds, 0);
    // exp(-3 t) falls 26 dB a second.
    EXPECT_NEAR(c.lostDecayDbPerSecond, -26.06, 2.0);
    expectGuardsRepeatLoopStart(c, limits.guardSamples);
}

TEST(SampleConversion, OneShotEndsInASilentLoopWithSilentGuards) {
    const SoundFont font = toneFont(330, 0.1);
    const ConversionLimits limits;
    const ConvertedSample c = SampleConverter::convert(font, request(330, false), limits);
    EXPECT_TRUE(c.oneShot);
    EXPECT_EQ(c.loopEnd, c.length);
    EXPECT_EQ(c.loopEnd - c.loopStart, kSilentLoopSamples);
    for (std::size_t i = static_cast<std::size_t>(c.loopStart); i < c.data.size(); ++i)
        EXPECT_EQ(c.data[i], 0);
}

TEST(SampleConversion, NormalisesToFullScaleAndReportsTheGain) {
    const SoundFont font = toneFont(441, 0.2, 0.1, 0.1 + 1000.0 / kRate);
    const ConvertedSample c = SampleConverter::convert(font, request(441, true), ConversionLimits{});
    int peak = 0;
    for (std::int8_t v : c.data) peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_EQ(peak, 127);
    // The tone peaks near 12000 * 1.4 of 32768.
    EXPECT_GT(c.gain, 0.4);
    EXPECT_LT(c.gain, 0.6);
}

TEST(SampleConversion, MeasuresASamplesOwnDetuning) {
    // Recorded 20 cents sharp of what the zone says, held long enough to be cut.
    const double asked = 261.63;
    const SoundFont font = toneFont(asked * std::exp2(20.0 / 1200.0), 1.0, 0.5, 0.9);
    const ConvertedSample c = SampleConverter::convert(font, request(asked, true), ConversionLimits{});
    ASSERT_TRUE(c.detuneCents.has_value());
    EXPECT_NEAR(*c.detuneCents, 20.0, 1.5);
}

}  // namespace
}  // namespace kel::synth::rom
