#pragma once
// Kel synthesizer values as engine values, shared by the engine-object libraries and the
// synthesizer servers: the value scale, the bend-range sequence and the bank map.

#include <array>
#include <cstdint>

#include "synthmidi/Midi.h"

namespace kel::synth::kelmsg {

// Kel passes volume, pan, 7-bit bend and velocity in half scale; the engines take 7-bit MIDI
// values.
constexpr unsigned doubled(std::uint8_t value) {
    return (2u * value) & 0x7Fu;
}

// The engines read the channel from the low four bits of the channel byte.
constexpr bool isRhythmChannel(std::uint8_t channel) {
    return (channel & 0x0F) == midi::kRhythmChannel;
}

struct ControlChange {
    unsigned controller;
    unsigned value;
};

// The pitch bend range (registered parameter 0) set to `semitones`.
constexpr std::array<ControlChange, 4> bendRangeSequence(std::uint8_t semitones) {
    return {{{midi::kRpnMsb, 0},
             {midi::kRpnLsb, midi::kRpnBendRange},
             {midi::kDataEntryMsb, semitones},
             {midi::kDataEntryLsb, 0}}};
}

// No polyphony mode set: no bank moves.
inline constexpr std::uint8_t kNoPolyphonyMode = 0xFF;

// The engine bank that a Kel bank selects on a channel in version `version` (44, 41, 40, 30,
// 22 or 11); in the two-pool versions (44 and 41) the polyphony mode then moves banks between
// the pools.
std::uint8_t engineBank(unsigned version, std::uint8_t channel, std::uint8_t kelBank,
                        std::uint8_t polyphonyMode);

}  // namespace kel::synth::kelmsg
