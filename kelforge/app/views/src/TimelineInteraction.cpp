// The timeline's mouse and key handling: hovering picks what a press will do, a press
// selects, dragging moves or resizes, the ruler zooms and the arrow keys nudge. Edits leave
// as placement records; the timeline sees their result only through the document's hints.

#include <algorithm>
#include <cmath>
#include <limits>

#include "kelforgeviews/TimelineState.h"

namespace kel::forge::views {

namespace {

// Zones of the hover, in pixels.
constexpr double kShortItem = 5;
constexpr double kWideZone = 6;
// An item narrower than this gets edge zones in proportion to its width, so that its middle can
// still be grabbed for moving: 12 pixels give trunc(3.6) = 3 at each end.
constexpr double kNarrowItem = 20;
constexpr double kNarrowZoneShare = 0.3;
// Snap units never exceed this many ms (about 11 days), whatever the zoom.
constexpr double kLargestSnap = 1e9;

// Expects v of zero or more and a positive unit: 1234 with unit 100 gives 1300, while 1200 stays.
// Division truncates towards zero, so a negative v would jump above zero; the callers clamp to
// zero first.
std::int64_t raiseToMultiple(std::int64_t v, std::int64_t unit) {
    if (v % unit == 0) return v;
    return (v / unit + 1) * unit;
}

std::uint32_t toMs(std::int64_t v) {
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::uint32_t>::max()));
}

// trunc(v) as ms, held within what a placement record carries.
std::int64_t truncMs(double v) {
    constexpr double kLimit = 4294967295.0 * 4;
    // The negated comparison sends NaN down this branch too. Converting NaN or an out-of-range
    // double to an integer is undefined, so both limits come before the cast.
    if (!(v > -kLimit)) return static_cast<std::int64_t>(-kLimit);
    if (v > kLimit) return static_cast<std::int64_t>(kLimit);
    return static_cast<std::int64_t>(std::trunc(v));
}

// All three times are filled in, each clamped to 32 bits on its own, and the flags say which of
// them count. The length is taken from the unclamped times.
KelPlacementRecord record(std::uint32_t flags, std::uint32_t id, std::int64_t start, std::int64_t end) {
    KelPlacementRecord r;
    r.flags = flags;
    r.id = id;
    r.start = toMs(start);
    r.end = toMs(end);
    r.length = toMs(end - start);
    return r;
}

constexpr std::uint32_t kMoveFlags =
    KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kEndSet;
constexpr std::uint32_t kResizeStartFlags =
    KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
constexpr std::uint32_t kResizeEndFlags =
    KelPlacementRecord::kIdSet | KelPlacementRecord::kEndSet | KelPlacementRecord::kLengthSet;

}  // namespace

// Takes the k-th part of the visible time, rounded down to whole hundreds of ms, or 10 ms when
// that leaves nothing. A client 1000 pixels wide at 0.01 pixels per ms with k = 300 gives 333, so
// 300; at 0.1 it gives 33, so 10. The result is above zero, as the modulo in raiseToMultiple
// needs.
std::int64_t TimelineState::snapUnit(int k) const {
    const double g = std::min(std::trunc(m_clientWidth / (m_zoom * k)), kLargestSnap);
    const std::int64_t unit = static_cast<std::int64_t>(g) / 100 * 100;
    return unit > 0 ? unit : 10;
}

// With gridlines on, a move snaps to whole frames, rounded to ms the way drawGrid does it, so that
// snapped items start on drawn lines: 30 frames per second give 33 ms.
std::int64_t TimelineState::moveSnapUnit() const {
    if (!m_gridlines) return snapUnit(300);
    const auto frame = static_cast<std::int64_t>(std::floor(1000.0 / m_framesPerSecond + 0.5));
    return frame > 0 ? frame : 10;
}

