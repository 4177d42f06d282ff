// Pointer and key messages: hit testing through pointer-events, the events handler elements
// see and in which order, access keys, keys to the focus, and links.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "InteractionBench.h"
#include "SvgEvents.h"
#include "SvgFocus.h"
#include "SvgHostHooks.h"
#include "SvgKeywords.h"
#include "SvgResources.h"

namespace kel::svg::svg_pointer_test {
namespace {

using Log = std::vector<LoggedEvent>;

// The bench records which handler elements are reached, each as a pair of handler id and event
// kind. The returned parameter carries the outcome back: the target found by hit testing and
// whether a handler took the event.
TEST(SvgPointer, AClickOnARectReachesTheHostThroughItsHandler) {
    // The rect covers 10..30 in both directions, so 15,15 is inside it. The circle covers 40..50
    // by 15..25, with 45,20 at its centre. The point 5,40 lies in neither.
    InteractionBench bench(svgDocument(
        "<rect id='r' x='10' y='10' width='20' height='20'><handler id='h' ev:event='click' "
        "xmlns:ev='http://www.w3.org/2001/xml-events'/></rect>"
        "<g id='g'><handler id='hg' ev:event='click' xmlns:ev='http://www.w3.org/2001/xml-events'/>"
        "<circle id='c' cx='45' cy='20' r='5'/></g>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    SvgPointerParam click = bench.pointer(SVG_MSG_POINTER_CLICK, 15, 15);
    EXPECT_EQ(click.target, bench.byId("r"));
    EXPECT_EQ(click.handled, 1);
    // Taking the log also empties it, so the next expectation lists just what came after. The
    // extra parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(bench.take(), (Log{{"h", kSvgEventClick}}));
    // Bubbling: the circle's click reaches the handler of its group.
    click = bench.pointer(SVG_MSG_POINTER_CLICK, 45, 20);
    EXPECT_EQ(click.target, bench.byId("c"));
    EXPECT_EQ(bench.take(), (Log{{"hg", kSvgEventClick}}));
    // Beside every shape: nothing.
    click = bench.pointer(SVG_MSG_POINTER_CLICK, 5, 40);
    EXPECT_EQ(click.target, nullptr);
    EXPECT_EQ(click.handled, 0);
    EXPECT_TRUE(bench.take().empty());
}

// One handler per message kind sits on the same rect, so a message that arrived as the wrong kind
// would show up under the wrong id.
TEST(SvgPointer, DownUpAndMoveGoToTheElementUnderThePoint) {
    InteractionBench bench(svgDocument(
        "<rect id='r' width='30' height='30'>"
        "<handler id='d' ev:event='mousedown' xmlns:ev='http://www.w3.org/2001/xml-events'/>"
        "<handler id='u' ev:event='mouseup' xmlns:ev='http://www.w3.org/2001/xml-events'/>"
        "<handler id='m' ev:event='mousemove' xmlns:ev='http://www.w3.org/2001/xml-events'/></rect>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    EXPECT_EQ(bench.pointer(SVG_MSG_POINTER_DOWN, 5, 5).handled, 1);
    EXPECT_EQ(bench.pointer(SVG_MSG_POINTER_MOVE, 6, 5).handled, 1);
    EXPECT_EQ(bench.pointer(SVG_MSG_POINTER_UP, 6, 5).handled, 1);
    // The rect ends at 30, so this release has no element with a handler under it. It must add
    // nothing to the log, which is why the list below holds three entries for four messages.
    EXPECT_EQ(bench.pointer(SVG_MSG_POINTER_UP, 50, 40).handled, 0);
    EXPECT_EQ(bench.take(),
              (Log{{"d", kSvgEventMouseDown}, {"m", kSvgEventMouseMove}, {"u", kSvgEventMouseUp}}));
}

TEST(SvgPointer, OverAndOutFollowThePointerFromElementToElement) {
    // The %o and %x marks are placeholders for ids. The log names handlers by id, so both rects
    // need ids of their own for their entries to be told apart.
    const std::string handlers =
        "<handler id='%o' ev:event='mouseover' xmlns:ev='http://www.w3.org/2001/xml-events'/>"
        "<handler id='%x' ev:event='mouseout' xmlns:ev='http://www.w3.org/2001/xml-events'/>";
    auto named = [&](const std::string& prefix) {
        std::string s = handlers;
        s.replace(s.find("%o"), 2, prefix + "over");
        s.replace(s.find("%x"), 2, prefix + "out");
        return s;
    };
    InteractionBench bench(svgDocument("<rect id='a' width='20' height='20'>" + named("a") +
                                       "</rect><rect id='b' x='30' width='20' height='20'>" + named("b") +
                                       "</rect>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    // The steps share one bench and depend on their order, because what a move reports follows
    // from the element the previous move left the pointer over. Inserting or reordering a step
    // changes what the later ones must expect.
    struct Step {
        int x, y;
        Log expected;
    };
    // Rect a covers x 0..20 and rect b 30..50, both from y 0 to 20. Going from 15,15 to 35,5
    // therefore leaves a and enters b in one move, and the out event must come before the over
    // event. Moving from 60,40 to 61,40 stays over nothing and reports nothing.
    const Step steps[] = {
        {5, 5, {{"aover", kSvgEventMouseOver}}},
        {15, 15, {}},  // inside the same element: nothing
        {35, 5, {{"aout", kSvgEventMouseOut}, {"bover", kSvgEventMouseOver}}},
        {60, 40, {{"bout", kSvgEventMouseOut}}},
        {61, 40, {}},
        {5, 5, {{"aover", kSvgEventMouseOver}}},
        {-3, 5, {{"aout", kSvgEventMouseOut}}},  // outside the frame: over nothing
    };
    for (const Step& step : steps) {
        // Only moves are sent, since over and out events are derived from them. Emptying the log
        // after each step ties its entries to that step.
        bench.pointer(SVG_MSG_POINTER_MOVE, step.x, step.y);
        EXPECT_EQ(bench.take(), step.expected) << step.x << "," << step.y;
    }
}

TEST(SvgPointer, PointerEventsDecideWhatCounts) {
    struct Case {
        const char* attributes;
        // A stroke is centred on the outline, so it covers 7..13 on the left edge and 37..43 on
        // the right, and the inside free of stroke is 13..37. That puts x 8, 9, 10 and 11 on the
        // left stroke, 39 on the right one, and 25 in the fill only.
        int x, y;  // the rect lies at 10..40 x 10..40 with a stroke 6 wide
        bool hit;
    };
    // Without attributes the rect has a black fill and no stroke, and the initial pointer-events
    // value asks for visible, painted parts. The values starting with visible also demand
    // visibility, while fill, stroke and all ignore it. An opacity of 0 still counts as painted
    // because the paint is not none, and display='none' takes the element out whatever
    // pointer-events says.
    const Case cases[] = {
        {"", 25, 25, true},
        {"", 8, 25, false},  // on the stroke, which is not painted
        {"stroke='blue'", 10, 25, true},
        {"pointer-events='none'", 25, 25, false},
        {"pointer-events='visibleFill' visibility='hidden'", 25, 25, false},
        {"pointer-events='visible' visibility='hidden'", 25, 25, false},
        {"pointer-events='fill' visibility='hidden'", 25, 25, true},
        {"pointer-events='all' fill='none'", 25, 25, true},
        {"pointer-events='all' fill='none'", 8, 25, true},
        {"fill='none'", 25, 25, false},
        {"pointer-events='painted' fill='none' stroke='red'", 25, 25, false},
        {"pointer-events='painted' fill='none' stroke='red'", 9, 25, true},
        {"pointer-events='visibleStroke'", 25, 25, false},
        {"pointer-events='visibleStroke'", 11, 25, true},
        {"pointer-events='stroke' visibility='hidden'", 39, 25, true},
        {"pointer-events='visiblePainted' fill-opacity='0'", 25, 25, true},
        {"display='none' pointer-events='all'", 25, 25, false},
    };
    for (const Case& c : cases) {
        // The attributes go into the markup, so every case loads a document of its own and no hit
        // can depend on an earlier case.
        InteractionBench bench(
            svgDocument(std::string("<rect id='r' x='10' y='10' width='30' height='30' stroke-width='6' ") +
                        c.attributes + "/>"));
        ASSERT_EQ(bench.loaded(), SVG_OK);
        // A query does the hit test alone and returns the node. The comparison is with null only,
        // because the rect is the one shape that could be hit.
        SvgNode* hit = bench.query(c.x, c.y);
        EXPECT_EQ(hit != nullptr, c.hit) << c.attributes << " at " << c.x << "," << c.y;
    }
}

// Covers two rules: a later sibling lies above an earlier one, and a shape drawn through a use is
// reported as the referenced element, while its events travel up through the use.
TEST(SvgPointer, TheTopmostElementIsHitAndUseInstancesResolveToTheirUse) {
    InteractionBench bench(svgDocument(
        "<defs><rect id='shape' width='10' height='10'/></defs>"
        "<rect id='under' width='40' height='40'/><rect id='over' x='20' y='20' width='40' height='20'/>"
        "<use id='u' xlink:href='#shape' x='50' y='0'>"
        "<handler id='hu' ev:event='click' xmlns:ev='http://www.w3.org/2001/xml-events'/></use>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    EXPECT_EQ(bench.query(5, 5), bench.byId("under"));
    // Both rects cover this point, under with 0..40 and over with 20..60 by 20..40. The one later
    // in the document is painted last and wins.
    EXPECT_EQ(bench.query(25, 25), bench.byId("over"));
    // The use shifts the 10 by 10 shape to x 50..60. The query names the shape kept in defs, not
    // the use that places it.
    EXPECT_EQ(bench.query(55, 5), bench.byId("shape"));
    EXPECT_EQ(bench.query(5, 45), nullptr);
    // The shape itself, where defs keeps it, draws nothing.
    const SvgPointerParam click = bench.pointer(SVG_MSG_POINTER_CLICK, 55, 5);
    // The handler belongs to the use, so the click can reach it only if bubbling goes from the
    // instance to its use. Following the shape's place in the tree would lead to defs instead.
    EXPECT_EQ(click.handled, 1);
    EXPECT_EQ(bench.take(), (Log{{"hu", kSvgEventClick}}));
    // The tree is as it was after the query walks.
    EXPECT_EQ(bench.byId("shape")->parent->kind, kSvgElementDefs);
}

// Uses the rendered picture as the reference for hit testing: solid ink must hit the text, and
// blank paper may hit only right beside ink.
TEST(SvgPointer, TextIsHitWhereItsGlyphsAreDrawn) {
    InteractionBench bench(svgDocument("<text id='t' x='4' y='36' font-size='40' fill='black'>HI</text>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    ASSERT_EQ(bench.render(), SVG_OK);
    int inked = 0, hits = 0;
    for (int y = 0; y < bench.height(); ++y)
        for (int x = 0; x < bench.width(); ++x) {
            const bool ink = bench.pixel(x, y) == 0;  // fully covered: well inside a stroke
            const bool blank = bench.pixel(x, y) == 0xFFFFFF;
            // Partly covered edge pixels are left out, because whether the queried point falls
            // inside the outline there depends on how the edge crosses the pixel.
            if (!ink && !blank) continue;
            SvgNode* hit = bench.query(x, y);
            if (ink) {
                ++inked;
                // Misses are counted instead of reported one by one. A wrong outline would fail at
                // many pixels, and the comparison after the loops shows them as one difference.
                hits += hit == bench.byId("t") ? 1 : 0;
            } else if (hit != nullptr) {
                // Blank pixels next to ink may still be touched by an edge.
                bool nearInk = false;
                // Looks through the 3 by 3 block around the pixel. The bounds test has to come
                // before the pixel is read, since at the border of the frame some neighbours lie
                // outside it.
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx >= 0 && ny >= 0 && nx < bench.width() && ny < bench.height() &&
                            bench.pixel(nx, ny) != 0xFFFFFF)
                            nearInk = true;
                    }
                EXPECT_TRUE(nearInk) << x << "," << y;
            }
        }
    // Without this lower bound a picture with no text at all would pass, as 0 hits would equal 0
    // inked pixels.
    EXPECT_GT(inked, 20);
    EXPECT_EQ(hits, inked);
}

TEST(SvgPointer, GlyphsOfALinkInsideTextActivateTheLink) {
    // Two glyphs: the left one the text's own, the right one inside a link (through a tspan).
    InteractionBench bench(svgDocument(
        "<text id='t' y='36' font-size='30' fill='black'><tspan id='plain' x='2'>H</tspan>"
        "<a id='link' xlink:href='http://h/next.svg' target='_top'><tspan id='inner' x='34'>H</tspan></a>"
        "<handler id='tc' ev:event='click' xmlns:ev='http://www.w3.org/2001/xml-events'/></text>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    ASSERT_EQ(bench.render(), SVG_OK);
    int linked = 0, plain = 0;
    for (int y = 0; y < bench.height(); ++y)
        for (int x = 0; x < bench.width(); ++x) {
            // Black ink reads as 0, so both the white paper and the grey edge pixels are skipped.
            if (bench.pixel(x, y) != 0) continue;  // only well inside a glyph's strokes
            // Clicks on all solid pixels, not just one, so that the whole of both glyphs must
            // agree on whether the link is active.
            const SvgPointerParam click = bench.pointer(SVG_MSG_POINTER_CLICK, x, y);
            // The text is what lies there; the link inside it takes the click.
            EXPECT_EQ(click.target, bench.byId("t")) << x << "," << y;
            // The left glyph starts at x 2 and the right one at 34, so 32 splits them as long as
            // the left glyph ends before it. A larger font or other positions would need another
            // split.
            const bool inLink = x >= 32;
            EXPECT_EQ(click.navigate, inLink ? 1 : 0) << x << "," << y;
            if (inLink) {
                ++linked;
                ASSERT_NE(click.link, nullptr);
                EXPECT_STREQ(click.link, "http://h/next.svg");
                ASSERT_NE(click.linkTarget, nullptr);
                EXPECT_STREQ(click.linkTarget, "_top");
                EXPECT_TRUE(bench.take().empty()) << "the link stands for the click";
                EXPECT_EQ(bench.document()->focus, bench.byId("link"));
            } else {
                // A click on the plain glyph finds no link on its way up and so reaches the text's
                // own click handler. Taking the log for each pixel keeps these entries out of the
                // check for the next linked one.
                ++plain;
                EXPECT_EQ(click.link, nullptr);
                EXPECT_EQ(bench.take(), (Log{{"tc", kSvgEventClick}})) << x << "," << y;
            }
        }
    EXPECT_GT(linked, 10);
    EXPECT_GT(plain, 10);
}

// A hit test names the text element, yet the event starts at the tspan holding the glyph. One
// tspan has a handler and the other has none, so the two paths give different logs.
TEST(SvgPointer, PointerEventsOnGlyphsStartAtTheTspanThatHoldsThem) {
    InteractionBench bench(svgDocument(
        "<text id='t' y='36' font-size='30' fill='black'>"
        "<tspan id='left' x='2'>H<handler id='ld' ev:event='mousedown' "
        "xmlns:ev='http://www.w3.org/2001/xml-events'/></tspan>"
        "<tspan id='right' x='34'>H</tspan>"
        "<handler id='td' ev:event='mousedown' xmlns:ev='http://www.w3.org/2001/xml-events'/></text>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    ASSERT_EQ(bench.render(), SVG_OK);
    // Finds the first solid pixel in the columns from fromX up to but not including toX, row by
    // row from the top. If there is none, both coordinates come back as -1.
    auto inkedAt = [&](int fromX, int toX) {
        for (int y = 0; y < bench.height(); ++y)
            for (int x = fromX; x < toX; ++x)
                if (bench.pixel(x, y) == 0) return std::pair<int, int>{x, y};
        return std::pair<int, int>{-1, -1};
    };
    // Taking the points from the rendered picture keeps the test free of fixed glyph coordinates.
    // The two column ranges keep the glyphs apart.
    const auto [lx, ly] = inkedAt(0, 30);
    const auto [rx, ry] = inkedAt(32, bench.width());
    // Checking x is enough, because a failed search sets both coordinates to -1. Going on with -1
    // would send a point outside the frame.
    ASSERT_GE(lx, 0);
    ASSERT_GE(rx, 0);
    // The left tspan's handler first, then the text's as the event bubbles.
    EXPECT_EQ(bench.pointer(SVG_MSG_POINTER_DOWN, lx, ly).handled, 1);
    EXPECT_EQ(bench.take(), (Log{{"ld", kSvgEventMouseDown}, {"td", kSvgEventMouseDown}}));
    EXPECT_EQ(bench.pointer(SVG_MSG_POINTER_DOWN, rx, ry).handled, 1);
    // The right tspan has no handler of its own, and its sibling's handler is not on the path, so
    // only the text's handler runs.
    EXPECT_EQ(bench.take(), (Log{{"td", kSvgEventMouseDown}}));
    EXPECT_EQ(bench.query(rx, ry), bench.byId("t"));
}

// Hit testing may use the boxes left by the last rendered frame to rule elements out, but only
// while they still describe the current view and time. Each part below first queries after a
// change without rendering, then renders and expects the same answer.
TEST(SvgPointer, BoxesOfAnOlderFrameDoNotHideElements) {
    InteractionBench bench(
        svgDocument("<g id='g'><rect id='r' x='40' y='30' width='10' height='10'/></g>"
                    "<rect id='s' width='10' height='10'>"
                    "<set attributeName='x' to='20' begin='1s'/></rect>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    ASSERT_EQ(bench.render(), SVG_OK);
    EXPECT_EQ(bench.query(45, 35), bench.byId("r"));
    EXPECT_EQ(bench.query(25, 5), nullptr);
    // Moved by the view without a new frame: the old boxes say nothing.
    SvgFixed view[6] = {kFixOne, 0, 0, kFixOne, -20 * kFixOne, -20 * kFixOne};
    // The view moves everything by -20 in both directions, taking the rect from 40..50 by 30..40
    // to 20..30 by 10..20. The point 25,15 now hits and the old point 45,35 must not.
    ASSERT_EQ(bench.send(SVG_MSG_SET_VIEW, view), SVG_OK);
    EXPECT_EQ(bench.query(25, 15), bench.byId("r"));
    EXPECT_EQ(bench.query(45, 35), nullptr);
    ASSERT_EQ(bench.render(), SVG_OK);
    EXPECT_EQ(bench.query(25, 15), bench.byId("r"));
    // Moved by its animation, not yet drawn there.
    SvgFixed identity[6] = {kFixOne, 0, 0, kFixOne, 0, 0};
    // Puts the view back and renders, so that the boxes are up to date again and the next part
    // tests the effect of time alone.
    ASSERT_EQ(bench.send(SVG_MSG_SET_VIEW, identity), SVG_OK);
    ASSERT_EQ(bench.render(), SVG_OK);
    SvgTimeParam time{1500};
    // At 1500 ms the set that begins at 1 s is active and puts the rect at x 20..30. The last
    // frame still showed it at 0..10, so a query at 25,5 that trusted the old boxes would find
    // nothing.
    ASSERT_EQ(bench.send(SVG_MSG_SET_TIME, &time), SVG_OK);
    EXPECT_EQ(bench.query(25, 5), bench.byId("s"));
    ASSERT_EQ(bench.render(), SVG_OK);
    EXPECT_EQ(bench.query(25, 5), bench.byId("s"));
    // The point the rect covered before its animation began must be empty now.
    EXPECT_EQ(bench.query(5, 5), nullptr);
}

TEST(SvgPointer, PositionsOutsideTheFrameHitNothing) {
    // The rect reaches far beyond the 64 x 48 frame on every side.
    InteractionBench bench(svgDocument("<rect id='r' x='-100' y='-100' width='400' height='400'/>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    EXPECT_EQ(bench.query(0, 0), bench.byId("r"));
    // This is the last pixel of the frame: valid positions run from 0 to 63 across and 0 to 47
    // down.
    EXPECT_EQ(bench.query(63, 47), bench.byId("r"));
    // The first four points are each one step past one edge, and the last two are the extremes of
    // a signed 16-bit coordinate. The rect covers the first four, so only the frame limit can turn
    // them away.
    for (auto [x, y] : {std::pair{-1, 5}, {64, 5}, {5, -1}, {5, 48}, {-32768, -32768}, {32767, 32767}}) {
        const SvgPointerParam p = bench.pointer(SVG_MSG_POINTER_QUERY, x, y);
        EXPECT_EQ(p.target, nullptr) << x << "," << y;
        EXPECT_EQ(p.hit, 0);
    }
}

// Follows a key along its possible routes: to the root without a focus, to an animation waiting
// for an access key, and to the focused element with bubbling from there.
TEST(SvgPointer, AccessKeysBeginTheirAnimationAndTextInputGoesToTheFocus) {
    InteractionBench bench(
        svgDocument("<rect id='r' width='10' height='10' fill='red'>"
                    "<set attributeName='fill' to='blue' begin='accessKey(a)'/>"
                    "<handler id='t' ev:event='textinput' xmlns:ev='http://www.w3.org/2001/xml-events'/>"
                    "<handler id='d' ev:event='keydown' xmlns:ev='http://www.w3.org/2001/xml-events'/>"
                    "<handler id='u' ev:event='keyup' xmlns:ev='http://www.w3.org/2001/xml-events'/>"
                    "<handler id='f' ev:event='focusin' xmlns:ev='http://www.w3.org/2001/xml-events'/></rect>"
                    "<handler id='root' ev:event='keydown' xmlns:ev='http://www.w3.org/2001/xml-events'/>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    ASSERT_EQ(bench.render(), SVG_OK);
    EXPECT_EQ(bench.pixel(5, 5), 0xFF0000u);
    // Without a focus, keys go to the root.
    EXPECT_EQ(bench.key(SVG_MSG_KEY_DOWN, 'x'), 1);
    EXPECT_EQ(bench.take(), (Log{{"root", kSvgEventKeyDown}}));
    // No animation waits for b, and the textinput handler sits on the rect, which has no focus
    // yet, so nothing takes the key.
    EXPECT_EQ(bench.key(SVG_MSG_KEY_PRESS, 'b'), 0);
    // The access key works without a focus. The result 1 says that the key was used, though no
    // handler element is involved.
    EXPECT_EQ(bench.key(SVG_MSG_KEY_PRESS, 'a'), 1);
    SvgAdvanceParam advance{10, 0, 0};
    // The key only sets the begin of the animation. Time has to advance and a frame has to be
    // drawn before the new fill can be seen.
    ASSERT_EQ(bench.send(SVG_MSG_ADVANCE, &advance), SVG_OK);
    ASSERT_EQ(bench.render(), SVG_OK);
    EXPECT_EQ(bench.pixel(5, 5), 0x0000FFu);
    // Focused (a click, since it listens to focusin), the rect takes key events; keydown bubbles.
    bench.pointer(SVG_MSG_POINTER_CLICK, 5, 5);
    EXPECT_EQ(bench.document()->focus, bench.byId("r"));
    // Throws away what the click itself logged, such as the focusin handler, so that the log below
    // holds key events only.
    bench.take();
    EXPECT_EQ(bench.key(SVG_MSG_KEY_PRESS, 'q'), 1);
    EXPECT_EQ(bench.key(SVG_MSG_KEY_DOWN, 'q'), 1);
    EXPECT_EQ(bench.key(SVG_MSG_KEY_UP, 'q'), 1);
    // Three keys give four entries because only keydown has a second handler at the root. The
    // press arrives as text input, and the release ends at the rect.
    EXPECT_EQ(bench.take(), (Log{{"t", kSvgEventTextInput},
                                 {"d", kSvgEventKeyDown},
                                 {"root", kSvgEventKeyDown},
                                 {"u", kSvgEventKeyUp}}));
}

TEST(SvgPointer, TheKeyHookTranslatesKeysForAccessKeys) {
    InteractionBench bench(
        svgDocument("<rect width='10' height='10' fill='red'><set attributeName='fill' to='blue' "
                    "begin='accessKey(z)'/></rect>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    // The unary plus turns the lambda into a plain function pointer, which the cast to void*
    // needs. The hook maps 0x1A to z and everything else to 0.
    SvgHookPair hook{reinterpret_cast<void*>(
                         +[](void*, std::uint32_t key) -> std::uint32_t { return key == 0x1A ? 'z' : 0; }),
                     nullptr};
    ASSERT_EQ(bench.send(SVG_MSG_SET_KEY_HOOK, &hook), SVG_OK);
    // With the hook in place the real z is translated to 0 and matches no access key. The
    // translated code is what counts, not the one sent.
    EXPECT_EQ(bench.key(SVG_MSG_KEY_PRESS, 'z'), 0);
    EXPECT_EQ(bench.key(SVG_MSG_KEY_PRESS, 0x1A), 1);
}

// Animations can wait for an event on their own parent, on another element, or for an event plus a
// delay. Clicks are the only messages sent here, so the second rect begins through its focusin
// entry.
TEST(SvgPointer, EventsBeginAnimationsThatWaitForThem) {
    InteractionBench bench(svgDocument(
        "<g id='group'><rect id='button' width='20' height='20' fill='red'>"
        "<set attributeName='fill' to='lime' begin='button.click'/></rect></g>"
        "<rect id='other' x='30' width='20' height='20' fill='red' focusable='true'>"
        "<set attributeName='fill' to='blue' begin='group.mousedown; other.focusin+1s'/></rect>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    SvgAdvanceParam advance{10, 0, 0};
    // Advances the time by the given milliseconds and draws the frame, since the pixel checks read
    // what was last rendered. A failed assertion in here leaves the lambda only, not the test.
    auto step = [&](std::int32_t ms) {
        advance.amount = ms;
        ASSERT_EQ(bench.send(SVG_MSG_ADVANCE, &advance), SVG_OK);
        ASSERT_EQ(bench.render(), SVG_OK);
    };
    step(10);
    EXPECT_EQ(bench.pixel(5, 5), 0xFF0000u);
    EXPECT_EQ(bench.pixel(35, 5), 0xFF0000u);
    // A click on the other rect begins nothing.
    bench.pointer(SVG_MSG_POINTER_CLICK, 35, 5);
    // The click came at 10 ms, so its focusin plus one second falls at 1010 ms. This step reaches
    // 20 ms, where the rect must still be red.
    step(10);
    EXPECT_EQ(bench.pixel(5, 5), 0xFF0000u);
    // It took the focus: its focusin begins its set a second later.
    EXPECT_EQ(bench.pixel(35, 5), 0xFF0000u);
    // Brings the time to 1020 ms, just past the begin at 1010 ms, so the rect turns blue.
    step(1000);
    EXPECT_EQ(bench.pixel(35, 5), 0x0000FFu);
    const SvgPointerParam click = bench.pointer(SVG_MSG_POINTER_CLICK, 5, 5);
    EXPECT_EQ(click.target, bench.byId("button"));
    step(10);
    EXPECT_EQ(bench.pixel(5, 5), 0x00FF00u);
}

// The set has begin='indefinite', so time alone does not start it and the colour change can only
// come from following the link.
TEST(SvgLinks, ALinkToAnAnimationBeginsIt) {
    InteractionBench bench(
        svgDocument("<a xlink:href='#go'><rect id='r' width='20' height='20' fill='red'>"
                    "<set id='go' attributeName='fill' to='lime' begin='indefinite'/></rect></a>"
                    "<handler id='c' ev:event='click' xmlns:ev='http://www.w3.org/2001/xml-events'/>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    const SvgPointerParam click = bench.pointer(SVG_MSG_POINTER_CLICK, 5, 5);
    EXPECT_EQ(click.handled, 1);
    // A link to an animation is settled inside the document, so the host gets no navigation
    // request and no address, although the click counts as handled.
    EXPECT_EQ(click.navigate, 0);
    EXPECT_EQ(click.link, nullptr);
    // The link stood for the click.
    EXPECT_TRUE(bench.take().empty());
    SvgAdvanceParam advance{10, 0, 0};
    ASSERT_EQ(bench.send(SVG_MSG_ADVANCE, &advance), SVG_OK);
    ASSERT_EQ(bench.render(), SVG_OK);
    EXPECT_EQ(bench.pixel(5, 5), 0x00FF00u);
    // The link focused the a element.
    EXPECT_EQ(bench.document()->focus->kind, kSvgElementA);
}

TEST(SvgLinks, ALinkToAViewOfThisDocumentAppliesIt) {
    InteractionBench bench(
        svgDocument("<a xlink:href='#svgView(transform(translate(10,4) scale(2)))'>"
                    "<rect width='8' height='8'/></a>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    // The point is inside the rect as first placed, before any view applies. The same click
    // changes where the rect is drawn from then on.
    const SvgPointerParam click = bench.pointer(SVG_MSG_POINTER_CLICK, 2, 2);
    EXPECT_EQ(click.handled, 1);
    EXPECT_EQ(click.navigate, 0);
    SvgFixed view[6];
    // The six values are the matrix in the order a, b, c, d, e, f. translate(10,4) scale(2) gives
    // a scale of 2 in the first and fourth and the offsets 10 and 4 in the last two.
    ASSERT_EQ(bench.send(SVG_MSG_GET_VIEW, view), SVG_OK);
    EXPECT_EQ((std::vector<SvgFixed>(view, view + 6)),
              (std::vector<SvgFixed>{2 * kFixOne, 0, 0, 2 * kFixOne, 10 * kFixOne, 4 * kFixOne}));
    ASSERT_EQ(bench.render(), SVG_OK);
    // The view maps the rect from 0..8 to 10..26 by 4..20. That covers 12,6 and, in its last
    // corner pixel, 25,19, while 5,5 lies outside although the rect covered it before.
    EXPECT_EQ(bench.pixel(12, 6), 0u);
    EXPECT_EQ(bench.pixel(25, 19), 0u);
    EXPECT_EQ(bench.pixel(5, 5), 0xFFFFFFu);
}

// The base path is /b/c/d;p, and its last segment is dropped before a relative path is joined. So
// ../g goes from /b/c/ to /b/g, and steps above the root are dropped, as ../../../g shows. A
// reference of only ?y keeps d;p and replaces just the query.
TEST(SvgLinks, OtherLinksAreNavigationRequestsResolvedAgainstTheBase) {
    // Expected: Python's urllib.parse.urljoin("http://a/b/c/d;p?q", reference).
    const std::pair<const char*, const char*> cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"http://other/x.svg#frag", "http://other/x.svg#frag"},
    };
    for (const auto& [reference, expected] : cases) {
        // The base stands on the group around the link, so the link has to pick it up from its
        // ancestor. The target name must come through unchanged.
        InteractionBench bench(svgDocument(std::string("<g xml:base='http://a/b/c/d;p?q'><a xlink:href='") +
                                           reference +
                                           "' target='_blank'><rect width='8' height='8'/></a></g>"));
        ASSERT_EQ(bench.loaded(), SVG_OK) << reference;
        const SvgPointerParam click = bench.pointer(SVG_MSG_POINTER_CLICK, 2, 2);
        EXPECT_EQ(click.handled, 1) << reference;
        EXPECT_EQ(click.navigate, 1) << reference;
        ASSERT_NE(click.link, nullptr) << reference;
        EXPECT_STREQ(click.link, expected) << reference;
        ASSERT_NE(click.linkTarget, nullptr);
        EXPECT_STREQ(click.linkTarget, "_blank");
    }
}

// When the address names another document, a view in its fragment cannot be applied here. It is
// handed to the host as a matrix next to the address, and hasView tells that it is set.
TEST(SvgLinks, AViewOfAnotherDocumentTravelsWithTheRequest) {
    InteractionBench bench(
        svgDocument("<g xml:base='http://a/b/'><a xlink:href='other.svg#svgView(transform(scale(3)))'>"
                    "<rect width='8' height='8'/></a></g>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    const SvgPointerParam click = bench.pointer(SVG_MSG_POINTER_CLICK, 2, 2);
    EXPECT_EQ(click.navigate, 1);
    EXPECT_EQ(click.hasView, 1);
    EXPECT_EQ(click.view.a, 3 * kFixOne);
    // Has to end the test when there is no link, because building a std::string from a null
    // pointer is undefined.
    ASSERT_NE(click.link, nullptr);
    // The view is not part of the address.
    EXPECT_EQ(std::string(click.link).find("svgView"), std::string::npos);
}

// A host whose script hook registers a handler for each number in a script's text.
struct ScriptHost {
    using Call = std::tuple<int, std::uint32_t, std::uint8_t, std::intptr_t, std::intptr_t>;
    // Each entry holds the tag at the time of the call, a constant 0, the byte and the two words.
    // The identifier is not recorded, because the callback is not given it.
    std::vector<Call> calls;
    // Counts accepted registrations over all scripts, so an identifier registered again counts
    // again.
    int registered = 0;
    int tag = 0;  // which registration a later call reached

    // Static so that it can be passed as a plain function pointer. The host object comes back
    // through user, and the same pointer is handed on to the registered callback.
    static void onScript(void* user, SvgNode* node, const SvgChar* text, std::uint32_t length,
                         std::uint32_t) {
        auto* host = static_cast<ScriptHost*>(user);
        std::uint32_t number = 0;
        bool digits = false;
        // The loop runs one step past the text so that a number at its very end is registered too.
        // For "7 40000", of length 7, the space at index 1 ends the 7 and the extra step at index
        // 7 ends 40000. The length is tested first, so text[length] is not read.
        for (std::uint32_t i = 0; i <= length; ++i) {
            if (i < length && text[i] >= '0' && text[i] <= '9') {
                number = number * 10 + (text[i] - '0');
                // Tells a number from no number, since the value alone cannot: 0 is a valid
                // number, and several separators in a row must register nothing.
                digits = true;
            } else if (digits) {
                host->registered += svgScriptHandlerRegister(node, number, &ScriptHost::onCall, host) ? 1 : 0;
                number = 0;
                digits = false;
            }
        }
        // Goes up once per script, after its numbers are registered. Two scripts leave it at 2,
        // and onCall stores the value it finds when the call arrives.
        ++host->tag;
    }
    static void onCall(void* user, std::uint8_t byte, std::intptr_t first, std::intptr_t second) {
        auto* host = static_cast<ScriptHost*>(user);
        host->calls.emplace_back(host->tag, 0u, byte, first, second);
    }
};

TEST(SvgScriptHandlers, CallHandlerReachesWhatTheScriptHookRegistered) {
    static const SvgHostHooks kHooks{nullptr, nullptr, nullptr, nullptr, nullptr, &ScriptHost::onScript,
                                     nullptr, nullptr};
    // Declared before the engine and therefore destroyed after it, because the engine holds this
    // pointer as the user value for its hooks and handlers.
    ScriptHost host;
    Engine engine;
    SvgHostHookSettings settings{&kHooks, &host, {}};
    SvgSettingsC record{};
    // The settings message takes a general record, so the hook settings are copied into it byte by
    // byte. This needs SvgHostHookSettings to be at least as large as SvgSettingsC, or the copy
    // would read past its end.
    std::memcpy(&record, &settings, sizeof record);
    ASSERT_EQ(svgSendMessage(engine.context(), SVG_MSG_SET_SETTINGS_C, &record), SVG_OK);
    SvgCallHandlerParam call{7, 0, 0, 0};
    // Before a document is loaded the call fails with its own status, distinct from the one for an
    // unknown identifier in a loaded document.
    EXPECT_EQ(svgSendMessage(engine.context(), SVG_MSG_CALL_HANDLER, &call), SVG_ERR_NO_DOCUMENT);
    ASSERT_EQ(engine.load(svgDocument("<script>7 40000</script><script>7</script>")), SVG_OK);
    // The first script gives 7 and 40000, the second gives 7 again. Registering a known identifier
    // also succeeds, which makes 3.
    EXPECT_EQ(host.registered, 3);
    struct Case {
        std::uint32_t identifier;
        std::uint8_t byte;
        std::intptr_t first, second;
        SvgStatus status;
    };
    const Case cases[] = {
        {7, 3, 11, -22, SVG_OK},          // the second script's registration replaced the first
        {40000, 0, -1, 1 << 30, SVG_OK},  // identifiers are whole words
        {8, 1, 0, 0, SVG_ERR_NOT_ALLOWED},
        {0, 1, 0, 0, SVG_ERR_NOT_ALLOWED},
    };
    std::vector<ScriptHost::Call> expected;
    for (const Case& c : cases) {
        // The byte comes last in the message but first among the callback's values, so the order
        // here differs from the one in the case table.
        call = SvgCallHandlerParam{c.identifier, c.first, c.second, c.byte};
        EXPECT_EQ(svgSendMessage(engine.context(), SVG_MSG_CALL_HANDLER, &call), c.status) << c.identifier;
        if (c.status == SVG_OK) expected.emplace_back(2, 0u, c.byte, c.first, c.second);
    }
    // The refused identifiers 8 and 0 add no entry, so the comparison also shows that a refused
    // call reaches no callback.
    EXPECT_EQ(host.calls, expected);
    // A new document starts without handlers.
    ASSERT_EQ(engine.load(svgDocument("<rect width='4' height='4'/>")), SVG_OK);
    call = SvgCallHandlerParam{7, 0, 0, 0};
    EXPECT_EQ(svgSendMessage(engine.context(), SVG_MSG_CALL_HANDLER, &call), SVG_ERR_NOT_ALLOWED);
    EXPECT_EQ(host.calls.size(), expected.size());
}

// Registration depends on a script hook being set, even when a valid node and callback are passed
// in directly. A later call with the same identifier is then refused like an unknown one.
TEST(SvgScriptHandlers, WithoutAScriptHookNothingRegistersAndCallsAreRefused) {
    InteractionBench bench(svgDocument("<script>7</script><rect id='r' width='4' height='4'/>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    ScriptHost host;
    EXPECT_FALSE(svgScriptHandlerRegister(bench.byId("r"), 7, &ScriptHost::onCall, &host));
    SvgCallHandlerParam call{7, 1, 2, 3};
    EXPECT_EQ(bench.send(SVG_MSG_CALL_HANDLER, &call), SVG_ERR_NOT_ALLOWED);
    EXPECT_TRUE(host.calls.empty());
}

TEST(SvgLinks, LinksInsideAnAnimationDocumentAreFollowedFromThatDocument) {
    InteractionBench bench(
        svgDocument("<g xml:base='http://a/b/'><animation id='anim' xlink:href='sub/s.svg' "
                    "begin='0s' dur='10s' width='64' height='48'/></g>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    SvgPendingResourceParam pending{};
    // The engine does not fetch anything itself: it names the address it waits for, and the host
    // delivers the bytes under that same address.
    ASSERT_EQ(bench.send(SVG_MSG_GET_PENDING_RESOURCE, &pending), SVG_OK);
    ASSERT_EQ(pending.found, 1);
    const std::string uri = pending.uri;
    EXPECT_EQ(uri, "http://a/b/sub/s.svg");
    const std::string sub =
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='64' "
        "height='48'>"
        "<a xlink:href='next.svg' target='_self'><rect width='20' height='20'/></a>"
        "<a xlink:href='#go'><rect x='30' width='20' height='20' fill='red'>"
        "<set id='go' attributeName='fill' to='lime' begin='indefinite'/></rect></a></svg>";
    // The message only points to the address and the bytes, so both strings have to stay alive
    // while it is sent.
    SvgDeliverParam deliver{uri.c_str(), reinterpret_cast<const std::uint8_t*>(sub.data()),
                            static_cast<std::uint32_t>(sub.size())};
    ASSERT_EQ(bench.send(SVG_MSG_DELIVER_RESOURCE, &deliver), SVG_OK);
    SvgAdvanceParam advance{10, 0, 0};
    ASSERT_EQ(bench.send(SVG_MSG_ADVANCE, &advance), SVG_OK);
    ASSERT_EQ(bench.render(), SVG_OK);
    // Makes sure that the delivered document is on screen before it is clicked, so a later failure
    // is about links and not about loading.
    ASSERT_EQ(bench.pixel(5, 5), 0u);
    // Resolved against the sub-document's own address.
    SvgPointerParam click = bench.pointer(SVG_MSG_POINTER_CLICK, 5, 5);
    EXPECT_EQ(click.handled, 1);
    EXPECT_EQ(click.navigate, 1);
    ASSERT_NE(click.link, nullptr);
    EXPECT_STREQ(click.link, "http://a/b/sub/next.svg");
    ASSERT_NE(click.linkTarget, nullptr);
    EXPECT_STREQ(click.linkTarget, "_self");
    // A link to an animation of the sub-document begins it there.
    EXPECT_EQ(bench.pixel(35, 5), 0xFF0000u);
    click = bench.pointer(SVG_MSG_POINTER_CLICK, 35, 5);
    EXPECT_EQ(click.handled, 1);
    EXPECT_EQ(click.navigate, 0);
    // The begin asked for by the click takes effect in the next time step, as it does in the main
    // document.
    ASSERT_EQ(bench.send(SVG_MSG_ADVANCE, &advance), SVG_OK);
    ASSERT_EQ(bench.render(), SVG_OK);
    EXPECT_EQ(bench.pixel(35, 5), 0x00FF00u);
}

// The hovered node belongs to a document that can go away while the pointer rests on it. The
// reference to it has to be dropped at that moment.
TEST(SvgLinks, PointerOverAnAnimationDocumentIsForgottenWithThatDocument) {
    InteractionBench bench(
        svgDocument("<animation id='anim' xlink:href='s.svg' begin='0s' dur='10s' width='64' "
                    "height='48'/><discard xlink:href='#anim' begin='1s'/>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    SvgPendingResourceParam pending{};
    ASSERT_EQ(bench.send(SVG_MSG_GET_PENDING_RESOURCE, &pending), SVG_OK);
    ASSERT_EQ(pending.found, 1);
    const std::string uri = pending.uri;
    const std::string sub =
        "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='48'><rect width='20' height='20'/></svg>";
    SvgDeliverParam deliver{uri.c_str(), reinterpret_cast<const std::uint8_t*>(sub.data()),
                            static_cast<std::uint32_t>(sub.size())};
    ASSERT_EQ(bench.send(SVG_MSG_DELIVER_RESOURCE, &deliver), SVG_OK);
    SvgTimeParam time{10};
    ASSERT_EQ(bench.send(SVG_MSG_SET_TIME, &time), SVG_OK);
    ASSERT_EQ(bench.render(), SVG_OK);
    ASSERT_NE(bench.query(5, 5), nullptr);
    bench.pointer(SVG_MSG_POINTER_MOVE, 5, 5);
    // The check after the discard means something only if a hovered node was recorded first.
    ASSERT_NE(bench.document()->hover, nullptr);
    // The discard takes the animation element and its document: the pointer leaves nothing
    // behind that a later move would touch (the sanitizer run checks).
    time.time = 1500;
    // Sets the time past the 1 s at which the discard removes the animation element. No pointer
    // message comes in between, so the hover has to be cleared by the removal itself.
    ASSERT_EQ(bench.send(SVG_MSG_SET_TIME, &time), SVG_OK);
    ASSERT_EQ(bench.render(), SVG_OK);
    EXPECT_EQ(bench.document()->hover, nullptr);
    EXPECT_EQ(bench.pointer(SVG_MSG_POINTER_MOVE, 6, 5).handled, 0);
    EXPECT_EQ(bench.query(5, 5), nullptr);
}

TEST(SvgLinks, AddressesHoldingControlCharactersAreNeverHandedOut) {
    // A character reference or an escape that the resolution decodes would put one in.
    for (const char* reference : {"a&#10;b.svg", "a&#9;b.svg", "a&#13;b.svg", "a%0Ab.svg", "x%7F.svg",
                                  "http://h/&#10;#svgView(transform(scale(2)))"}) {
        InteractionBench bench(svgDocument(std::string("<a id='l' xlink:href='") + reference +
                                           "'><rect width='8' height='8'/></a>"));
        ASSERT_EQ(bench.loaded(), SVG_OK) << reference;
        // Accepts a null address, because giving no link at all is a valid answer too. The cast
        // matters where char is signed: bytes from 0x80 up would be negative and would count as
        // control characters.
        auto clean = [](const char* uri) {
            for (const char* p = uri; p != nullptr && *p != 0; ++p)
                if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) return false;
            return true;
        };
        const SvgPointerParam click = bench.pointer(SVG_MSG_POINTER_CLICK, 2, 2);
        EXPECT_TRUE(clean(click.link)) << reference;
        // The request flag and the address must agree: a refused address may not leave a
        // navigation request without a target.
        EXPECT_EQ(click.navigate, click.link != nullptr ? 1 : 0) << reference;
        // Activating the focus is a second way to get an address out, so the same link is focused
        // directly and checked there as well.
        ASSERT_TRUE(svgFocusSet(bench.context(), bench.byId("l"), nullptr));
        SvgActivateParam activate{};
        ASSERT_EQ(bench.send(SVG_MSG_ACTIVATE_FOCUS, &activate), SVG_OK);
        EXPECT_TRUE(clean(activate.link)) << reference;
    }
}

}  // namespace
}  // namespace kel::svg::svg_pointer_test
