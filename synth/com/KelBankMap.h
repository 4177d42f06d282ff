#pragma once
// Kel bank numbers to the banks of each engine version.

#include <cstdint>

#include "SynthServerProfile.h"

namespace kel::synth {

// The engine bank that a Kel bank selects on a channel; in the two-pool versions the
// polyphony mode then moves banks between the pools (mode 0 leaves pool A without voices,
// mode 7 gives it the most).
std::uint8_t engineBank(EngineVersion version, std::uint8_t channel, std::uint8_t kelBank,
                        std::uint8_t polyphonyMode);

}  // namespace kel::synth
