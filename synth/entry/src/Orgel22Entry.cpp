// The entries of orgel22.

#include "EngineSlotTable.h"
#include "SinglePoolEntry.h"
#include "synthentry/SynthEngineObject.h"

namespace {

using kel::synth::engine::EngineVersion;

// The version here picks the engine pools and the template argument in getSynth picks the ROM, so
// both name V22. Each engine keeps a reference to this constant, which therefore has static
// lifetime.
const kel::synth::entry::SinglePoolLibrary library = {
    .version = EngineVersion::V22,
    .banner = "Vorsyn v2.2 2001-06-15",
    .slotCapacity = 4,
    .drumProgramChange = false,
    .bendRange = false,
};

kel::synth::entry::EngineSlotTable slots;

}  // namespace

kel::synth::entry::SynthEngineObject* getSynth() {
    return kel::synth::entry::getSinglePoolSynth<EngineVersion::V22>(library, slots);
}

void freeSynth(kel::synth::entry::SynthEngineObject* object) {
    delete object;
}
