#pragma once
// The voices of orgel41, shared by every engine object of the process: both voice pools and
// four instance slots. Each new object's instance may use all 72 voices of either pool and
// borrow; in single-pool mode pool A is closed and pool B is split evenly among the objects.
// Objects are created and freed on one thread.

#include <array>
#include <cstddef>
#include <optional>

#include "synthengine/EnginePools.h"
#include "synthengine/SampleRom.h"
#include "synthengine/SynthInstance.h"

namespace kel::synth::entry {

class EngineInstanceManager {
public:
    static constexpr unsigned kSlots = engine::kInstanceSlots;
    static constexpr unsigned kCapacity = 72;

    // The version 4.1 ROMs are lent and must outlive the manager. Without memory or with an
    // unplayable ROM the manager has no pools and gives no instances.
    EngineInstanceManager(const engine::RomA& romA, const engine::RomB& romB) noexcept;
    ~EngineInstanceManager();
    EngineInstanceManager(const EngineInstanceManager&) = delete;
    EngineInstanceManager& operator=(const EngineInstanceManager&) = delete;

    // A new instance in the first free slot, or null when all four are taken. Ends single-pool
    // mode.
    engine::SynthInstance* attach();
    // Destroys an instance from attach and frees its slot.
    void detach(engine::SynthInstance* instance);

    // Turning it on splits pool B at once; turning it off keeps the capacities as they are
    // until an object sets a polyphony mode.
    void setSinglePoolMode(bool on);
    bool singlePoolMode() const { return m_singlePool; }
    std::size_t occupied() const;

private:
    void recomputeSplit();

    // Declared before the instances, which go first.
    std::optional<engine::EnginePools> m_pools;
    std::array<engine::SynthInstancePtr, kSlots> m_instances;
    bool m_singlePool = false;
};

}  // namespace kel::synth::entry