TimelineCursor TimelineState::cursor() const {
    switch (m_mode) {
        case HitMode::Move:
            return TimelineCursor::SizeAll;
        case HitMode::ResizeStart:
        case HitMode::ResizeEnd:
            return TimelineCursor::SizeHorizontal;
        default:
            return TimelineCursor::Arrow;
    }
}

// Prefers the resource entry and falls back to the index. An id found in neither yields {0, 0}, so
// snapshotSelection and nudgeSelection check the index before they call this.
std::pair<std::int64_t, std::int64_t> TimelineState::currentRange(std::uint32_t id) const {
    if (const KelResourceInfo* e = entry(id)) return {e->start, e->end};
    const TimelineRange* range = m_index.ranges().find(id);
    if (!range) return {0, 0};
    return {range->start, range->end};
}

bool TimelineState::fixedLength(std::uint32_t id) const {
    const KelResourceInfo* e = entry(id);
    return e && e->data && e->data->hasFixedLength();
}

// Gives the first item of the track that contains v, or else its neighbours. The walk relies on
// byStart being ordered by start: the first later start is the next item and ends it. Ends are
// exclusive, so an item ending exactly at v counts as previous; the latest end wins, a tie going
// to the later item.
TimelineState::TrackHit TimelineState::hitTrack(std::int64_t v, const TimelineTrack& track) const {
    TrackHit hit;
    std::int64_t prevEnd = INT64_MIN;
    for (const auto& [start, id] : m_index.byStart()) {
        const KelResourceInfo* e = entry(id);
        if (!e || e->type != track.type || e->channel != track.row) continue;
        const std::int64_t end = m_index.ranges().at(id).end;
        if (start <= v && v < end) return {id, std::nullopt, std::nullopt};
        if (start > v) {
            hit.next = id;
            break;
        }
        if (end <= v && end >= prevEnd) {
            hit.prev = id;
            prevEnd = end;
        }
    }
    return hit;
}

std::optional<std::pair<std::int64_t, std::int64_t>> TimelineState::getSelectionExtent() const {
    std::int64_t from = INT64_MAX;
    std::int64_t to = INT64_MIN;
    for (const std::uint32_t id : m_selection) {
        const TimelineRange* range = m_index.ranges().find(id);
        if (!range) continue;
        from = std::min(from, range->start);
        to = std::max(to, range->end);
    }
    if (from > to) return std::nullopt;
    return std::make_pair(from, to);
}

// Freezes the ranges at the press. Drags are worked out from these and the whole pointer travel,
// so the snapping of one step is not added to the next while the document changes.
void TimelineState::snapshotSelection() {
    m_snapshot.clear();
    for (const std::uint32_t id : m_selection)
        if (m_index.ranges().contains(id)) m_snapshot[id] = currentRange(id);
}

// Renders one span from the earliest start to the latest end. Call it after m_selection has
// changed, since the renderer picks its colours from the selection.
void TimelineState::renderItems(const std::set<std::uint32_t>& ids) {
    std::int64_t from = INT64_MAX;
    std::int64_t to = INT64_MIN;
    for (const std::uint32_t id : ids) {
        const TimelineRange* range = m_index.ranges().find(id);
        if (!range) continue;
        from = std::min(from, range->start);
        to = std::max(to, range->end);
    }
    if (from <= to) render(from, to);
}

