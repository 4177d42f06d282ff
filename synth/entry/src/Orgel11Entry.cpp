// The entries of orgel11.

#include <exception>

#include "EngineSlotTable.h"
#include "Orgel11Engine.h"
#include "synthentry/SynthEngineObject.h"
#include "synthrom11/SoundSetRom.h"

namespace {

kel::synth::entry::EngineSlotTable slots;

const kel::synth::engine11::Rom& soundSet() {
    return kel::synth::rom11::SoundSetRom::builtIn().rom();
}

}  // namespace

// release hands the object to the caller, who must end it with freeSynth. An object that found no
// slot is still returned, while short memory or a refused start gives null.
kel::synth::entry::SynthEngineObject* getSynth() {
    try {
        return kel::synth::entry::Orgel11Engine::create(slots, soundSet()).release();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void freeSynth(kel::synth::entry::SynthEngineObject* object) {
    delete object;
}
