#pragma once
// Everything the timeline window knows besides its pixels: its own index of the placed
// resources, the tracks and their geometry, the selection, zoom, origin and scrolling, and
// which time range or columns each change must draw again. No widgets: the window (or a
// test) hears of what to draw and what the scroll bar shows through a TimelineSink.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kelforge/KelPlacementRecord.h"
#include "kelforge/KelResourceInfo.h"
#include "kelforgeviews/TimelineIndex.h"

namespace kel::forge::views {

// A track row: (layout type, row within the type) and its label.
struct TimelineTrack {
    std::int32_t type = 0;
    std::int32_t row = 0;
    std::string label;
};

// The horizontal scroll bar's codes, as the system numbers them.
enum class ScrollCode : int {
    LineLeft = 0,
    LineRight = 1,
    PageLeft = 2,
    PageRight = 3,
    ThumbPosition = 4,
    ThumbTrack = 5,
    LeftEnd = 6,
    RightEnd = 7,
    EndScroll = 8,
};

// What a press will do, set while hovering (None, Move, ResizeStart, ResizeEnd) or by the
// press itself (RubberBand, RulerZoom).
enum class HitMode : int {
    None = 0,
    Move = 1,
    ResizeStart = 2,
    ResizeEnd = 3,
    RubberBand = 4,
    RulerZoom = 5,
};

enum class TimelineCursor { Arrow, SizeAll, SizeHorizontal };

enum class TimelineKey { Left, Right, Other };

// A rectangle of client pixels spanning two points, both included.
struct PixelBand {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    friend bool operator==(const PixelBand&, const PixelBand&) = default;
};

// What one input event asks of the window, the document and the layout view's labels.
struct TimelineResponse {
    static constexpr std::int64_t kNoTime = -1;
    // For the document's move operation; empty: nothing to send.
    std::vector<KelPlacementRecord> records;
    // Select this item in every view.
    std::optional<std::uint32_t> select;
    // Tell every view that nothing is selected.
    bool selectionCleared = false;
    // The two time labels; (kNoTime, kNoTime) empties them.
    std::optional<std::pair<std::int64_t, std::int64_t>> times;
    // The hover line's new x; -1 hides it.
    std::optional<int> hoverLine;
    // The rubber band to draw; bandEnded: the band is gone.
    std::optional<PixelBand> band;
    bool bandEnded = false;
    // The window takes the keyboard focus.
    bool takeFocus = false;
    // A key that the timeline did not take.
    bool ignored = false;
};

class TimelineSink {
public:
    virtual ~TimelineSink() = default;
    // Draws the time range [from, to] ms again; to == kToRightEdge reaches the right edge.
    virtual void renderRange(std::int64_t from, std::int64_t to) = 0;
    // Paints the client columns [x0, x1) again from the picture (no render).
    virtual void invalidateColumns(int x0, int x1) = 0;
    virtual void scrollBarChanged(int maximum, int page, int position) = 0;
    // The window's height for its tracks changed.
    virtual void heightChanged(int height) = 0;
};

class TimelineState {
public:
    static constexpr std::int64_t kToRightEdge = INT64_MAX;
    static constexpr double kDefaultZoom = 0.06;
    static constexpr int kDefaultFramesPerSecond = 5;
    // Pixel positions are clamped this far beyond the client area before they become ints.
    static constexpr int kPixelMargin = 64;
    // Items narrower than this many pixels are drawn this wide.
    static constexpr int kMinItemPixels = 5;

    explicit TimelineState(TimelineSink* sink = nullptr) : m_sink(sink) {}
    void setSink(TimelineSink* sink) { m_sink = sink; }

    // Client size and the height the frame adds around it.
    void setClientSize(int width, int height);
    void setNonClientHeight(int height) { m_nonClientHeight = height; }

    // ruler height := firstTrackY - 3.
    void setTrackGeometry(int firstTrackY, int pitch);
    void setTracks(std::vector<TimelineTrack> tracks);
    void addItems(const KelResourcePool& pool, const std::vector<std::uint32_t>& ids);
    void removeItems(const KelResourcePool& pool, const std::vector<std::uint32_t>& ids);
    void updateItems(const KelResourcePool& pool, const std::vector<std::uint32_t>& ids);
    void selectItem(std::uint32_t id);
    void clear();
    void setPlayPosition(std::int32_t ms);
    void setZoom(double zoom);
    void zoomAll();
    // Apply mode: a frame rate outside 1-1000 counts as 5, a zoom that is not finite and
    // positive as 0.06, an origin that is not finite or is negative as 0 (and one past the
    // largest scroll range, 2^44 ms, as that).
    void applyTimelineInfo(double origin, double zoom, bool gridlines, int framesPerSecond);
    void updateScrollBar();
    void scroll(ScrollCode code, int thumbPosition = 0);
    void setHoverX(int x) { m_hoverX = x; }
    void setButtonDown(bool down) { m_buttonDown = down; }
    void renderAll();

    // Input, in client pixels. ctrl: the Control key is held.
    TimelineResponse mouseMove(int x, int y);
    TimelineResponse buttonPress(int x, int y, bool ctrl);
    TimelineResponse buttonRelease(int x, int y);
    TimelineResponse leave();
    // Each repeat of an arrow key nudges the selection by one snap unit.
    TimelineResponse keyPress(TimelineKey key);
    TimelineResponse nudgeSelection(int direction);

