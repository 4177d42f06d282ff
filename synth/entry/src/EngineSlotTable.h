#pragma once
// The process-wide engine slots of one engine library: up to four engine objects have an
// engine at once; a further object gets none.

#include <array>
#include <atomic>
#include <optional>

namespace kel::synth::entry {

class EngineSlotTable {
public:
    static constexpr unsigned kSlots = 4;

    // The first free slot, now taken, or none.
    std::optional<unsigned> claim();
    void release(unsigned slot);

private:
    std::array<std::atomic<bool>, kSlots> m_used{};
};

}  // namespace kel::synth::entry
