#pragma once
// Kel bank numbers to engine banks, as the synthesizer servers of each version map them.

#include <cstdint>

namespace kel::synth {

std::uint8_t engineBank41(std::uint8_t kelBank);
std::uint8_t engineBank40(std::uint8_t kelBank);
// Versions 3.0 and 2.2 give the rhythm channel drum kits only.
std::uint8_t engineBank30(std::uint8_t channel, std::uint8_t kelBank);

}  // namespace kel::synth
