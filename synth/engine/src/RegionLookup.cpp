/*
 * Finds the region that sounds a key by going from bank to instrument to region. A miss at any of
 * these steps sends lookupRegion on to a fallback bank of the same parity, so that the instrument
 * is still chosen by key or by program as before. The result points into the bank's own data, or
 * is null when nothing matches, which is why noteOnA and noteOnB look up and use it under the pool
 * lock.
 */
#include "synthengine/EngineProfile.h"
#include "synthengine/VoiceSetup.h"

namespace kel::synth::engine {

namespace {

const RegionA* findRegion(const InstrumentA& instrument, const RegionLayoutA& layout, int key) {
    if (!instrument.regions) return nullptr;
    // Only a lowestKey of -1 in a layout with per-region ranges makes a region check both of its
    // ends. Otherwise the first region whose highest key reaches the key wins, so regions must be
    // stored in ascending order: with highest keys 59 and 127, key 60 passes over the first and
    // takes the second.
    const bool ownRanges = layout.perRegionRanges && instrument.lowestKey == -1;
    if (!ownRanges && key < instrument.lowestKey) return nullptr;
    for (int i = 0; i < instrument.regionCount; ++i) {
        const RegionA& region = instrument.regions[i];
        const bool match = ownRanges
                               ? region.bytes[layout.lowKey] <= key && key <= region.bytes[layout.highKey]
                               : key <= region.bytes[layout.highestKey];
        if (match) return &region;
    }
    return nullptr;
}

const RegionB* findRegion(const InstrumentB& instrument, int key) {
    if (!instrument.regions || key < instrument.lowestKey) return nullptr;
    for (int i = 0; i < instrument.regionCount; ++i) {
        const RegionB& region = instrument.regions[i];
        if (key <= region.bytes[regionb::kHighestKey]) return &region;
    }
    return nullptr;
}

template <class Bank>
const Bank* findBank(std::span<const Bank* const> banks, int number) {
    for (const Bank* bank : banks)
        if (bank && bank->number == number) return bank;
    return nullptr;
}

// Even banks are drum kits indexed by key, odd banks are indexed by program.
int instrumentIndex(int bank, int program, int key) {
    return (bank & 1) ? program & 0x7F : key & 0x7F;
}

// The bank to try after a miss, or -1 when the lookup ends.
int fallbackBank(int bank) {
    // The low bit carries the parity over: with kDrumBank at 120, bank 3 falls back to 121 and
    // bank 2 to 120.
    return bank == kDrumBank || bank == kMelodicBank ? -1 : kDrumBank + (bank & 1);
}

}  // namespace

const RegionA* lookupRegion(const RomA& rom, int bank, int program, int key, int layer) {
    for (int attempt = 0; attempt < 2 && bank >= 0; ++attempt) {
        if (const BankA* record = findBank(rom.banks, bank)) {
            // Two adjacent entries hold the layers of one instrument number: number 5, layer 1 is
            // entry 11.
            const int index = instrumentIndex(bank, program, key) * 2 + (layer & 1);
            if (const InstrumentA* instrument = record->instruments[static_cast<std::size_t>(index)])
                if (const RegionA* region = findRegion(*instrument, *rom.layout, key)) return region;
        }
        bank = fallbackBank(bank);
    }
    return nullptr;
}

const RegionB* lookupRegion(const RomB& rom, int bank, int program, int key) {
    for (int attempt = 0; attempt < 2 && bank >= 0; ++attempt) {
        if (const BankB* record = findBank(rom.banks, bank)) {
            const int index = instrumentIndex(bank, program, key);
            if (const InstrumentB* instrument = record->instruments[static_cast<std::size_t>(index)])
                if (const RegionB* region = findRegion(*instrument, key)) return region;
        }
        bank = fallbackBank(bank);
    }
    return nullptr;
}

}  // namespace kel::synth::engine
