#pragma once
// How streams of 16-bit PCM in one format become one: the samples are added in 32 bits
// and the sum saturated to 16 bits. The sound device's mixer and the mixed WAV file both
// mix this way. Both run on streaming or audio threads: no allocation.

#include <cstdint>
#include <span>

namespace kel::graph::filters {

// sum[i] += part[i] for every sample of part; sum holds at least as many.
void addSamples(std::span<std::int32_t> sum, std::span<const std::int16_t> part);
// The sums as native 16-bit samples at out, which need not be aligned.
void storeSaturated(std::span<const std::int32_t> sum, std::uint8_t* out);

}  // namespace kel::graph::filters
