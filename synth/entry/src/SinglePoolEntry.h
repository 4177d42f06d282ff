#pragma once
// The getSynth of a single-pool library (orgel40, orgel30, orgel22): an engine over the
// version's built-in sound set. Included only by the entry file of each library, which links
// that version's ROM.

#include <exception>
#include <memory>

#include "SinglePoolEngine.h"
#include "synthrom/SoundSetRom.h"

namespace kel::synth::entry {

template <engine::EngineVersion version>
SynthEngineObject* getSinglePoolSynth(const SinglePoolLibrary& library, EngineSlotTable& slots) {
    try {
        // Null only if the built-in image is damaged.
        static const std::unique_ptr<rom::SoundSetRom> rom = rom::SoundSetRom::create<version>();
        if (!rom) return nullptr;
        return SinglePoolEngine::create(library, slots, rom->poolB()).release();
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace kel::synth::entry
