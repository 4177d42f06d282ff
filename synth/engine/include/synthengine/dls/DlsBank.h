#pragma once
// The instruments that one DLS bank image added to the DLS banks, and everything they own:
// region arrays, sample descriptors and converted wave data. Immutable once built; shared
// between the library and the voice pools that may still play it.

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

#include "synthengine/SampleRom.h"
#include "synthengine/dls/DlsWave.h"

namespace kel::synth::engine {

// Program slots of the two DLS banks: 114 (drums) first, then 115 (melodic).
inline constexpr int kDlsPrograms = 128;
inline constexpr int kDlsSlots = 2 * kDlsPrograms;
using DlsSlotSet = std::bitset<kDlsSlots>;

int dlsSlotIndex(std::uint8_t bank, int program);

class DlsBank {
public:
    struct Instrument {
        std::uint8_t bank = 0;  // 114 or 115
        std::uint8_t program = 0;
        InstrumentA record;
        std::vector<RegionA> regions;  // record.regions points here
        std::vector<SampleA> samples;  // one per region
    };

    // Takes an instrument whose record, regions and samples are complete.
    void addInstrument(std::unique_ptr<Instrument> instrument);
    // Keeps converted wave data alive for the samples that point into it.
    const DlsWaveData& addWave(DlsWaveData wave);
    // Done adding: from here on the bank answers owns().
    void seal();

    const std::vector<std::unique_ptr<Instrument>>& instruments() const { return m_instruments; }
    // Whether `address` lies in memory that a voice may read from: region arrays and wave data.
    bool owns(const void* address) const;

private:
    struct Range {
        std::uintptr_t begin;
        std::uintptr_t end;
    };

    std::vector<std::unique_ptr<Instrument>> m_instruments;
    std::vector<std::unique_ptr<DlsWaveData>> m_waves;
    std::vector<Range> m_ranges;  // sorted by begin
};

}  // namespace kel::synth::engine
