// The entries of orgel30.

#include "EngineSlotTable.h"
#include "SinglePoolEntry.h"
#include "synthentry/SynthEngineObject.h"

namespace {

using kel::synth::engine::EngineVersion;

const kel::synth::entry::SinglePoolLibrary library = {
    .version = EngineVersion::V30,
    .banner = "Vorsyn v3.0 2002-10-29",
    .slotCapacity = 8,
    .drumProgramChange = false,
    .bendRange = true,
};

// Shared by the objects that getSynth makes: each tries to claim a slot on creation and gives it
// back in its destructor, so the table is a global that outlives them.
kel::synth::entry::EngineSlotTable slots;

}  // namespace

kel::synth::entry::SynthEngineObject* getSynth() {
    return kel::synth::entry::getSinglePoolSynth<EngineVersion::V30>(library, slots);
}

void freeSynth(kel::synth::entry::SynthEngineObject* object) {
    delete object;
}
