// The timeline's state without a window: scrolling, zooming, the index of placed items and
// what each operation draws again, told through a recording sink.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kelforgeviews/TimelineState.h"

namespace kel::forge::views {
namespace {

// Defaulted equality lets a test compare a whole vector of renders, so an extra or missing redraw
// fails just as a wrong range does.
struct Render {
    std::int64_t from;
    std::int64_t to;
    friend bool operator==(const Render&, const Render&) = default;
};

class RecordingSink : public TimelineSink {
public:
    void renderRange(std::int64_t from, std::int64_t to) override { renders.push_back({from, to}); }
    void invalidateColumns(int x0, int x1) override { columns.push_back({x0, x1}); }
    void scrollBarChanged(int maximum, int page, int position) override {
        bar = {maximum, page, position};
        ++barChanges;
    }
    void heightChanged(int height) override { heights.push_back(height); }
    // Leaves bar alone, so the last reported scroll bar can still be read after a reset.
    void reset() {
        renders.clear();
        columns.clear();
        heights.clear();
        barChanges = 0;
    }

    std::vector<Render> renders;
    std::vector<std::pair<int, int>> columns;
    std::vector<int> heights;
    std::vector<int> bar;
    int barChanges = 0;
};

// A redraw of the whole window starts at 0 whatever the origin is; the case with origin 40000
// expects this same range.
constexpr Render kAll{0, TimelineState::kToRightEdge};

// The state is given the sink's address, so sink must stay declared before state: members are
// built in that order and destroyed in reverse.
struct Fixture {
    Fixture() : state(&sink) { state.setClientSize(1000, 100); }
    // Ids follow the pool's size, 1 for the first item, and stay unique only while nothing is
    // erased from the pool. The entry goes into the pool first, because addItems gets just its id
    // and the pool.
    std::uint32_t add(std::uint32_t start, std::uint32_t end, std::uint32_t lead = 0, int type = 3) {
        const std::uint32_t id = static_cast<std::uint32_t>(pool.size()) + 1;
        auto e = std::make_unique<KelResourceInfo>();
        e->id = id;
        e->type = type;
        e->channel = 0;
        e->start = start;
        e->end = end;
        e->length = end - start;
        e->lead = lead;
        e->placed = true;
        pool.emplace(id, std::move(e));
        state.addItems(pool, {id});
        return id;
    }
    KelResourcePool pool;
    RecordingSink sink;
    TimelineState state;
};

// A width of 1000 at 0.06 pixels per ms shows 16666 ms. For 100000 ms of content a unit of 2 would
// give a maximum of 50000, above 32767, so the unit is 4: maximum 25000, page 16666 / 4 = 4166,
// position 40000 / 4 = 10000. For 2^31 ms a unit of 65536 gives 32768, one too many, so it is
// 131072, and the page is held at 1 instead of 0.
TEST(TimelineStateTest, ScrollBarKeepsWithinItsStepsAndAnEmptyTimelineIsOnePage) {
    struct Case {
        std::string name;
        std::uint32_t contentEnd;  // 0: empty
        double origin;
        int unit, maximum, page, position;
        double originAfter;
    };
    const std::vector<Case> cases = {
        {"empty", 0, 5000, 1, 16666, 16666, 0, 0},
        {"100,000 ms with less visible", 100000, 40000, 4, 25000, 4166, 10000, 40000},
        {"2^31 ms", 2147483648u, 0, 131072, 16384, 0 + 1, 0, 0},
        {"all visible", 10000, 300, 1, 16666, 16666, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (c.contentEnd) f.add(0, c.contentEnd);
        f.sink.reset();
        f.state.applyTimelineInfo(c.origin, 0.06, false, 5);
        EXPECT_EQ(f.state.scrollUnit(), c.unit);
        EXPECT_EQ(f.state.scrollMaximum(), c.maximum);
        EXPECT_EQ(f.state.scrollPage(), c.page);
        EXPECT_EQ(f.state.scrollPosition(), c.position);
        EXPECT_EQ(f.state.origin(), c.originAfter);
        EXPECT_LE(f.state.scrollMaximum(), 32767);
        EXPECT_EQ(f.sink.bar, (std::vector<int>{c.maximum, c.page, c.position}));
        ASSERT_FALSE(f.sink.renders.empty());
        EXPECT_EQ(f.sink.renders.back(), kAll);
    }
}

// A line is a tenth of a page, 4166 / 10 = 416, so 10000 goes to 9584 or 10416. The last position
// is maximum less page, 25000 - 4166 = 20834, where a line from 20600 and a page from 18000 both
// stop. ThumbPosition and EndScroll move nothing.
TEST(TimelineStateTest, EveryScrollCodeMovesAsItsTableSays) {
    // Unit 4, maximum 25000, page 4166, position 10000.
    struct Case {
        ScrollCode code;
        int thumb;
        int startPosition;
        int position;
    };
    const std::vector<Case> cases = {
        {ScrollCode::LineLeft, 0, 10000, 9584},    {ScrollCode::LineLeft, 0, 400, 0},
        {ScrollCode::LineRight, 0, 10000, 10416},  {ScrollCode::LineRight, 0, 20600, 20834},
        {ScrollCode::PageLeft, 0, 10000, 5834},    {ScrollCode::PageLeft, 0, 4000, 0},
        {ScrollCode::PageRight, 0, 10000, 14166},  {ScrollCode::PageRight, 0, 18000, 20834},
        {ScrollCode::ThumbTrack, 123, 10000, 123}, {ScrollCode::LeftEnd, 0, 10000, 0},
        {ScrollCode::RightEnd, 0, 10000, 20834},   {ScrollCode::ThumbPosition, 55, 10000, 10000},
        {ScrollCode::EndScroll, 0, 10000, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        SCOPED_TRACE(c.startPosition);
        Fixture f;
        f.add(0, 100000);
        f.state.applyTimelineInfo(4.0 * c.startPosition, 0.06, false, 5);
        ASSERT_EQ(f.state.scrollPosition(), c.startPosition);
        f.sink.reset();
        f.state.scroll(c.code, c.thumb);
        EXPECT_EQ(f.state.scrollPosition(), c.position);
        // A code that leaves the position as it was must cost no redraw; one that moves it draws
        // the whole window exactly once.
        if (c.position == c.startPosition) {
            EXPECT_TRUE(f.sink.renders.empty());
            EXPECT_EQ(f.state.origin(), 4.0 * c.startPosition);
        } else {
            EXPECT_EQ(f.state.origin(), 4.0 * c.position);
            EXPECT_EQ(f.sink.renders, std::vector<Render>{kAll});
            EXPECT_EQ(f.sink.bar[2], c.position);
        }
    }
}

// The limit is on the time shown: 1000 pixels at 1000 / 3600000 are exactly an hour and pass,
// while one millisecond more is refused and the zoom stays 0.06.
TEST(TimelineStateTest, ZoomKeepsToOneHourOutAndBringsTheSelectionToTheMiddle) {
    Fixture f;
    // More than an hour visible: nothing changes.
    f.state.setZoom(1000.0 / 3600001);
    EXPECT_EQ(f.state.zoom(), 0.06);
    f.state.setZoom(1000.0 / 3600000);
    EXPECT_EQ(f.state.zoom(), 1000.0 / 3600000);
    // "+" always applies.
    double z = 0.06;
    for (int i = 0; i < 200; ++i) {
        z *= 1.5;
        f.state.setZoom(z);
        ASSERT_EQ(f.state.zoom(), z);
    }
    // Zooming with a selection: its earliest start comes to the middle, never before 0.
    struct Case {
        std::uint32_t start;
        double originAfter;
    };
    // At 0.12 the window shows 8333 ms, half of which is 4166, so 50000 gives origin 45834; 100
    // would give a negative origin and is held at 0.
    for (const Case c : {Case{50000, 45834}, Case{100, 0}}) {
        Fixture g;
        // The later item is not selected, so it must not affect the centering. It also stretches
        // the content to 56000 ms, which leaves room to scroll as far as 45834.
        g.add(c.start + 5000, c.start + 6000);
        const auto early = g.add(c.start, c.start + 1000);
        g.state.selectItem(early);
        g.state.setZoom(0.12);
        EXPECT_EQ(g.state.origin(), c.originAfter);
    }
}

// An empty timeline falls back to 0.06. Otherwise 100 ms are added after the content, so the
// window shows 10000100 ms, well over the hour that setZoom allows.
TEST(TimelineStateTest, ZoomAllFitsTheContentWithoutTheHourLimit) {
    Fixture f;
    f.state.applyTimelineInfo(0, 1.0, false, 5);
    f.state.zoomAll();
    EXPECT_EQ(f.state.zoom(), 0.06);
    f.add(0, 10000000);
    f.state.applyTimelineInfo(9000, 1.0, false, 5);
    f.state.zoomAll();
    EXPECT_DOUBLE_EQ(f.state.zoom(), 1000.0 / (100 + 10000000));
    EXPECT_EQ(f.state.origin(), 0);
}

// The index keeps its own copy of an item's times: the pool already says 5000, yet ranges() holds
// 1000 until updateItems finds the entry placed. That copy is what tells where the item was last
// drawn.
TEST(TimelineStateTest, UnknownIdsAndUnplacedEntriesChangeNothing) {
    Fixture f;
    const auto id = f.add(1000, 2000);
    f.pool[id]->placed = false;
    f.pool[id]->start = 5000;
    f.sink.reset();
    f.state.removeItems(f.pool, {77});
    f.state.updateItems(f.pool, {id});
    EXPECT_TRUE(f.sink.renders.empty());
    EXPECT_EQ(f.state.ranges().at(id).start, 1000);
    EXPECT_EQ(f.state.byStart().size(), 1u);
    // Placed again: refiled once, and the old and new ranges are drawn.
    f.pool[id]->placed = true;
    f.state.updateItems(f.pool, {id});
    EXPECT_EQ(f.state.byStart().size(), 1u);
    EXPECT_EQ(f.state.byStart().begin()->first, 5000);
    EXPECT_EQ(f.sink.renders.back(), (Render{1000, 2000}));
    // Removing clears selection and anchor.
    f.state.selectItem(id);
    f.state.removeItems(f.pool, {id});
    EXPECT_TRUE(f.state.selection().empty());
    EXPECT_FALSE(f.state.anchor());
    EXPECT_TRUE(f.state.byEnd().empty());
}

// While the button is down, selectItem moves only the anchor. The single redraw spans both items,
// from a's start at 1000 to b's end at 9000.
TEST(TimelineStateTest, SelectingWhileTheButtonIsDownKeepsTheSelection) {
    Fixture f;
    const auto a = f.add(1000, 2000);
    const auto b = f.add(8000, 9000);
    f.state.selectItem(a);
    f.sink.reset();
    f.state.setButtonDown(true);
    f.state.selectItem(b);
    EXPECT_EQ(f.state.selection(), std::set<std::uint32_t>{a});
    EXPECT_EQ(f.state.anchor(), b);
    EXPECT_EQ(f.sink.renders, std::vector<Render>{(Render{1000, 9000})});
    f.state.setButtonDown(false);
    f.state.selectItem(b);
    EXPECT_EQ(f.state.selection(), std::set<std::uint32_t>{b});
    f.sink.reset();
    f.state.selectItem(99);
    EXPECT_TRUE(f.sink.renders.empty());
}

TEST(TimelineStateTest, PlayPositionInvalidatesOnlyTheMarkerColumns) {
    Fixture f;
    f.state.applyTimelineInfo(0, 0.1, false, 5);
    f.sink.reset();
    const std::vector<std::pair<std::int32_t, std::pair<int, int>>> steps = {
        {500, {50, 52}},     {800, {50, 82}}, {300, {30, 82}},
        {20000, {30, 1066}}, {100, {10, 12}}, {-1, {0, 12}}};
    for (const auto& [ms, columns] : steps) {
        f.state.setPlayPosition(ms);
        ASSERT_FALSE(f.sink.columns.empty());
        EXPECT_EQ(f.sink.columns.back(), columns) << ms;
    }
    EXPECT_TRUE(f.sink.renders.empty());
}

// The ruler is 3 less than the first track's y, 23 - 3 = 20. Three tracks give 17 + 30 + 20 = 67,
// and no tracks still leave 37.
TEST(TimelineStateTest, WindowHeightFollowsTracksAndGeometry) {
    Fixture f;
    f.state.setNonClientHeight(17);
    f.state.setTrackGeometry(23, 10);
    for (const int n : {0, 1, 3, 10}) {
        f.state.setTracks(std::vector<TimelineTrack>(static_cast<std::size_t>(n)));
        EXPECT_EQ(f.sink.heights.back(), 17 + n * 10 + 20);
        EXPECT_EQ(f.state.windowHeight(), 17 + n * 10 + 20);
    }
    EXPECT_EQ(f.state.rulerHeight(), 20);
}

// Each value is judged alone, so a bad zoom leaves a good origin in place. 1e300 is finite and
// therefore does not fall back to 0 but is held at 2^44, even though the content ends at 2000000.
TEST(TimelineStateTest, TimelineInfoOutOfRangeTakesTheDefaults) {
    const double nan = std::nan("");
    const double inf = INFINITY;
    struct Case {
        double origin, zoom;
        int fps;
        double originAfter, zoomAfter;
        int fpsAfter;
    };
    const std::vector<Case> cases = {
        {100, 0.5, 0, 100, 0.5, 5},
        {100, 0.5, 2001, 100, 0.5, 5},
        {100, 0.5, -3, 100, 0.5, 5},
        {100, 0.5, 1000, 100, 0.5, 1000},
        {100, 0.5, 1, 100, 0.5, 1},
        {100, 0, 25, 100, 0.06, 25},
        {100, nan, 25, 100, 0.06, 25},
        {100, -2, 25, 100, 0.06, 25},
        {100, inf, 25, 100, 0.06, 25},
        {nan, 0.5, 25, 0, 0.5, 25},
        {-10, 0.5, 25, 0, 0.5, 25},
        {inf, 0.5, 25, 0, 0.5, 25},
        {1e300, 0.5, 25, 17592186044416.0, 0.5, 25},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.add(0, 2000000);
        f.state.applyTimelineInfo(c.origin, c.zoom, true, c.fps);
        EXPECT_EQ(f.state.zoom(), c.zoomAfter) << c.origin << " " << c.zoom << " " << c.fps;
        EXPECT_EQ(f.state.origin(), c.originAfter) << c.origin << " " << c.zoom << " " << c.fps;
        EXPECT_EQ(f.state.framesPerSecond(), c.fpsAfter);
        EXPECT_LE(f.state.scrollMaximum(), 32767);
    }
}

// 4294967295 ms at 1e9 pixels per ms is far more than an int can hold, so the result has to be
// limited on both sides.
TEST(TimelineStateTest, PositionsFarFromTheOriginStayNearTheClient) {
    Fixture f;
    f.state.applyTimelineInfo(0, 1e9, false, 5);
    EXPECT_EQ(f.state.pixelX(4294967295.0), 1000 + TimelineState::kPixelMargin);
    EXPECT_EQ(f.state.pixelX(-4294967295.0), -TimelineState::kPixelMargin);
    // Content up to 4000000000 lets origin 3e9 stand; time 0 then lies 3000000 pixels to the left.
    f.add(0, 4000000000u);
    f.state.applyTimelineInfo(3e9, 1e-3, false, 5);
    EXPECT_EQ(f.state.pixelX(0), -TimelineState::kPixelMargin);
}

// Item i starts at i * 2000 + 1000 and its lead 500 ms earlier. In the first window the lead of
// item 10 begins at 20500, past the 20000 ms shown, which leaves ten items. The limits on
// visitedCount, against 10001 items in all, show that the index is searched and not walked from
// end to end.
TEST(TimelineStateTest, ARenderVisitsOnlyTheItemsThatCanReachIt) {
    Fixture f;
    // 10,000 items of 1 s every 2 s, and one long item near the start.
    for (std::uint32_t i = 0; i < 10000; ++i) f.add(i * 2000 + 1000, i * 2000 + 2000, 500);
    const auto shortOne = f.add(30000, 30000);  // zero length, drawn 5 pixels wide
    f.state.applyTimelineInfo(0, 0.05, false, 5);
    // Client 0..1000 px = 0..20,000 ms: items 0..9 and their leads.
    auto ids = f.state.itemsToDraw(0, 1000);
    EXPECT_EQ(ids.size(), 10u);
    EXPECT_LE(f.state.visitedCount(), 14u);
    // At 1,000,000 ms the window sees 10 items, and visits as few.
    f.state.applyTimelineInfo(1000000, 0.05, false, 5);
    ids = f.state.itemsToDraw(0, 1000);
    EXPECT_EQ(ids.size(), 11u);  // 499.5 .. 509 plus the one whose end meets the left edge
    EXPECT_LE(f.state.visitedCount(), 16u);
    // The zero-length item stays while its 5-pixel box reaches the range.
    f.state.applyTimelineInfo(29000, 0.05, false, 5);
    // 30000 ms from origin 29000 is x 50, so the box covers columns 50 to 54. The item before it
    // ends at x 50 and the next one's lead begins at x 75, so neither is found here.
    EXPECT_EQ(f.state.itemsToDraw(52, 54), std::vector<std::uint32_t>{shortOne});
    EXPECT_TRUE(f.state.itemsToDraw(55, 56).empty());
}

TEST(TimelineStateTest, RandomOperationsKeepOriginAndScrollValuesInRange) {
    std::mt19937 random(94);
    // Gives 0 to n - 1 and needs n above 0. Taking a remainder avoids the library's distributions,
    // whose results differ between standard libraries.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 40; ++round) {
        Fixture f;
        f.state.setClientSize(1 + pick(3000), 50 + pick(200));
        const int items = pick(60);
        for (int i = 0; i < items; ++i) {
            const auto start = static_cast<std::uint32_t>(random() % 4000000000u);
            // The largest end is 3999999999 + 99999, still below 2^32, so it cannot wrap round to
            // before the start.
            f.add(start, start + static_cast<std::uint32_t>(pick(100000)),
                  static_cast<std::uint32_t>(pick(3000)));
        }
        for (int step = 0; step < 60; ++step) {
            const auto started = std::chrono::steady_clock::now();
            switch (pick(7)) {
                case 0:
                    f.state.setZoom(f.state.zoom() * (pick(2) ? 1.5 : 0.6666666666666666));
                    break;
                case 1:
                    f.state.zoomAll();
                    break;
                case 2:
                    // Thumb values run from -1000 to 38999, past both ends of what a scroll bar
                    // limited to 32767 can report.
                    f.state.scroll(static_cast<ScrollCode>(pick(9)), pick(40000) - 1000);
                    break;
                case 3:
                    f.state.setClientSize(pick(4000), pick(300));
                    break;
                case 4:
                    // Origins run from -999999 to nearly 2^79 and zooms from 2^-60 to 2^19, so the
                    // limits on both are reached often.
                    f.state.applyTimelineInfo(std::ldexp(1.0, pick(80)) - 1e6, std::ldexp(1.0, pick(80) - 60),
                                              pick(2) != 0, pick(3000) - 500);
                    break;
                case 5:
                    // The highest value, items + 1, is an id that was never added.
                    if (!f.pool.empty()) f.state.selectItem(static_cast<std::uint32_t>(1 + pick(items + 1)));
                    break;
                default:
                    f.state.itemsToDraw(pick(3000) - 1000, pick(3000));
                    break;
            }
            // The time limit catches a loop that grows with an extreme zoom or origin, which the
            // value checks below would not show.
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
            ASSERT_GE(f.state.origin(), 0);
            ASSERT_TRUE(std::isfinite(f.state.origin()));
            ASSERT_TRUE(std::isfinite(f.state.zoom()) && f.state.zoom() > 0);
            ASSERT_GE(f.state.scrollPosition(), 0);
            ASSERT_LE(f.state.scrollPosition(),
                      std::max(0, f.state.scrollMaximum() - f.state.scrollPage() + 1));
            ASSERT_LE(f.state.scrollMaximum(), 32767);
            ASSERT_GE(f.state.scrollPage(), 1);
        }
    }
}

}  // namespace
}  // namespace kel::forge::views
