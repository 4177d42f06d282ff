// The entries of orgel41 and the voices that its engine objects share.

#include <exception>
#include <memory>

#include "EngineInstanceManager.h"
#include "Orgel41Engine.h"
#include "synthentry/SynthEngineObject.h"
#include "synthrom/SoundSetRom.h"

namespace {

// Null only if the built-in image is damaged.
const kel::synth::rom::SoundSetRom* soundSet() {
    static const std::unique_ptr<kel::synth::rom::SoundSetRom> rom =
        kel::synth::rom::SoundSetRom::create<kel::synth::engine::EngineVersion::V41>();
    return rom.get();
}

kel::synth::entry::EngineInstanceManager& manager() {
    static kel::synth::entry::EngineInstanceManager instances(*soundSet()->poolA(), soundSet()->poolB());
    return instances;
}

}  // namespace

kel::synth::entry::SynthEngineObject* getSynth() {
    try {
        if (!soundSet()) return nullptr;
        return kel::synth::entry::Orgel41Engine::create(manager()).release();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void freeSynth(kel::synth::entry::SynthEngineObject* object) {
    delete object;
}
