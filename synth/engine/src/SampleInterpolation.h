#pragma once
// Reading a sample at a 20.12 position: linear interpolation of 8- or 16-bit samples (pool A)
// and the 4-point kernel over 8-bit samples (pool B). Every sample's data carries guard samples,
// so the reads past the position stay inside it. Internal to the engine; render thread.

#include <cstddef>
#include <cstdint>

#include "synthengine/EngineTables.h"

namespace kel::synth::engine {

// (4096 - f) * s[0] + f * s[1] at the fraction f, scaled to the 16-bit range.
template <class Sample>
inline std::int32_t interpolateLinear(const Sample* data, std::int32_t position) {
    const Sample* s = data + (position >> 12);
    const std::int32_t f = position & 0xFFF;
    const std::int32_t mix = 4096 * s[0] + f * (s[1] - s[0]);
    return sizeof(Sample) == 1 ? mix * 4 : mix >> 6;
}

// The 4-point kernel over samples i..i+3 at phase j; sample i + 1 is the one at the position.
struct Kernel256 {
    static std::int32_t at(const std::int8_t* data, std::int64_t position) {
        const std::int16_t* middle = kInterpolationKernel.data() + 256;
        const std::int16_t* first = kInterpolationKernel.data();
        const std::int16_t* last = kInterpolationKernel.data() + 512;
        const std::int8_t* s = data + (position >> 12);
        const auto j = static_cast<std::size_t>((position >> 4) & 0xFF);
        return (middle[j] * s[0] + first[j] * s[1] + *(middle - j) * s[2] + *(last - j) * s[3]) >> 3;
    }
};

// The same samples at 512 phases, each weighed by its tap's own table.
struct Kernel512 {
    static std::int32_t at(const std::int8_t* data, std::int64_t position) {
        const auto& k = kInterpolationKernel512;
        const std::int8_t* s = data + (position >> 12);
        const auto j = static_cast<std::size_t>((position >> 3) & 0x1FF);
        return (k[0][j] * s[0] + k[1][j] * s[1] + k[2][j] * s[2] + k[3][j] * s[3]) >> 3;
    }
};

}  // namespace kel::synth::engine
