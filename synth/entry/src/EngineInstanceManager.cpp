/*
 * Hands out synthesizer instances that share two voice pools and sets how many voices each may use
 * in single-pool mode. A successful attach or detach and every mode change end in recomputeSplit,
 * which does nothing while that mode is off. The index of an entry in m_instances is also the slot
 * number given to its instance.
 */
#include "EngineInstanceManager.h"

#include <algorithm>
#include <new>

namespace kel::synth::entry {

using namespace kel::synth::engine;

EngineInstanceManager::EngineInstanceManager(const RomA& romA, const RomB& romB) noexcept {
    try {
        // The constructor is noexcept, so an escaping bad_alloc would end the process. Without
        // pools, attach answers null instead.
        m_pools = createEnginePools(EngineVersion::V41, &romA, romB);
    } catch (const std::bad_alloc&) {
        m_pools.reset();
    }
}

EngineInstanceManager::~EngineInstanceManager() = default;

SynthInstance* EngineInstanceManager::attach() {
    if (!m_pools) {
        return nullptr;
    }
    const auto free = std::find(m_instances.begin(), m_instances.end(), nullptr);
    if (free == m_instances.end()) {
        return nullptr;
    }
    const auto slot = static_cast<unsigned>(free - m_instances.begin());
    *free = createSynthInstance(*m_pools, EngineVersion::V41, slot, kCapacity);
    if (!*free) {
        return nullptr;
    }
    // With the flag cleared, the call below returns early and the new instance keeps the capacity
    // it was created with.
    m_singlePool = false;
    recomputeSplit();
    return free->get();
}

void EngineInstanceManager::detach(SynthInstance* instance) {
    if (instance == nullptr) {
        return;
    }
    for (SynthInstancePtr& owned : m_instances) {
        if (owned.get() == instance) {
            owned.reset();
            recomputeSplit();
            return;
        }
    }
}

void EngineInstanceManager::setSinglePoolMode(bool on) {
    m_singlePool = on;
    recomputeSplit();
}

std::size_t EngineInstanceManager::occupied() const {
    return static_cast<std::size_t>(
        std::count_if(m_instances.begin(), m_instances.end(),
                      [](const SynthInstancePtr& instance) { return instance != nullptr; }));
}

// Pool A closes and pool B is shared evenly, without borrowing.
void EngineInstanceManager::recomputeSplit() {
    const std::size_t count = occupied();
    if (count == 0 || !m_singlePool) {
        return;
    }
    // One to four instances get 72, 36, 24 or 18 voices each. A count above 0 also shows that
    // m_pools is set, as only attach fills an entry.
    const auto share = static_cast<std::uint8_t>(kCapacity / count);
    {
        // The inner block frees pool A's lock before pool B's is taken, so this method holds one
        // at a time.
        const auto lock = lockPool(*m_pools->poolA);
        for (auto& slot : m_pools->poolA->slots) {
            slot.capacity = 0;
            slot.borrow = 0;
        }
    }
    const auto lock = lockPool(*m_pools->poolB);
    for (auto& slot : m_pools->poolB->slots) {
        slot.capacity = share;
        slot.borrow = 0;
    }
}

}  // namespace kel::synth::entry
