/*
 * Renders small documents and compares whole frames pixel by pixel, mostly against a reference
 * frame drawn in a simpler way. A walk that was interrupted, a redraw of only the changed area and
 * a redraw after a new view all have to equal a plain full drawing. Changes are made by writing an
 * attribute slot and invalidating its node, and the next render picks them up. Other tests cover
 * singular transforms, node boxes, transparent frames and two players running on separate threads.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "RenderBench.h"
#include "SvgKeywords.h"
#include "SvgPaint.h"
#include "svg/SvgPlayer.h"

namespace kel::svg {
namespace {

// Groups, transforms, a nested viewport, strokes, dashes and overlapping translucent shapes.
const char kBusy[] = R"svg(<rect width="96" height="72" fill="#eee"/>
  <g id="group" fill="teal" stroke="navy" stroke-width="2" transform="translate(4 3)">
    <rect id="moving" x="10" y="10" width="30" height="20"/>
    <circle cx="50" cy="30" r="12" fill-opacity="0.5"/>
    <g transform="rotate(20 40 40)"><ellipse cx="40" cy="45" rx="20" ry="6" fill="yellow"/></g>
  </g>
  <svg x="60" y="5" width="30" height="30" viewBox="0 0 10 10">
    <polygon points="0,0 10,0 5,10" fill="maroon"/>
  </svg>
  <polyline points="5 60 20 50 35 65 50 55" fill="none" stroke="purple" stroke-dasharray="4 2"/>
  <path id="path" d="M70 40 C 80 50 90 60 70 70 Z" fill="olive" opacity="0.6"/>
  <line x1="0" y1="71.5" x2="96" y2="71.5" stroke="red"/>)svg";

// The drawing is 96 by 72 units, the same as the benches that use it, and its first rectangle
// covers the full frame.
std::string busy() {
    return svgDocument(kBusy, "width=\"96\" height=\"72\"");
}

TEST(SvgWalk, InterruptedWalksGiveTheUninterruptedFrame) {
    // The reference frame, drawn without a break.
    RenderBench whole(busy(), 96, 72);
    ASSERT_EQ(whole.loaded(), SVG_OK);
    ASSERT_EQ(whole.render(), SVG_OK);
    // Different step lengths make the breaks fall at different points of the walk, for instance
    // inside the nested group or the nested viewport.
    for (int k = 1; k <= 5; ++k) {
        RenderBench steps(busy(), 96, 72);
        steps.interruptEvery(k);
        int continued = 0;
        ASSERT_EQ(steps.render(&continued), SVG_OK) << k;
        // Without at least one continuation the comparison below would prove nothing.
        EXPECT_GT(continued, 0) << k;
        EXPECT_EQ(steps.pixels(), whole.pixels()) << "interrupted every " << k;
    }
    // Finishing at once draws the rest without asking again.
    RenderBench finished(busy(), 96, 72);
    finished.interruptEvery(1);
    // Sent directly instead of through render(), so the test itself holds the unfinished frame.
    ASSERT_EQ(svgSendMessage(finished.context(), SVG_MSG_RENDER, nullptr), SVG_PENDING);
    // A set byte asks for the rest in one go. The bench still interrupts at each step, yet this
    // one message must answer SVG_OK and not SVG_PENDING.
    std::uint8_t finish = 1;
    ASSERT_EQ(svgSendMessage(finished.context(), SVG_MSG_RENDER_CONTINUE, &finish), SVG_OK);
    EXPECT_EQ(finished.pixels(), whole.pixels());
}

// Moves an element by changing its attribute, as an animation would.
void setNumber(RenderBench& bench, const char* id, std::uint8_t code, double value) {
    // The slot is written directly, without the parser. It must already exist in the document, and
    // it must hold a plain number, not a list.
    SvgSlot* slot = bench.slot(id, code);
    // Leaves only this helper; the test that called it goes on, with the failure recorded.
    ASSERT_NE(slot, nullptr);
    *slot = static_cast<std::uint32_t>(static_cast<std::int32_t>(value * 65536));
    // Writing the slot alone goes unnoticed: the node has to be marked as changed for the next
    // frame to redraw its area.
    svgNodeInvalidate(bench.byId(id));
}

// Compares a frame that was updated with one that had the change from the start. Old content left
// in place, or new content cut off at the edge of the changed area, would make them differ.
TEST(SvgWalk, ChangedAreaRedrawEqualsTheFullRedraw) {
    struct Change {
        const char* what;
        void (*apply)(RenderBench&);
    };
    const Change changes[] = {
        {"moved rect", [](RenderBench& b) { setNumber(b, "moving", kSvgAttrX, 30); }},
        {"recoloured path",
         [](RenderBench& b) {
             *b.slot("path", kSvgAttrFill) = 0xFF00FF;
             svgNodeInvalidate(b.byId("path"));
         }},
        {"hidden group",
         [](RenderBench& b) {
             SvgNode* group = b.byId("group");
             SvgSlot* display = svgNodeFindSlot(group, 30, false);
             *display = SVG_VALUE_NONE;
             // The group has no display attribute in the source, so the slot has to be marked as
             // set besides being written.
             svgNodeMarkSet(group, display);
             svgNodeInvalidate(group);
         }},
    };
    for (const Change& change : changes) {
        RenderBench partial(busy(), 96, 72);
        ASSERT_EQ(partial.render(), SVG_OK);
        change.apply(partial);
        // A pixel that the change does not reach proves that only the changed area was drawn.
        partial.pixels()[0] = 0xFF123456;
        // The first round is drawn without interruption. The second makes the same change again,
        // to have an area to redraw, and interrupts the walk at every second step.
        for (int k : {0, 2}) {
            if (k != 0) {
                change.apply(partial);
                partial.interruptEvery(k);
            }
            ASSERT_EQ(partial.render(), SVG_OK) << change.what;
        }
        // The background rectangle covers this corner, so a full redraw would have overwritten the
        // marker.
        EXPECT_EQ(partial.pixels()[0], 0xFF123456u) << change.what;
        // The marker is not part of the picture. Both frames get the same value here before they
        // are compared.
        partial.pixels()[0] = 0;

        RenderBench full(busy(), 96, 72);
        // Applied before the first frame, so this bench draws the changed document in full.
        change.apply(full);
        ASSERT_EQ(full.render(), SVG_OK);
        full.pixels()[0] = 0;
        EXPECT_EQ(partial.pixels(), full.pixels()) << change.what;
    }
}

TEST(SvgWalk, ViewChangesRedrawTheWholeFrame) {
    // Doubles the size and shifts by -20 and -10, which moves nearly everything, so an update
    // limited to changed nodes would leave old pixels behind.
    const SvgFixed zoom[6] = {2 * kFixOne, 0, 0, 2 * kFixOne, -20 * kFixOne, -10 * kFixOne};
    RenderBench changed(busy(), 96, 72);
    ASSERT_EQ(changed.render(), SVG_OK);
    // The message takes a pointer to non-const data, hence the cast.
    ASSERT_EQ(svgSendMessage(changed.context(), SVG_MSG_SET_VIEW, const_cast<SvgFixed*>(zoom)), SVG_OK);
    ASSERT_EQ(changed.render(), SVG_OK);
    RenderBench fresh(busy(), 96, 72);
    ASSERT_EQ(svgSendMessage(fresh.context(), SVG_MSG_SET_VIEW, const_cast<SvgFixed*>(zoom)), SVG_OK);
    ASSERT_EQ(fresh.render(), SVG_OK);
    EXPECT_EQ(changed.pixels(), fresh.pixels());
    SvgFixed view[6] = {};
    ASSERT_EQ(svgSendMessage(changed.context(), SVG_MSG_GET_VIEW, view), SVG_OK);
    // The view is read back unchanged, number for number.
    EXPECT_EQ(std::vector<SvgFixed>(view, view + 6), std::vector<SvgFixed>(zoom, zoom + 6));
}

// A view under which coordinates overflow: one retry from the initial view, then 526, and the
// next frame draws normally.
TEST(SvgWalk, OverflowUnderAChangedViewRetriesOnceThenAnswers526) {
    // 30000 itself still fits in 16.16, whose limit is just under 32768, but a coordinate of 2
    // already becomes 60000 and overflows.
    const SvgFixed huge[6] = {30000 * kFixOne, 0, 0, 30000 * kFixOne, 0, 0};
    RenderBench bench(busy(), 96, 72);
    ASSERT_EQ(svgSendMessage(bench.context(), SVG_MSG_SET_VIEW, const_cast<SvgFixed*>(huge)), SVG_OK);
    // The error is reported even though a frame was drawn, so callers must not take it to mean
    // that the pixels are unchanged.
    EXPECT_EQ(bench.render(), SVG_ERR_VIEW);
    // The retry drew the document under the initial view.
    RenderBench plain(busy(), 96, 72);
    ASSERT_EQ(plain.render(), SVG_OK);
    EXPECT_EQ(bench.pixels(), plain.pixels());
    SvgFixed view[6] = {};
    ASSERT_EQ(svgSendMessage(bench.context(), SVG_MSG_GET_VIEW, view), SVG_OK);
    // The view that failed has been dropped for the initial one, which is why the next render
    // succeeds.
    EXPECT_EQ(view[0], kFixOne);
    EXPECT_EQ(bench.render(), SVG_OK);
}

// An element whose transform flattens it draws nothing, its subtree neither, and the frame goes
// on: the same frame as without it, under a viewBox that scales and under one that does not.
TEST(SvgWalk, ASingularTransformDrawsNothingOfTheElementAndTheFrameGoesOn) {
    // Drawn after the flattened group, so it is missing if the walk stops there.
    const std::string after = R"svg(<rect x="20" y="20" width="40" height="30" fill="blue"/>)svg";
    // All have a zero determinant. The second maps everything to the point 30,20, on the edge of
    // the blue rectangle, and the third flattens only one axis, so a wide stroke could still leave
    // a mark.
    const char* transforms[] = {"matrix(0 0 0 0 0 0)", "matrix(0 0 0 0 30 20)", "matrix(0 0 0 1 0 0)"};
    for (const char* size : {R"svg(width="96" height="72" viewBox="0 0 48 36")svg",
                             R"svg(width="96" height="72" viewBox="0 0 96 72")svg"}) {
        // The reference is the same document without the group.
        RenderBench without(svgDocument(after, size), 96, 72);
        ASSERT_EQ(without.render(), SVG_OK);
        for (const char* transform : transforms) {
            SCOPED_TRACE(std::string(size) + " " + transform);
            RenderBench bench(
                svgDocument(
                    std::string(R"svg(<g transform=")svg") + transform +
                        R"svg(" stroke="red" stroke-width="8"><rect width="150" height="5" fill="red"/>
                <g><circle cx="5" cy="5" r="40" fill="red"/></g></g>)svg" +
                        after,
                    size),
                96, 72);
            ASSERT_EQ(bench.loaded(), SVG_OK);
            ASSERT_EQ(bench.render(), SVG_OK);
            EXPECT_EQ(bench.pixels(), without.pixels());
        }
    }
}

TEST(SvgWalk, RepaintClearsAndRedrawsEverything) {
    RenderBench bench(busy(), 96, 72);
    ASSERT_EQ(bench.render(), SVG_OK);
    // A copy, since pixels() gives access to the live frame and the repaint overwrites it.
    const std::vector<std::uint32_t> first = bench.pixels();
    ASSERT_EQ(svgSendMessage(bench.context(), SVG_MSG_REPAINT, nullptr), SVG_OK);
    // The background rectangle is #eee, so this colour shows that the frame was cleared and
    // nothing has been drawn on it yet.
    EXPECT_EQ(bench.pixel(50, 50), 0xF5F5F5u);  // the clear colour
    ASSERT_EQ(bench.render(), SVG_OK);
    EXPECT_EQ(bench.pixels(), first);
    std::int32_t area[4] = {};
    ASSERT_TRUE(svgRootPaintArea(bench.context(), area));
    // The frame is 96 pixels wide, so its columns run from 0 to 95 and the painted area has to
    // reach both ends.
    EXPECT_LE(area[0], 0);
    EXPECT_GE(area[2], 95);
}

TEST(SvgWalk, NodeBoxesAreInTheParentsUserSpace) {
    RenderBench bench(svgDocument(R"svg(<g transform="scale(2)"><g id="g" transform="translate(5 5)">
        <rect x="1" y="2" width="10" height="4"/><circle cx="20" cy="4" r="2"/></g>
        <g id="none" display="none"><rect width="5" height="5"/></g></g>)svg"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    SvgFixed box[4];
    // No frame has been rendered yet; measuring does not need one. The box includes the node's own
    // transform but not that of its parent: with the outer scale the left edge would be 12, not 6.
    ASSERT_TRUE(svgNodeBox(bench.context(), bench.byId("g"), box));
    // The content spans x 1..22, y 2..6 before the group's own translation of 5.
    EXPECT_NEAR(box[0] / 65536.0, 6, 0.01);
    EXPECT_NEAR(box[1] / 65536.0, 7, 0.01);
    EXPECT_NEAR(box[2] / 65536.0, 27, 0.01);
    EXPECT_NEAR(box[3] / 65536.0, 11, 0.01);
    // A node that is not displayed has no box, and the return value is the only sign of it.
    EXPECT_FALSE(svgNodeBox(bench.context(), bench.byId("none"), box));
}

// Measuring between a change and its frame leaves the frame boxes and the change marks alone.
TEST(SvgWalk, MeasuringDoesNotDisturbAPendingChangedArea) {
    RenderBench partial(busy(), 96, 72);
    ASSERT_EQ(partial.render(), SVG_OK);
    setNumber(partial, "moving", kSvgAttrX, 40);
    SvgFixed box[4];
    // Measures the group that contains the moved rectangle, so the walk passes over the very node
    // whose change is still waiting.
    ASSERT_TRUE(svgNodeBox(partial.context(), partial.byId("group"), box));
    ASSERT_EQ(partial.render(), SVG_OK);
    RenderBench full(busy(), 96, 72);
    setNumber(full, "moving", kSvgAttrX, 40);
    ASSERT_EQ(full.render(), SVG_OK);
    // The moved rectangle has to be drawn at its new place and its old place repainted, which
    // fails if measuring used up the change or replaced the old box.
    EXPECT_EQ(partial.pixels(), full.pixels());
}

TEST(SvgWalk, TransparentFramesKeepTheirAlpha) {
    const std::string document =
        svgDocument(R"svg(<rect x="8" y="8" width="16" height="16" fill="red"/>)svg");
    SvgPlayerSettings settings;
    settings.alpha = true;
    CSvgPlayer player(settings);
    ASSERT_TRUE(player.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(document.data()), document.size(),
                                      2, 64, 48));
    const std::uint8_t* frame = nullptr;
    int width = 0, height = 0;
    ASSERT_TRUE(player.RenderFrame(0, &frame, &width, &height));
    // Reads one pixel as a 32-bit word from row y, column x. The frame is a byte pointer, so the
    // word is copied out rather than read through a cast.
    auto at = [&](int x, int y) {
        std::uint32_t word;
        std::memcpy(&word, frame + (static_cast<std::size_t>(y) * width + x) * 4, 4);
        return word;
    };
    // Outside the rectangle, which covers 8 to 24 both ways, the alpha in the top byte stays 0;
    // inside, the red is fully opaque.
    EXPECT_EQ(at(2, 2) >> 24, 0u);
    EXPECT_EQ(at(12, 12), 0xFFFF0000u);
}

// Loads and draws a document with a player of its own. An empty result means that loading or
// rendering failed, and callers can test for that.
std::vector<std::uint8_t> frameAlone(const std::string& document, int width, int height) {
    CSvgPlayer player;
    if (!player.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(document.data()), document.size(), 2,
                               width, height))
        return {};
    const std::uint8_t* frame = nullptr;
    int w = 0, h = 0;
    if (!player.RenderFrame(0, &frame, &w, &h)) return {};
    // The pixels are copied because the frame pointer comes from the player, which is destroyed on
    // return.
    return std::vector<std::uint8_t>(frame, frame + static_cast<std::size_t>(w) * h * 4);
}

// Each round creates and destroys a player, so the threads overlap in loading and teardown as well
// as in drawing. State shared between players would show up as a changed frame.
TEST(SvgThreads, TwoPlayersOnTwoThreadsGiveTheirOwnFrames) {
    const std::string first = busy();
    const std::string second =
        svgDocument(R"svg(<circle cx="32" cy="24" r="20" fill="blue" stroke="lime" stroke-width="3"/>
        <path d="M0 0 L64 48" stroke="black" stroke-width="2"/>)svg");
    // The reference frames are made before any thread starts.
    const std::vector<std::uint8_t> firstAlone = frameAlone(first, 96, 72);
    const std::vector<std::uint8_t> secondAlone = frameAlone(second, 64, 48);
    ASSERT_FALSE(firstAlone.empty());
    ASSERT_FALSE(secondAlone.empty());
    std::vector<std::uint8_t> firstThreaded, secondThreaded;
    bool firstSame = true, secondSame = true;
    std::thread a([&] {
        // Stops at the first difference. A failed load gives an empty vector, which also counts as
        // one, since the reference is known not to be empty.
        for (int i = 0; i < 20 && firstSame; ++i) firstSame = frameAlone(first, 96, 72) == firstAlone;
    });
    std::thread b([&] {
        for (int i = 0; i < 20 && secondSame; ++i) secondSame = frameAlone(second, 64, 48) == secondAlone;
    });
    // Each flag is written by one thread only and read after both joins, so no lock is needed. The
    // checks themselves stay on the main thread.
    a.join();
    b.join();
    EXPECT_TRUE(firstSame);
    EXPECT_TRUE(secondSame);
}

}  // namespace
}  // namespace kel::svg
