#include "synthengine/dls/DlsVoicePool.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "synthengine/EngineProfile.h"

namespace kel::synth::engine {

namespace {

// Whether a voice of the pool may still read memory of the image: a node in an instance's list
// names one of its regions (the event handlers read those), or an oscillator that sounds holds
// its wave data in either parameter set (a stolen voice fades its old note first).
bool poolReads(VoicePoolA& pool, const DlsBank& bank) {
    for (auto& slot : pool.slots) {
        for (const VoiceNodeA* node = slot.head.next; node != &slot.head; node = node->next) {
            for (std::size_t layer = 0; layer < 2; ++layer) {
                if (node->region[layer] && bank.owns(node->region[layer])) return true;
                const OscillatorA& oscillator = *node->oscillator[layer];
                if (oscillator.state == 0) continue;
                for (const VoiceParamsA& set : oscillator.sets)
                    if (set.data && bank.owns(set.data)) return true;
            }
        }
    }
    return false;
}

}  // namespace

std::unique_ptr<DlsVoicePool> DlsVoicePool::create(const RomA& base, const PoolTables& tables,
                                                   std::size_t nodeCount, DlsLibrary& library) {
    if (base.layout != &kRegionLayoutA44) return nullptr;
    try {
        std::unique_ptr<DlsVoicePool> dls(new DlsVoicePool(library));
        dls->m_banks[0].number = kDlsDrumBank;
        dls->m_banks[1].number = kDlsMelodicBank;
        // First match wins: the DLS banks hide the base ROM's own banks 114 and 115.
        dls->m_bankList = {&dls->m_banks[0], &dls->m_banks[1]};
        dls->m_bankList.insert(dls->m_bankList.end(), base.banks.begin(), base.banks.end());
        dls->m_rom = base;
        dls->m_rom.banks = dls->m_bankList;
        // DLS waves carry exactly the guard samples that a pool needs.
        dls->m_rom.guardSamples = std::min(base.guardSamples, kGuardSamples);
        dls->m_pool = createVoicePool(dls->m_rom, tables, nodeCount);
        if (!dls->m_pool) return nullptr;
        library.attach(*dls);
        return dls;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

DlsVoicePool::~DlsVoicePool() {
    if (m_pool) m_library.detach(*this);
}

std::size_t DlsVoicePool::retainedImages() const {
    std::lock_guard lock(m_library.m_lock);
    return m_retained.size();
}

void DlsVoicePool::prepare(std::size_t unloaded) {
    m_kept.reserve(m_retained.size() + unloaded);
}

void DlsVoicePool::refresh(const DlsSlots& slots, const DlsBankRefs& unloaded, DlsBankRefs& released) {
    const auto lock = lockPool(*m_pool);
    for (int program = 0; program < kDlsPrograms; ++program) {
        const auto index = static_cast<std::size_t>(program * 2);
        m_banks[0].instruments[index] = slots[static_cast<std::size_t>(dlsSlotIndex(kDlsDrumBank, program))];
        m_banks[1].instruments[index] =
            slots[static_cast<std::size_t>(dlsSlotIndex(kDlsMelodicBank, program))];
    }
    m_kept.clear();
    auto sort = [&](const std::shared_ptr<const DlsBank>& bank) {
        if (poolReads(*m_pool, *bank))
            m_kept.push_back(bank);
        else
            released.push_back(bank);
    };
    for (const auto& bank : m_retained) sort(bank);
    for (const auto& bank : unloaded) sort(bank);
    m_retained.swap(m_kept);
    m_kept.clear();
}

}  // namespace kel::synth::engine