void TimelineState::hover(int x, int y) {
    m_mode = HitMode::None;
    m_hoverId.reset();
    const std::int64_t v = truncMs(timeAt(x));
    const auto tracks = static_cast<long long>(m_tracks.size());
    const long long rel = static_cast<long long>(y) - m_rulerHeight;
    if (rel < 0 || m_trackPitch <= 0 || rel >= tracks * m_trackPitch) return;
    const TrackHit hit = hitTrack(v, m_tracks[static_cast<std::size_t>(rel / m_trackPitch)]);
    const auto px = [this](double ms) { return m_zoom * ms; };
    if (hit.inside) {
        const auto [s, e] = currentRange(*hit.inside);
        const double length = px(static_cast<double>(e - s));
        const double zone = length < kNarrowItem ? std::trunc(kNarrowZoneShare * length) : kWideZone;
        if (length < kShortItem && px(static_cast<double>(v - s)) < kShortItem)
            m_mode = HitMode::Move;
        else if (px(static_cast<double>(v - s)) <= zone)
            m_mode = HitMode::ResizeStart;
        else if (px(static_cast<double>(e - v)) <= zone)
            m_mode = HitMode::ResizeEnd;
        else
            m_mode = HitMode::Move;
        m_hoverId = hit.inside;
    } else {
        // A very short item is drawn wider than its time, so a pointer on its box may lie past its
        // end. The first five pixels from its start still grab it for moving.
        if (hit.prev) {
            const auto [s, e] = currentRange(*hit.prev);
            if (px(static_cast<double>(e - s)) < kShortItem && px(static_cast<double>(v - s)) < kShortItem) {
                m_mode = HitMode::Move;
                m_hoverId = hit.prev;
            }
        }
        // In a gap the next item's start is tried before the previous item's end, so where both
        // lie within six pixels the next item is the one resized.
        if (m_mode == HitMode::None && hit.next &&
            px(static_cast<double>(currentRange(*hit.next).first - v)) <= kWideZone) {
            m_mode = HitMode::ResizeStart;
            m_hoverId = hit.next;
        }
        if (m_mode == HitMode::None && hit.prev &&
            px(static_cast<double>(v - currentRange(*hit.prev).second)) <= kWideZone) {
            m_mode = HitMode::ResizeEnd;
            m_hoverId = hit.prev;
        }
    }
    // The branches that pick a resize mode also set m_hoverId, so it can be dereferenced here.
    if ((m_mode == HitMode::ResizeStart || m_mode == HitMode::ResizeEnd) && fixedLength(*m_hoverId))
        m_mode = HitMode::Move;
}

