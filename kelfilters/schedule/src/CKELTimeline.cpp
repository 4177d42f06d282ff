/*
 * Merges the tracks of a file into one walk in time order and plays out its loops. Each track has
 * a cursor, and NextEvent takes the earliest event under them; a loop marker saves all cursors in
 * its slot and a jump back restores them. Times are given out as one running clock that does not
 * go backwards, even though a jump returns to earlier events.
 */
#include "kelschedule/CKELTimeline.h"

#include <algorithm>
#include <limits>

#include "SampleBytes.h"
#include "kelmodel/KelEventJump.h"

using namespace kel::model;

namespace kel::schedule {

namespace {

constexpr std::int64_t kMaxTime = std::numeric_limits<std::int64_t>::max();

// Output times only grow; an endless loop played for very long stays at the
// largest time instead of wrapping.
std::int64_t addTime(std::int64_t base, std::int64_t delta) {
    // Compared by subtraction, because adding first could overflow before the test.
    if (delta > 0 && base > kMaxTime - delta) return kMaxTime;
    return base + delta;
}

}  // namespace

CKELTimeline::CKELTimeline(const KelFile& file) : m_file(file) {
    Reset();
}

void CKELTimeline::Reset() {
    const std::size_t trackCount = m_file.tracks.size();
    m_cursors.assign(trackCount, 0);
    m_timeBase = 0;
    m_reference = 0;
    m_lastReturned = 0;
    for (JumpSlot& slot : m_slots) {
        slot.saved.resize(trackCount);
        // Until a marker is passed, the saved cursors stand at the end of each track, so a jump
        // back taken without a marker ends the walk.
        for (std::size_t track = 0; track < trackCount; ++track)
            slot.saved[track] = m_file.tracks[track].size();
        slot.armed = true;
        slot.remaining = 0;
        slot.endless = false;
        slot.target = 0;
    }
}

TimelineEvent CKELTimeline::NextEvent() {
    const KelTrackList& tracks = m_file.tracks;
    const std::size_t trackCount = std::min(m_cursors.size(), tracks.size());
    for (;;) {
        std::size_t chosen = trackCount;
        std::uint32_t chosenTime = 0;
        for (std::size_t track = 0; track < trackCount; ++track) {
            if (m_cursors[track] >= tracks[track].size()) continue;
            const std::uint32_t time = tracks[track][m_cursors[track]]->getTime();
            // The strict comparison lets the lower track go first when times are equal.
            if (chosen == trackCount || time < chosenTime) {
                chosen = track;
                chosenTime = time;
            }
        }
        if (chosen == trackCount) return {};

        const KelEvent* event = tracks[chosen][m_cursors[chosen]].get();
        // Advanced before jumps are handled, so a marker saves the position behind itself and is
        // not met again by its own jump back.
        ++m_cursors[chosen];
        // Tracks out of time order would step back; the walk holds its time then.
        const std::int64_t time = std::max(
            addTime(m_timeBase, static_cast<std::int64_t>(chosenTime) - m_reference), m_lastReturned);
        m_lastReturned = time;

        const int kind = kindOf(*event);
        if (kind != KelEvent::kTypeJump) return {chosen, event, time, kind};

        const auto* jump = static_cast<const KelEventJump*>(event);
        JumpSlot& slot = m_slots[static_cast<std::size_t>(jump->getJumpId() & (kJumpSlots - 1))];
        if (!jump->isJumpBack()) {
            slot.saved.assign(m_cursors.begin(), m_cursors.end());
            slot.target = chosenTime;
            return {chosen, event, time, kind};
        }
        // The count is loaded only on the first arrival. A repeat count of 2 jumps back on two
        // arrivals and passes on the third, so the body plays three times.
        if (slot.armed) {
            slot.armed = false;
            slot.remaining = jump->getRepeatCount();
            slot.endless = jump->isInfinite();
        }
        if (slot.remaining == 0 && !slot.endless) {
            // The loop is done: the jump back is passed over.
            slot.armed = true;
            continue;
        }
        std::copy_n(slot.saved.begin(), trackCount, m_cursors.begin());
        if (!slot.endless) --slot.remaining;
        // Later times count from the jump. With a marker at 100 and a jump back at 500, an event
        // at 150 comes out at 500 + (150 - 100) = 550.
        m_timeBase = time;
        m_reference = slot.target;
        return {chosen, event, time, kind};
    }
}

}  // namespace kel::schedule
