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

// Called when the pool lets go of an image that none of its voices reads. Oscillators that
// ended still hold their last note's set, and nodes on the free list their last regions; a
// steal of a note that waits for its first block fades the oscillator's current set out again,
// even when that set is such a leftover. Leftovers from the image become silent (no sample, no
// gain) and lose their regions, so nothing in the pool points into the image once it may be freed.
void forget(VoicePoolA& pool, const DlsBank& bank) {
    for (std::size_t i = 0; i < pool.nodeCount; ++i) {
        VoiceNodeA& node = pool.nodes[i];
        for (std::size_t layer = 0; layer < 2; ++layer) {
            if (node.region[layer] && bank.owns(node.region[layer])) node.region[layer] = nullptr;
            OscillatorA& oscillator = *node.oscillator[layer];
            std::lock_guard lock(oscillator.lock);
            for (VoiceParamsA& set : oscillator.sets) {
                if (!set.data || !bank.owns(set.data)) continue;
                set.data = nullptr;
                set.format = 0;
                // Its filter may still ring with the note's last samples.
                set.gainLeft = 0;
                set.gainRight = 0;
            }
        }
    }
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
        if (poolReads(*m_pool, *bank)) {
            m_kept.push_back(bank);
        } else {
            forget(*m_pool, *bank);
            released.push_back(bank);
        }
    };
    for (const auto& bank : m_retained) sort(bank);
    for (const auto& bank : unloaded) sort(bank);
    m_retained.swap(m_kept);
    m_kept.clear();
}

}  // namespace kel::synth::engine