TimelineResponse TimelineState::mouseMove(int x, int y) {
    TimelineResponse r;
    if (!m_buttonDown) {
        const std::int64_t v = truncMs(timeAt(x));
        r.times = {v, v};
        r.hoverLine = x;
        hover(x, y);
        return r;
    }
    const int dx = x - m_pressX;
    const double delta = dx / m_zoom;
    switch (m_mode) {
        case HitMode::None:
            return r;
        case HitMode::Move: {
            if (x == m_lastX && y == m_lastY) return r;
            m_lastX = x;
            m_lastY = y;
            // The anchor may be missing from the snapshot, as after a ctrl press that deselected
            // it; the times and the line are then left alone.
            if (m_anchor) {
                const auto it = m_snapshot.find(*m_anchor);
                if (it != m_snapshot.end()) {
                    const double a0 = static_cast<double>(it->second.first);
                    r.times = {static_cast<std::int64_t>(a0), std::max<std::int64_t>(0, truncMs(a0 + delta))};
                    r.hoverLine = static_cast<int>(truncMs((a0 - m_origin) * m_zoom + dx));
                }
            }
            const std::int64_t unit = moveSnapUnit();
            for (const std::uint32_t id : m_selection) {
                const auto it = m_snapshot.find(id);
                if (it == m_snapshot.end()) continue;
                const auto [s0, e0] = it->second;
                std::int64_t s = truncMs(std::floor(delta + static_cast<double>(s0)));
                std::int64_t e = truncMs(std::floor(delta + static_cast<double>(e0)));
                // A start below zero is pulled to zero and the end shifted by as much, which keeps
                // the length: -200 to 800 becomes 0 to 1000.
                if (s < 0) {
                    e -= s;
                    s = 0;
                }
                // Each item snaps on its own, upwards, and takes its length from the snapshot:
                // with a unit of 33, a start of 100 becomes 132.
                if (s % unit != 0) {
                    s = raiseToMultiple(s, unit);
                    e = s + (e0 - s0);
                }
                r.records.push_back(record(kMoveFlags, id, s, e));
            }
            return r;
        }
        case HitMode::ResizeStart:
        case HitMode::ResizeEnd: {
            if (x == m_lastX && y == m_lastY) return r;
            m_lastX = x;
            m_lastY = y;
            if (!m_hoverId) return r;
            const std::uint32_t id = *m_hoverId;
            const auto snap = m_snapshot.find(id);
            if (snap == m_snapshot.end()) return r;
            const auto [s0, e0] = snap->second;
            const auto [s, e] = currentRange(id);
            const bool startSide = m_mode == HitMode::ResizeStart;
            const double a0 = static_cast<double>(startSide ? s0 : e0);
            r.times = {static_cast<std::int64_t>(a0), std::max<std::int64_t>(0, truncMs(a0 + delta))};
            r.hoverLine = static_cast<int>(truncMs((a0 - m_origin) * m_zoom + dx));
            if (startSide) {
                // The pointer past the other end resizes nothing.
                if (static_cast<double>(s0) + delta > static_cast<double>(e)) return r;
                std::int64_t ns = std::max<std::int64_t>(
                    0, truncMs(std::min(static_cast<double>(s0) + delta, static_cast<double>(e))));
                ns = raiseToMultiple(ns, snapUnit(300));
                // Rounding up can carry the start past the end: with a unit of 100 and an end of
                // 990, 980 becomes 1000 and no record is sent.
                if (e < ns) return r;
                r.records.push_back(record(kResizeStartFlags, id, ns, e));
            } else {
                if (static_cast<double>(e0) + delta < static_cast<double>(s)) return r;
                std::int64_t ne = truncMs(std::max(static_cast<double>(e0) + delta, static_cast<double>(s)));
                ne = raiseToMultiple(std::max<std::int64_t>(ne, 0), snapUnit(100));
                if (ne < s) return r;
                r.records.push_back(record(kResizeEndFlags, id, s, ne));
            }
            return r;
        }
        case HitMode::RubberBand: {
            const int left = std::min(m_pressX, x);
            const int right = std::max(m_pressX, x);
            const int top = std::min(m_pressY, y);
            const int bottom = std::max(m_pressY, y);
            const std::int64_t t1 = std::max<std::int64_t>(0, truncMs(timeAt(left)));
            const std::int64_t t2 = truncMs(timeAt(right));
            r.times = {t1, std::max<std::int64_t>(0, t2)};
            r.hoverLine = x;
            const int pitch = std::max(1, m_trackPitch);
            // Row -1 stands for the ruler. With a ruler of 20 and a pitch of 30, a band from y 25
            // to 80 covers rows 0 and 1; the minus one below keeps a bottom of exactly 50 in row
            // 0.
            const int first = top < m_rulerHeight ? -1 : (top - m_rulerHeight) / pitch;
            const int last = bottom > m_rulerHeight ? (bottom - m_rulerHeight - 1) / pitch : -1;
            std::set<std::uint32_t> hits;
            const TimelineOrder& byStart = m_index.byStart();
            for (auto it = byStart.begin(); it != byStart.end() && it->first <= t2; ++it) {
                const TimelineRange& range = m_index.ranges().at(it->second);
                if (range.end < t1) continue;
                const KelResourceInfo* e = entry(it->second);
                if (!e) continue;
                const int row = rowOf(e->type, e->channel);
                if (row >= first && row <= last) hits.insert(it->second);
            }
            // Only the items whose selected state flips are handed on for redrawing. Both inputs
            // must be sorted, which std::set ensures, and this has to run before hits is moved
            // from.
            std::set<std::uint32_t> changed;
            std::set_symmetric_difference(hits.begin(), hits.end(), m_selection.begin(), m_selection.end(),
                                          std::inserter(changed, changed.end()));
            m_selection = std::move(hits);
            renderItems(changed);
            m_currentX = x;
            m_currentY = y;
            r.band = PixelBand{m_pressX, m_pressY, x, y};
            return r;
        }
        case HitMode::RulerZoom:
            // Asks for the zoom that puts the pressed time under the pointer: a time 5000 ms after
            // the origin, dragged to x = 500, gives 0.1. The tests rule out a negative zoom and a
            // division by zero.
            if (x >= 0 && m_pressTime > m_origin) setZoom(x / (m_pressTime - m_origin));
            return r;
    }
    return r;
}

