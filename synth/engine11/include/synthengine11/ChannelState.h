#pragma once
// One MIDI channel of the version 1.1 engine.

#include <cstdint>

namespace kel::synth::engine11 {

// Banks: the first program set, and the second (the programs 128 up).
inline constexpr std::uint8_t kDefaultBank = 120;
inline constexpr std::uint8_t kEffectsBank = 124;

struct ChannelState {
    std::uint8_t bank = kDefaultBank;
    std::uint8_t bankLsb = 0;
    std::uint8_t program = 0;  // bit 7: drum kit
    std::uint8_t volume = 100;
    std::int8_t pan = 0;  // controller value - 64
    std::uint8_t expression = 127;
    std::uint8_t pressure = 0;    // stored, not used
    std::uint8_t modulation = 0;  // stored, not used
    std::uint8_t sustain = 0;     // 0 or 127
    std::uint8_t spare = 0;
    std::int16_t pitchBend = 0;
    std::uint16_t bendRange = 256;  // 1/128 semitone
    std::int16_t fineTune = 0;      // -8192..8191 = -1..+1 semitone
    std::int8_t coarseTune = 0;
    std::uint8_t parameterSelected = 0;  // 1 an RPN, 2 an NRPN
    std::uint8_t rpnMsb = 127;
    std::uint8_t rpnLsb = 127;
    std::uint8_t nrpnMsb = 127;
    std::uint8_t nrpnLsb = 127;
};

// The state of channel `index` after a full initialisation.
ChannelState initialChannelState(unsigned index);

}  // namespace kel::synth::engine11
