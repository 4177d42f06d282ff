#pragma once
// The state of one MIDI channel of an engine instance. Event handlers write it without the
// pool locks, so every field is an atomic of its own.

#include <cstdint>

#include "synthengine/RelaxedAtomic.h"

namespace kel::synth::engine {

inline constexpr int kChannels = 16;

enum PoolSelect : std::uint8_t { kSelectPoolB = 0, kSelectPoolA = 1 };

enum ParameterSelected : std::uint8_t { kNoParameter = 0, kRpnSelected = 1, kNrpnSelected = 2 };

struct ChannelState {
    RelaxedAtomic<std::uint8_t> poolSelect;
    RelaxedAtomic<std::uint8_t> rhythm;
    RelaxedAtomic<std::uint8_t> bank;
    RelaxedAtomic<std::uint8_t> bankLsb;  // stored only
    RelaxedAtomic<std::uint8_t> program;
    RelaxedAtomic<std::uint8_t> volume;
    RelaxedAtomic<std::int8_t> pan;  // controller value - 64
    RelaxedAtomic<std::uint8_t> expression;
    RelaxedAtomic<std::uint8_t> modulation;
    RelaxedAtomic<std::uint8_t> pressure;
    RelaxedAtomic<std::uint8_t> sustain;     // 0 off, 127 on
    RelaxedAtomic<std::int16_t> pitchBend;   // 14-bit value - 8192
    RelaxedAtomic<std::uint16_t> bendRange;  // 1/128 semitone
    RelaxedAtomic<std::int16_t> fineTune;    // -8192..8191 = -1..+1 semitone
    RelaxedAtomic<std::int8_t> coarseTune;   // semitones
    RelaxedAtomic<std::uint8_t> parameterSelected;
    RelaxedAtomic<std::uint8_t> rpnMsb;
    RelaxedAtomic<std::uint8_t> rpnLsb;
    RelaxedAtomic<std::uint8_t> nrpnMsb;
    RelaxedAtomic<std::uint8_t> nrpnLsb;
    RelaxedAtomic<std::int16_t> gainLeft;  // Q15
    RelaxedAtomic<std::int16_t> gainRight;
};

}  // namespace kel::synth::engine
