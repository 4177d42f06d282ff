#pragma once
// The state-variable filter of both pools, in its one scalar form: pool A runs two stages in
// series, each passing on the output chosen for it; pool B runs the first stage alone. The
// vector filter lanes are tested against it. Internal to the engine; render thread.

#include <cstdint>

#include "FixedPoint.h"
#include "synthengine/Oscillator.h"

namespace kel::synth::engine {

constexpr std::int32_t tap(FilterTap which, std::int32_t input, std::int32_t low, std::int32_t high,
                           std::int32_t band) {
    switch (which) {
        case FilterTap::Low:
            return low;
        case FilterTap::High:
            return high;
        case FilterTap::Band:
            return band;
        default:
            return input;
    }
}

struct FilterStateA {
    std::int32_t low1 = 0, band1 = 0, low2 = 0, band2 = 0, high = 0, input = 0;

    // One sample through the first stage alone (the filter of pool B).
    std::int32_t runFirst(std::int32_t x, std::int32_t cutoff, std::int32_t damping, FilterTap stage1) {
        input = x;
        low1 = wrapAdd(low1, mulShiftChained<14>(band1, cutoff));
        high = wrapSub(wrapSub(input, low1), mulShiftChained<14>(band1, damping));
        band1 = wrapAdd(band1, mulShiftChained<14>(high, cutoff));
        input = tap(stage1, input, low1, high, band1);
        return input;
    }

    // One sample through both stages.
    std::int32_t run(std::int32_t x, std::int32_t cutoff, std::int32_t damping, FilterTap stage1,
                     FilterTap stage2) {
        runFirst(x, cutoff, damping, stage1);
        low2 = wrapAdd(low2, mulShiftChained<14>(band2, cutoff));
        high = wrapSub(wrapSub(input, low2), mulShiftChained<14>(band2, damping));
        band2 = wrapAdd(band2, mulShiftChained<14>(high, cutoff));
        return tap(stage2, input, low2, high, band2);
    }

    // run (or runFirst when kStages is 1) over x in place, with a cutoff for each sample, the
    // outputs of the stages fixed and the state in locals.
    template <int kStages, FilterTap kStage1, FilterTap kStage2 = FilterTap::Input>
    void runChunk(const std::int32_t* cutoff, std::int32_t damping, std::int32_t* x, int count) {
        FilterStateA s = *this;
        for (int n = 0; n < count; ++n) {
            if constexpr (kStages == 1)
                x[n] = s.runFirst(x[n], cutoff[n], damping, kStage1);
            else
                x[n] = s.run(x[n], cutoff[n], damping, kStage1, kStage2);
        }
        *this = s;
    }
};

}  // namespace kel::synth::engine
