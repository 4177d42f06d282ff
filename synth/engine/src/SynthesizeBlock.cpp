/*
 * Renders pool B at the resampler's input rate, resamples it into the block and adds pool A at
 * half level. An instance with pool B alone can also take its frames directly, without the
 * resampler.
 */
#include "synthengine/SynthesizeBlock.h"

#include <algorithm>
#include <array>

#include "FixedPoint.h"
#include "synthengine/RenderPool.h"

namespace kel::synth::engine {

namespace {

// Pool B samples carry 11 extra low bits through the resampler, so that its rounding falls below
// the output unit: a 3 goes in as 6144.
constexpr int kHeadroomShift = 11;

}  // namespace

void synthesizeBlock(SynthInstance& instance, std::span<std::int32_t, kBlockSamples> out) {
    std::array<std::int32_t, 2 * kResamplerInputFrames> poolB{};
    std::array<std::int32_t, kBlockSamples> poolA{};

    if (instance.poolB) renderPool(*instance.poolB, instance.index, poolB);
    for (std::int32_t& sample : poolB)
        sample = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(std::clamp(sample, -kPoolBLimit, kPoolBLimit)) << kHeadroomShift);
    resampleBlock(instance.resampler, poolB, out);
    for (std::int32_t& sample : out) sample >>= kHeadroomShift;

    if (instance.poolA) renderPool(*instance.poolA, instance.index, poolA);
    for (std::size_t i = 0; i < kBlockSamples; ++i) out[i] = wrapAdd(out[i], poolA[i] >> 1);
}

void synthesizeFrames(SynthInstance& instance, std::span<std::int32_t> out) {
    if (instance.poolA || !instance.poolB) return;
    // An odd length is rounded down to whole stereo frames: of 7 values, 6 are rendered.
    renderPool(*instance.poolB, instance.index, out.first(out.size() & ~std::size_t{1}));
}

}  // namespace kel::synth::engine
