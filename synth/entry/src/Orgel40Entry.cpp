// The entries of orgel40.

#include "EngineSlotTable.h"
#include "SinglePoolEntry.h"
#include "synthentry/SynthEngineObject.h"

namespace {

using kel::synth::engine::EngineVersion;

const kel::synth::entry::SinglePoolLibrary library = {
    .version = EngineVersion::V40,
    .banner = "Vorsyn v4.0 2003-5-22",
    .slotCapacity = 18,
    .drumProgramChange = true,
    .bendRange = true,
};

kel::synth::entry::EngineSlotTable slots;

}  // namespace

kel::synth::entry::SynthEngineObject* getSynth() {
    return kel::synth::entry::getSinglePoolSynth<EngineVersion::V40>(library, slots);
}

// Deleting the object runs the engine's destructor, which drops the instance, then its pools, and
// then gives the slot back to the table for a later getSynth. A null pointer does nothing.
void freeSynth(kel::synth::entry::SynthEngineObject* object) {
    delete object;
}
