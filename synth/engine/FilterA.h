#pragma once
// Pool A's filter: two state-variable stages in series, each passing on the output chosen for
// it; pool B's is the first stage alone. Internal to the engine; render thread.

#include <cstdint>

#include "FixedPoint.h"
#include "Oscillator.h"

namespace kel::synth {

inline std::int32_t tap(FilterTap which, std::int32_t input, std::int32_t low, std::int32_t high,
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
        low1 = wrapAdd(low1, mul14(band1, cutoff));
        high = wrapSub(wrapSub(input, low1), mul14(band1, damping));
        band1 = wrapAdd(band1, mul14(high, cutoff));
        input = tap(stage1, input, low1, high, band1);
        return input;
    }

    // One sample through both stages.
    std::int32_t run(std::int32_t x, std::int32_t cutoff, std::int32_t damping, FilterTap stage1,
                     FilterTap stage2) {
        runFirst(x, cutoff, damping, stage1);
        low2 = wrapAdd(low2, mul14(band2, cutoff));
        high = wrapSub(wrapSub(input, low2), mul14(band2, damping));
        band2 = wrapAdd(band2, mul14(high, cutoff));
        return tap(stage2, input, low2, high, band2);
    }
};

}  // namespace kel::synth
