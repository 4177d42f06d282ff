#pragma once
// Kel synthesizer operations as engine messages, shared by the engine-object libraries and
// the synthesizer servers: the value scale, the controller numbers, the bend-range sequence
// and the bank map.

#include <array>
#include <cstdint>

#include "synthkel/MidiControllers.h"

namespace kel::synth::kelmsg {

// Kel passes volume, pan, 7-bit bend and velocity in half scale; the engines take 7-bit MIDI
// values.
constexpr unsigned doubled(std::uint8_t value) {
    return (2u * value) & 0x7Fu;
}

struct ControlChange {
    unsigned controller;
    unsigned value;
};

// The pitch bend range (registered parameter 0) set to `semitones`.
constexpr std::array<ControlChange, 4> bendRangeSequence(std::uint8_t semitones) {
    return {{{kRpnMsb, 0}, {kRpnLsb, 0}, {kDataEntryMsb, semitones}, {kDataEntryLsb, 0}}};
}

// Engine banks.
inline constexpr std::uint8_t kSoundsBank = 20;
inline constexpr std::uint8_t kDlsDrumBank = 114;  // 4.4: DLS drum kits
inline constexpr std::uint8_t kDlsMelodicBank = 115;
inline constexpr std::uint8_t kDrumPoolABank = 116;  // two-pool versions: pool A
inline constexpr std::uint8_t kMelodicPoolABank = 117;
inline constexpr std::uint8_t kDrumBank = 120;
inline constexpr std::uint8_t kMelodicBank = 121;
inline constexpr std::uint8_t kEffectsBank = 125;
// 1.1: its first program set, and the second (the programs 128 up).
inline constexpr std::uint8_t kDefaultBank11 = 120;
inline constexpr std::uint8_t kEffectsBank11 = 124;

// Polyphony modes of the two-pool versions: mode 0 leaves pool A without voices, mode 7 gives
// it the most.
inline constexpr std::uint8_t kModeAllPoolB = 0;
inline constexpr std::uint8_t kModeMostPoolA = 7;
// No mode set: no bank moves.
inline constexpr std::uint8_t kNoPolyphonyMode = 0xFF;

// The engine bank that a Kel bank selects on a channel in version `version` (44, 41, 40, 30,
// 22 or 11); in the two-pool versions (44 and 41) the polyphony mode then moves banks between
// the pools.
std::uint8_t engineBank(unsigned version, std::uint8_t channel, std::uint8_t kelBank,
                        std::uint8_t polyphonyMode);

}  // namespace kel::synth::kelmsg
