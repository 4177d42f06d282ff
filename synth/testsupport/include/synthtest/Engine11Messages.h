#pragma once
// The channel messages that tests send to a version 1.1 engine, by name. For tests that link
// synthengine11.

#include "synthengine11/Engine.h"
#include "synthengine11/EngineDispatch.h"

namespace kel::synth::test {

// A test engine derives from Engine11Messages<itself> and names its engine with
// `engine11::Engine* messageTarget()`. Each message answers what engineDispatch answers.
template <class Player>
class Engine11Messages {
public:
    int noteOn(unsigned channel, unsigned key, unsigned velocity = 127) {
        return dispatch(engine11::kMessageNoteOn, channel, key, velocity);
    }
    int noteOff(unsigned channel, unsigned key) { return dispatch(engine11::kMessageNoteOff, channel, key); }
    int control(unsigned channel, unsigned controller, unsigned value) {
        return dispatch(engine11::kMessageControlChange, channel, controller, value);
    }
    int program(unsigned channel, unsigned number) {
        return dispatch(engine11::kMessageProgramChange, channel, number);
    }
    // Pitch bend by its 14-bit value (8192 is the centre).
    int bend(unsigned channel, unsigned value) {
        return dispatch(engine11::kMessagePitchBend, channel, value & 0x7F, value >> 7);
    }

private:
    int dispatch(unsigned type, unsigned channel, unsigned data1 = 0, unsigned data2 = 0) {
        return engine11::engineDispatch(static_cast<Player&>(*this).messageTarget(), type,
                                        engine11::packEngineMessage(channel, data1, data2));
    }
};

}  // namespace kel::synth::test
