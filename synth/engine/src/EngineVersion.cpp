/*
 * Describes each supported engine version in one constant table: its pools, rates, block sizes,
 * voice counts, profile and data tables. Lookup goes by version number, with one function that
 * reports an unknown version and one that falls back to a default. Pool creation reads these
 * entries to decide what to build, so a change here alters how that version is assembled.
 */
#include "synthengine/EngineVersion.h"

#include <algorithm>

namespace kel::synth::engine {

namespace {

constexpr std::uint32_t kTwoPoolRate = 44100;
constexpr std::uint32_t kTwoPoolBlock = 440;
// Four pool A ticks of 110 frames fill one output block exactly; a block size not divisible by
// four would lose frames here.
constexpr std::uint32_t kPoolATick = kTwoPoolBlock / 4;
constexpr std::uint32_t kResampledPoolBRate = 32000;
constexpr std::uint32_t kResampledPoolBBlock = 320;
// Versions with pool B alone use this for both block and tick, and run the pool at the output
// rate: 4 ms at 32000 Hz, about 5.8 ms at 22050 Hz.
constexpr std::uint32_t kSinglePoolBlock = 128;

// The first entry is also the fallback of engineVersionInfo, so reordering changes the default.
// Entries with pool B alone leave the pool A pointers null; createEnginePools reads those just for
// two-pool designs, so design and pointers must agree. Version 4.0 is the one that shares its pool
// across the process. An empty poolBVariant keeps that type's defaults, and 2.2 overrides the most
// of them.
const std::array<EngineVersionInfo, 5> kVersions = {{
    {
        .version = EngineVersion::V44,
        .design = PoolDesign::TwoPools,
        .outputRate = kTwoPoolRate,
        .blockFrames = kTwoPoolBlock,
        .poolATickFrames = kPoolATick,
        .poolBRate = kResampledPoolBRate,
        .poolBTickFrames = kResampledPoolBBlock,
        .poolANodes = kPoolANodes,
        .poolBNodes = kPoolBNodes,
        .serverCapacity = 72,
        .sharing = PoolSharing::PerEngine,
        .profile = &kEngineProfile44,
        .poolATables = &kPoolATables44,
        .regionLayoutA = &kRegionLayoutA44,
        .poolBTables = &kPoolBTables44,
        .poolBVariant = {},
    },
    {
        .version = EngineVersion::V41,
        .design = PoolDesign::TwoPools,
        .outputRate = kTwoPoolRate,
        .blockFrames = kTwoPoolBlock,
        .poolATickFrames = kPoolATick,
        .poolBRate = kResampledPoolBRate,
        .poolBTickFrames = kResampledPoolBBlock,
        .poolANodes = kPoolANodes,
        .poolBNodes = kPoolBNodes,
        .serverCapacity = 72,
        .sharing = PoolSharing::PerEngine,
        .profile = &kEngineProfile41,
        .poolATables = &kPoolATables41,
        .regionLayoutA = &kRegionLayoutA41,
        .poolBTables = &kPoolBTables41,
        .poolBVariant = {},
    },
    {
        .version = EngineVersion::V40,
        .design = PoolDesign::PoolBOnly,
        .outputRate = 32000,
        .blockFrames = kSinglePoolBlock,
        .poolATickFrames = 0,
        .poolBRate = 32000,
        .poolBTickFrames = kSinglePoolBlock,
        .poolANodes = 0,
        .poolBNodes = 72,
        .serverCapacity = 72,
        .sharing = PoolSharing::PerProcess,
        .profile = &kEngineProfile40,
        .poolATables = nullptr,
        .regionLayoutA = nullptr,
        .poolBTables = &kPoolBTables40,
        .poolBVariant = {},
    },
    {
        .version = EngineVersion::V30,
        .design = PoolDesign::PoolBOnly,
        .outputRate = 32000,
        .blockFrames = kSinglePoolBlock,
        .poolATickFrames = 0,
        .poolBRate = 32000,
        .poolBTickFrames = kSinglePoolBlock,
        .poolANodes = 0,
        .poolBNodes = 32,
        .serverCapacity = 32,
        .sharing = PoolSharing::PerEngine,
        .profile = &kEngineProfile30,
        .poolATables = nullptr,
        .regionLayoutA = nullptr,
        .poolBTables = &kPoolBTables30,
        .poolBVariant = {.scope = RenderScope::AllVoices},
    },
    {
        .version = EngineVersion::V22,
        .design = PoolDesign::PoolBOnly,
        .outputRate = 22050,
        .blockFrames = kSinglePoolBlock,
        .poolATickFrames = 0,
        .poolBRate = 22050,
        .poolBTickFrames = kSinglePoolBlock,
        .poolANodes = 0,
        .poolBNodes = 16,
        .serverCapacity = 16,
        .sharing = PoolSharing::PerEngine,
        .profile = &kEngineProfile22,
        .poolATables = nullptr,
        .regionLayoutA = nullptr,
        .poolBTables = &kPoolBTables22,
        .poolBVariant = {.interpolation = Interpolation::Phases512,
                         .setup = SetupRules::Version22,
                         .scope = RenderScope::AllVoices,
                         .locking = PoolLocking::Unlocked},
    },
}};

}  // namespace

// Compares the number with the enumerator's own value and returns null when no entry matches, so a
// caller can test a number from outside before using it as an EngineVersion.
const EngineVersionInfo* findEngineVersion(unsigned number) {
    const auto* found = std::find_if(kVersions.begin(), kVersions.end(), [&](const EngineVersionInfo& info) {
        return static_cast<unsigned>(info.version) == number;
    });
    return found != kVersions.end() ? found : nullptr;
}

// Never fails: a version missing from the table gets the first entry, 4.4. Callers that must tell
// an unknown version apart need findEngineVersion. The reference points into the constant table
// and stays valid while the program runs.
const EngineVersionInfo& engineVersionInfo(EngineVersion version) {
    const EngineVersionInfo* info = findEngineVersion(static_cast<unsigned>(version));
    return info ? *info : kVersions.front();
}

}  // namespace kel::synth::engine
