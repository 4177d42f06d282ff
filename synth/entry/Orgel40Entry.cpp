// The entries of orgel40.

#include <exception>

#include "EngineBankMaps.h"
#include "EngineSlotTable.h"
#include "SinglePoolEngine.h"
#include "SynthEngineObject.h"
#include "TestRom.h"

namespace {

using kel::synth::EngineVersion;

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

kel::synth::EngineSlotTable slots;

const kel::synth::RomB& soundSet() {
    static const kel::synth::TestRom rom(EngineVersion::V40);
    return rom.poolB();
}

}  // namespace

kel::synth::SynthEngineObject* getSynth() {
    try {
        return kel::synth::SinglePoolEngine::create(library, slots, soundSet()).release();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void freeSynth(kel::synth::SynthEngineObject* object) {
    delete object;
}
