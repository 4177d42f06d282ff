// The timeline window: painting copies the picture and adds the overlays, which never render;
// the scroll bar drives the state and shows what it decided.

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include "TimelineTestSupport.h"
#include "kelforgedoc/KelHints.h"
#include "kelforgeviews/CTimelineWnd.h"

namespace kel::forge::views::test {
namespace {

// Item i runs from i * 3000 to i * 3000 + 2000, so the content ends at 122000 ms. Odd ids go to
// channel 1 and even ones to channel 0.
struct WindowFixture {
    WindowFixture() {
        window.resize(1000, 200);
        window.setTrackGeometry(23, 16);
        window.setTracks({{3, 0, "Text"}, {3, 1, "Text"}});
        for (std::uint32_t i = 1; i <= 40; ++i) {
            auto e = std::make_unique<KelResourceInfo>();
            e->id = i;
            e->type = 3;
            e->channel = static_cast<int>(i % 2);
            e->start = i * 3000;
            e->end = i * 3000 + 2000;
            e->length = 2000;
            e->placed = true;
            e->name = "t" + std::to_string(i);
            pool.emplace(i, std::move(e));
            ids.push_back(i);
        }
        window.addItems(pool, ids);
        // Showing the window and handling its events lets the layout and first paint finish before
        // a test reads the render count.
        window.show();
        QApplication::processEvents();
    }
    // Stops at the client height, which leaves the scroll bar out of the image. Grabbing paints
    // the window, so drawing that was put off until a paint happens here.
    QImage grab() { return window.grab(QRect(0, 0, 1000, window.state().clientHeight())).toImage(); }

