/*
 * Hands out slot numbers through atomic flags: exchange sets a flag and returns its old value, so
 * two simultaneous claims cannot both win one slot.
 */
#include "EngineSlotTable.h"

namespace kel::synth::entry {

std::optional<unsigned> EngineSlotTable::claim() {
    for (unsigned slot = 0; slot < kSlots; ++slot) {
        if (!m_used[slot].exchange(true)) {
            return slot;
        }
    }
    return std::nullopt;
}

void EngineSlotTable::release(unsigned slot) {
    if (slot < kSlots) {
        m_used[slot].store(false);
    }
}

}  // namespace kel::synth::entry
