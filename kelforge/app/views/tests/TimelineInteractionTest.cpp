// The timeline's mouse and key handling without a window: synthetic pointer positions in,
// the hit mode, the cursor, the placement records, the selection and the labels out.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kelforge/KelDataAudio.h"
#include "kelforge/KelDataText.h"
#include "kelforgeviews/TimelineState.h"

namespace kel::forge::views {
namespace {

// Takes the calls the timeline state makes to its sink and keeps the render ranges. The other
// notifications are dropped, as these tests judge the responses and the state itself.
class CountingSink : public TimelineSink {
public:
    void renderRange(std::int64_t from, std::int64_t to) override { renders.push_back({from, to}); }
    void invalidateColumns(int, int) override {}
    void scrollBarChanged(int, int, int) override {}
    void heightChanged(int) override {}
    std::vector<std::pair<std::int64_t, std::int64_t>> renders;
};

// Three tracks below a 20-pixel ruler, 16 pixels each: Text 0 (y 20-35), Text 1 (36-51),
// Wave (52-67). The client is 600 pixels wide.
constexpr int kRow0 = 28;
// This row stays empty, because the fixture files every item under channel 0.
constexpr int kRow1 = 44;
constexpr int kRow2 = 60;
// The fixture's constructor adds A to D and W; E is added by the tests that need one more item.
constexpr std::uint32_t A = 1, B = 2, C = 3, D = 4, W = 5, E = 6;

// A timeline with a known layout. B starts exactly where A ends, C is shorter than the least drawn
// width, D stands apart, and W lies on the wave track over the same time as A and B.
struct InteractionFixture {
    explicit InteractionFixture(double zoom) : state(&sink) {
        state.setClientSize(600, 100);
        state.setTrackGeometry(23, 16);
        state.setTracks({{3, 0, "Text 0"}, {3, 1, "Text 1"}, {2, 0, "Wave"}});
        state.applyTimelineInfo(0, zoom, false, 5);
        add(A, 3, 1000, 3000);
        add(B, 3, 3000, 3100);
        add(C, 3, 5000, 5030);
        add(D, 3, 7000, 9000);
        add(W, 2, 1000, 5000);
    }
    // Type and channel together choose the track, so type 3 lands on Text 0 and type 2 on Wave.
    void add(std::uint32_t id, int type, std::uint32_t start, std::uint32_t end) {
        auto e = std::make_unique<KelResourceInfo>();
        e->id = id;
        e->type = type;
        e->channel = 0;
        e->start = start;
        e->end = end;
        e->length = end - start;
        e->placed = true;
        if (type == 2)
            e->data = std::make_unique<KelDataAudio>();
        else
            e->data = std::make_unique<KelDataText>();
        // The pool owns the entry and must hold it before addItems is called, which gets only the
        // id and the pool to find it in.
        pool[id] = std::move(e);
        state.addItems(pool, {id});
    }
    // Hovers over the point first, as a real pointer does.
    TimelineResponse click(int x, int y, bool ctrl = false) {
        state.mouseMove(x, y);
        // The press's response is the one returned; what the release answers is dropped.
        const TimelineResponse r = state.buttonPress(x, y, ctrl);
        state.buttonRelease(x, y);
        return r;
    }
    std::set<std::uint32_t> selection() const { return state.selection(); }

