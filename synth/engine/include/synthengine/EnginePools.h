#pragma once
// The voice pools of one engine object of a given version, and its instances over them.

#include <memory>
#include <optional>

#include "synthengine/EngineVersion.h"
#include "synthengine/SynthInstance.h"
#include "synthengine/VoicePool.h"

namespace kel::synth::engine {

struct EnginePools {
    std::shared_ptr<VoicePoolA> poolA;  // null in the single-pool versions
    std::shared_ptr<VoicePoolB> poolB;
};

// The pools of a new engine object of `version`, with the version's node counts, tables and
// pool variant. romA serves the two-pool versions only, which need it. Version 4.0 keeps one
// pool per process: the first caller creates it, later callers share it, and it goes with the
// last EnginePools that holds it; while it lives, a caller with another ROM gets nothing.
// Nothing either when memory runs out, a ROM is missing or not playable, or the pool A ROM
// has another version's region layout. The ROMs are lent and must outlive the pools.
std::optional<EnginePools> createEnginePools(EngineVersion version, const RomA* romA, const RomB& romB);

// An instance of `version` that claims slot `index` of the pools with the given capacity (as
// the other createSynthInstance). The pools must outlive it.
SynthInstancePtr createSynthInstance(const EnginePools& pools, EngineVersion version, unsigned index,
                                     unsigned capacity);

}  // namespace kel::synth::engine
