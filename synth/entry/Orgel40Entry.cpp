// The entries of orgel40.

#include <exception>
#include <memory>

#include "EngineBankMaps.h"
#include "EngineSlotTable.h"
#include "SinglePoolEngine.h"
#include "SoundSetRom.h"
#include "SynthEngineObject.h"

namespace {

using kel::synth::EngineVersion;

// The channel is left unnamed because the 4.0 map ignores it: only bank 63 selects the drum bank,
// on whichever channel it arrives.
std::uint8_t engineBank(std::uint8_t, std::uint8_t kelBank) {
    return kel::synth::engineBank40(kelBank);
}

const kel::synth::SinglePoolLibrary library = {
    .version = EngineVersion::V40,
    .banner = "Vorsyn v4.0 2003-5-22",
    .slotCapacity = 18,
    .engineBank = engineBank,
    .drumProgramChange = true,
    .bendRange = true,
};

// Claims made by one object are seen by all others of this library, since they share this table.
kel::synth::EngineSlotTable slots;

// Null only if the built-in image is damaged.
const kel::synth::RomB* soundSet() {
    // Created once, on the first call that finishes without an exception. A null is remembered
    // like a ROM, so getSynth goes on answering null.
    static const std::unique_ptr<kel::synth::SoundSetRom> rom =
        kel::synth::SoundSetRom::create<EngineVersion::V40>();
    return rom ? &rom->poolB() : nullptr;
}

}  // namespace

kel::synth::SynthEngineObject* getSynth() {
    try {
        const kel::synth::RomB* rom = soundSet();
        // Must come before the dereference below, since create takes the ROM by reference.
        if (!rom) return nullptr;
        return kel::synth::SinglePoolEngine::create(library, slots, *rom).release();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void freeSynth(kel::synth::SynthEngineObject* object) {
    delete object;
}
