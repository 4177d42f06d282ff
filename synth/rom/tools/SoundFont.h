#pragma once
// The parts of a SoundFont 2 bank that the ROM converter uses: presets and instruments with
// their zones' generators, sample headers and the 16-bit sample data. Modulators are not kept;
// the engines apply velocity and controllers themselves.

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kel::synth::rom {

// Generator numbers of SoundFont 2.01, section 8.1.2.
enum Generator : std::uint16_t {
    kStartAddrsOffset = 0,
    kEndAddrsOffset = 1,
    kStartloopAddrsOffset = 2,
    kEndloopAddrsOffset = 3,
    kStartAddrsCoarseOffset = 4,
    kModLfoToPitch = 5,
    kVibLfoToPitch = 6,
    kModEnvToPitch = 7,
    kInitialFilterFc = 8,
    kInitialFilterQ = 9,
    kModLfoToFilterFc = 10,
    kModEnvToFilterFc = 11,
    kEndAddrsCoarseOffset = 12,
    kModLfoToVolume = 13,
    kPan = 17,
    kDelayModLfo = 21,
    kFreqModLfo = 22,
    kDelayVibLfo = 23,
    kFreqVibLfo = 24,
    kDelayModEnv = 25,
    kAttackModEnv = 26,
    kHoldModEnv = 27,
    kDecayModEnv = 28,
    kSustainModEnv = 29,
    kReleaseModEnv = 30,
    kKeynumToModEnvHold = 31,
    kKeynumToModEnvDecay = 32,
    kDelayVolEnv = 33,
    kAttackVolEnv = 34,
    kHoldVolEnv = 35,
    kDecayVolEnv = 36,
    kSustainVolEnv = 37,
    kReleaseVolEnv = 38,
    kKeynumToVolEnvHold = 39,
    kKeynumToVolEnvDecay = 40,
    kInstrument = 41,
    kKeyRange = 43,
    kVelRange = 44,
    kStartloopAddrsCoarseOffset = 45,
    kKeynum = 46,
    kVelocity = 47,
    kInitialAttenuation = 48,
    kEndloopAddrsCoarseOffset = 50,
    kCoarseTune = 51,
    kFineTune = 52,
    kSampleId = 53,
    kSampleModes = 54,
    kScaleTuning = 56,
    kExclusiveClass = 57,
    kOverridingRootKey = 58,
    kGeneratorCount = 61,
};

// Generator amounts of one zone as they are stored: ranges keep the low byte in bits 0-7 and
// the high byte in bits 8-15.
struct GeneratorSet {
    std::array<std::int16_t, kGeneratorCount> amount{};
    std::bitset<kGeneratorCount> present;

    bool has(Generator g) const { return present.test(g); }
    int get(Generator g) const { return amount[g]; }
    void set(Generator g, int value) {
        amount[g] = static_cast<std::int16_t>(value);
        present.set(g);
    }
    void setRange(Generator g, int low, int high) { set(g, (low & 0xFF) | (high & 0xFF) << 8); }
};

struct Sf2Zones {
    std::optional<GeneratorSet> global;
    std::vector<GeneratorSet> zones;  // each names its instrument (presets) or sample (instruments)
};

struct Sf2Preset {
    std::string name;
    int program = 0;
    int bank = 0;  // 128: percussion
    Sf2Zones zones;
};

struct Sf2Instrument {
    std::string name;
    Sf2Zones zones;
};

// Sample types of section 7.10 (ROM bit masked off).
enum class Sf2SampleType { Mono, Right, Left, Linked };

struct Sf2Sample {
    std::string name;
    std::uint32_t start = 0;  // sample points in the data, end exclusive
    std::uint32_t end = 0;
    std::uint32_t loopStart = 0;
    std::uint32_t loopEnd = 0;
    std::uint32_t sampleRate = 0;
    int originalPitch = 60;
    int pitchCorrection = 0;  // cents
    std::uint16_t link = 0;
    Sf2SampleType type = Sf2SampleType::Mono;
};

struct SoundFont {
    std::vector<Sf2Preset> presets;
    std::vector<Sf2Instrument> instruments;
    std::vector<Sf2Sample> samples;
    std::vector<std::int16_t> data;

    const Sf2Preset* findPreset(int bank, int program) const {
        for (const Sf2Preset& preset : presets)
            if (preset.bank == bank && preset.program == program) return &preset;
        return nullptr;
    }
};

}  // namespace kel::synth::rom
