#pragma once
// The bank numbers of the engine versions 4.4 to 2.2: which sounds a bank select reaches.

#include <cstdint>

namespace kel::synth::engine {

inline constexpr std::uint8_t kSoundsBank = 20;
inline constexpr std::uint8_t kDlsDrumBank = 114;  // 4.4: DLS drum kits
inline constexpr std::uint8_t kDlsMelodicBank = 115;
inline constexpr std::uint8_t kDrumPoolABank = 116;  // two-pool versions: pool A
inline constexpr std::uint8_t kMelodicPoolABank = 117;
inline constexpr std::uint8_t kDrumBank = 120;
inline constexpr std::uint8_t kMelodicBank = 121;
inline constexpr std::uint8_t kEffectsBank = 125;

}  // namespace kel::synth::engine
