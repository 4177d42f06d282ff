#include "VersionPlan.h"

#include <array>
#include <cmath>

#include "synthengine/EngineVersion.h"
#include "synthengine11/Rom.h"

namespace kel::synth::rom {

using namespace kel::synth::engine;

namespace {

// Pool A plays banks 121, 120, 125 and 20; pool B those and 123, 122, 127 and 22. Odd banks
// take a whole melodic bank of the sound font (its variations where it has them; the engine
// falls back to bank 121 for programs a variation bank lacks), even banks one drum kit.
constexpr std::array<BankSource, 8> kBanks44 = {{
    {121, 0, 0, true, true},
    {120, kPercussionBank, 0, true, true},    // standard kit
    {125, 8, 0, true, true},                  // variations
    {20, kPercussionBank, 8, true, true},     // room kit
    {123, 16, 0, false, true},                // second variations
    {122, kPercussionBank, 16, false, true},  // power kit
    {127, 9, 0, false, true},                 // third variations
    {22, kPercussionBank, 24, false, true},   // electronic kit
}};

// 8-bit samples shared by both pools: enough rate for the harmonics that matter at each pitch,
// a few tenths of a second of attack with a loop after it.
constexpr ConversionLimits kMelodicLimits44{.minRate = 11025,
                                            .maxRate = 22050,
                                            .ratePerHertz = 40,
                                            .maxSeconds = 0.35,
                                            .loopSeconds = 0.08,
                                            .guardSamples = kGuardSamples};
// Drums are stored at one rate whatever their pitch, so the brightest (triangles, hi-hats) lose
// more of their loudness to it than a melodic sample stored at a rate that suits its pitch: they
// make up to 12 dB of it.
constexpr double kDrumMakeUp = 4.0;
constexpr ConversionLimits kDrumLimits44{.minRate = 16000,
                                         .maxRate = 22050,
                                         .ratePerHertz = 0,
                                         .maxSeconds = 0.45,
                                         .loopSeconds = 0.06,
                                         .guardSamples = kGuardSamples,
                                         .largestMakeUp = kDrumMakeUp};

// The single-pool versions keep every pool B bank and its melodic samples (whose loops and rates
// hold the pitch), with shorter drums; 2.2 renders at 22050 Hz, so its samples need less rate.
constexpr ConversionLimits kDrumLimitsSingle{.minRate = 16000,
                                             .maxRate = 16000,
                                             .ratePerHertz = 0,
                                             .maxSeconds = 0.35,
                                             .loopSeconds = 0.06,
                                             .guardSamples = kGuardSamples,
                                             .largestMakeUp = kDrumMakeUp};
constexpr ConversionLimits kMelodicLimits22{.minRate = 11025,
                                            .maxRate = 16000,
                                            .ratePerHertz = 40,
                                            .maxSeconds = 0.35,
                                            .loopSeconds = 0.08,
                                            .guardSamples = kGuardSamples};
// Drums keep their bright content up to 8 kHz (cymbals, shakers and hi-hats have little else).
constexpr ConversionLimits kDrumLimits22{.minRate = 16000,
                                         .maxRate = 16000,
                                         .ratePerHertz = 0,
                                         .maxSeconds = 0.35,
                                         .loopSeconds = 0.06,
                                         .guardSamples = kGuardSamples,
                                         .largestMakeUp = kDrumMakeUp};

// At 22050 Hz the filter turns unstable when its envelope opens it near the top of the table
// from a lower cutoff; the envelope stops short of that.
constexpr int kModulatedFilterTopNote22 = 104;

// Levels. Every engine plays a note of the sound set as loud as every other, and a chord of 16
// voices at the highest velocity (at the default volume and expression) of any program stays
// below the output's full scale: the engines' own scaling differs (pool A mixes at twice pool
// B's level and keeps more of a sample's peaks; 2.2 interpolates a little louder than 4.0 and
// 3.0; 1.1 is quieter), and each pool's level makes up for it.
double decibels(double db) {
    return std::pow(10.0, db / 20.0);
}
constexpr double kSoundSetLevelDb = -14.6;
const double kLevelPoolA = decibels(kSoundSetLevelDb - 5.6);
const double kLevelPoolB = decibels(kSoundSetLevelDb);
const double kLevel22 = decibels(kSoundSetLevelDb - 1.2);
const double kLevel11 = decibels(kSoundSetLevelDb + 4.7);

// The clocks of a version's pools: tables, rates and tick frames from the engine's version table.
PoolClock poolAClock(EngineVersion version, double level) {
    const EngineVersionInfo& info = engineVersionInfo(version);
    if (!info.poolATables) return {};
    return {info.poolATables,
            static_cast<double>(info.outputRate),
            static_cast<double>(info.poolATickFrames),
            24000,
            kFilterHighNote + 64,
            level};
}

// Pool B's pitch reference is 22050 Hz in every version: 32000 Hz times 22050/32000 in the
// versions that render at 32000 Hz, 22050 Hz times one in 2.2.
PoolClock poolBClock(EngineVersion version, int modulatedFilterTopNote, double level,
                     int filterKeyTracking = PoolClock{}.filterKeyTracking) {
    const EngineVersionInfo& info = engineVersionInfo(version);
    return {info.poolBTables,
            static_cast<double>(info.poolBRate),
            static_cast<double>(info.poolBTickFrames),
            22050,
            modulatedFilterTopNote,
            level,
            filterKeyTracking};
}

PoolVersionPlan versionPlan(EngineVersion version, std::string_view name, PoolClock clockB,
                            const ConversionLimits& limits, const ConversionLimits& drumLimits) {
    const EngineVersionInfo& info = engineVersionInfo(version);
    return {
        .name = name,
        .kind = static_cast<std::uint32_t>(version),
        .clockA = poolAClock(version, kLevelPoolA),
        .layoutA = info.regionLayoutA,
        .clockB = clockB,
        .banks = kBanks44,
        .maxRegions = 4,
        .limits = limits,
        .drumLimits = drumLimits,
    };
}

const std::array<PoolVersionPlan, 5>& poolVersionTable() {
    static const std::array<PoolVersionPlan, 5> versions = {{
        versionPlan(EngineVersion::V44, "44",
                    poolBClock(EngineVersion::V44, kFilterHighNote + 64, kLevelPoolB), kMelodicLimits44,
                    kDrumLimits44),
        versionPlan(EngineVersion::V41, "41",
                    poolBClock(EngineVersion::V41, kFilterHighNote + 64, kLevelPoolB), kMelodicLimits44,
                    kDrumLimits44),
        versionPlan(EngineVersion::V40, "40",
                    poolBClock(EngineVersion::V40, kFilterHighNote + 64, kLevelPoolB), kMelodicLimits44,
                    kDrumLimitsSingle),
        versionPlan(EngineVersion::V30, "30",
                    poolBClock(EngineVersion::V30, kFilterHighNote + 64, kLevelPoolB), kMelodicLimits44,
                    kDrumLimitsSingle),
        versionPlan(EngineVersion::V22, "22",
                    poolBClock(EngineVersion::V22, kModulatedFilterTopNote22, kLevel22, 0x00),
                    kMelodicLimits22, kDrumLimits22),
    }};
    return versions;
}

// The 1.1 ROM's samples: the first 23 serve the melodic families, the rest the drum kit.
constexpr std::array<Slot11, engine11::kRomSamples> kSlots11 = {{
    {0, 73, 72},               // 0 flute, also the highest notes
    {0, 0, 60},                // 1 piano
    {0, 4, 60},                // 2 electric piano
    {0, 11, 72},               // 3 mallets
    {0, 14, 72},               // 4 bells
    {0, 16, 60},               // 5 organ
    {0, 21, 60},               // 6 accordion
    {0, 24, 60},               // 7 nylon guitar
    {0, 25, 60},               // 8 steel guitar
    {0, 29, 52},               // 9 overdriven guitar
    {0, 33, 40},               // 10 bass
    {0, 38, 40},               // 11 synth bass
    {0, 48, 60},               // 12 strings
    {0, 46, 60},               // 13 harp
    {0, 47, 48},               // 14 timpani
    {0, 52, 60},               // 15 choir
    {0, 61, 60},               // 16 brass
    {0, 65, 60},               // 17 saxophone
    {0, 71, 60},               // 18 clarinet
    {0, 81, 72},               // 19 saw lead
    {0, 89, 60},               // 20 pad
    {0, 104, 60},              // 21 sitar
    {0, 122, 60},              // 22 seashore
    {kPercussionBank, 0, 36},  // 23 kick
    {kPercussionBank, 0, 37},  // 24 side stick
    {kPercussionBank, 0, 38},  // 25 snare
    {kPercussionBank, 0, 39},  // 26 clap
    {kPercussionBank, 0, 45},  // 27 tom
    {kPercussionBank, 0, 42},  // 28 closed hi-hat
    {kPercussionBank, 0, 46},  // 29 open hi-hat
    {kPercussionBank, 0, 49},  // 30 crash
    {kPercussionBank, 0, 51},  // 31 ride
    {kPercussionBank, 0, 54},  // 32 tambourine
    {kPercussionBank, 0, 56},  // 33 cowbell
    {kPercussionBank, 0, 63},  // 34 conga
    {kPercussionBank, 0, 76},  // 35 wood block
    {kPercussionBank, 0, 70},  // 36 maracas
    {kPercussionBank, 0, 81},  // 37 triangle
}};

// clang-format off
constexpr std::array<std::uint8_t, 128> kProgramSlots11 = {
    1, 1, 1, 1, 2, 2, 8, 2,            // pianos, harpsichord, clavinet
    3, 4, 4, 3, 3, 3, 4, 8,            // chromatic percussion
    5, 5, 5, 5, 5, 6, 6, 6,            // organs, accordions
    7, 8, 8, 8, 8, 9, 9, 8,            // guitars
    10, 10, 10, 10, 11, 11, 11, 11,    // basses
    12, 12, 12, 12, 12, 13, 13, 14,    // strings, harp, timpani
    12, 12, 12, 12, 15, 15, 15, 16,    // ensembles, choirs, orchestra hit
    16, 16, 16, 16, 16, 16, 16, 16,    // brass
    17, 17, 17, 17, 18, 18, 18, 18,    // reeds
    0, 0, 0, 0, 0, 0, 0, 0,            // pipes
    19, 19, 19, 19, 19, 15, 19, 19,    // leads
    20, 20, 20, 15, 20, 20, 15, 20,    // pads
    20, 20, 4, 20, 20, 20, 20, 20,     // effects
    21, 8, 21, 21, 3, 18, 12, 18,      // ethnic
    4, 33, 3, 35, 14, 27, 27, 30,      // percussive
    22, 22, 22, 0, 19, 22, 22, 25,     // sound effects
};

// Keys 35..81.
constexpr std::array<std::uint8_t, engine11::kDrumInstruments> kDrumSlots11 = {
    23, 23, 24, 25, 26, 25, 27, 28, 27, 28,   // 35-44
    27, 29, 27, 27, 30, 27, 31, 30, 31, 32,   // 45-54
    30, 33, 30, 36, 31, 34, 34, 34, 34, 34,   // 55-64
    34, 34, 33, 33, 36, 36, 0, 0, 36, 36,     // 65-74
    35, 35, 35, 34, 34, 37, 37,               // 75-81
};
// clang-format on

constexpr ConversionLimits kMelodicLimits11{.minRate = 11025,
                                            .maxRate = 16000,
                                            .ratePerHertz = 40,
                                            .maxSeconds = 0.6,
                                            .loopSeconds = 0.1,
                                            .guardSamples = kGuardSamples};
constexpr ConversionLimits kDrumLimits11{.minRate = 11025,
                                         .maxRate = 16000,
                                         .ratePerHertz = 0,
                                         .maxSeconds = 0.5,
                                         .loopSeconds = 0.1,
                                         .guardSamples = kGuardSamples};

const Rom11Plan kRom11Plan{kSlots11,         kProgramSlots11, kDrumSlots11,
                           kMelodicLimits11, kDrumLimits11,   kLevel11};

}  // namespace

std::span<const PoolVersionPlan> poolVersions() {
    return poolVersionTable();
}

const PoolVersionPlan* findPoolVersion(std::string_view name) {
    for (const PoolVersionPlan& plan : poolVersionTable())
        if (plan.name == name) return &plan;
    return nullptr;
}

const Rom11Plan& rom11Plan() {
    return kRom11Plan;
}

}  // namespace kel::synth::rom
