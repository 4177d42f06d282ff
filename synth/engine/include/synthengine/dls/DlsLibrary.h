#pragma once
// The DLS banks 114 (drums) and 115 (melodic) of a process: the instruments of every bank image
// loaded into them, and the voice pools that show them. A load adds instruments to free program
// slots and shows them in every attached pool; an unload empties both banks. The memory of an
// unloaded image stays while a voice of any pool may still read it, and goes at the next load
// or unload after its last such voice ended, or with the pool.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "synthengine/dls/DlsBank.h"
#include "synthengine/dls/DlsLoadResult.h"

namespace kel::synth::engine {

class DlsVoicePool;

using DlsSlots = std::array<const InstrumentA*, kDlsSlots>;
using DlsBankRefs = std::vector<std::shared_ptr<const DlsBank>>;

class DlsLibrary {
public:
    DlsLibrary() = default;
    // Every pool must be gone first.
    ~DlsLibrary() = default;
    DlsLibrary(const DlsLibrary&) = delete;
    DlsLibrary& operator=(const DlsLibrary&) = delete;

    // The banks that every server object of the process sees.
    static DlsLibrary& shared();

    // Takes each attached pool's lock in turn while it changes what the pool shows.
    DlsLoadResult load(std::span<const std::uint8_t> image);
    void unload();

    // The instrument in a program slot of bank 114 or 115, or null.
    const InstrumentA* instrument(std::uint8_t bank, int program) const;

private:
    friend class DlsVoicePool;
    void attach(DlsVoicePool& pool);
    void detach(DlsVoicePool& pool);
    // Room for a publish(), which then cannot fail.
    void reserve(const DlsBankRefs& unloaded, DlsBankRefs& released);
    // Shows the slots in every pool; `unloaded` images stay with the pools whose voices read them,
    // and what no pool keeps goes to `released`.
    void publish(const DlsBankRefs& unloaded, DlsBankRefs& released) noexcept;

    mutable std::mutex m_lock;
    DlsSlots m_slots{};
    DlsBankRefs m_banks;
    std::vector<DlsVoicePool*> m_pools;
};

}  // namespace kel::synth::engine
