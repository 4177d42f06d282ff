#pragma once
// The message entry of the version 1.1 engine: a type 0..15 and the channel and data bytes
// packed into one word, handled through one 16-entry table.

#include <cstdint>
#include <span>

#include "synthengine11/Engine.h"
#include "synthmidi/Midi.h"

namespace kel::synth::engine11 {

// The channel messages take their MIDI numbers.
enum EngineMessageType : unsigned {
    kMessageStart = 0,
    kMessageStop = 1,
    kMessageMasterVolume = 2,
    kMessageMasterTune = 4,
    kMessageSilence = 7,
    kMessageNoteOff = midi::kNoteOff,
    kMessageNoteOn = midi::kNoteOn,
    kMessageControlChange = midi::kControlChange,
    kMessageProgramChange = midi::kProgramChange,
    kMessageChannelPressure = midi::kChannelPressure,
    kMessagePitchBend = midi::kPitchBend,
    kMessageSystemExclusive = 15,
};

inline constexpr unsigned kMessageTypes = 16;

// Channel in bits 24-31, first data byte in bits 16-23, second in bits 8-15. Master volume
// takes its value in bits 0-6 and master tune the whole word (16.16 semitones).
constexpr std::uint32_t packEngineMessage(unsigned channel, unsigned data1 = 0, unsigned data2 = 0) {
    return (channel & 0xFFu) << 24 | (data1 & 0xFFu) << 16 | (data2 & 0xFFu) << 8;
}

// Answers 1 when the message was handled or ignored and 0 when it was refused; 0 without
// effect for a missing engine or a type of 16 or more. A system exclusive message comes in
// `message`; the other types ignore it. Start and stop are for the engine's owner while no
// other thread uses the engine; a start of a started engine resets it in place.
int engineDispatch(Engine* engine, unsigned type, std::uint32_t packed,
                   std::span<const std::uint8_t> message = {});

// Ends every voice at once and initialises the note table, the master values and all
// channels, keeping the sample copies and voice locks, so a render may run meanwhile.
void resetEngine(Engine& engine);

}  // namespace kel::synth::engine11
