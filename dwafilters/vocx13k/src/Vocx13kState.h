#pragma once
// Initial values of the state records.

#include <cstdint>

#include "vocx13k/Vocx13k.h"

namespace kel::vocx13k {

// The erasure random state before the first eighth- or quarter-rate frame has left its generator's
// state there.
inline constexpr uint16_t kErasureRandomStart = 0;

// Sets a decoder state (decoding 1) or an encoder's local decoder (decoding 0) to its initial values.
void resetDecoderState(Vocx13kDecoderState& state, int decoding);

}  // namespace kel::vocx13k