// Acts on the mode and item left by the last hover, so hover has to have run for this position.
// The snapshot comes after the selection change, because the drag that follows moves what it
// holds.
TimelineResponse TimelineState::buttonPress(int x, int y, bool ctrl) {
    TimelineResponse r;
    m_buttonDown = true;
    m_pressX = m_currentX = m_lastX = x;
    m_pressY = m_currentY = m_lastY = y;
    std::set<std::uint32_t> changed;
    if (m_mode == HitMode::Move && m_hoverId) {
        const std::uint32_t h = *m_hoverId;
        if (m_anchor && m_index.ranges().contains(*m_anchor)) {
            const std::int64_t a = currentRange(*m_anchor).first;
            r.times = {a, a};
        }
        // A plain press on an item already selected keeps the whole selection, so that a group can
        // be dragged.
        if (!ctrl && !m_selection.contains(h)) {
            changed = m_selection;
            m_selection.clear();
        }
        if (ctrl && m_selection.contains(h))
            m_selection.erase(h);
        else
            m_selection.insert(h);
        changed.insert(h);
        r.select = h;
        m_anchor = h;
    } else if ((m_mode == HitMode::ResizeStart || m_mode == HitMode::ResizeEnd) && m_hoverId) {
        const std::uint32_t h = *m_hoverId;
        const auto [s, e] = currentRange(h);
        const std::int64_t a = m_mode == HitMode::ResizeStart ? s : e;
        r.times = {a, a};
        changed = m_selection;
        changed.insert(h);
        m_selection = {h};
        r.select = h;
        m_anchor = h;
    } else {
        changed = m_selection;
        m_selection.clear();
        if (y >= 0 && y < m_rulerHeight) {
            m_mode = HitMode::RulerZoom;
            m_pressTime = m_zoom > 0 ? m_origin + x / m_zoom : m_origin;
        } else {
            m_mode = HitMode::RubberBand;
        }
        r.selectionCleared = true;
    }
    renderItems(changed);
    snapshotSelection();
    r.takeFocus = true;
    return r;
}

// Only the rubber band is ended here; another mode stays set until the next hover replaces it.
TimelineResponse TimelineState::buttonRelease(int, int) {
    TimelineResponse r;
    m_buttonDown = false;
    if (m_mode == HitMode::RubberBand) {
        m_mode = HitMode::None;
        r.bandEnded = true;
    }
    return r;
}

TimelineResponse TimelineState::leave() {
    TimelineResponse r;
    r.times = {TimelineResponse::kNoTime, TimelineResponse::kNoTime};
    r.hoverLine = -1;
    return r;
}

TimelineResponse TimelineState::keyPress(TimelineKey key) {
    if (m_selection.empty() || key == TimelineKey::Other) {
        TimelineResponse r;
        r.ignored = true;
        return r;
    }
    return nudgeSelection(key == TimelineKey::Left ? -1 : 1);
}

// Shifts by a whole step without aligning to its multiples, and keeps the length even at zero:
// with a step of 100, an item from 50 to 450 goes left to 0 to 400.
TimelineResponse TimelineState::nudgeSelection(int direction) {
    TimelineResponse r;
    const std::int64_t unit = snapUnit(300);
    for (const std::uint32_t id : m_selection) {
        if (!m_index.ranges().contains(id)) continue;
        const auto [s, e] = currentRange(id);
        const std::int64_t start = direction < 0 ? std::max<std::int64_t>(0, s - unit) : s + unit;
        r.records.push_back(record(kMoveFlags, id, start, start + (e - s)));
    }
    return r;
}

}  // namespace kel::forge::views
