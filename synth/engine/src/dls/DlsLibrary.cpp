/*
 * Holds the loaded DLS images, one table of instrument slots and the list of attached voice pools,
 * all guarded by one mutex. Loading and unloading take the same path: reserve what may throw,
 * change the table, then publish it to the pools through a noexcept step. A pool that still reads
 * an unloaded image keeps its own reference; references that a pool drops go to a local list,
 * freed after the lock is released.
 */
#include "synthengine/dls/DlsLibrary.h"

#include <algorithm>
#include <new>

#include "DlsBankBuilder.h"
#include "synthengine/EngineProfile.h"
#include "synthengine/dls/DlsVoicePool.h"

namespace kel::synth::engine {

DlsLibrary& DlsLibrary::shared() {
    // Never destroyed: server objects may be released while statics are destroyed.
    static DlsLibrary* const library = new DlsLibrary();
    return *library;
}

DlsLoadResult DlsLibrary::load(std::span<const std::uint8_t> image) {
    // Declared before the lock: what no pool keeps is freed after it.
    DlsBankRefs released;
    std::lock_guard lock(m_lock);
    DlsSlotSet occupied;
    for (std::size_t i = 0; i < m_slots.size(); ++i) occupied.set(i, m_slots[i] != nullptr);
    DlsBankBuild build = buildDlsBank(image, occupied);
    if (build.result == DlsLoadResult::Malformed || build.result == DlsLoadResult::OutOfMemory)
        return build.result;
    try {
        // Makes room now, so that the push_back below cannot throw after the point where failure
        // is still reported.
        if (build.bank) m_banks.reserve(m_banks.size() + 1);
        reserve({}, released);
    } catch (const std::bad_alloc&) {
        return DlsLoadResult::OutOfMemory;
    }
    if (build.bank) {
        m_banks.push_back(build.bank);
        for (const auto& instrument : build.bank->instruments())
            m_slots[static_cast<std::size_t>(dlsSlotIndex(instrument->bank, instrument->program))] =
                &instrument->record;
    }
    // Also lets go of unloaded images that no voice reads any more.
    publish({}, released);
    return build.result;
}

void DlsLibrary::unload() {
    DlsBankRefs released;
    std::lock_guard lock(m_lock);
    // Without the memory to track them, the images stay loaded.
    try {
        reserve(m_banks, released);
    } catch (const std::bad_alloc&) {
        return;
    }
    // The slots are cleared before publishing, so pools stop offering these instruments before
    // they decide which images to retain. m_banks is cleared last because publish still reads it.
    m_slots.fill(nullptr);
    publish(m_banks, released);
    m_banks.clear();
}

const InstrumentA* DlsLibrary::instrument(std::uint8_t bank, int program) const {
    if (bank != kDlsDrumBank && bank != kDlsMelodicBank) return nullptr;
    std::lock_guard lock(m_lock);
    return m_slots[static_cast<std::size_t>(dlsSlotIndex(bank, program))];
}

void DlsLibrary::attach(DlsVoicePool& pool) {
    DlsBankRefs released;
    std::lock_guard lock(m_lock);
    pool.prepare(0);
    m_pools.push_back(&pool);
    pool.refresh(m_slots, {}, released);
}

void DlsLibrary::detach(DlsVoicePool& pool) {
    std::lock_guard lock(m_lock);
    std::erase(m_pools, &pool);
}

void DlsLibrary::reserve(const DlsBankRefs& unloaded, DlsBankRefs& released) {
    std::size_t dropped = 0;
    for (DlsVoicePool* pool : m_pools) {
        pool->prepare(unloaded.size());
        // Counted per pool, as each may drop its own reference to the same image: two pools
        // retaining 1 and 0 images, with 3 unloaded, need 4 + 3 = 7 entries.
        dropped += pool->m_retained.size() + unloaded.size();
    }
    released.reserve(dropped);
}

void DlsLibrary::publish(const DlsBankRefs& unloaded, DlsBankRefs& released) noexcept {
    for (DlsVoicePool* pool : m_pools) pool->refresh(m_slots, unloaded, released);
}

}  // namespace kel::synth::engine