    KelResourcePool pool;
    std::vector<std::uint32_t> ids;
    CTimelineWnd window;
};

// Compares red, green and blue only, because the alpha byte may differ between a grabbed image and
// a colour constant.
bool is(const QImage& image, int x, int y, QRgb color) {
    return (image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF);
}

// Overlays are painted over a copy of the picture, so moving them must leave both renderCount and
// the picture itself unchanged.
TEST(TimelineWindowTest, OverlaysMoveWithoutRendering) {
    WindowFixture f;
    // The window took the height of its two tracks and its scroll bar.
    EXPECT_EQ(f.window.state().clientHeight(), 20 + 2 * 16);
    const std::size_t renders = f.window.renderer().renderCount();
    for (int x = 10; x < 400; x += 7) {
        f.window.setHoverLine(x);
        f.window.setPlayPosition(x * 20);
        f.window.setRubberBand(QRect(QPoint(5, 25), QPoint(x, 45)));
        QApplication::processEvents();
    }
    f.window.setHoverLine(333);
    f.window.setPlayPosition(10000);  // x 600 at 0.06 pixels per ms
    f.window.setRubberBand(QRect(QPoint(700, 25), QPoint(800, 45)));
    const QImage shot = f.grab();
    EXPECT_EQ(f.window.renderer().renderCount(), renders);
    const QImage& picture = f.window.renderer().picture();
    // One y in the ruler, one in each of the two tracks; x 200 has no overlay and must match the
    // picture.
    for (const int y : {3, 30, 50}) {
        EXPECT_TRUE(is(shot, 333, y, TimelineRenderer::kHoverLine)) << y;
        EXPECT_TRUE(is(shot, 600, y, TimelineRenderer::kPlayMarker)) << y;
        EXPECT_TRUE(is(shot, 601, y, TimelineRenderer::kPlayMarker)) << y;
        EXPECT_EQ(shot.pixel(200, y), picture.pixel(200, y)) << y;
    }
    // The band: a dotted line that inverts what it crosses.
    int inverted = 0;
    // QRect built from two points includes both, so the edge has 101 columns. A solid line would
    // invert all of them and a missing one almost none; a dotted line falls in between.
    for (int x = 700; x <= 800; ++x)
        inverted += (shot.pixel(x, 25) & 0xFFFFFF) == (~picture.pixel(x, 25) & 0xFFFFFF);
    EXPECT_GT(inverted, 30);
    EXPECT_LT(inverted, 80);
    // The band gone, the picture shows again.
    f.window.setRubberBand(std::nullopt);
    EXPECT_EQ(f.grab().pixel(750, 25), picture.pixel(750, 25));
    EXPECT_EQ(f.window.renderer().renderCount(), renders);
}

// Changes that follow each other before a paint are drawn together, once: the picture is the
// one a whole render of the final state gives, as if each change had been drawn at once.
TEST(TimelineWindowTest, ABurstOfChangesIsDrawnOnceAsAWholeRender) {
    WindowFixture f;
    // Runs one burst, lets the events through and allows one render at most. A fresh renderer then
    // draws the final state in full, so a range that the window forgot to redraw shows up as a
    // difference between the pictures.
    const auto step = [&f](const char* what, const std::function<void()>& change) {
        SCOPED_TRACE(what);
        const std::size_t renders = f.window.renderer().renderCount();
        change();
        QApplication::processEvents();
        EXPECT_LE(f.window.renderer().renderCount(), renders + 1);
        TimelineRenderer plain;
        plain.render(f.window.state(), 0, TimelineState::kToRightEdge, {});
        EXPECT_TRUE(f.window.renderer().picture() == plain.picture());
    };
    // Item 4 changes while it is out of the timeline and returns at 700 instead of 12000, so its
    // old place has to be cleared and its new one drawn in a single render.
    step("items off and back, one moved", [&f] {
        f.window.removeItems(f.pool, {3, 4, 5});
        f.pool.at(4)->start = 700;
        f.pool.at(4)->end = 2100;
        f.window.addItems(f.pool, {3, 4, 5});
        f.window.selectItem(4);
    });
    // Item 7 is changed in the pool while still on the timeline. It lands on top of item 13, which
    // runs from 39000 to 41000 in the same track, so the order of overlapping items is compared
    // too.
    step("moved and selected again", [&f] {
        f.pool.at(7)->start = 40000;
        f.pool.at(7)->end = 43000;
        f.window.updateItems(f.pool, {7});
        f.window.selectItem(7);
        f.window.selectItem(2);
    });
    step("zoomed and scrolled", [&f] {
        f.window.setZoom(0.1);
        f.window.scrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        f.window.render(0, 5000);
    });
    // The tracks come back in the opposite order, so each item must change rows.
    step("cleared and filled", [&f] {
        f.window.clear();
        f.window.setTracks({{3, 1, "Text"}, {3, 0, "Text"}});
        f.window.addItems(f.pool, f.ids);
        f.window.zoomAll();
    });
}

// Qt's maximum is the largest value the bar can take, while the state's maximum still includes the
// page, hence 30500 - 4166 + 1 = 26335.
TEST(TimelineWindowTest, ScrollBarDrivesTheOriginAndRendersOnce) {
    WindowFixture f;
    QScrollBar* bar = f.window.scrollBar();
    // 122,000 ms of content at 0.06: unit 4, maximum 30500, page 4166.
    EXPECT_EQ(f.window.state().scrollUnit(), 4);
    EXPECT_EQ(bar->maximum(), 30500 - 4166 + 1);
    EXPECT_EQ(bar->pageStep(), 4166);
    const std::size_t renders = f.window.renderer().renderCount();
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(f.window.state().scrollPosition(), 4166);
    EXPECT_EQ(f.window.state().origin(), 4 * 4166.0);
    EXPECT_EQ(bar->sliderPosition(), 4166);
    // The state reports its new position back to the bar; that must not start a second scroll and
    // render.
    EXPECT_EQ(f.window.renderer().renderCount(), renders + 1);
    // This asks for 26335, but the state stops at 26334 and its answer is what counts. A single
    // step back is then a tenth of a page, 416.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(f.window.state().scrollPosition(), 30500 - 4166);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(f.window.state().scrollPosition(), 30500 - 4166 - 416);
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(f.window.state().origin(), 0);
}

// The same call works in both directions: an object built with false hands its values to the
// window, one built with true is filled in by it. The frame rate of 0 is out of range and becomes
// 5.
TEST(TimelineWindowTest, TimelineInfoIsQueriedAndAppliedAndMeasuresRedrawOnPaint) {
    WindowFixture f;
    doc::KelHintTimelineInfo apply(false);
    apply.origin = 6000;
    apply.zoom = 0.1;
    apply.framesPerSecond = 0;
    apply.displayGridlines = true;
    f.window.exchangeTimelineInfo(apply);
    doc::KelHintTimelineInfo query(true);
    f.window.exchangeTimelineInfo(query);
    EXPECT_EQ(query.origin, 6000);
    EXPECT_EQ(query.zoom, 0.1);
    EXPECT_EQ(f.window.state().framesPerSecond(), 5);
    const std::size_t renders = f.window.renderer().renderCount();
    // Only notes that a redraw is due; the grab that follows paints the window and renders once.
    f.window.rulerKindChanged();
    EXPECT_EQ(f.window.renderer().renderCount(), renders);
    f.grab();
    EXPECT_EQ(f.window.renderer().renderCount(), renders + 1);
    // render(0, -1) draws the whole window; a range only its part. Item 5 stands at x 900.
    f.window.state().applyTimelineInfo(0, 0.06, false, 5);
    // The area lies inside item 5, which begins at 15000 * 0.06 = 900. It is copied because the
    // renderer goes on drawing into the picture it returned.
    const QImage before = f.window.renderer().picture().copy(905, 20, 60, 40);
    f.pool.at(5)->name = "WWWWWW";
    // 0 to 1000 ms covers only x 0 to 60, so the new name at x 900 must not appear yet.
    f.window.render(0, 1000);
    EXPECT_EQ(f.window.renderer().picture().copy(905, 20, 60, 40), before);
    f.window.render(0, -1);
    EXPECT_NE(f.window.renderer().picture().copy(905, 20, 60, 40), before);
}

}  // namespace
}  // namespace kel::forge::views::test
