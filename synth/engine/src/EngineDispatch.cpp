/*
 * Routes each message to its handler through a table indexed by message type, returning 0 for a
 * refused message and the handler's result otherwise.
 */
#include "synthengine/EngineDispatch.h"

#include <array>

#include "EngineHandlers.h"

namespace kel::synth::engine {

namespace {

using Handler = int (*)(SynthInstance&, std::uint32_t, Message);

int refuse(SynthInstance&, std::uint32_t, Message) {
    return 0;
}
int ignore(SynthInstance&, std::uint32_t, Message) {
    return 1;
}

// The position is the message type, so entries must keep their order and fill the array; an
// omitted one would be a null pointer that gets called. Types 8 to 14 equal the upper half of a
// MIDI status byte: 0x90 lands on entry 9.
constexpr std::array<Handler, kMessageTypes> kHandlers = {
    refuse,                  // 0
    refuse,                  // 1
    handleMasterVolume,      // 2
    handleMasterBalance,     // 3
    handleMasterCoarseTune,  // 4
    refuse,                  // 5
    handleSilenceAll,        // 6
    ignore,                  // 7
    handleNoteOff,           // 8
    handleNoteOn,            // 9
    refuse,                  // 10
    handleControlChange,     // 11
    handleProgramChange,     // 12
    handleChannelPressure,   // 13
    handlePitchBend,         // 14
    handleSystemExclusive,   // 15
};

}  // namespace

int handleSilenceAll(SynthInstance& instance, std::uint32_t, Message) {
    forEachVoice(instance, [](auto&, auto& node) { stopNode(node); });
    return 1;
}

int engineDispatch(SynthInstance* instance, unsigned type, std::uint32_t packed,
                   std::span<const std::uint8_t> message) {
    // The bound check must come before the table lookup, which has none.
    if (!instance || type >= kMessageTypes) return 0;
    // Other message types get an empty span, whatever the caller passed.
    return kHandlers[type](*instance, packed, type == kMessageSystemExclusive ? message : Message{});
}

}  // namespace kel::synth::engine
