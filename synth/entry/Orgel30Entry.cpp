// The entries of orgel30.

#include <exception>

#include "EngineBankMaps.h"
#include "EngineSlotTable.h"
#include "SinglePoolEngine.h"
#include "SynthEngineObject.h"
#include "TestRom.h"

namespace {

using kel::synth::EngineVersion;

// Passes the channel on because the map tests it: bank 63 gives 120 on channel 9 but 121 on the
// others.
std::uint8_t engineBank(std::uint8_t channel, std::uint8_t kelBank) {
    return kel::synth::engineBank30(channel, kelBank);
}

const kel::synth::SinglePoolLibrary library = {
    .version = EngineVersion::V30,
    .banner = "Vorsyn v3.0 2002-10-29",
    .slotCapacity = 8,
    .engineBank = engineBank,
    .drumProgramChange = false,
    .bendRange = true,
};

kel::synth::EngineSlotTable slots;

const kel::synth::RomB& soundSet() {
    // Built on the first call, so an exception from the constructor is thrown inside the try block
    // of getSynth and not while the library loads.
    static const kel::synth::TestRom rom(EngineVersion::V30);
    return rom.poolB();
}

}  // namespace

kel::synth::SynthEngineObject* getSynth() {
    try {
        // create only borrows library, slots and the ROM; all three are static, so they outlast
        // the call.
        return kel::synth::SinglePoolEngine::create(library, slots, soundSet()).release();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void freeSynth(kel::synth::SynthEngineObject* object) {
    delete object;
}
