#pragma once
// Pool A of an engine object that plays DLS instruments: a voice pool over a ROM that puts the
// library's banks 114 and 115 in front of a base ROM's banks. The pool shows whatever the library
// holds; loads and unloads change it under the pool lock. Destroy the instance that uses the pool
// before the pool.

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "synthengine/EngineTables.h"
#include "synthengine/VoicePool.h"
#include "synthengine/dls/DlsLibrary.h"

namespace kel::synth::engine {

class DlsVoicePool {
public:
    // The base ROM and tables are lent and must outlive the pool. Null when memory runs out, the
    // base ROM is not playable or its regions are not of the 4.4 layout.
    static std::unique_ptr<DlsVoicePool> create(const RomA& base, const PoolTables& tables = kPoolATables44,
                                                std::size_t nodeCount = kPoolANodes,
                                                DlsLibrary& library = DlsLibrary::shared());
    ~DlsVoicePool();
    DlsVoicePool(const DlsVoicePool&) = delete;
    DlsVoicePool& operator=(const DlsVoicePool&) = delete;

    VoicePoolA& pool() { return *m_pool; }
    // Unloaded images that voices of this pool may still read.
    std::size_t retainedImages() const;

private:
    friend class DlsLibrary;
    explicit DlsVoicePool(DlsLibrary& library) : m_library(library) {}

    // Library lock held. prepare() reserves what refresh() needs, so that refresh cannot fail.
    void prepare(std::size_t unloaded);
    void refresh(const DlsSlots& slots, const DlsBankRefs& unloaded, DlsBankRefs& released);

    DlsLibrary& m_library;
    std::array<BankA, 2> m_banks{};  // 114, 115
    std::vector<const BankA*> m_bankList;
    RomA m_rom;
    std::unique_ptr<VoicePoolA> m_pool;
    DlsBankRefs m_retained;  // guarded by the library lock
    DlsBankRefs m_kept;      // scratch of refresh()
};

}  // namespace kel::synth::engine
