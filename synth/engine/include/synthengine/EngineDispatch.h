#pragma once
// The engine's single message entry: a type 0..15 and the channel and data bytes packed
// into one word, handled through one 16-entry table.

#include <cstdint>
#include <span>

#include "synthengine/SynthInstance.h"
#include "synthmidi/Midi.h"

namespace kel::synth::engine {

// The channel messages take their MIDI numbers.
enum EngineMessageType : unsigned {
    kMessageMasterVolume = 2,
    kMessageMasterBalance = 3,
    kMessageMasterCoarseTune = 4,
    kMessageSilenceAll = 6,
    kMessageNothing = 7,
    kMessageNoteOff = midi::kNoteOff,
    kMessageNoteOn = midi::kNoteOn,
    kMessageControlChange = midi::kControlChange,
    kMessageProgramChange = midi::kProgramChange,
    kMessageChannelPressure = midi::kChannelPressure,
    kMessagePitchBend = midi::kPitchBend,
    kMessageSystemExclusive = 15,
};

inline constexpr unsigned kMessageTypes = 16;

// Channel in bits 0-7, first data byte in bits 8-15, second in bits 16-23.
constexpr std::uint32_t packEngineMessage(unsigned channel, unsigned data1 = 0, unsigned data2 = 0) {
    return (channel & 0xFFu) | (data1 & 0xFFu) << 8 | (data2 & 0xFFu) << 16;
}

// Answers 1 when the message was handled or ignored and 0 when it was refused; 0 without
// effect for a missing instance or a type of 16 or more. A system exclusive message comes
// in `message` (its bytes and length); the other types ignore it.
int engineDispatch(SynthInstance* instance, unsigned type, std::uint32_t packed,
                   std::span<const std::uint8_t> message = {});

}  // namespace kel::synth::engine
