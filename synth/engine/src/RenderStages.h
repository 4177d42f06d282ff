#pragma once
// The stages of the fast render, each over one chunk of a voice's samples: reading the samples
// at known positions, the control factors, amplitude factors and the stereo mix (and the
// resampler's dot product). They exist once for any processor and once for 256-bit integer
// vectors; both give the same samples. Internal to the engine; render
// thread, no allocation.

#include <cstdint>

namespace kel::synth::engine {

enum class RenderPath : std::uint8_t;

// The 4-point kernel as weight pairs: for phase j, pairs[2j] holds the weights of samples 0
// and 1 (low and high 16 bits) and pairs[2j + 1] those of samples 2 and 3.
struct KernelWeights {
    const std::int32_t* pairs = nullptr;
    int phaseShift = 4;  // the phase is (position >> phaseShift) & phaseMask
    std::int32_t phaseMask = 0xFF;
};

// The state-variable filter of several voices, run side by side: two stages in series as in
// pool A, or the first alone as in pool B. Per lane, the state, the damping, the outputs of
// the stages (FilterTap values) and the samples to filter in place with their cutoffs.
struct FilterLanes {
    static constexpr int kMax = 8;
    // The codes of stage1 and stage2: FilterTap's values, and pool B's filter modes.
    static constexpr std::uint8_t kTapInput = 0, kTapLow = 1, kTapHigh = 2, kTapBand = 3;
    int size = 0;
    int stages = 2;  // 1: the first stage alone, whose output is the lane's
    std::int32_t low1[kMax] = {}, band1[kMax] = {}, low2[kMax] = {}, band2[kMax] = {};
    std::int32_t high[kMax] = {}, input[kMax] = {}, damping[kMax] = {};
    std::uint8_t stage1[kMax] = {}, stage2[kMax] = {};
    std::int32_t* x[kMax] = {};
    const std::int32_t* cutoff[kMax] = {};
};

struct RenderStages {
    // x[n] = the sample at position[n] (20.12) of the data, for n < count.
    void (*linear8)(const std::int8_t* data, const std::int32_t* position, std::int32_t* x, int count);
    void (*linear16)(const std::int16_t* data, const std::int32_t* position, std::int32_t* x, int count);
    // `readable` bytes from data may be read (the samples and their guard).
    void (*kernel)(const std::int8_t* data, int readable, const std::int32_t* position,
                   const KernelWeights& weights, std::int32_t* x, int count);
    // x[n] = mul15(x[n], first[n * factorStep]), then likewise by second unless it is null;
    // every factor lies within +-65535.
    void (*scaleQ15)(std::int32_t* x, const std::int32_t* first, const std::int32_t* second, int factorStep,
                     int count);
    // out[2n] += mul12(x[n] << shift, gainLeft[n * gainStep]), out[2n + 1] likewise with
    // gainRight, wrapping at 32 bits; every gain lies within +-65535.
    void (*mixStereo)(std::int32_t* out, const std::int32_t* x, int shift, const std::int32_t* gainLeft,
                      const std::int32_t* gainRight, int gainStep, int count);
    // factor[n] = ((w[n] >= 0 ? positive : negative) * w[n] >> 15) + 1.0 (Q13): LFO values of
    // 16 bits scaled by the depth of their sign.
    void (*depthFactors)(const std::int32_t* w, std::int32_t positive, std::int32_t negative,
                         std::int32_t* factor, int count);
    // x[n] = mul13(x[n], factor[n * factorStep]); every factor lies within +-65535.
    void (*scaleQ13)(std::int32_t* x, const std::int32_t* factor, int factorStep, int count);
    // The sum of a[i] * b[i] for i < kDotLength; no pair a[2k] * b[2k] + a[2k + 1] * b[2k + 1]
    // may pass 32 bits.
    std::int64_t (*dot16)(const std::int16_t* a, const std::int16_t* b);
    // The filter of every lane over `count` samples, leaving each lane's state after them.
    void (*filterLanes)(FilterLanes& lanes, int count);
    // position[n] = start + (offset + n * step) mod length for n < count: positions going
    // round a loop of `length` from `start`, for 0 <= offset < length < 2^30 and
    // 0 < step <= length.
    void (*loopPositions)(std::int32_t start, std::int32_t offset, std::int32_t step, std::int32_t length,
                          std::int32_t* position, int count);
};

inline constexpr int kDotLength = 16;

// The stages for a fast path: the vector ones of the width in use when the processor has them,
// unless the path is the portable one.
const RenderStages& renderStages(RenderPath path);

// The widths of the stages: portable and 256-bit vectors.
enum class StageWidth : std::uint8_t { Portable, Bits256 };

// The stages of a width, or null where this processor or build has none.
const RenderStages* stagesOfWidth(StageWidth width);

// Makes the fast paths use the stages of `width` (by default the widest this processor has),
// so that tests can compare each width with the full pipeline. Answers false, changing
// nothing, where this processor or build has no such stages. Not while anything renders.
bool useStageWidth(StageWidth width);

// The kernel of the pool B interpolation, as weight pairs.
const KernelWeights& kernelWeights256();
const KernelWeights& kernelWeights512();

// The 256-bit vector stages, or null where the build has none (defined by the file that the
// build picks for the target processor).
const RenderStages* vectorStages();

}  // namespace kel::synth::engine
