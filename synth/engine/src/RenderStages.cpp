/*
 * Supplies the inner loops of the voice render as a table of functions, each working on a run of
 * samples: reading and interpolating, filtering, scaling and mixing. The portable loops here are
 * the fallback, and a vector table takes their place when the processor has AVX2. renderStages
 * picks a table for each call from the path and from one process-wide atomic pointer, which
 * useStageWidth can change. The interpolation weights are built once, on first use, in the packed
 * form that kernel reads.
 */
#include "RenderStages.h"

#include <array>
#include <atomic>

#include "FilterA.h"
#include "FixedPoint.h"
#include "SampleInterpolation.h"
#include "VoiceRender.h"
#include "VoiceRenderCommon.h"
#include "base/CpuFeatures.h"

namespace kel::synth::engine {

namespace {

void linear8(const std::int8_t* data, const std::int32_t* position, std::int32_t* x, int count) {
    for (int n = 0; n < count; ++n) x[n] = interpolateLinear(data, position[n]);
}

void linear16(const std::int16_t* data, const std::int32_t* position, std::int32_t* x, int count) {
    for (int n = 0; n < count; ++n) x[n] = interpolateLinear(data, position[n]);
}

// The cast restores the sign of the low half, which the mask drops: 0x0002FFFF gives -1 here and 2
// from high16.
std::int32_t low16(std::int32_t pair) {
    return static_cast<std::int16_t>(pair & 0xFFFF);
}

std::int32_t high16(std::int32_t pair) {
    return pair >> 16;
}

void kernel(const std::int8_t* data, int /*readable*/, const std::int32_t* position,
            const KernelWeights& weights, std::int32_t* x, int count) {
    for (int n = 0; n < count; ++n) {
        const std::int8_t* s = data + (position[n] >> 12);
        // The low 12 bits of a position are its fraction, and the phase is their top 8 or 9 bits.
        // Position 0x1800 starts at sample 1 with phase 128 of 256, or 256 of 512.
        const std::int32_t j = (position[n] >> weights.phaseShift) & weights.phaseMask;
        const std::int32_t w01 = weights.pairs[2 * j];
        const std::int32_t w23 = weights.pairs[2 * j + 1];
        x[n] = (low16(w01) * s[0] + high16(w01) * s[1] + low16(w23) * s[2] + high16(w23) * s[3]) >> 3;
    }
}

// A factorStep of 0 applies one factor to the whole run, 1 a factor for each sample. The two
// factors are applied in separate passes because each product is truncated: 3 scaled twice by
// 29491 gives 2, then 1, while the combined factor would give 2.
void scaleQ15(std::int32_t* x, const std::int32_t* first, const std::int32_t* second, int factorStep,
              int count) {
    for (int n = 0; n < count; ++n) x[n] = mul15(x[n], first[n * factorStep]);
    if (second)
        for (int n = 0; n < count; ++n) x[n] = mul15(x[n], second[n * factorStep]);
}

void mixStereo(std::int32_t* out, const std::int32_t* x, int shift, const std::int32_t* gainLeft,
               const std::int32_t* gainRight, int gainStep, int count) {
    for (int n = 0; n < count; ++n)
        mixSample(out, n, wrapShiftLeft(x[n], shift), gainLeft[n * gainStep], gainRight[n * gainStep]);
}

void depthFactors(const std::int32_t* w, std::int32_t positive, std::int32_t negative, std::int32_t* factor,
                  int count) {
    for (int n = 0; n < count; ++n)
        factor[n] =
            depthFactor(static_cast<std::int16_t>(positive), static_cast<std::int16_t>(negative), w[n]);
}

// A factor of kUnityFactor leaves the sample unchanged.
void scaleQ13(std::int32_t* x, const std::int32_t* factor, int factorStep, int count) {
    for (int n = 0; n < count; ++n) x[n] = mul13(x[n], factor[n * factorStep]);
}

std::int64_t dot16(const std::int16_t* a, const std::int16_t* b) {
    std::int64_t acc = 0;
    // Takes two elements a turn, so kDotLength must be even.
    for (int i = 0; i < kDotLength; i += 2) acc += a[i] * b[i] + a[i + 1] * b[i + 1];
    return acc;
}

static_assert(static_cast<std::uint8_t>(FilterTap::Input) == FilterLanes::kTapInput &&
                  static_cast<std::uint8_t>(FilterTap::Low) == FilterLanes::kTapLow &&
                  static_cast<std::uint8_t>(FilterTap::High) == FilterLanes::kTapHigh &&
                  static_cast<std::uint8_t>(FilterTap::Band) == FilterLanes::kTapBand,
              "the filter lanes carry FilterTap values");

void filterLanes(FilterLanes& f, int count) {
    for (int i = 0; i < f.size; ++i) {
        // The lane's state is copied in field order, run over the whole block and stored back
        // below, so that the next block continues from it. Samples are filtered in place; cutoff
        // varies by sample, while damping holds for the block.
        FilterStateA s{f.low1[i], f.band1[i], f.low2[i], f.band2[i], f.high[i], f.input[i]};
        const auto stage1 = static_cast<FilterTap>(f.stage1[i]);
        const auto stage2 = static_cast<FilterTap>(f.stage2[i]);
        for (int n = 0; n < count; ++n)
            f.x[i][n] = f.stages == 1 ? s.runFirst(f.x[i][n], f.cutoff[i][n], f.damping[i], stage1)
                                      : s.run(f.x[i][n], f.cutoff[i][n], f.damping[i], stage1, stage2);
        f.low1[i] = s.low1;
        f.band1[i] = s.band1;
        f.low2[i] = s.low2;
        f.band2[i] = s.band2;
        f.high[i] = s.high;
        f.input[i] = s.input;
    }
}

void loopPositions(std::int32_t start, std::int32_t offset, std::int32_t step, std::int32_t length,
                   std::int32_t* position, int count) {
    std::int32_t r = offset;
    for (int n = 0; n < count; ++n) {
        position[n] = start + r;
        r += step;
        // One subtraction is enough only while offset starts below length and step is no larger
        // than length. With length 10, offset 8 and step 5, the offsets run 8, 3, 8.
        if (r >= length) r -= length;
    }
}

// The entries are positional and must follow the member order of RenderStages.
constexpr RenderStages kPortableStages{linear8,      linear16, kernel, scaleQ15,    mixStereo,
                                       depthFactors, scaleQ13, dot16,  filterLanes, loopPositions};

const RenderStages* vectorUnits() {
    return base::cpuFeatures().avx2 ? vectorStages() : nullptr;
}

// The vector stages the fast paths use, or null for the portable ones.
std::atomic<const RenderStages*>& stagesInUse() {
    // Initialised on the first call, so the processor is queried once here; later changes come
    // through useStageWidth.
    static std::atomic<const RenderStages*> stages = vectorUnits();
    return stages;
}

// Each half goes through uint16_t first, as the sign bits of a negative low value would otherwise
// overwrite the high one.
std::int32_t pair(std::int16_t low, std::int16_t high) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(low)) |
                                     (static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16));
}

