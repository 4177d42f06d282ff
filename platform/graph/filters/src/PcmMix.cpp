/*
 * Adds 16-bit streams into 32-bit sums, then narrows the sums to samples.
 */
#include "PcmMix.h"

#include <algorithm>
#include <cstring>

namespace kel::graph::filters {

void addSamples(std::span<std::int32_t> sum, std::span<const std::int16_t> part) {
    for (std::size_t i = 0; i < part.size(); ++i) sum[i] += part[i];
}

void storeSaturated(std::span<const std::int32_t> sum, std::uint8_t* out) {
    for (std::size_t i = 0; i < sum.size(); ++i) {
        // Clamped before the cast, which would wrap: 40000 becomes 32767 here, not -25536.
        const auto value = static_cast<std::int16_t>(std::clamp<std::int32_t>(sum[i], -32768, 32767));
        std::memcpy(out + i * sizeof value, &value, sizeof value);
    }
}

}  // namespace kel::graph::filters