    KelResourcePool pool;
    // Must stay declared before `state`, which is given its address: members are built in this
    // order and destroyed in reverse.
    CountingSink sink;
    TimelineState state;
};

// The fields of a placement record that the tests compare, with flags printed in hex as the
// expectations write them. The expected flags are 0x118 for a move, 0x128 for a dragged start and
// 0x130 for a dragged end.
struct Rec {
    std::uint32_t flags, id, start, end, length;
    friend bool operator==(const Rec&, const Rec&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Rec& r) {
        return os << std::hex << "{0x" << r.flags << std::dec << ", " << r.id << ", " << r.start << ", "
                  << r.end << ", " << r.length << "}";
    }
};

// Keeps the order of the records, so a comparison also fixes the order in which items are
// reported.
std::vector<Rec> recs(const TimelineResponse& r) {
    std::vector<Rec> out;
    for (const auto& p : r.records) out.push_back({p.flags, p.id, p.start, p.end, p.length});
    return out;
}

TEST(TimelineInteractionTest, HoverPicksTheModeOfEveryZone) {
    // Zoom 0.1: a pixel is 10 ms. A is 200 pixels wide (zones of 6), B 10 (zones of 3),
    // C 3 (drawn 5 wide), W a wave of fixed length.
    struct Case {
        const char* what;
        int x, y;
        HitMode mode;
        std::optional<std::uint32_t> id;
    };
    // At this zoom x 100 is 1000 ms. A ends and B starts at x 300, and there B's start wins. C
    // covers x 500 to 503 but is drawn to 505, so 504 still moves it and 506 takes its end. An
    // edge is also caught from just outside: 695 lies 5 pixels before D.
    const std::vector<Case> cases = {
        {"start of a wide item", 100, kRow0, HitMode::ResizeStart, A},
        {"six pixels in", 106, kRow0, HitMode::ResizeStart, A},
        {"seven pixels in", 107, kRow0, HitMode::Move, A},
        {"middle", 200, kRow0, HitMode::Move, A},
        {"six pixels before the end", 294, kRow0, HitMode::ResizeEnd, A},
        {"narrow item: 30 % zone at its start", 300, kRow0, HitMode::ResizeStart, B},
        {"narrow item: middle", 305, kRow0, HitMode::Move, B},
        {"narrow item: 30 % zone at its end", 308, kRow0, HitMode::ResizeEnd, B},
        {"short item: inside", 501, kRow0, HitMode::Move, C},
        {"short item: past its end, within its 5 pixels", 504, kRow0, HitMode::Move, C},
        {"short item: past its 5 pixels, near its end", 506, kRow0, HitMode::ResizeEnd, C},
        {"before the next item, 5 pixels", 695, kRow0, HitMode::ResizeStart, D},
        {"between items, far from both", 690, kRow0, HitMode::None, std::nullopt},
        {"before the first item", 50, kRow0, HitMode::None, std::nullopt},
        {"fixed length: start zone offers a move", 100, kRow2, HitMode::Move, W},
        {"fixed length: end zone offers a move", 497, kRow2, HitMode::Move, W},
        {"fixed length: middle", 300, kRow2, HitMode::Move, W},
        {"empty track", 200, kRow1, HitMode::None, std::nullopt},
        {"ruler", 200, 10, HitMode::None, std::nullopt},
        {"below the tracks", 200, 68, HitMode::None, std::nullopt},
        {"left of the window", -5, kRow0, HitMode::None, std::nullopt},
    };
    // One fixture serves all cases since hovering changes no item. It also means each move has to
    // replace the mode left by the case before.
    InteractionFixture f(0.1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TimelineResponse r = f.state.mouseMove(c.x, c.y);
        EXPECT_EQ(f.state.hitMode(), c.mode);
        // With nothing hit, only the mode is checked, not what hoverId holds.
        if (c.mode != HitMode::None) {
            EXPECT_EQ(f.state.hoverId(), c.id);
        }
        const TimelineCursor cursor = c.mode == HitMode::Move   ? TimelineCursor::SizeAll
                                      : c.mode == HitMode::None ? TimelineCursor::Arrow
                                                                : TimelineCursor::SizeHorizontal;
        EXPECT_EQ(f.state.cursor(), cursor);
        // The labels show the time under the pointer twice; the hover line follows.
        ASSERT_TRUE(r.times);
        EXPECT_EQ(r.times->first, r.times->second);
        // The time is not held to zero: x -5, left of the window, reads -50 ms.
        EXPECT_EQ(r.times->first, static_cast<std::int64_t>(c.x * 10));
        EXPECT_EQ(r.hoverLine, c.x);
        EXPECT_TRUE(r.records.empty());
    }
}

TEST(TimelineInteractionTest, SnapUnitFollowsZoomWidthAndFrameRate) {
    struct Case {
        double zoom;
        bool gridlines;
        int fps;
        std::int64_t move, resizeStart, resizeEnd;
    };
    // The unit is 600 / (zoom x width), cut to hundreds, with width 300 for moves and starts and
    // 100 for ends. For zoom 0.0013 that is 1538 and 4615, giving 1500 and 4600. With the grid a
    // move uses 1000 / fps in whole milliseconds, so 3 fps gives 333.
    const std::vector<Case> cases = {
        // 600 / (0.1 x 300) = 20, rounded down to hundreds: 0, which snaps to 10 ms.
        {0.1, false, 5, 10, 10, 10},
        {0.001, false, 5, 2000, 2000, 6000},
        {0.01, false, 5, 200, 200, 600},
        {0.0013, false, 5, 1500, 1500, 4600},
        // With the grid a move snaps to a frame; resizing keeps its own unit.
        {0.001, true, 5, 200, 2000, 6000},
        {0.001, true, 3, 333, 2000, 6000},
        {0.1, true, 1000, 1, 10, 10},
        // A zoom too small for any sensible unit keeps the unit finite.
        {1e-300, false, 5, 1000000000, 1000000000, 1000000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " grid " << c.gridlines << " fps " << c.fps);
        InteractionFixture f(0.1);
        // The fixture starts at zoom 0.1 and is changed afterwards, so a unit worked out once and
        // kept would fail.
        f.state.applyTimelineInfo(0, c.zoom, c.gridlines, c.fps);
        EXPECT_EQ(f.state.moveSnapUnit(), c.move);
        EXPECT_EQ(f.state.snapUnit(300), c.resizeStart);
        EXPECT_EQ(f.state.snapUnit(100), c.resizeEnd);
    }
}

TEST(TimelineInteractionTest, DraggingMovesTheSelectionFromItsPositionsAtThePress) {
    // Zoom 0.01: a pixel is 100 ms and moves snap to 200 ms.
    InteractionFixture f(0.01);
    f.click(20, kRow0);        // A
    f.click(80, kRow0, true);  // D joins
    ASSERT_EQ(f.selection(), (std::set<std::uint32_t>{A, D}));
    // The last click left the pointer over D. A press acts on what the last hover found, so the
    // pointer has to go back to A first.
    f.state.mouseMove(20, kRow0);
    // A plain press on an item that is already selected keeps the whole selection, or several
    // items could never be dragged together.
    const TimelineResponse press = f.state.buttonPress(20, kRow0, false);
    EXPECT_TRUE(press.records.empty());
    EXPECT_EQ(press.select, A);
    EXPECT_EQ(f.selection(), (std::set<std::uint32_t>{A, D}));
    struct Step {
        const char* what;
        int x;
        std::vector<Rec> records;
        // The pressed item's start at the press, then its start under the drag before snapping:
        // three pixels right show 1300 while the record says 1400. It stops at 0.
        std::pair<std::int64_t, std::int64_t> times;
    };
    // Every start is raised to the next multiple of 200, never lowered. Each item is stopped and
    // snapped by itself, so distances may change: 15 pixels left take A from 1000 to 0, but D from
    // 7000 by way of 5500 to 5600.
    const std::vector<Step> steps = {
        // 1300 is raised to 1400, the end keeps the length; D's 7300 to 7400.
        {"three pixels right",
         23,
         {{0x118, A, 1400, 3400, 2000}, {0x118, D, 7400, 9400, 2000}},
         {1000, 1300}},
        // Computed from the press, not from the previous step.
        {"four pixels right", 24, {{0x118, A, 1400, 3400, 2000}, {0x118, D, 7400, 9400, 2000}}, {1000, 1400}},
        {"on a multiple", 26, {{0x118, A, 1600, 3600, 2000}, {0x118, D, 7600, 9600, 2000}}, {1000, 1600}},
        // A would start at -500: it stops at 0 and keeps its length.
        {"past the left edge", 5, {{0x118, A, 0, 2000, 2000}, {0x118, D, 5600, 7600, 2000}}, {1000, 0}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const TimelineResponse r = f.state.mouseMove(s.x, kRow0);
        EXPECT_EQ(recs(r), s.records);
        EXPECT_EQ(r.times, s.times);
        // The line follows the start of A, at pixel 10 when pressed, and not the pointer. Unlike
        // the label it may go below zero: x 5 puts it at -5.
        EXPECT_EQ(r.hoverLine, 10 + s.x - 20);
    }
    // The pointer did not move: nothing is sent again.
    EXPECT_TRUE(f.state.mouseMove(5, kRow0).records.empty());
    // Release sends nothing.
    const TimelineResponse release = f.state.buttonRelease(5, kRow0);
    EXPECT_TRUE(release.records.empty());
    EXPECT_FALSE(release.bandEnded);
}

TEST(TimelineInteractionTest, DraggingAnEdgeResizesOneItemAndNeverPastItsOtherEnd) {
    struct Step {
        int x;
        std::vector<Rec> records;
    };
    struct Case {
        const char* what;
        int pressX;
        HitMode mode;
        // The pointer's offset from the press is added to the edge, and the sum is raised to a
        // multiple of the unit. For the end at x 90: 90 - 29 = 61 pixels are 6100 ms, 3000 + 6100
        // = 9100, raised to 9600. For the start at x 35, 3500 becomes 3600, past the end at 3000,
        // so no record is sent.
        std::vector<Step> steps;
    };
    // Zoom 0.01, A is [1000, 3000): the start snaps to 200 ms, the end to 600 ms.
    const std::vector<Case> cases = {
        {"start",
         10,
         HitMode::ResizeStart,
         {{13, {{0x128, A, 1400, 3000, 1600}}},
          {12, {{0x128, A, 1200, 3000, 1800}}},
          {0, {{0x128, A, 0, 3000, 3000}}},
          {-20, {{0x128, A, 0, 3000, 3000}}},
          // At the other end the item may shrink to nothing; past it nothing is sent.
          {30, {{0x128, A, 3000, 3000, 0}}},
          {35, {}}}},
        {"end",
         29,
         HitMode::ResizeEnd,
         {{32, {{0x130, A, 1000, 3600, 2600}}},
          {20, {{0x130, A, 1000, 2400, 1400}}},
          {-5, {}},
          {90, {{0x130, A, 1000, 9600, 8600}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InteractionFixture f(0.01);
        f.state.mouseMove(c.pressX, kRow0);
        ASSERT_EQ(f.state.hitMode(), c.mode);
        const TimelineResponse press = f.state.buttonPress(c.pressX, kRow0, false);
        EXPECT_EQ(press.select, A);
        EXPECT_EQ(f.selection(), std::set<std::uint32_t>{A});
        // The labels show the edge that was taken, not the time under the pointer: a press at x 29
        // is at 2900 ms but shows 3000.
        const std::int64_t a0 = c.mode == HitMode::ResizeStart ? 1000 : 3000;
        EXPECT_EQ(press.times, std::make_pair(a0, a0));
        // All steps belong to one drag. A step that sends nothing does not end it: after x -5 the
        // end can still be pulled out to 9600.
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.x);
            EXPECT_EQ(recs(f.state.mouseMove(s.x, kRow0)), s.records);
        }
        // Released at x 0, away from the last step, to show that the release position makes no
        // further edit.
        EXPECT_TRUE(f.state.buttonRelease(0, kRow0).records.empty());
    }
}

TEST(TimelineInteractionTest, ClicksSelectAndCtrlClicksToggle) {
    InteractionFixture f(0.01);
    struct Step {
        const char* what;
        int x;
        bool ctrl;
        std::set<std::uint32_t> selection;
    };
    // The steps share one fixture, and each expected selection builds on the step before, so their
    // order matters.
    const std::vector<Step> steps = {
        {"click A", 20, false, {A}},
        {"ctrl-click D joins", 80, true, {A, D}},
        {"click on selected A keeps both for the drag", 20, false, {A, D}},
        {"ctrl-click A leaves", 20, true, {D}},
        {"click A alone", 20, false, {A}},
        {"click between items clears", 60, false, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const TimelineResponse r = f.click(s.x, kRow0, s.ctrl);
        EXPECT_EQ(f.selection(), s.selection);
        EXPECT_TRUE(r.takeFocus);
        if (s.selection.empty()) {
            EXPECT_TRUE(r.selectionCleared);
            EXPECT_FALSE(r.select);
        } else {
            // The response names the clicked item even when the click takes it out: ctrl-clicking
            // A leaves only D selected but still reports A.
            EXPECT_EQ(r.select, s.x == 20 ? A : D);
        }
    }
}

TEST(TimelineInteractionTest, RubberBandSelectsByRowsAlsoInTheRuler) {
    struct Case {
        const char* what;
        int x, y;
        std::set<std::uint32_t> selection;
    };
    // Zoom 0.1; the band is pressed at 4500 ms on the first track, where nothing is hit.
    const std::vector<Case> cases = {
        {"two text tracks", 150, 50, {A, B}},
        {"up into the ruler", 150, 5, {A, B}},
        {"down into the wave track", 150, 64, {A, B, W}},
        {"rightwards to C", 520, 30, {C}},
        {"nowhere", 460, 30, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InteractionFixture f(0.1);
        // Gives the press something to clear; the cases that end without A show that the old
        // selection does not come back.
        f.click(20 * 10, kRow0);  // A selected before
        f.state.mouseMove(450, 30);
        ASSERT_EQ(f.state.hitMode(), HitMode::None);
        const TimelineResponse press = f.state.buttonPress(450, 30, false);
        EXPECT_TRUE(press.selectionCleared);
        EXPECT_EQ(f.state.hitMode(), HitMode::RubberBand);
        EXPECT_TRUE(f.selection().empty());
        // The selection follows the band during the drag; the release below only ends the band and
        // leaves the selection as it is.
        const TimelineResponse r = f.state.mouseMove(c.x, c.y);
        EXPECT_EQ(f.selection(), c.selection);
        // The corners stay in the order pressed, then current, so the second x or y may be the
        // smaller one.
        EXPECT_EQ(r.band, (PixelBand{450, 30, c.x, c.y}));
        EXPECT_TRUE(r.records.empty());
        const TimelineResponse release = f.state.buttonRelease(c.x, c.y);
        EXPECT_TRUE(release.bandEnded);
        EXPECT_TRUE(release.records.empty());
        EXPECT_EQ(f.state.hitMode(), HitMode::None);
        EXPECT_EQ(f.selection(), c.selection);
    }
}

TEST(TimelineInteractionTest, RulerZoomKeepsThePressedTimeUnderThePointer) {
    struct Case {
        const char* what;
        double origin;
        int pressX;
        int dragX;
        double zoom;
    };
    // The new zoom is the pointer's x divided by the pressed time's distance from the origin: 300
    // / 2000 = 0.15, and 100 / (3000 - 1000) = 0.05. A press at the left edge has distance 0 and a
    // pointer left of the window a negative x; both leave the zoom at 0.1.
    const std::vector<Case> cases = {
        {"from the origin", 0, 200, 300, 0.15},
        {"scrolled", 1000, 200, 100, 0.05},
        {"pressed at the left edge", 1000, 0, 300, 0.1},
        {"dragged left of the window", 0, 200, -10, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InteractionFixture f(0.1);
        f.add(E, 3, 40000, 50000);  // room to scroll
        f.state.applyTimelineInfo(c.origin, 0.1, false, 5);
        f.state.mouseMove(c.pressX, 5);
        f.state.buttonPress(c.pressX, 5, false);
        EXPECT_EQ(f.state.hitMode(), HitMode::RulerZoom);
        // Has to be read before the drag, since timeAt gives other times once the zoom changes.
        const double pressed = f.state.timeAt(c.pressX);
        // The pointer is now over a track, but the mode chosen by the press in the ruler holds, so
        // no band appears.
        const TimelineResponse r = f.state.mouseMove(c.dragX, kRow1);
        EXPECT_FALSE(r.band);
        EXPECT_DOUBLE_EQ(f.state.zoom(), c.zoom);
        // Where the zoom is refused, the pressed time does not follow the pointer, so there is
        // nothing to compare.
        if (c.zoom != 0.1) {
            EXPECT_NEAR(f.state.timeAt(c.dragX), pressed, 1e-6);
        }
        EXPECT_FALSE(f.state.buttonRelease(c.dragX, kRow1).bandEnded);
    }
}

TEST(TimelineInteractionTest, ArrowKeysNudgeTheSelection) {
    InteractionFixture f(0.01);  // unit 200
    f.add(E, 3, 100, 600);
    // With nothing selected the key is handed back as ignored and no record is sent.
    EXPECT_TRUE(f.state.keyPress(TimelineKey::Left).ignored);
    EXPECT_TRUE(f.state.keyPress(TimelineKey::Left).records.empty());
    f.click(20, kRow0);
    f.click(80, kRow0, true);
    f.click(3, kRow0, true);  // E, in its middle
    ASSERT_EQ(f.selection(), (std::set<std::uint32_t>{A, D, E}));
    // A nudge adds one unit without snapping: E goes from 100 to 300, not to a multiple of 200.
    // Records come in order of id, with E last although it starts first.
    EXPECT_EQ(recs(f.state.keyPress(TimelineKey::Right)),
              (std::vector<Rec>{
                  {0x118, A, 1200, 3200, 2000}, {0x118, D, 7200, 9200, 2000}, {0x118, E, 300, 800, 500}}));
    // Counts from the original positions, not from those of the Right key: records only ask for a
    // change, and the state keeps its ranges until it is told of new ones. E would start at -100,
    // so it stops at 0 and keeps its length of 500.
    EXPECT_EQ(recs(f.state.keyPress(TimelineKey::Left)),
              (std::vector<Rec>{
                  {0x118, A, 800, 2800, 2000}, {0x118, D, 6800, 8800, 2000}, {0x118, E, 0, 500, 500}}));
    const TimelineResponse other = f.state.keyPress(TimelineKey::Other);
    EXPECT_TRUE(other.ignored);
    EXPECT_TRUE(other.records.empty());
}

// Hovers first so that there are times and a line to take away.
TEST(TimelineInteractionTest, LeavingEmptiesTheLabelsAndHidesTheHoverLine) {
    InteractionFixture f(0.1);
    f.state.mouseMove(200, kRow0);
    const TimelineResponse r = f.state.leave();
    EXPECT_EQ(r.times, std::make_pair(TimelineResponse::kNoTime, TimelineResponse::kNoTime));
    EXPECT_EQ(r.hoverLine, -1);
}

}  // namespace
}  // namespace kel::forge::views
