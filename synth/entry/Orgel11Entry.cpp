// The entries of orgel11.

#include <exception>

#include "EngineSlotTable.h"
#include "Orgel11Engine.h"
#include "SynthEngineObject.h"
#include "WaveformRom11.h"

namespace {

kel::synth::EngineSlotTable slots;

const kel::synth::Rom11& soundSet() {
    // Built on the first call and reused after that. If the constructor throws, the static stays
    // unbuilt and the next getSynth tries again.
    static const kel::synth::WaveformRom11 rom;
    return rom.rom();
}

}  // namespace

kel::synth::SynthEngineObject* getSynth() {
    try {
        // Ownership passes to the caller, who ends it through freeSynth.
        return kel::synth::Orgel11Engine::create(slots, soundSet()).release();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void freeSynth(kel::synth::SynthEngineObject* object) {
    delete object;
}
