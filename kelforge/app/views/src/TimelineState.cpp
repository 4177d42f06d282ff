/*
 * Keeps the zoom, origin, tracks, selection and play position of a timeline measured in ms, and
 * turns them into pixels, scroll bar values and redraw requests. Items arrive by id: their ranges
 * are read from the pool and filed in m_index, which later answers how far the timeline reaches
 * and what a pixel range has to draw. m_zoom is pixels per ms and m_origin the ms at the left
 * edge. A zoom change sets both before updateScrollBar, which derives the bar from them and ends
 * in a full redraw; scroll goes the other way, from thumb to origin. Drawing is left to m_sink,
 * which may be null.
 */
#include "kelforgeviews/TimelineState.h"

#include <algorithm>
#include <cmath>

namespace kel::forge::views {

namespace {

constexpr int kMaxScrollSteps = 32767;
constexpr double kMaxVisibleMs = 3600000.0;
// The scroll range never spans more than this many ms (over 500 years), so that the scroll
// unit stays an int whatever zoom a workspace file brings.
constexpr double kMaxScrollSpanMs = 17592186044416.0;  // 2^44

// The bounds are tested before the cast because converting a double that does not fit an int is
// undefined. The negated test sends NaN to low, since every comparison with NaN is false.
int clampToInt(double v, int low, int high) {
    if (!(v >= low)) return low;  // also NaN
    if (v > high) return high;
    return static_cast<int>(v);
}

}  // namespace

void TimelineState::setClientSize(int width, int height) {
    // Compared with the clamped width, and before m_clientWidth is overwritten: going from 0 to -5
    // is no change.
    const bool widthChanged = std::max(0, width) != m_clientWidth;
    m_clientWidth = std::max(0, width);
    m_clientHeight = std::max(0, height);
    m_rebuild = true;
    // The page is the visible span: a new width changes it.
    if (widthChanged)
        updateScrollBar();
    else
        renderAll();
}

int TimelineState::windowHeight() const {
    return m_nonClientHeight + static_cast<int>(m_tracks.size()) * m_trackPitch + m_rulerHeight;
}

void TimelineState::resized() {
    if (m_sink) m_sink->heightChanged(windowHeight());
}

void TimelineState::setTrackGeometry(int firstTrackY, int pitch) {
    m_rulerHeight = firstTrackY - 3;
    m_trackPitch = pitch;
    resized();
    m_rebuild = true;
    renderAll();
}

void TimelineState::setTracks(std::vector<TimelineTrack> tracks) {
    m_tracks = std::move(tracks);
    resized();
    renderAll();
}

int TimelineState::pixelX(double t) const {
    // With origin 1000 and zoom 0.1, t = 1500 lands on column 50. Times far outside the view are
    // held kPixelMargin beyond either edge, which keeps the cast defined; the result therefore
    // tells the side, not the distance, of such a time.
    const double x = std::trunc((t - m_origin) * m_zoom);
    if (!(x >= -kPixelMargin)) return -kPixelMargin;
    if (x > m_clientWidth + kPixelMargin) return m_clientWidth + kPixelMargin;
    return static_cast<int>(x);
}

int TimelineState::rowOf(std::int32_t type, std::int32_t row) const {
    for (std::size_t i = 0; i < m_tracks.size(); ++i)
        if (m_tracks[i].type == type && m_tracks[i].row == row) return static_cast<int>(i);
    // No match gives the row just past the last track, a usable row number, whereas firstRowOfType
    // answers -1.
    return static_cast<int>(m_tracks.size());
}

int TimelineState::firstRowOfType(std::int32_t type) const {
    for (std::size_t i = 0; i < m_tracks.size(); ++i)
        if (m_tracks[i].type == type) return static_cast<int>(i);
    return -1;
}

// Looks in the pool passed to the latest add, remove or update call. That pool is borrowed, so it
// has to outlive its use here, and the returned pointer is good only as long as the pool keeps the
// entry.
const KelResourceInfo* TimelineState::entry(std::uint32_t id) const {
    if (!m_pool) return nullptr;
    const auto it = m_pool->find(id);
    return it == m_pool->end() ? nullptr : it->second.get();
}

namespace {

TimelineRange rangeOf(const KelResourceInfo& entry) {
    // Widened to 64 bits before the lead is taken off, so a lead longer than the start goes
    // negative instead of wrapping: start 100 and lead 250 give -150.
    const std::int64_t start = entry.start;
    return {start - static_cast<std::int64_t>(entry.lead), start, static_cast<std::int64_t>(entry.end)};
}

}  // namespace

void TimelineState::addItems(const KelResourcePool& pool, const std::vector<std::uint32_t>& ids) {
    m_pool = &pool;
    // The bounds start reversed, so from > to after the loop means that no id was found and there
    // is nothing to redraw.
    std::int64_t from = INT64_MAX;
    std::int64_t to = INT64_MIN;
    std::vector<TimelineIndex::Item> items;
    items.reserve(ids.size());
    for (const std::uint32_t id : ids) {
        const auto it = pool.find(id);
        if (it == pool.end()) continue;
        const TimelineRange range = rangeOf(*it->second);
        items.emplace_back(id, range);
        from = std::min(from, range.lead);
        to = std::max(to, range.end);
    }
    m_index.file(items);
    if (from > to) return;
    updateScrollBar();
    render(from, to);
}

void TimelineState::removeItems(const KelResourcePool& pool, const std::vector<std::uint32_t>& ids) {
    m_pool = &pool;
    std::int64_t from = INT64_MAX;
    std::int64_t to = INT64_MIN;
    for (const std::uint32_t id : ids) {
        // The range comes from the index, not the pool, so this works even if the pool has already
        // dropped the entry. It must be read before unfile below forgets it.
        const TimelineRange* old = m_index.ranges().find(id);
        if (!old) continue;
        m_selection.erase(id);
        m_snapshot.erase(id);
        if (m_anchor == id) m_anchor.reset();
        if (m_hoverId == id) {
            m_hoverId.reset();
            // A drag in progress keeps its mode until the button is released, even though the item
            // under the pointer is gone.
            if (!m_buttonDown) m_mode = HitMode::None;
        }
        from = std::min(from, old->lead);
        to = std::max(to, old->end);
    }
    m_index.unfile(ids);
    if (from > to) return;
    updateScrollBar();
    render(from, to);
}

void TimelineState::updateItems(const KelResourcePool& pool, const std::vector<std::uint32_t>& ids) {
    m_pool = &pool;
    std::int64_t from = INT64_MAX;
    std::int64_t to = INT64_MIN;
    std::vector<TimelineIndex::Item> items;
    for (const std::uint32_t id : ids) {
        const auto it = pool.find(id);
        if (it == pool.end() || !it->second->placed) continue;
        // The old range is read before file() replaces it, so that both the place left and the
        // place taken are redrawn: an item moved from 1000-2000 to 5000-6000, without lead, gives
        // 1000 to 6000.
        if (const TimelineRange* old = m_index.ranges().find(id)) {
            from = std::min(from, old->lead);
            to = std::max(to, old->end);
        }
        const TimelineRange range = rangeOf(*it->second);
        items.emplace_back(id, range);
        from = std::min(from, range.lead);
        to = std::max(to, range.end);
    }
    m_index.file(items);
    if (from > to) return;
    updateScrollBar();
    render(from, to);
}

void TimelineState::selectItem(std::uint32_t id) {
    const TimelineRange* item = m_index.ranges().find(id);
    if (!item) return;
    std::int64_t from = item->start;
    std::int64_t to = item->end;
    // The redraw range also covers the items selected so far, because they lose their highlight.
    // It has to be gathered before m_selection is replaced.
    for (const std::uint32_t selected : m_selection) {
        const TimelineRange* range = m_index.ranges().find(selected);
        if (!range) continue;
        from = std::min(from, range->start);
        to = std::max(to, range->end);
    }
    // With the button down the selection stays as it is, and just the anchor moves to the new
    // item.
    if (!m_buttonDown) m_selection = {id};
    m_anchor = id;
    render(from, to);
}

void TimelineState::clear() {
    m_index.clear();
    m_tracks.clear();
    m_selection.clear();
    m_zoom = kDefaultZoom;
    m_origin = 0;
    m_hoverX = -1;
    m_playPosition = -1;
    m_buttonDown = false;
    m_anchor.reset();
    m_mode = HitMode::None;
    m_hoverId.reset();
    m_snapshot.clear();
    if (m_sink) {
        updateScrollBar();
        setTracks({});
    }
}

void TimelineState::setPlayPosition(std::int32_t ms) {
    // Kept untruncated to decide whether the old line was in view: pixelX truncates toward zero,
    // so a position just left of the edge, such as the -1 set by clear, would look like column 0.
    const double oldX = (static_cast<double>(m_playPosition) - m_origin) * m_zoom;
    const int oldColumn = pixelX(m_playPosition);
    const int newColumn = pixelX(ms);
    m_playPosition = ms;
    if (!m_sink) return;
    if (!(oldX >= 0 && oldX < m_clientWidth))
        m_sink->invalidateColumns(newColumn, newColumn + 2);
    else
        m_sink->invalidateColumns(std::min(oldColumn, newColumn), std::max(oldColumn, newColumn) + 2);
}

std::int64_t TimelineState::largestEnd() const {
    return m_index.byEnd().empty() ? 0 : m_index.byEnd().back().first;
}

// Fits the timeline into at most 32767 scroll steps by doubling the ms per step. With width 1000,
// zoom 0.1 and a last end of 100000, the span is 10000 and the unit 4, giving maximum 25000 and
// page 2500; origin 40000 puts the thumb at 10000. At the 2^44 limit the unit stops at 2^30, as
// 2^44 / 2^29 = 32768 is still one too many.
void TimelineState::updateScrollBar() {
    const double span = std::min(m_clientWidth / m_zoom, kMaxScrollSpanMs);
    const double end = std::min(std::max(static_cast<double>(largestEnd()), span), kMaxScrollSpanMs);
    m_scrollUnit = 1;
    if (end > kMaxScrollSteps) {
        m_scrollUnit = 2;
        while (end / m_scrollUnit > kMaxScrollSteps) m_scrollUnit *= 2;
    }
    m_scrollMaximum = clampToInt(std::trunc(end / m_scrollUnit), 0, kMaxScrollSteps);
    m_scrollPage = clampToInt(std::trunc(span / m_scrollUnit), 1, kMaxScrollSteps + 1);
    // The bar holds its thumb within the range, as the system's does.
    m_scrollPosition =
        clampToInt(std::trunc(m_origin / m_scrollUnit), 0, std::max(0, m_scrollMaximum - m_scrollPage + 1));
    if (m_sink) m_sink->scrollBarChanged(m_scrollMaximum, m_scrollPage, m_scrollPosition);
    // The whole range fits on one page, so the view returns to the start and the sink is told the
    // new position. Otherwise m_origin is left alone, even where the thumb was clamped.
    if (m_scrollPage == m_scrollMaximum) {
        m_scrollPosition = 0;
        m_origin = 0;
        if (m_sink) m_sink->scrollBarChanged(m_scrollMaximum, m_scrollPage, m_scrollPosition);
    }
    renderAll();
}

void TimelineState::scroll(ScrollCode code, int thumbPosition) {
    const int p = m_scrollPosition;
    const int g = m_scrollPage;
    const int m = m_scrollMaximum;
    int next = p;
    switch (code) {
        case ScrollCode::LineLeft:
            // A line step is a tenth of the page in whole steps. Below a page of 10 it is zero,
            // and the call then ends at the next == p test.
            next = p < g / 10 ? 0 : p - g / 10;
            break;
        case ScrollCode::LineRight:
            next = std::min(p + g / 10, m - g);
            break;
        case ScrollCode::PageLeft:
            next = p < g ? 0 : p - g;
            break;
        case ScrollCode::PageRight:
            next = std::min(p + g, m - g);
            break;
        case ScrollCode::ThumbTrack:
            next = thumbPosition;
            break;
        case ScrollCode::LeftEnd:
            next = 0;
            break;
        case ScrollCode::RightEnd:
            next = m - g;
            break;
        default:
            break;
    }
    next = std::clamp(next, 0, std::max(0, m - g + 1));
    if (next == p) return;
    m_scrollPosition = next;
    if (m_sink) m_sink->scrollBarChanged(m_scrollMaximum, m_scrollPage, m_scrollPosition);
    // The origin lands on a multiple of the unit: thumb 10001 at unit 4 gives 40004 ms. The
    // product is formed as a double so that it cannot overflow an int.
    m_origin = static_cast<double>(m_scrollUnit) * m_scrollPosition;
    renderAll();
}

void TimelineState::setZoom(double zoom) {
    if (!(std::isfinite(zoom) && zoom > 0)) return;
    // Refuses to show more than an hour: at width 1000, a zoom below about 0.000278 leaves the
    // state untouched.
    if (m_clientWidth / zoom > kMaxVisibleMs) return;
    m_zoom = zoom;
    if (!m_selection.empty()) {
        std::int64_t s = INT64_MAX;
        for (const std::uint32_t id : m_selection) {
            if (const TimelineRange* range = m_index.ranges().find(id)) s = std::min(s, range->start);
        }
        if (s != INT64_MAX) {
            // Moves the earliest selected start to the middle of the view, using the new zoom. At
            // width 1000, zoom 0.1 and origin 0 the middle is 5000, so a start of 8000 gives
            // origin 3000; a start of 2000 would give -3000 and is held at 0.
            const double right = std::trunc(m_clientWidth / m_zoom + m_origin);
            const double mid = std::floor((right + std::trunc(m_origin)) / 2);
            m_origin = std::max(0.0, m_origin + static_cast<double>(s) - mid);
        }
    }
    updateScrollBar();
}

void TimelineState::zoomAll() {
    double zoom = kDefaultZoom;
    if (!m_index.empty()) {
        const double w = m_clientWidth;
        // Leaves a margin of a tenth of the width, counted in ms: width 1000 and last end 9900
        // give 1000 / 10000 = 0.1. A width of 0 yields 0 or NaN, which the next test turns into
        // the default zoom.
        zoom = w / (0.1 * w + static_cast<double>(largestEnd()));
    }
    m_zoom = std::isfinite(zoom) && zoom > 0 ? zoom : kDefaultZoom;
    m_origin = 0;
    updateScrollBar();
}

void TimelineState::applyTimelineInfo(double origin, double zoom, bool gridlines, int framesPerSecond) {
    m_zoom = std::isfinite(zoom) && zoom > 0 ? zoom : kDefaultZoom;
    // Nothing is placed past the scroll range: an origin beyond it shows the same empty timeline.
    m_origin = std::isfinite(origin) && origin >= 0 ? std::min(origin, kMaxScrollSpanMs) : 0;
    m_framesPerSecond =
        framesPerSecond >= 1 && framesPerSecond <= 1000 ? framesPerSecond : kDefaultFramesPerSecond;
    m_gridlines = gridlines;
    updateScrollBar();
}

void TimelineState::renderAll() {
    render(0, kToRightEdge);
}

void TimelineState::render(std::int64_t from, std::int64_t to) {
    if (m_sink) m_sink->renderRange(from, to);
}

// Walks the items in order of lead start, from the earliest that could still reach the range to
// the first whose lead begins at or after its right edge. m_visited counts those examined, not
// those returned.
std::vector<std::uint32_t> TimelineState::itemsToDraw(int left, int right) const {
    std::vector<std::uint32_t> ids;
    m_visited = 0;
    const TimelineOrder& byLead = m_index.byLead();
    if (byLead.empty() || left > right) return ids;
    const double tLeft = timeAt(left);
    const double tRight = timeAt(right);
    // An item whose lead start lies further back than the longest item, or than the time
    // of the five pixels a short item is drawn with, cannot reach the range.
    const double longest = static_cast<double>(m_index.longestSpan());
    // With the left edge at 10000 ms, a longest span of 2000 and zoom 0.1, five pixels are 50 ms
    // and the walk starts at 7949.
    const double back = std::min(tLeft - longest - std::ceil(kMinItemPixels / m_zoom) - 1, tRight);
    // Keys are ms of a uint32 range, less a lead: far beyond them nothing is filed.
    constexpr double kBeyondKeys = 4611686018427387904.0;  // 2^62
    // These limits also keep the cast to int64 below defined, since a tiny zoom can push the times
    // beyond its range.
    if (back >= kBeyondKeys) return ids;
    auto it = back <= -kBeyondKeys
                  ? byLead.begin()
                  : std::lower_bound(byLead.begin(), byLead.end(), static_cast<std::int64_t>(back),
                                     [](const auto& entry, std::int64_t key) { return entry.first < key; });
    for (; it != byLead.end() && static_cast<double>(it->first) < tRight; ++it) {
        ++m_visited;
        const TimelineRange& range = m_index.ranges().at(it->second);
        if (static_cast<double>(range.end) >= tLeft) {
            ids.push_back(it->second);
            continue;
        }
        // An item that ended left of the range may still show because of its minimum width: with
        // origin 10000 and zoom 0.1, a range of 9980-9990 is one pixel wide but is drawn from
        // column -2 up to 3.
        const bool narrow = static_cast<double>(range.end - range.start) * m_zoom < kMinItemPixels;
        if (narrow && pixelX(static_cast<double>(range.start)) + kMinItemPixels > left)
            ids.push_back(it->second);
    }
    // Found in time order but returned in id order, so the result does not depend on how the items
    // lie in time.
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace kel::forge::views
