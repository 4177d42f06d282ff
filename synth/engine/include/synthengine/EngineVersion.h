#pragma once
// The engine versions and what sets them apart: output rate, block size, voice pools, tables
// and control profile. One engine plays every version; this table chooses its parts.
//
// An engine of version V: createEnginePools(V, romA, romB), then createSynthInstance(pools, V,
// slot, capacity) (EnginePools.h). Its output: synthesizeBlock for the two-pool versions (440
// frames at 44100 Hz written per call), synthesizeFrames for the single-pool versions (the
// caller's frame count at the output rate added into its buffer; hosts pass blockFrames).

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "synthengine/EngineProfile.h"
#include "synthengine/EngineTables.h"
#include "synthengine/SampleRom.h"
#include "synthengine/VoicePool.h"

namespace kel::synth::engine {

enum class EngineVersion : std::uint8_t { V44 = 44, V41 = 41, V40 = 40, V30 = 30, V22 = 22 };

inline constexpr std::array<EngineVersion, 5> kEngineVersions = {
    EngineVersion::V44, EngineVersion::V41, EngineVersion::V40, EngineVersion::V30, EngineVersion::V22};

enum class PoolDesign : std::uint8_t {
    TwoPools,   // pool A at 44100 Hz beside pool B at 32000 Hz resampled to 44100 Hz
    PoolBOnly,  // one pool of the pool B design at the output rate
};

enum class PoolSharing : std::uint8_t {
    PerEngine,   // every engine object has its own pools
    PerProcess,  // one use-counted pool for every engine object of the process
};

struct EngineVersionInfo {
    EngineVersion version;
    PoolDesign design;
    std::uint32_t outputRate;       // Hz
    std::uint32_t blockFrames;      // stereo frames per render call
    std::uint32_t poolATickFrames;  // 0 without pool A
    std::uint32_t poolBRate;        // Hz at which pool B renders
    std::uint32_t poolBTickFrames;  // one pool B block: a control tick each
    std::size_t poolANodes;         // 0 without pool A
    std::size_t poolBNodes;
    std::uint8_t serverCapacity;  // nodes of the instance that a server claims in slot 0
    PoolSharing sharing;
    const EngineProfile* profile;
    const PoolTables* poolATables;       // null without pool A
    const RegionLayoutA* regionLayoutA;  // the layout of the pool A ROM; null without pool A
    const PoolTables* poolBTables;
    PoolVariant poolBVariant;
};

// The description of a version; a value outside the enumeration gives version 4.4.
const EngineVersionInfo& engineVersionInfo(EngineVersion version);

// The version with this number (44, 41, 40, 30 or 22), or null.
const EngineVersionInfo* findEngineVersion(unsigned number);

// What f answers for the version given at run time as a template argument: f takes
// std::integral_constant<EngineVersion, V> (decltype(v)::value is V). A value outside the
// enumeration gives version 2.2.
template <class F>
decltype(auto) withEngineVersion(EngineVersion version, F&& f) {
    switch (version) {
        case EngineVersion::V44:
            return f(std::integral_constant<EngineVersion, EngineVersion::V44>{});
        case EngineVersion::V41:
            return f(std::integral_constant<EngineVersion, EngineVersion::V41>{});
        case EngineVersion::V40:
            return f(std::integral_constant<EngineVersion, EngineVersion::V40>{});
        case EngineVersion::V30:
            return f(std::integral_constant<EngineVersion, EngineVersion::V30>{});
        case EngineVersion::V22:
            break;
    }
    return f(std::integral_constant<EngineVersion, EngineVersion::V22>{});
}

}  // namespace kel::synth::engine
