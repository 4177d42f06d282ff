// Skipping an LFO whose values nobody uses leaves it exactly where stepping it would: phase,
// held value and random state, for every waveform, rates of both signs and sizes, and
// sample-and-hold values that change sign inside the stretch skipped, at its first sample or
// not at all.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "LfoA.h"

namespace kel::synth::test {
using namespace kel::synth::engine;
namespace {

TEST(Lfo, SkippingLeavesEveryWaveformAsSteppingWould) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const std::int32_t rates[] = {0, 1, 664981, -664981, 1 << 28, -(1 << 28), kMax, kMin + 1, kMin};
    const std::int32_t phases[] = {0, 1, -1, kMax, kMin, 0x40000000, 12345678};
    const std::int16_t lastOutputs[] = {0, -1, 32767, -32768};
    const int counts[] = {1, 2, 110, 320, 5000};
    for (std::int16_t waveform = kLfoTriangle; waveform <= kLfoSampleHold; ++waveform) {
        for (std::int32_t rate : rates) {
            for (std::int32_t phase : phases) {
                for (std::int16_t last : lastOutputs) {
                    for (int count : counts) {
                        LfoState stepped;
                        stepped.waveform = waveform;
                        stepped.rate = rate;
                        stepped.phase = phase;
                        stepped.lastOutput = last;
                        stepped.random = 0x1234;
                        LfoState skipped = stepped;
                        for (int n = 0; n < count; ++n) lfoStep(stepped);
                        lfoSkip(skipped, count);
                        SCOPED_TRACE(::testing::Message()
                                     << "waveform " << waveform << ", rate " << rate << ", phase " << phase
                                     << ", last " << last << ", count " << count);
                        ASSERT_EQ(skipped.phase, stepped.phase);
                        ASSERT_EQ(skipped.lastOutput, stepped.lastOutput);
                        ASSERT_EQ(skipped.random, stepped.random);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace kel::synth::test
