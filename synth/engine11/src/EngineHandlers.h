#pragma once
// Handlers and voice operations shared by the engine's source files.

#include <cstdint>
#include <span>

#include "synthengine11/Engine.h"
#include "synthmidi/Midi.h"

namespace kel::synth::engine11 {

// (a * b) >> 19 on a 64-bit product.
inline std::int32_t mul19(std::int64_t a, std::int64_t b) {
    return static_cast<std::int32_t>((a * b) >> 19);
}

inline unsigned channelOf(std::uint32_t packed) {
    return (packed >> 24) & 0x0Fu;
}
inline unsigned data1Of(std::uint32_t packed) {
    return (packed >> 16) & 0x7Fu;
}
inline unsigned data2Of(std::uint32_t packed) {
    return (packed >> 8) & 0x7Fu;
}

int noteOn(Engine& engine, std::uint32_t packed);
int noteOff(Engine& engine, std::uint32_t packed);
int controlChange(Engine& engine, std::uint32_t packed);

// Clears the note's active and pending flags and releases its voice.
void releaseNote(Engine& engine, int slot);
// Releases the note, or marks it pending while its channel's sustain pedal is down.
void releaseOrHoldNote(Engine& engine, int slot);

// New gains or a new pitch for the voices of every active note, of one channel or of all
// (channel -1).
void updateActiveGains(Engine& engine, int channel);
void updateActivePitches(Engine& engine, int channel);

// Fast release of every voice; an ended voice stays ended.
void silenceVoices(Engine& engine);
// Ends every voice at once.
void clearVoices(Engine& engine);

}  // namespace kel::synth::engine11