struct WeightTables {
    std::array<std::int32_t, 2 * 256> pairs256{};
    std::array<std::int32_t, 2 * 512> pairs512{};
    KernelWeights weights256, weights512;

    WeightTables() {
        const auto& k = kInterpolationKernel;
        for (std::size_t j = 0; j < 256; ++j) {
            // k is one side of a symmetric curve, indexed by distance in 1/256 sample. The point
            // lies j past s[1], so the four samples are at distances 256 + j, j, 256 - j and 512 -
            // j; j = 0 reads k[512], so the table needs 513 entries.
            pairs256[2 * j] = pair(k[256 + j], k[j]);
            pairs256[2 * j + 1] = pair(k[256 - j], k[512 - j]);
        }
        const auto& t = kInterpolationKernel512;
        for (std::size_t j = 0; j < 512; ++j) {
            pairs512[2 * j] = pair(t[0][j], t[1][j]);
            pairs512[2 * j + 1] = pair(t[2][j], t[3][j]);
        }
        // These point into this object's own arrays, so a copy would still refer to the original;
        // weightTables hands out a reference to one static object.
        weights256 = {pairs256.data(), 4, 0xFF};
        weights512 = {pairs512.data(), 3, 0x1FF};
    }
};

const WeightTables& weightTables() {
    static const WeightTables tables;
    return tables;
}

}  // namespace

const RenderStages& renderStages(RenderPath path) {
    const RenderStages* vector = stagesInUse().load(std::memory_order_relaxed);
    // The portable path ignores the pointer, so its loops stay the same whatever width is in use.
    return path != RenderPath::Portable && vector ? *vector : kPortableStages;
}

const RenderStages* stagesOfWidth(StageWidth width) {
    return width == StageWidth::Portable ? &kPortableStages : vectorUnits();
}

bool useStageWidth(StageWidth width) {
    const RenderStages* stages = stagesOfWidth(width);
    // A width the processor lacks leaves the current choice in place.
    if (!stages) return false;
    stagesInUse().store(width == StageWidth::Portable ? nullptr : stages, std::memory_order_relaxed);
    return true;
}

const KernelWeights& kernelWeights256() {
    return weightTables().weights256;
}

const KernelWeights& kernelWeights512() {
    return weightTables().weights512;
}

}  // namespace kel::synth::engine
