// The entries of orgel41 and the voices that its engine objects share.

#include <exception>

#include "EngineInstanceManager.h"
#include "Orgel41Engine.h"
#include "SynthEngineObject.h"
#include "TestRom.h"

namespace {

const kel::synth::TestRom& soundSet() {
    static const kel::synth::TestRom rom(kel::synth::EngineVersion::V41);
    return rom;
}

kel::synth::EngineInstanceManager& manager() {
    // The arguments call soundSet first, so the ROM static is complete before the manager. Statics
    // are destroyed in reverse order, so the ROM outlives the manager that borrows it.
    static kel::synth::EngineInstanceManager instances(soundSet().poolA(), soundSet().poolB());
    return instances;
}

}  // namespace

kel::synth::SynthEngineObject* getSynth() {
    try {
        // Null from create passes through release as null.
        return kel::synth::Orgel41Engine::create(manager()).release();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void freeSynth(kel::synth::SynthEngineObject* object) {
    delete object;
}
