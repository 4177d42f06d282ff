#pragma once
// The messages that tests send to an engine of versions 4.4 to 2.2, by name. For tests that
// link synthengine.

#include <cstdint>

#include "synthengine/EngineDispatch.h"
#include "synthengine/SynthInstance.h"

namespace kel::synth::test {

// A test engine derives from EngineMessages<itself> and names its instance with
// `engine::SynthInstance* messageTarget()`. Each message answers what engineDispatch answers
// (1 handled or ignored, 0 refused); `instance` sends it to another instance instead.
template <class Engine>
class EngineMessages {
public:
    int send(unsigned type, unsigned channel, unsigned data1 = 0, unsigned data2 = 0,
             engine::SynthInstance* instance = nullptr) {
        return engine::engineDispatch(instance ? instance : target(), type,
                                      engine::packEngineMessage(channel, data1, data2));
    }
    int noteOn(unsigned channel, unsigned key, unsigned velocity = 100,
               engine::SynthInstance* instance = nullptr) {
        return send(engine::kMessageNoteOn, channel, key, velocity, instance);
    }
    int noteOff(unsigned channel, unsigned key, engine::SynthInstance* instance = nullptr) {
        return send(engine::kMessageNoteOff, channel, key, 0, instance);
    }
    int control(unsigned channel, unsigned controller, unsigned value,
                engine::SynthInstance* instance = nullptr) {
        return send(engine::kMessageControlChange, channel, controller, value, instance);
    }
    int program(unsigned channel, unsigned number, engine::SynthInstance* instance = nullptr) {
        return send(engine::kMessageProgramChange, channel, number, 0, instance);
    }
    // Pitch bend by its 14-bit value (8192 is the centre).
    int bend(unsigned channel, unsigned value, engine::SynthInstance* instance = nullptr) {
        return send(engine::kMessagePitchBend, channel, value & 0x7F, value >> 7, instance);
    }

private:
    engine::SynthInstance* target() { return static_cast<Engine&>(*this).messageTarget(); }
};

}  // namespace kel::synth::test
