// Focus: navigation by nav-* and document order, the initial focus, focusin and focusout, the
// no-default-focus byte, ACTIVATE_FOCUS, GET_FOCUS_INFO and SET_FOCUS_TEXT.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InteractionBench.h"
#include "SvgEvents.h"
#include "SvgFocus.h"
#include "SvgKeywords.h"

namespace kel::svg::svg_focus_test {
namespace {

using Log = std::vector<LoggedEvent>;

// Drives keyboard focus through the engine's message interface and checks the answers, the focus
// pointer, the event log and the drawn pixels. Each test loads a small document into an
// InteractionBench, moves the focus by message, click or direct call, and then reads the state
// back. Handlers carry ids that appear in the log, so the order of events can be compared as a
// list. Where boxes or pixels matter, the document is rendered after each change and before they
// are read. Most steps start from the focus that the step before them left, so their order
// matters.
const char* kEv = " xmlns:ev='http://www.w3.org/2001/xml-events'";

// For id 'a' the handlers are named 'ain' and 'aout', the names that the log comparisons expect.
// The fragment has to be placed inside the element whose focus events it is to hear.
std::string focusHandlers(const std::string& id) {
    return "<handler id='" + id + "in' ev:event='focusin'" + kEv + "/><handler id='" + id +
           "out' ev:event='focusout'" + kEv + "/>";
}

// Sends one move and returns its result. A move that goes nowhere still answers SVG_OK; the
// outcome is in the parameter block.
std::uint8_t move(InteractionBench& bench, std::int32_t direction) {
    // Both answer fields start at 99, a value that none of the checks accepts, so a field left
    // unwritten makes a test fail.
    SvgMoveFocusParam p{direction, 99, 99};
    EXPECT_EQ(bench.send(SVG_MSG_MOVE_FOCUS, &p), SVG_OK);
    EXPECT_EQ(p.moved, p.result == kFocusMoved ? 1 : 0);
    return p.result;
}

TEST(SvgFocus, NavigationAnswersAndMoves) {
    // a, b, c focusable in document order; n is not; b names n to its right and itself upwards.
    InteractionBench bench(
        svgDocument("<rect id='a' width='5' height='5' focusable='true' nav-next='#c'/>"
                    "<rect id='n' x='10' width='5' height='5' focusable='false'/>"
                    "<rect id='b' x='20' width='5' height='5' focusable='true' nav-right='#n' nav-up='self'/>"
                    "<a id='c' xlink:href='http://x/'><rect x='30' width='5' height='5'/></a>"
                    "<rect id='plain' x='40' width='5' height='5'/>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    SvgDocument* document = bench.document();
    struct Step {
        std::int32_t direction;
        std::uint8_t result;
        const char* focusAfter;
    };
    // The table is one continuous walk: each row starts from the focus of the row above, so a row
    // cannot be moved or removed alone. Rows that do not move must leave the focus where it was.
    // From c, direction 3 goes to b, since c comes after b and the elements that cannot take focus
    // are passed over.
    const Step steps[] = {
        {2, kFocusMoved, "a"},              // no focus: the first in document order
        {2, kFocusMoved, "c"},              // a's nav-next
        {2, kFocusUnchanged, "c"},          // nothing after c
        {3, kFocusMoved, "b"},              // previous in document order
        {6, kFocusNotFocusable, "b"},       // nav-right names n
        {4, kFocusStays, "b"},              // nav-up is self
        {12, kFocusUnknownDirection, "b"},  // no such direction
        {1, kFocusUnknownDirection, "b"},
        {8, kFocusMoved, "c"},   // down: no nav-down, the next
        {10, kFocusMoved, "b"},  // left: the previous
        {11, kFocusMoved, "a"},  // up-left: the previous
        {3, kFocusUnchanged, "a"},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(move(bench, step.direction), step.result) << step.direction;
        // Each row expects a focus, so a null one stops the test here; otherwise it could compare
        // equal to a failed lookup by id.
        ASSERT_NE(document->focus, nullptr);
        EXPECT_EQ(document->focus, bench.byId(step.focusAfter)) << step.direction;
    }
}

TEST(SvgFocus, FocusOutReachesTheOldFocusBeforeFocusInTheNew) {
    InteractionBench bench(svgDocument("<g id='a' focusable='true'>" + focusHandlers("a") +
                                       "<rect width='5' height='5'/></g><g id='b'>" + focusHandlers("b") +
                                       "<rect x='10' width='5' height='5'/></g>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    // b takes the focus because it listens for focus events.
    EXPECT_EQ(move(bench, 2), kFocusMoved);
    EXPECT_EQ(bench.take(), (Log{{"ain", kSvgEventFocusIn}}));
    EXPECT_EQ(move(bench, 2), kFocusMoved);
    // The log holds just the events since the previous take(), so 'ain' from the first move does
    // not appear again.
    EXPECT_EQ(bench.take(), (Log{{"aout", kSvgEventFocusOut}, {"bin", kSvgEventFocusIn}}));
    // A click moves it back, with the same order.
    bench.pointer(SVG_MSG_POINTER_CLICK, 2, 2);
    EXPECT_EQ(bench.take(), (Log{{"bout", kSvgEventFocusOut}, {"ain", kSvgEventFocusIn}}));
}

TEST(SvgFocus, InitialFocusIsTheRootsNavNextElseTheFirstFocusable) {
    for (const bool named : {true, false}) {
        // Document order alone would choose 'first', so naming 'second' shows that the root's
        // nav-next takes precedence.
        const std::string root = std::string("width='64' height='48'") + (named ? " nav-next='#second'" : "");
        InteractionBench bench(
            svgDocument("<a id='first' xlink:href='x'><rect width='5' height='5'/></a>"
                        "<a id='second' xlink:href='y'><rect x='10' width='5' height='5'/></a>",
                        root.c_str()));
        ASSERT_EQ(bench.loaded(), SVG_OK);
        // Starting from 7 shows that the message writes its answer: the 0 expected below cannot be
        // left over from the initial value.
        std::uint8_t moved = 7;
        // No focus has been set yet; this message is what chooses the initial one.
        ASSERT_EQ(bench.send(SVG_MSG_REVEAL_FOCUS, &moved), SVG_OK);
        EXPECT_EQ(moved, 0);  // the element is inside the frame already
        EXPECT_EQ(bench.document()->focus, bench.byId(named ? "second" : "first"));
    }
}

TEST(SvgFocus, WithoutAFocusKeysGoToTheRootUnlessThereIsNoDefaultFocus) {
    for (const std::uint8_t noDefault : {0, 1}) {
        InteractionBench bench(svgDocument(std::string("<handler id='k' ev:event='keydown'") + kEv +
                                           "/><rect width='5' height='5'/>"));
        // The last member is the no-default-focus byte; the others are left empty.
        SvgLanguageFontParam language{nullptr, 0, 0, nullptr, 0, noDefault};
        ASSERT_EQ(bench.send(SVG_MSG_SET_LANGUAGE_FONT, &language), SVG_OK);
        // The handler is a child of the root, so a key answered with 1 has reached the root
        // although nothing was focused. With the byte set the key has no target and the answer is
        // 0.
        EXPECT_EQ(bench.key(SVG_MSG_KEY_DOWN, 'k'), noDefault ? 0 : 1);
        // Setting a null element is a valid request and succeeds in both cases: it puts the focus
        // on the root, or on nothing when there is no default focus.
        EXPECT_EQ(svgFocusSet(bench.context(), nullptr, nullptr), true);
        EXPECT_EQ(bench.document()->focus, noDefault ? nullptr : svgDocumentRoot(bench.document()));
    }
}

TEST(SvgFocus, ActivateFocusReportsTheLinkTheViewAndEditableText) {
    InteractionBench bench(svgDocument(
        std::string("<a id='web' xlink:href='page.svg' target='frame'><rect width='5' height='5'/>"
                    "<handler id='act' ev:event='DOMActivate'") +
        kEv +
        "/></a>"
        "<a id='view' xlink:href='#svgView(transform(scale(2)))'><rect x='10' width='5' height='5'/></a>"
        "<text id='t' x='20' y='20' editable='simple'>Hello</text>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    // The same block is used for every activation below, so the checks for null and 0 also show
    // that answers from the previous send do not linger.
    SvgActivateParam p{};
    // Without a focus nothing happens.
    ASSERT_EQ(bench.send(SVG_MSG_ACTIVATE_FOCUS, &p), SVG_OK);
    EXPECT_EQ(p.handled, 0);
    EXPECT_EQ(p.link, nullptr);

    ASSERT_TRUE(svgFocusSet(bench.context(), bench.byId("web"), nullptr));
    ASSERT_EQ(bench.send(SVG_MSG_ACTIVATE_FOCUS, &p), SVG_OK);
    EXPECT_EQ(p.handled, 1);
    ASSERT_NE(p.link, nullptr);
    EXPECT_STREQ(p.link, "page.svg");  // the document's own address is "test.svg"
    ASSERT_NE(p.linkTarget, nullptr);
    EXPECT_STREQ(p.linkTarget, "frame");
    EXPECT_EQ(p.hasView, 0);
    EXPECT_EQ(p.text, nullptr);
    // Activating the link also raises the activation event on it, and the handler inside the link
    // hears it.
    EXPECT_EQ(bench.take(), (Log{{"act", kSvgEventActivate}}));

    ASSERT_TRUE(svgFocusSet(bench.context(), bench.byId("view"), nullptr));
    ASSERT_EQ(bench.send(SVG_MSG_ACTIVATE_FOCUS, &p), SVG_OK);
    // A reference to a view inside the same document is answered with a matrix instead of a link.
    // scale(2) gives a = 2 in the engine's fixed-point format, hence 2 * kFixOne.
    EXPECT_EQ(p.hasView, 1);
    EXPECT_EQ(p.view.a, 2 * kFixOne);
    // The earlier activation set link to "page.svg", so a null here means that it was cleared.
    EXPECT_EQ(p.link, nullptr);

    ASSERT_TRUE(svgFocusSet(bench.context(), bench.byId("t"), nullptr));
    ASSERT_EQ(bench.send(SVG_MSG_ACTIVATE_FOCUS, &p), SVG_OK);
    ASSERT_NE(p.text, nullptr);
    EXPECT_EQ(std::u16string(p.text), u"Hello");
    // The returned text belongs to the caller and is allocated from the context's arena, so it has
    // to be freed there. This is done before the next activation overwrites the pointer.
    svgArenaFree(bench.context()->arena, p.text);
    // SET_FOCUS_TEXT replaces it.
    SvgFocusTextParam text{u"Bye now"};
    ASSERT_EQ(bench.send(SVG_MSG_SET_FOCUS_TEXT, &text), SVG_OK);
    ASSERT_EQ(bench.send(SVG_MSG_ACTIVATE_FOCUS, &p), SVG_OK);
    ASSERT_NE(p.text, nullptr);
    EXPECT_EQ(std::u16string(p.text), u"Bye now");
    svgArenaFree(bench.context()->arena, p.text);
    // Only editable text takes text.
    ASSERT_TRUE(svgFocusSet(bench.context(), bench.byId("web"), nullptr));
    // The refusal depends on the focused element and not on the text: the same parameter was
    // accepted while the editable element had the focus.
    EXPECT_EQ(bench.send(SVG_MSG_SET_FOCUS_TEXT, &text), SVG_ERR_NOT_ALLOWED);
}

TEST(SvgFocus, FocusInfoGivesTheFocusedElementsBoxInFramePixels) {
    InteractionBench bench(
        svgDocument("<a id='l' xlink:href='x'><rect x='10' y='12' width='20' height='8'/></a>"
                    "<a id='m' xlink:href='y' focusHighlight='none'><rect width='2' height='2'/></a>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    // The box is taken from what was drawn, so the document is rendered before it is asked for.
    ASSERT_EQ(bench.render(), SVG_OK);
    SvgFocusInfo info{};
    // Fixes the size of the answer block, so that a change to its layout is noticed when the test
    // is compiled.
    static_assert(sizeof info == 24);
    ASSERT_EQ(bench.send(SVG_MSG_GET_FOCUS_INFO, &info), SVG_OK);
    // With no focus the message still succeeds and reports a null element.
    EXPECT_EQ(info.element, nullptr);
    ASSERT_TRUE(svgFocusSet(bench.context(), bench.byId("l"), nullptr));
    ASSERT_EQ(bench.send(SVG_MSG_GET_FOCUS_INFO, &info), SVG_OK);
    EXPECT_EQ(info.element, bench.byId("l"));
    // The drawn box, with the pixel of anti-aliasing around it.
    EXPECT_LE(info.box[0], 10);
    EXPECT_GE(info.box[0], 8);
    EXPECT_LE(info.box[1], 12);
    EXPECT_GE(info.box[1], 10);
    EXPECT_GE(info.box[2], 30);
    EXPECT_LE(info.box[2], 32);
    EXPECT_GE(info.box[3], 20);
    EXPECT_LE(info.box[3], 22);
    EXPECT_EQ(info.highlight, 1);
    ASSERT_TRUE(svgFocusSet(bench.context(), bench.byId("m"), nullptr));
    ASSERT_EQ(bench.send(SVG_MSG_GET_FOCUS_INFO, &info), SVG_OK);
    EXPECT_EQ(info.highlight, 0);
}

TEST(SvgFocus, TheHighlightFramesTheFocusAndLeavesWithIt) {
    // Grey ground, so that both colours of the dotted frame show.
    InteractionBench bench(svgDocument(
        "<rect width='64' height='48' fill='#808080'/>"
        "<a id='l' xlink:href='x'><rect x='10' y='12' width='20' height='8' fill='blue'/></a>"
        "<a id='m' xlink:href='y' focusHighlight='none'><rect x='40' y='30' width='10' height='10' "
        "fill='blue'/></a>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    ASSERT_EQ(bench.render(), SVG_OK);
    // Copies the frame row by row, so pixel (x, y) is at index y * width + x, the index used in
    // the comparison below.
    auto frame = [&] {
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < bench.height(); ++y)
            for (int x = 0; x < bench.width(); ++x) pixels.push_back(bench.pixel(x, y));
        return pixels;
    };
    // The frame without a highlight is the reference for everything that follows.
    const std::vector<std::uint32_t> plain = frame();

    ASSERT_TRUE(svgFocusSet(bench.context(), bench.byId("l"), nullptr));
    ASSERT_EQ(bench.render(), SVG_OK);
    SvgFocusInfo info{};
    // The frame lines are looked for at the box reported here, so it has to be read after the
    // render that drew them.
    ASSERT_EQ(bench.send(SVG_MSG_GET_FOCUS_INFO, &info), SVG_OK);
    EXPECT_EQ(info.highlight, 1);
    const std::vector<std::uint32_t> focused = frame();
    int black = 0, white = 0;
    for (int y = 0; y < bench.height(); ++y)
        for (int x = 0; x < bench.width(); ++x) {
            const std::size_t i = static_cast<std::size_t>(y * bench.width() + x);
            // All four sides are inclusive: the column box[2] and the row box[3] carry the frame
            // lines themselves.
            const bool edge =
                ((x == info.box[0] || x == info.box[2]) && y >= info.box[1] && y <= info.box[3]) ||
                ((y == info.box[1] || y == info.box[3]) && x >= info.box[0] && x <= info.box[2]);
            if (!edge) {
                // Outside the four lines nothing may change, neither around the element nor within
                // it.
                EXPECT_EQ(focused[i], plain[i]) << x << "," << y;
                continue;
            }
            // The shape itself lies inside the frame: its edge pixels were ground or anti-aliasing.
            EXPECT_TRUE(focused[i] == 0u || focused[i] == 0xFFFFFFu) << x << "," << y;
            black += focused[i] == 0u ? 1 : 0;
            white += focused[i] == 0xFFFFFFu ? 1 : 0;
        }
    // Even the smallest box allowed for this shape, 10, 12, 30, 20, has 2 * 21 + 2 * 9 - 4 = 56
    // edge pixels. Asking for more than 20 of each colour therefore shows that the line really
    // alternates, without fixing the length of the dots.
    EXPECT_GT(black, 20);
    EXPECT_GT(white, 20);

    // focusHighlight none: nothing drawn, and the old highlight is gone.
    ASSERT_TRUE(svgFocusSet(bench.context(), bench.byId("m"), nullptr));
    ASSERT_EQ(bench.render(), SVG_OK);
    ASSERT_EQ(bench.send(SVG_MSG_GET_FOCUS_INFO, &info), SVG_OK);
    EXPECT_EQ(info.highlight, 0);
    // Equality over the whole frame covers both conditions: the old frame lines were painted over,
    // and no new ones were drawn around m.
    EXPECT_EQ(frame(), plain);
    // Back and away to the root, which has no highlight.
    ASSERT_TRUE(svgFocusSet(bench.context(), bench.byId("l"), nullptr));
    ASSERT_EQ(bench.render(), SVG_OK);
    // The highlight comes back exactly as before, so drawing and removing it leaves no trace in
    // later frames.
    EXPECT_EQ(frame(), focused);
    ASSERT_TRUE(svgFocusSet(bench.context(), nullptr, nullptr));
    ASSERT_EQ(bench.render(), SVG_OK);
    ASSERT_EQ(bench.send(SVG_MSG_GET_FOCUS_INFO, &info), SVG_OK);
    EXPECT_EQ(info.highlight, 0);
    EXPECT_EQ(frame(), plain);
}

TEST(SvgFocus, RevealFocusPansTheFocusIntoTheFrame) {
    InteractionBench bench(
        svgDocument("<a id='far' xlink:href='x'><rect x='80' y='60' width='10' height='10'/></a>",
                    "width='200' height='200'"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    ASSERT_EQ(bench.render(), SVG_OK);
    ASSERT_TRUE(svgFocusSet(bench.context(), bench.byId("far"), nullptr));
    std::uint8_t moved = 0;
    ASSERT_EQ(bench.send(SVG_MSG_REVEAL_FOCUS, &moved), SVG_OK);
    EXPECT_EQ(moved, 1);
    // The box follows the pan only once the document is drawn again, hence the render before
    // asking for it.
    ASSERT_EQ(bench.render(), SVG_OK);
    SvgFocusInfo info{};
    ASSERT_EQ(bench.send(SVG_MSG_GET_FOCUS_INFO, &info), SVG_OK);
    EXPECT_LE(info.box[2], 64);
    EXPECT_LE(info.box[3], 48);
    EXPECT_GE(info.box[0], 0);
    // A second request finds the element already in view and must not pan again.
    ASSERT_EQ(bench.send(SVG_MSG_REVEAL_FOCUS, &moved), SVG_OK);
    EXPECT_EQ(moved, 0);
}

TEST(SvgFocus, AFocusedElementThatIsDiscardedLeavesNoFocusBehind) {
    InteractionBench bench(
        svgDocument("<g><a id='l' xlink:href='x'><rect width='5' height='5'/></a>"
                    "<discard xlink:href='#l' begin='1s'/></g>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    ASSERT_TRUE(svgFocusSet(bench.context(), bench.byId("l"), nullptr));
    // Puts the pointer over the link before it is discarded, so that the hover pointer is tested
    // along with the focus.
    bench.pointer(SVG_MSG_POINTER_MOVE, 2, 2);
    // The time is in milliseconds, so 2000 is past the discard's begin of one second.
    SvgTimeParam time{2000};
    ASSERT_EQ(bench.send(SVG_MSG_SET_TIME, &time), SVG_OK);
    ASSERT_EQ(bench.render(), SVG_OK);
    // Both pointers refer to elements in the tree, so removing the subtree has to clear them;
    // otherwise the key and reveal messages below would work on elements that are gone.
    EXPECT_EQ(bench.document()->focus, nullptr);
    EXPECT_EQ(bench.document()->hover, nullptr);
    EXPECT_EQ(bench.key(SVG_MSG_KEY_DOWN, 'x'), 0);
    std::uint8_t moved = 0;
    // With no focus and no focusable element left, the request still has to answer SVG_OK.
    EXPECT_EQ(bench.send(SVG_MSG_REVEAL_FOCUS, &moved), SVG_OK);
}

}  // namespace
}  // namespace kel::svg::svg_focus_test
