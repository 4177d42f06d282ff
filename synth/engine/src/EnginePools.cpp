/*
 * Builds the voice pools that an engine version needs and attaches synth instances to them. The
 * version's table entry decides whether pool A exists and whether pool B is new or shared across
 * the process. Failure at any stage yields no pools at all.
 */
#include "synthengine/EnginePools.h"

#include <map>
#include <mutex>

namespace kel::synth::engine {

namespace {

std::shared_ptr<VoicePoolB> createPoolB(const EngineVersionInfo& info, const RomB& rom) {
    return createVoicePool(rom, *info.poolBTables, info.poolBNodes, info.poolBVariant);
}

// The process's pool of a version whose engine objects share one.
std::shared_ptr<VoicePoolB> sharedPoolB(const EngineVersionInfo& info, const RomB& rom) {
    // Weak entries let the pool die with its last engine; the next request then builds a new one.
    // The lock keeps two engines from creating it at once.
    static std::mutex lock;
    static std::map<EngineVersion, std::weak_ptr<VoicePoolB>> shared;
    std::lock_guard guard(lock);
    std::weak_ptr<VoicePoolB>& entry = shared[info.version];
    // A live pool is bound to one ROM, so a request with another gets null.
    if (std::shared_ptr<VoicePoolB> pool = entry.lock()) return pool->rom == &rom ? pool : nullptr;
    std::shared_ptr<VoicePoolB> pool = createPoolB(info, rom);
    entry = pool;
    return pool;
}

}  // namespace

std::optional<EnginePools> createEnginePools(EngineVersion version, const RomA* romA, const RomB& romB) {
    const EngineVersionInfo& info = engineVersionInfo(version);
    EnginePools pools;
    if (info.design == PoolDesign::TwoPools) {
        if (!romA || romA->layout != info.regionLayoutA) return std::nullopt;
        pools.poolA = createVoicePool(*romA, *info.poolATables, info.poolANodes);
        if (!pools.poolA) return std::nullopt;
    }
    pools.poolB = info.sharing == PoolSharing::PerProcess ? sharedPoolB(info, romB) : createPoolB(info, romB);
    if (!pools.poolB) return std::nullopt;
    return pools;
}

SynthInstancePtr createSynthInstance(const EnginePools& pools, EngineVersion version, unsigned index,
                                     unsigned capacity) {
    // The instance keeps raw pointers, so the pools must outlive it.
    return createSynthInstance(pools.poolA.get(), pools.poolB.get(), index, capacity,
                               *engineVersionInfo(version).profile);
}

}  // namespace kel::synth::engine
