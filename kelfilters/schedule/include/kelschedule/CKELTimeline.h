#pragma once
// Walks the tracks of a Kel file as one stream ordered by event time (the
// lowest track first on equal times) and carries out the file's loops: a jump
// marker saves every track's position in its slot, a jump back returns there
// (repeat field + 1 passes, or forever). Output times keep rising across jumps.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kelmodel/KelEvent.h"
#include "kelmodel/KelFile.h"

namespace kel::schedule {

// One event of the walk: its track, the event (null at the end), its output
// time in ms and its kind (KelEvent::getType; 0 for an event that names none).
struct TimelineEvent {
    std::size_t track = 0;
    const kel::model::KelEvent* event = nullptr;
    std::int64_t time = 0;
    int kind = 0;
};

class CKELTimeline {
public:
    static constexpr int kJumpSlots = 4;

    // The file must outlive the timeline and keep its tracks unchanged.
    explicit CKELTimeline(const kel::model::KelFile& file);

    // Cursors to the start of every track, times 0, every slot armed and
    // aimed at the ends of the tracks.
    void Reset();
    // The next event of the walk; a null event once every track has ended.
    TimelineEvent NextEvent();
    std::int64_t LastReturnedTime() const { return m_lastReturned; }

private:
    struct JumpSlot {
        std::vector<std::size_t> saved;
        bool armed = true;
        int remaining = 0;
        bool endless = false;
        std::int64_t target = 0;
    };

    const kel::model::KelFile& m_file;
    std::vector<std::size_t> m_cursors;
    std::int64_t m_timeBase = 0;
    std::int64_t m_reference = 0;
    std::int64_t m_lastReturned = 0;
    std::array<JumpSlot, kJumpSlots> m_slots;
};

}  // namespace kel::schedule
