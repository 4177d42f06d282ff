#pragma once
// Builds the ROM image of an engine version of the pool A / pool B design from a sound font:
// every bank of the version's plan, each melodic program reduced to a few regions, each drum key
// its own instrument, with 8-bit sample data shared by both pools.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Articulation.h"
#include "KeyMap.h"
#include "RomBlobWriter.h"
#include "VersionPlan.h"
#include "ZoneResolver.h"

namespace kel::synth::rom {

struct RomReport {
    std::size_t imageBytes = 0;
    std::size_t sampleBytes = 0;
    int samples = 0;
    int regions = 0;
    int instruments = 0;
};

class PoolRomBuilder {
public:
    PoolRomBuilder(const SoundFont& font, const PoolVersionPlan& plan);

    std::vector<std::uint8_t> build(RomReport& report);

private:
    struct Descriptor {
        std::uint32_t dataOffset = 0;
        const ConvertedSample* sample = nullptr;
        std::uint32_t rootRateA = 0;
        std::uint32_t rootRateB = 0;
        std::string name;
    };
    struct Region {
        int descriptor = 0;
        std::array<std::int8_t, engine::kRegionABytes> bytesA{};
        std::array<std::int8_t, engine::kRegionBBytes> bytesB{};
    };
    struct Instrument {
        int firstRegion = 0;
        int regionCount = 0;
    };
    struct Bank {
        std::uint8_t number = 0;
        bool poolA = false;
        bool poolB = false;
        std::array<int, 128> instrument{};  // -1: none
    };

    struct Converted {
        ConvertedSample sample;
        std::uint32_t offset = 0;
    };
    const Converted& convert(const SampleRequest& request, const ConversionLimits& limits);
    // `poolA`: the articulation of the pool A region where it differs; `naturalKeyB`: the key at
    // which pool B plays the sample at its own rate, where it differs.
    int addRegion(const Articulation& articulation, const Converted& converted, int highestKey, int centreKey,
                  const std::string& name, const Articulation* poolA = nullptr,
                  std::optional<double> naturalKeyB = std::nullopt);
    // The gain change (dB) that gives the region over `range` the mean level of the zones that
    // its keys play in the sound font.
    double levelCorrectionDb(const std::vector<ResolvedZone>& zones, const KeyRange& range);
    int melodicInstrument(const Sf2Preset& preset, int program);
    int drumInstrument(const std::vector<ResolvedZone>& zones, int key, int kit, int romBank);
    void write(RomReport& report);

    const SoundFont& m_font;
    const PoolVersionPlan& m_plan;
    ZoneResolver m_resolver;
    RomBlobWriter m_out;
    std::map<std::pair<SampleRequest, const ConversionLimits*>, Converted> m_converted;
    std::vector<Descriptor> m_descriptors;
    std::vector<Region> m_regions;
    std::vector<Instrument> m_instruments;
    std::vector<Bank> m_banks;
};

}  // namespace kel::synth::rom
