#pragma once
// The synthesizer's 32-bit mix values as the synth filter's 16-bit little-endian PCM: each
// value shifted right by 5 and saturated to the 16-bit range.

#include <cstddef>
#include <cstdint>

namespace kel::synthfilter {

// Writes count values from in as 2 x count bytes to out; true when any written value is
// not 0 (the frame is heard).
bool toPcm16(const std::int32_t* in, std::size_t count, std::uint8_t* out);

}  // namespace kel::synthfilter
