// The entries of orgel22.

#include <exception>

#include "EngineBankMaps.h"
#include "EngineSlotTable.h"
#include "SinglePoolEngine.h"
#include "SynthEngineObject.h"
#include "TestRom.h"

namespace {

using kel::synth::EngineVersion;

std::uint8_t engineBank(std::uint8_t channel, std::uint8_t kelBank) {
    return kel::synth::engineBank30(channel, kelBank);
}

const kel::synth::SinglePoolLibrary library = {
    .version = EngineVersion::V22,
    .banner = "Vorsyn v2.2 2001-06-15",
    .slotCapacity = 4,
    .engineBank = engineBank,
    .drumProgramChange = false,
    .bendRange = false,
};

kel::synth::EngineSlotTable slots;

const kel::synth::RomB& soundSet() {
    static const kel::synth::TestRom rom(EngineVersion::V22);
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