    // The snap unit in ms for a divisor k: 300 moving, resizing the start and nudging; 100
    // resizing the end. Moving with gridlines snaps to the frame length instead.
    std::int64_t snapUnit(int k) const;
    std::int64_t moveSnapUnit() const;
    HitMode hitMode() const { return m_mode; }
    std::optional<std::uint32_t> hoverId() const { return m_hoverId; }
    TimelineCursor cursor() const;
    // The item of a track under time v, or its neighbours: prev ends at or before v, next
    // starts after it.
    struct TrackHit {
        std::optional<std::uint32_t> inside;
        std::optional<std::uint32_t> prev;
        std::optional<std::uint32_t> next;
    };
    TrackHit hitTrack(std::int64_t v, const TimelineTrack& track) const;
    // Smallest start and largest end of the selected items; nothing with an empty selection.
    std::optional<std::pair<std::int64_t, std::int64_t>> getSelectionExtent() const;
    void snapshotSelection();

    // The window's height for the current tracks and geometry.
    int windowHeight() const;
    // x of time t on the client, clamped to a little beyond the client area.
    int pixelX(double t) const;
    // Time at client x.
    double timeAt(double x) const { return x / m_zoom + m_origin; }
    // The row of an entry: the first track of its (type, row), else one below the last track.
    int rowOf(std::int32_t type, std::int32_t row) const;
    // The row of the first track of a type, or -1.
    int firstRowOfType(std::int32_t type) const;

    // The items a render of the client columns [left, right) draws, in ascending id order.
    // Only items filed near the range are visited; visitedCount() tells how many.
    std::vector<std::uint32_t> itemsToDraw(int left, int right) const;
    std::size_t visitedCount() const { return m_visited; }

    const KelResourcePool* pool() const { return m_pool; }
    const KelResourceInfo* entry(std::uint32_t id) const;
    const TimelineRanges& ranges() const { return m_index.ranges(); }
    const TimelineOrder& byStart() const { return m_index.byStart(); }
    const TimelineOrder& byLead() const { return m_index.byLead(); }
    const TimelineOrder& byEnd() const { return m_index.byEnd(); }
    const std::set<std::uint32_t>& selection() const { return m_selection; }
    std::optional<std::uint32_t> anchor() const { return m_anchor; }
    const std::vector<TimelineTrack>& tracks() const { return m_tracks; }
    double zoom() const { return m_zoom; }
    double origin() const { return m_origin; }
    int scrollUnit() const { return m_scrollUnit; }
    int scrollPosition() const { return m_scrollPosition; }
    int scrollPage() const { return m_scrollPage; }
    int scrollMaximum() const { return m_scrollMaximum; }
    int rulerHeight() const { return m_rulerHeight; }
    int trackPitch() const { return m_trackPitch; }
    int clientWidth() const { return m_clientWidth; }
    int clientHeight() const { return m_clientHeight; }
    int hoverX() const { return m_hoverX; }
    std::int32_t playPosition() const { return m_playPosition; }
    bool buttonDown() const { return m_buttonDown; }
    bool gridlines() const { return m_gridlines; }
    int framesPerSecond() const { return m_framesPerSecond; }
    bool rebuild() const { return m_rebuild; }
    void setRebuild(bool rebuild) { m_rebuild = rebuild; }

private:
    std::int64_t largestEnd() const;
    void render(std::int64_t from, std::int64_t to);
    void resized();
    void hover(int x, int y);
    // The range of the items whose selection changed.
    void renderItems(const std::set<std::uint32_t>& ids);
    bool fixedLength(std::uint32_t id) const;
    std::pair<std::int64_t, std::int64_t> currentRange(std::uint32_t id) const;

    TimelineSink* m_sink = nullptr;
    const KelResourcePool* m_pool = nullptr;
    TimelineIndex m_index;
    std::set<std::uint32_t> m_selection;
    std::optional<std::uint32_t> m_anchor;
    std::vector<TimelineTrack> m_tracks;
    double m_zoom = kDefaultZoom;
    double m_origin = 0;
    int m_scrollUnit = 1;
    int m_scrollPosition = 0;
    int m_scrollPage = 1;
    int m_scrollMaximum = 0;
    int m_rulerHeight = 20;
    int m_trackPitch = 10;
    int m_nonClientHeight = 0;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
    int m_hoverX = -1;
    std::int32_t m_playPosition = -1;
    bool m_buttonDown = false;
    bool m_gridlines = false;
    int m_framesPerSecond = kDefaultFramesPerSecond;
    bool m_rebuild = true;
    mutable std::size_t m_visited = 0;

    HitMode m_mode = HitMode::None;
    std::optional<std::uint32_t> m_hoverId;
    int m_pressX = 0;
    int m_pressY = 0;
    int m_currentX = 0;
    int m_currentY = 0;
    int m_lastX = 0;
    int m_lastY = 0;
    double m_pressTime = 0;
    std::map<std::uint32_t, std::pair<std::int64_t, std::int64_t>> m_snapshot;
};

}  // namespace kel::forge::views
