/*
 * Turns tempo changes into milliseconds per tick and snaps times to the tick grid they make. Each
 * change adds a segment whose grid starts at its position; a lookup picks the segment in force and
 * snapTo rounds within it. The list is never empty, because reset puts in a default segment, and
 * lookups fall back on the first one.
 */
#include "kelforge/CTrackChanges_MsPerTick.h"

#include <cmath>

namespace kel::forge {

CTrackChanges_MsPerTick::CTrackChanges_MsPerTick(int timebase, int tempo)
    : m_timebase(timebase), m_tempo(tempo) {
    reset();
}

void CTrackChanges_MsPerTick::add(std::uint32_t position, int timebase, int tempo) {
    if (timebase <= 0 || tempo <= 0) return;
    // Timebase 48 at tempo 120 gives 60000 / 48 / 120, about 10.42 ms.
    const double msPerTick = 60000.0 / timebase / tempo;
    if (m_onlyDefault && position == 0) m_segments.clear();
    m_onlyDefault = false;
    m_segments.push_back({position, msPerTick});
}

void CTrackChanges_MsPerTick::reset() {
    m_segments.clear();
    m_segments.push_back({0, 60000.0 / m_timebase / m_tempo});
    m_onlyDefault = true;
}

const CTrackChanges_MsPerTick::Segment& CTrackChanges_MsPerTick::inForceAt(std::uint32_t t) const {
    const Segment* found = nullptr;
    for (const Segment& segment : m_segments)
        if (segment.position < t && (!found || segment.position >= found->position)) found = &segment;
    return found ? *found : m_segments.front();
}

int CTrackChanges_MsPerTick::msPerTickAt(std::uint32_t t) const {
    return static_cast<int>(inForceAt(t).msPerTick);
}

std::uint32_t CTrackChanges_MsPerTick::snapTo(const Segment& segment, std::uint32_t t, SnapMode mode) {
    // Before the segment starts its first grid point is the only one to snap up to.
    if (t < segment.position) return mode == SnapMode::Up ? segment.position : t;
    const double m = segment.msPerTick;
    const double d = static_cast<double>(t - segment.position);
    // With 10.42 ms ticks from 0, t = 100 lies between points 9 and 10: down gives 94, up 104.
    const double c = std::floor(d / m) * m;
    const double lower = std::round(segment.position + c);
    const double upper = std::round(segment.position + c + m);
    // Compared after rounding: 104 counts as on the grid although the exact point is 104.17.
    if (lower == t || upper == t) return t;
    if (mode == SnapMode::Down) return static_cast<std::uint32_t>(lower);
    return upper >= static_cast<double>(kNone) ? kNone : static_cast<std::uint32_t>(upper);
}

std::uint32_t CTrackChanges_MsPerTick::snap(std::uint32_t t, SnapMode mode) const {
    return snapTo(inForceAt(t), t, mode);
}

std::uint32_t CTrackChanges_MsPerTick::snapFirst(std::uint32_t t, SnapMode mode) const {
    return snapTo(m_segments.front(), t, mode);
}

}  // namespace kel::forge
