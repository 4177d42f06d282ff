// The entries of orgel22.

#include <exception>
#include <memory>

#include "EngineBankMaps.h"
#include "EngineSlotTable.h"
#include "SinglePoolEngine.h"
#include "SoundSetRom.h"
#include "SynthEngineObject.h"

namespace {

using kel::synth::EngineVersion;

// The channel matters here: on channel 9 the map gives 120 for every bank except 52 and 53.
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

// Shared by all objects of this library, which hold a reference to it, so it has static lifetime.
kel::synth::EngineSlotTable slots;

// Null only if the built-in image is damaged.
const kel::synth::RomB* soundSet() {
    // The result of the first finished call is kept, even a null one, so later calls then answer
    // null as well. An exception leaves the static unset, and the next call tries again.
    static const std::unique_ptr<kel::synth::SoundSetRom> rom =
        kel::synth::SoundSetRom::create<EngineVersion::V22>();
    return rom ? &rom->poolB() : nullptr;
}

}  // namespace

kel::synth::SynthEngineObject* getSynth() {
    try {
        const kel::synth::RomB* rom = soundSet();
        if (!rom) return nullptr;
        return kel::synth::SinglePoolEngine::create(library, slots, *rom).release();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void freeSynth(kel::synth::SynthEngineObject* object) {
    delete object;
}
