// Timed elements joined to documents: the clock messages, the animated values written into
// their targets, discard and listeners, and durations measured through the player.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "SvgDocTiming.h"
#include "SvgEvents.h"
#include "SvgKeywords.h"
#include "SvgListeners.h"
#include "SvgParser.h"
#include "SvgTestEngine.h"
#include "svg/SvgPlayer.h"

namespace kel::svg::svg_animation_test {
namespace {

// Loads small SVG documents, moves their clock by messages and compares what the animations leave
// in attribute slots, matrices, lists, events and rendered pixels. Most tests wrap a body with
// doc, give it to Timed, move the clock with setTime (absolute) or advance (relative) and read the
// target's slot by its id; timing events collect on the way. The last part compares durations
// worked out from the timing with those found by stepping the clock, and renders frames through
// the player, whose pixels have blue at byte 0 and red at byte 2.
std::string doc(const std::string& body) {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='100' "
           "height='100'>" +
           body + "</svg>";
}

// One timing event as the hook received it. The time is the instant in milliseconds at which the
// event fell, not the time the clock was sent to, so one long advance can yield events with
// different times. The id is empty for an element without one.
struct Event {
    std::string id;
    std::uint16_t code;
    std::int32_t time;
    std::uint16_t iteration;
};

// An engine with a loaded document and the timing events it fires.
class Timed {
public:
    // The hook goes in after the load, so a begin at time 0 has already fired and is not in the
    // events; the tests' counts rely on that. The hook also keeps the address of this object,
    // which therefore must not move.
    explicit Timed(const std::string& body) {
        EXPECT_EQ(m_engine.load(doc(body)), SVG_OK);
        svgDocTimingSetHook(document(), record, this);
    }
    SvgDocument* document() { return m_engine.document(); }
    // Sets an absolute document time in milliseconds, which may lie before the current one.
    void setTime(std::int32_t time) {
        SvgTimeParam param{time};
        EXPECT_EQ(svgSendMessage(m_engine.context(), SVG_MSG_SET_TIME, &param), SVG_OK);
    }
    void advance(std::int32_t amount) {
        SvgAdvanceParam param{amount, 0, 0};
        EXPECT_EQ(svgSendMessage(m_engine.context(), SVG_MSG_ADVANCE, &param), SVG_OK);
    }
    // The state starts at -1 so that a message which writes nothing is not mistaken for 0, a
    // finished timeline.
    std::int32_t timelineState() {
        std::int32_t state = -1;
        svgSendMessage(m_engine.context(), SVG_MSG_GET_TIMELINE_STATE, &state);
        return state;
    }
    SvgNode* byId(const char* id) { return svgIdFind(document(), 0, id, std::strlen(id)); }
    // The word in an element's attribute slot, or ~0 when it has none.
    std::uint32_t word(const char* id, std::uint8_t code) {
        // The value ~0 covers three cases: no such element, no slot for the attribute, and a slot
        // that exists but is not set. A test that expects ~0 should therefore know that the id is
        // there.
        SvgNode* node = byId(id);
        if (node == nullptr) return ~0u;
        const SvgSlot* slot = svgNodeFindSlot(node, code, false);
        return slot != nullptr && svgNodeSlotIsSet(node, slot) ? static_cast<std::uint32_t>(*slot) : ~0u;
    }
    SvgFixed number(const char* id, std::uint8_t code) {
        // The low four bits of the slot word are not part of the number and are masked off before
        // a comparison. An attribute that is not set comes out as -16 here, not as 0, so it cannot
        // pass for a zero value.
        return static_cast<SvgFixed>(word(id, code) & ~0xFu);
    }
    // A transform is held behind a pointer in the slot, and null comes back where there is none.
    // The matrix stays the document's own, so callers ask for it again after moving the clock
    // instead of keeping the pointer.
    const SvgMatrix* matrix(const char* id) {
        SvgNode* node = byId(id);
        const SvgSlot* slot = node != nullptr ? svgNodeFindSlot(node, kSvgAttrTransform, false) : nullptr;
        if (slot == nullptr || !svgNodeSlotIsPointer(node, slot)) return nullptr;
        return reinterpret_cast<const SvgMatrix*>(*slot);
    }
    // Gives null for an element that is not on the timeline, which is how the tests see that a
    // removed subtree has left it.
    SvgAnimation* animation(const char* id) { return svgDocTimingFind(document(), byId(id)); }
    // A list attribute as whole numbers ("none" when the slot holds no list).
    std::string list(const char* id, std::uint8_t code) {
        SvgNode* node = byId(id);
        const SvgSlot* slot = node != nullptr ? svgNodeFindSlot(node, code, false) : nullptr;
        if (slot == nullptr || !svgNodeSlotIsPointer(node, slot) || *slot == 0) return "none";
        const auto* array = reinterpret_cast<const SvgArray*>(*slot);
        std::string out;
        for (std::uint32_t i = 0; i < array->length; ++i) {
            std::uint32_t word;
            // Copying the bytes out avoids reading a list entry through a pointer of another type.
            std::memcpy(&word, svgArrayAt(array, i), sizeof word);
            const double value = static_cast<SvgFixed>(word & ~0xFu) / 65536.0;
            // Rounds to the nearest whole number, halves away from zero, since interpolation in
            // 16.16 can end a little short. A value of 4.9999 becomes 5 and -4.9999 becomes -5,
            // where the cast alone would give 4 and -4.
            out += (i > 0 ? " " : "") + std::to_string(static_cast<int>(value + (value < 0 ? -0.5 : 0.5)));
        }
        return out;
    }
    std::vector<Event> events;  // DOM events only

private:
    static void record(void* user, SvgNode* node, std::uint16_t code, std::int32_t time,
                       std::uint16_t iteration) {
        // Codes from 0x8004 upward are dropped before anything is stored; the exact numbers of
        // begins, repeats and ends that the tests expect depend on it.
        if (code >= 0x8004) return;
        auto* self = static_cast<Timed*>(user);
        const SvgSlot* slot = svgNodeFindSlot(node, kSvgAttrId, false);
        std::string id = slot != nullptr ? svgIdText(node->document, svgIdFromSlot(*slot)) : "";
        self->events.push_back({id, code, time, iteration});
    }
    Engine m_engine;
};

constexpr SvgFixed kOne = 0x10000;

TEST(SvgDocumentTiming, AdvanceOverAnIntervalFiresItsBeginAndThenItsEnd) {
    Timed t(
        "<rect id='r' width='10' height='10'><animate id='a' attributeName='x' from='0' to='10' begin='2s' "
        "dur='1s'/></rect>");
    // A single advance jumps over the whole interval from 2 s to 3 s. Both events must still come,
    // in order and with their own instants, 2000 and 3000, though the clock is sent to 10000.
    t.advance(10000);
    ASSERT_EQ(t.events.size(), 2u);
    EXPECT_EQ(t.events[0].code, kSvgEventBegin);
    EXPECT_EQ(t.events[0].time, 2000);
    EXPECT_EQ(t.events[1].code, kSvgEventEnd);
    EXPECT_EQ(t.events[1].time, 3000);
    EXPECT_EQ(t.timelineState(), 0);
}

TEST(SvgDocumentTiming, RepeatsRestartsAndFillFollowTheTimingAttributes) {
    struct Case {
        const char* animation;
        std::int32_t at;
        SvgFixed x;  // -1: the attribute keeps its own value (5)
        const char* why;
    };
    // Worked numbers, with a base x of 5: at 2500 the second 2 s iteration is 500 ms in, a quarter
    // of the way from 0 to 20, so 5. A repeatCount of 1.5 makes 3000 ms active, and a freeze then
    // holds the middle of the second iteration, 10. With accumulate, 1500 ms is one finished
    // iteration worth 20 plus half of the next, 30. A to-animation runs from 5 to 25 and stands at
    // 15 half way.
    const Case cases[] = {
        {"from='0' to='20' dur='2s' repeatCount='1.5'", 2500, 5 * kOne, "second iteration, a quarter in"},
        {"from='0' to='20' dur='2s' repeatCount='1.5'", 3100, -1, "active duration 3000"},
        {"from='0' to='20' dur='2s' repeatCount='1.5' fill='freeze'", 3100, 10 * kOne, "frozen half way"},
        {"from='0' to='20' dur='2s' repeatCount='3' repeatDur='5s' fill='freeze'", 6000, 10 * kOne,
         "repeatDur 5 s cuts the third iteration at its middle"},
        {"from='0' to='20' dur='1s' fill='freeze'", 1500, 20 * kOne, "freeze keeps the last value"},
        {"from='0' to='20' dur='1s' fill='remove'", 1500, -1, "remove puts the base value back"},
        {"from='0' to='20' dur='1s' begin='1s;3s' restart='never'", 3500, -1,
         "restart never: no second interval"},
        {"from='0' to='20' dur='1s' begin='1s;3s'", 3500, 10 * kOne, "the second interval runs"},
        {"from='0' to='20' dur='4s' min='1s' max='2s' fill='freeze'", 3000, 10 * kOne, "max 2 s"},
        {"from='0' to='20' dur='1s' end='0.5s' fill='freeze'", 2000, 10 * kOne, "end offset"},
        {"from='0' to='20' dur='1s' min='2s' fill='freeze'", 1500, 20 * kOne, "min keeps the last value"},
        {"from='0' to='20' dur='1s' min='2s' fill='freeze'", 2500, 20 * kOne, "frozen after min"},
        {"from='0' to='20' dur='1s' min='2.5s' fill='remove'", 500, 10 * kOne,
         "min: the simple duration runs"},
        {"from='0' to='20' dur='1s' min='2.5s' fill='remove'", 1500, -1,
         "min extends the interval, but its effect goes after the simple duration"},
        {"from='0' to='20' dur='1s' min='2.5s' fill='remove'", 3000, -1, "and stays gone after min"},
        {"from='0' to='20' dur='2s' repeatCount='1.5' min='5s' fill='freeze'", 4000, 10 * kOne,
         "min past a repeat: frozen where the active duration ended"},
        {"from='0' to='20' dur='1s' accumulate='sum' repeatCount='3'", 1500, 30 * kOne,
         "accumulates the last value"},
        {"by='10' dur='1s'", 500, 10 * kOne, "by adds to the base"},
        {"from='5' by='10' dur='1s'", 500, 10 * kOne, "from-by runs from from to from plus by"},
        {"to='25' dur='1s'", 500, 15 * kOne, "to starts from the current value"},
        {"values='5' dur='1s'", 500, 5 * kOne, "one value is taken twice"},
        {"values='0;10;20' dur='2s'", 1500, 15 * kOne, "three values"},
    };
    for (const Case& c : cases) {
        // Each case gets a document of its own, since frozen values and restart='never' depend on
        // what the timeline has already played.
        Timed t(std::string("<rect id='r' x='5' width='10' height='10'><animate id='a' attributeName='x' ") +
                c.animation + "/></rect>");
        t.setTime(c.at);
        const SvgFixed x = t.number("r", kSvgAttrX);
        EXPECT_EQ(x, c.x < 0 ? 5 * kOne : c.x) << c.why;
    }
}

TEST(SvgDocumentTiming, ListsInterpolateEntryByEntry) {
    struct Case {
        const char* element;  // the animated element with its base value; its id is s
        const char* animations;
        std::int32_t at;
        std::uint8_t code;
        const char* list;
        const char* why;
    };
    constexpr std::uint8_t kPoints = kSvgAttrPoints, kDashes = kSvgAttrStrokeDasharray;
    // Worked numbers: a quarter of the way from '2 4' to '6 8' is '3 5'. In the paced rows the
    // furthest point moves 5 in the first step (0,0 to 3,4) and 10 in the second (0,0 to 6,8), 15
    // in total over 3 s. The first step therefore ends at 1000 ms, and at 2000 ms the second is
    // half done, which puts the second point at 3,4.
    const Case cases[] = {
        {"polyline points='0,0 10,0'",
         "<animate attributeName='points' from='0,0 10,0' to='10,10 20,20' dur='1s'/>", 500, kPoints,
         "5 5 15 10", "points half way"},
        {"polyline points='0,0 10,0'",
         "<animate attributeName='points' values='0,0 8,8;8,8 0,0;0,0 0,0' dur='2s'/>", 1500, kPoints,
         "4 4 0 0", "second interval of three values"},
        {"line stroke-dasharray='1'",
         "<animate attributeName='stroke-dasharray' from='2 4' to='6 8' dur='1s'/>", 250, kDashes, "3 5",
         "dashes a quarter in"},
        {"line stroke-dasharray='1'",
         "<animate attributeName='stroke-dasharray' from='2' to='4 4' dur='1s' fill='freeze'/>", 500, kDashes,
         "2", "different lengths keep the first list during the interval"},
        {"line stroke-dasharray='1'",
         "<animate attributeName='stroke-dasharray' from='2' to='4 4' dur='1s' fill='freeze'/>", 1500,
         kDashes, "4 4", "and step to the second at its end"},
        {"line stroke-dasharray='1'",
         "<animate attributeName='stroke-dasharray' from='none' to='4 4' dur='1s'/>", 200, kDashes, "none",
         "none steps: not yet a quarter"},
        {"line stroke-dasharray='1'",
         "<animate attributeName='stroke-dasharray' from='none' to='4 4' dur='1s'/>", 300, kDashes, "4 4",
         "none steps: past a quarter"},
        {"line stroke-dasharray='1'",
         "<animate attributeName='stroke-dasharray' values='1 1;5 5' calcMode='discrete' dur='1s'/>", 400,
         kDashes, "1 1", "discrete keeps the first value for the first half"},
        {"polyline points='0,0 10,10'", "<animate attributeName='points' by='10,10 10,10' dur='1s'/>", 500,
         kPoints, "5 5 15 15", "by adds to the base"},
        {"polyline points='0,0 10,10'",
         "<animate attributeName='points' from='2,2 2,2' by='10,10 20,20' dur='1s'/>", 500, kPoints,
         "7 7 12 12", "from-by runs from from to from plus by"},
        {"polyline points='0,0 10,10'", "<animate attributeName='points' to='10,10 30,30' dur='1s'/>", 500,
         kPoints, "5 5 20 20", "to starts from the base"},
        {"polyline points='2,2 2,2'",
         "<animate attributeName='points' from='0,0 0,0' to='10,10 10,10' dur='1s' additive='sum'/>", 500,
         kPoints, "7 7 7 7", "additive adds the base"},
        {"polyline points='0,0'",
         "<animate attributeName='points' from='0,0' to='10,10' dur='1s' repeatCount='2' accumulate='sum'/>",
         1500, kPoints, "15 15", "accumulate adds the last value per iteration"},
        {"polyline points='0,0 0,0'",
         "<animate attributeName='points' from='0,0 0,0' to='10,10 10,10' dur='1s' additive='sum'/><animate "
         "attributeName='points' from='0,0 0,0' to='10,10 10,10' dur='1s' additive='sum'/>",
         500, kPoints, "10 10 10 10", "two additive animations of one list"},
        {"polyline points='0,0 0,0'",
         "<animate attributeName='points' values='0,0 0,0;3,4 0,0;3,4 6,8' calcMode='paced' dur='3s'/>", 1000,
         kPoints, "3 4 0 0", "paced by the largest point move (5, then 10)"},
        {"polyline points='0,0 0,0'",
         "<animate attributeName='points' values='0,0 0,0;3,4 0,0;3,4 6,8' calcMode='paced' dur='3s'/>", 2000,
         kPoints, "3 4 3 4", "half way through the second, longer move"},
    };
    for (const Case& c : cases) {
        // The closing tag is cut from the element text up to its first space, so "polyline
        // points=..." closes as polyline. A row without a space would make strchr return null,
        // hence each element here carries an attribute.
        Timed t(std::string("<") + c.element + " id='s' stroke='black'>" + c.animations + "</" +
                std::string(c.element, std::strchr(c.element, ' ')) + ">");
        t.setTime(c.at);
        EXPECT_EQ(t.list("s", c.code), c.list) << c.why;
    }
}

TEST(SvgDocumentTiming, ReferencesLaterInTheDocumentResolveWhenItArrivesInChunks) {
    Engine engine;
    // Fed in pieces of 7, the document names #r, #c and #p before the elements with those ids have
    // arrived. Both animations have to be joined to their targets later, and the motion to its
    // path as well.
    ASSERT_EQ(engine.load(
                  doc("<animate attributeName='x' xlink:href='#r' from='0' to='100' dur='1s'/><animateMotion "
                      "xlink:href='#c' dur='1s'><mpath xlink:href='#p'/></animateMotion><rect id='r' "
                      "width='10' height='10'/><circle id='c' r='5'/><path id='p' d='M0 0 H50'/>"),
                  7),
              SVG_OK);
    SvgTimeParam half{500};
    ASSERT_EQ(svgSendMessage(engine.context(), SVG_MSG_SET_TIME, &half), SVG_OK);
    SvgNode* rect = svgIdFind(engine.document(), 0, "r", 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(static_cast<SvgFixed>(*svgNodeFindSlot(rect, kSvgAttrX, false) & ~0xFull), 50 * kOne);
    SvgNode* circle = svgIdFind(engine.document(), 0, "c", 1);
    const SvgSlot* transform = svgNodeFindSlot(circle, kSvgAttrTransform, false);
    ASSERT_NE(transform, nullptr);
    ASSERT_TRUE(svgNodeSlotIsPointer(circle, transform));
    // The path runs 50 to the right, so half of the second moves the circle by 25. The tolerance
    // 0x200 is 1/128 of a unit.
    EXPECT_NEAR(reinterpret_cast<const SvgMatrix*>(*transform)->e, 25 * kOne, 0x200);
}

TEST(SvgDocumentTiming, RepeatEventsComeAtEachIteration) {
    Timed t(
        "<rect id='r' width='10' height='10'><animate id='a' attributeName='x' from='0' to='20' dur='2s' "
        "repeatCount='1.5'/></rect>");
    t.advance(5000);
    // The begin came with the load, before the hook was set.
    ASSERT_EQ(t.events.size(), 2u);
    // With dur 2 s and repeatCount 1.5 the only repeat falls at 2000 and the end at 3000. The
    // repeat carries iteration 1, so the first pass counts as 0.
    EXPECT_EQ(t.events[0].code, kSvgEventRepeat);
    EXPECT_EQ(t.events[0].time, 2000);
    EXPECT_EQ(t.events[0].iteration, 1);
    EXPECT_EQ(t.events[1].code, kSvgEventEnd);
    EXPECT_EQ(t.events[1].time, 3000);
}

TEST(SvgDocumentTiming, BackwardSeekRunsTheIntervalsAgainFromZero) {
    Timed t(
        "<rect id='r' width='10' height='10'><animate id='a' attributeName='x' from='0' to='100' begin='1s' "
        "dur='1s' fill='freeze'/></rect>");
    t.setTime(5000);
    EXPECT_EQ(t.number("r", kSvgAttrX), 100 * kOne);
    // The clock goes back behind the frozen end: the freeze has to be undone, and x is worked out
    // again 500 ms into the interval that began at 1000.
    t.setTime(1500);
    EXPECT_EQ(t.number("r", kSvgAttrX), 50 * kOne);
    t.setTime(500);
    EXPECT_EQ(t.word("r", kSvgAttrX), ~0u) << "before the begin the attribute is not given again";
    // The earlier seeks left events of their own. After the clear, going from 500 to 3000 crosses
    // the begin at 1000 and the end at 2000 once more, so both have to fire again although they
    // fired before.
    t.events.clear();
    t.setTime(3000);
    ASSERT_EQ(t.events.size(), 2u);
    EXPECT_EQ(t.events[0].time, 1000);
}

TEST(SvgDocumentTiming, SyncbaseBeginsFollowTheirSource) {
    Timed t(
        "<rect id='r' width='10' height='10'><animate id='a' attributeName='x' from='0' to='10' begin='1s' "
        "dur='1s'/><animate id='b' attributeName='y' from='0' to='10' begin='a.end+0.5s' dur='1s' "
        "fill='freeze'/></rect>");
    // Animation a runs from 1000 to 2000, and b waits for that end plus 500 ms. The events are
    // therefore begin and end of a, then begin and end of b at 2500 and 3500, which makes index 2
    // the begin of b.
    t.advance(4000);
    ASSERT_EQ(t.events.size(), 4u);
    EXPECT_EQ(t.events[2].id, "b");
    EXPECT_EQ(t.events[2].time, 2500);
    EXPECT_EQ(t.number("r", kSvgAttrY), 10 * kOne);
}

TEST(SvgDocumentTiming, TimelineStateTellsWhatIsStillAhead) {
    struct Case {
        const char* animation;
        std::int32_t at;
        std::int32_t state;
    };
    // State 2 is a known begin still ahead, 0 a timeline that has finished, and 1 one with no
    // foreseeable end: an indefinite begin, a begin waiting for a click, or an endless repeat.
    const Case cases[] = {
        {"begin='2s' dur='1s'", 1000, 2},
        {"begin='2s' dur='1s'", 4000, 0},
        {"begin='indefinite' dur='1s'", 4000, 1},
        {"begin='r.click' dur='1s'", 4000, 1},
        {"dur='1s' repeatCount='indefinite'", 4000, 1},
    };
    for (const Case& c : cases) {
        Timed t(
            std::string("<rect id='r' width='10' height='10'><animate attributeName='x' from='0' to='5' ") +
            c.animation + "/></rect>");
        t.advance(c.at);
        EXPECT_EQ(t.timelineState(), c.state) << c.animation;
    }
}

TEST(SvgAnimationValues, ColoursInterpolatePerChannel) {
    Timed t(
        "<rect id='r' width='10' height='10' fill='blue'><animateColor attributeName='fill' from='#FF0000' "
        "to='#0000FF' dur='1s'/></rect><rect id='s' width='10' height='10' fill='#00FF00'><animate "
        "attributeName='fill' to='#0000FF' dur='1s'/></rect>");
    t.setTime(500);
    // Channels move separately and truncate: half of FF is 127.5, stored as 7F. The rect r goes
    // from red to blue and ignores its own fill; s starts from its green, so green and blue are at
    // 7F and red is 0.
    EXPECT_EQ(t.word("r", kSvgAttrFill), 0x7F007Fu);
    EXPECT_EQ(t.word("s", kSvgAttrFill), 0x007F7Fu) << "a to-animation starts from the current colour";
}

TEST(SvgAnimationValues, TransformsComposeWithAdditiveAndAccumulate) {
    struct Case {
        const char* body;
        std::int32_t at;
        SvgFixed e, f;  // translation of the result
        SvgFixed a;     // first matrix component
    };
    // The base is a translation by 30. Without additive='sum' it is replaced, so the first row
    // gives 10 and not 40; with it the half-way value 5 is added, 35. Accumulate at 1500 ms is one
    // finished iteration of 10 plus 5. Half of a turn from 0 to 180 is 90 degrees, whose cosine
    // makes the first component 0.
    const Case cases[] = {
        {"<animateTransform attributeName='transform' type='translate' from='0 0' to='20 10' dur='1s'/>", 500,
         10 * kOne, 5 * kOne, kOne},
        {"<animateTransform attributeName='transform' type='scale' from='1' to='3' dur='1s'/>", 500, 0, 0,
         2 * kOne},
        {"<animateTransform attributeName='transform' type='translate' from='0' to='10' dur='1s' "
         "additive='sum'/>",
         500, 35 * kOne, 0, kOne},
        {"<animateTransform attributeName='transform' type='translate' from='0' to='10' dur='1s' "
         "accumulate='sum' repeatCount='2'/>",
         1500, 15 * kOne, 0, kOne},
        {"<animateTransform attributeName='transform' type='rotate' from='0' to='180' dur='1s'/>", 500, 0, 0,
         0},
    };
    for (const Case& c : cases) {
        Timed t(std::string("<rect id='r' width='10' height='10' transform='translate(30)'>") + c.body +
                "</rect>");
        t.setTime(c.at);
        const SvgMatrix* m = t.matrix("r");
        ASSERT_NE(m, nullptr) << c.body;
        EXPECT_NEAR(m->e, c.e, 2) << c.body;
        EXPECT_NEAR(m->f, c.f, 2) << c.body;
        EXPECT_NEAR(m->a, c.a, 64) << c.body;
        // At 5 s each of these intervals is over and none of them freezes, so the slot must hold
        // the base again. The matrix is fetched anew, since the pointer from before the seek may
        // no longer be the one in the slot.
        t.setTime(5000);
        m = t.matrix("r");
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->e, 30 * kOne) << "the base transform comes back: " << c.body;
    }
}

TEST(SvgAnimationValues, ScaleOfOneNumberScalesYAlike) {
    struct Case {
        const char* values;
        std::int32_t at;
        double sx, sy;
    };
    // A single number stands for x and y before the interpolation, so '2' to '4 6' is 2,2 to 4,6
    // and gives 3 and 4 half way. Copying x to y afterwards would give 3 and 3. Three values over
    // 2 s take 1 s a step: at 1500 the scale is midway between 2,3 and 5,5, thus 3.5 and 4.
    const Case cases[] = {
        {"from='2' to='4 6'", 0, 2, 2},      {"from='2' to='4 6'", 1000, 3, 4},
        {"from='2 4' to='6'", 1000, 4, 5},   {"values='1;2 3;5'", 0, 1, 1},
        {"values='1;2 3;5'", 500, 1.5, 2},   {"values='1;2 3;5'", 1500, 3.5, 4},
        {"from='1' by='1'", 1000, 1.5, 1.5},
    };
    for (const Case& c : cases) {
        Timed t(std::string("<rect id='r' width='10' height='10'><animateTransform attributeName='transform' "
                            "type='scale' dur='2s' ") +
                c.values + "/></rect>");
        t.setTime(c.at);
        const SvgMatrix* m = t.matrix("r");
        ASSERT_NE(m, nullptr) << c.values;
        EXPECT_NEAR(m->a / 65536.0, c.sx, 0.01) << c.values << " at " << c.at;
        EXPECT_NEAR(m->d / 65536.0, c.sy, 0.01) << c.values << " at " << c.at;
    }
}

TEST(SvgAnimationValues, MotionFollowsPathsValuesAndKeyPoints) {
    struct Case {
        const char* body;
        std::int32_t at;
        SvgFixed x, y;
        SvgFixed b;  // sine of the rotation
    };
    // Without a calcMode motion is paced by distance: the legs of 10 and 30 share 4 s, so the
    // corner 10,0 is reached at 1000 and not at 2000. The linear row gives both legs 1 s and
    // stands half way down the second at 1500. The keyPoints '1;0' run the path backward, so after
    // a quarter of the time 75 of the 100 remain. The path p is 40 long, and its middle is at 20.
    const Case cases[] = {
        {"<animateMotion path='M0 0 L100 0' dur='1s'/>", 500, 50 * kOne, 0, 0},
        {"<animateMotion values='0,0;10,0;10,30' dur='2s' calcMode='linear'/>", 1500, 10 * kOne, 15 * kOne,
         0},
        {"<animateMotion values='0,0;10,0;10,30' dur='4s'/>", 1000, 10 * kOne, 0, 0},
        {"<animateMotion from='0,0' by='10,10' dur='1s'/>", 500, 5 * kOne, 5 * kOne, 0},
        {"<animateMotion path='M0 0 L0 100' dur='1s' rotate='auto'/>", 500, 0, 50 * kOne, kOne},
        {"<animateMotion path='M0 0 L0 100' dur='1s' rotate='auto-reverse'/>", 500, 0, 50 * kOne, -kOne},
        {"<animateMotion path='M0 0 L100 0' dur='1s' keyPoints='1;0' keyTimes='0;1' calcMode='linear'/>", 250,
         75 * kOne, 0, 0},
        {"<animateMotion dur='1s'><mpath xlink:href='#p'/></animateMotion>", 500, 20 * kOne, 0, 0},
    };
    for (const Case& c : cases) {
        Timed t(std::string("<path id='p' d='M0 0 H40'/><rect id='r' width='10' height='10'>") + c.body +
                "</rect>");
        t.setTime(c.at);
        const SvgMatrix* m = t.matrix("r");
        ASSERT_NE(m, nullptr) << c.body;
        EXPECT_NEAR(m->e, c.x, 0x200) << c.body;
        EXPECT_NEAR(m->f, c.y, 0x200) << c.body;
        // On a path that leads straight down, rotate='auto' turns by 90 degrees, a sine of 1;
        // auto-reverse turns half a circle further, to -1.
        EXPECT_NEAR(m->b, c.b, 0x200) << c.body;
    }
}

TEST(SvgAnimationValues, CalcModesPickTheirInterval) {
    struct Case {
        const char* animation;
        std::int32_t at;
        SvgFixed x;
    };
    // Worked numbers: three discrete values share 3 s, so 1100 ms is already in the second. The
    // key time 0.75 of 2 s puts the value 10 at 1500, and 750 is half way there. Paced steps of 10
    // and 20 over 3 s move 10 a second, which is just below 20 at 1999. The last spline starts
    // slowly and has covered only about a tenth of the way after a quarter of the time.
    const Case cases[] = {
        {"values='0;10;30' dur='3s' calcMode='discrete'", 1100, 10 * kOne},
        {"values='0;10;30' dur='3s' calcMode='discrete'", 2100, 30 * kOne},
        {"values='0;10;30' dur='2s' calcMode='linear' keyTimes='0;0.75;1'", 750, 5 * kOne},
        {"values='0;10;30' dur='3s' calcMode='paced'", 1999, 20 * kOne - 0x10000 / 50},
        {"values='0;100' dur='1s' calcMode='spline' keySplines='0 0 1 1'", 500, 50 * kOne},
        {"values='0;100' dur='1s' calcMode='spline' keySplines='0.5 0 0.5 1'", 250, 10 * kOne},
    };
    for (const Case& c : cases) {
        Timed t(std::string("<rect id='r' width='10' height='10'><animate attributeName='x' ") + c.animation +
                "/></rect>");
        t.setTime(c.at);
        // The tolerance is 1.5 units, wide enough for the curve's exact 10.6 to be written as 10
        // in the table.
        EXPECT_NEAR(t.number("r", kSvgAttrX), c.x, kOne * 15 / 10) << c.animation << " at " << c.at;
    }
}

TEST(SvgAnimationValues, PacedKeysTruncateAsTheyScale) {
    Timed t(
        "<rect id='r' width='10' height='10'><animate id='a' attributeName='x' values='0;10;30' dur='3s' "
        "calcMode='paced'/></rect>");
    SvgAnimation* a = t.animation("a");
    ASSERT_NE(a, nullptr);
    // Turns the paced distances into key times for a simple duration of 3000 ms. The steps of 10
    // and 20 put the middle key at a third, which truncates to 999 instead of 1000, while the last
    // key is the full duration.
    ASSERT_TRUE(svgAnimKeyTimes(a, 3000));
    EXPECT_EQ(a->keys[0], 0);
    EXPECT_EQ(a->keys[1], 999);
    EXPECT_EQ(a->keys[2], 3000);
}

TEST(SvgAnimationValues, InheritedFromSwitchesAtAQuarter) {
    Timed t(
        "<g stroke-width='10'><rect id='r' width='10' height='10'><animate attributeName='stroke-width' "
        "from='inherit' to='20' dur='1s'/></rect></g>");
    // The keyword inherit cannot be mixed with a number, so the value steps. Before a quarter the
    // slot holds the inherit word itself, not the parent's 10, and after it the full 20.
    t.setTime(200);
    EXPECT_EQ(t.word("r", kSvgAttrStrokeWidth), SVG_VALUE_INHERIT);
    t.setTime(300);
    EXPECT_EQ(t.number("r", kSvgAttrStrokeWidth), 20 * kOne);
}

TEST(SvgAnimationValues, SetAndDiscreteKindsReplaceTheirTarget) {
    Timed t(
        "<rect id='r' width='10' height='10' visibility='hidden'><set attributeName='visibility' "
        "to='visible' "
        "begin='1s' dur='1s'/></rect>");
    // The word stored for 'hidden' serves as the reference, so the test does not depend on how
    // keywords are numbered. The same word has to be back after the set ends at 2000.
    const std::uint32_t hidden = t.word("r", kSvgAttrVisibility);
    t.setTime(1500);
    EXPECT_NE(t.word("r", kSvgAttrVisibility), hidden);
    t.setTime(2500);
    EXPECT_EQ(t.word("r", kSvgAttrVisibility), hidden);
}

TEST(SvgAnimationValues, RefusedKeyListsAndTargetsLeaveTheElementInert) {
    // In order: five spline numbers where four make a curve, a control value above 1, key times
    // that go backward, three key times for two values, an unknown attribute name, and no value to
    // animate to.
    const char* refused[] = {
        "from='0' to='10' dur='1s' calcMode='spline' keySplines='0 0 1 1 0'",
        "from='0' to='10' dur='1s' calcMode='spline' keySplines='0 0 1.2 1'",
        "values='0;5;10' dur='1s' keyTimes='0;0.5;0.4'",
        "from='0' to='10' dur='1s' keyTimes='0;0.5;1'",
        "attributeName='nonsense' from='0' to='10' dur='1s'",
        "dur='1s'",
    };
    for (const char* animation : refused) {
        std::string body = "<rect id='r' width='10' height='10' x='5'><animate id='a' ";
        // The name is added only where the row brings none, since an element with the same
        // attribute twice is not well-formed XML.
        if (std::strstr(animation, "attributeName") == nullptr) body += "attributeName='x' ";
        Timed t(body + animation + "/></rect>");
        SvgAnimation* a = t.animation("a");
        // A refused animation is still registered and can be found by its element; its usable flag
        // of 0 keeps it from touching x, which stays at 5 in the middle of what would be its
        // interval.
        ASSERT_NE(a, nullptr) << animation;
        EXPECT_EQ(a->usable, 0) << animation;
        t.setTime(500);
        EXPECT_EQ(t.number("r", kSvgAttrX), 5 * kOne) << animation;
    }
}

TEST(SvgDocumentTiming, DiscardRemovesItsTargetAfterTheAdvanceThatPassesItsBegin) {
    Timed t(
        "<g id='g'><rect id='r' width='10' height='10'><animate id='a' attributeName='x' from='0' to='10' "
        "dur='5s'/></rect><discard id='d' begin='1s'/></g><rect id='keep' width='5' height='5'/>");
    t.advance(900);
    EXPECT_NE(t.byId("g"), nullptr);
    // The clock goes from 900 to 1100 and so passes the discard's begin at 1000. A discard without
    // a reference takes its parent, which here contains the discard itself and an animation that
    // is still running.
    t.advance(200);
    EXPECT_EQ(t.byId("g"), nullptr) << "the discard's parent went with its running animation and itself";
    EXPECT_EQ(t.byId("a"), nullptr);
    EXPECT_NE(t.byId("keep"), nullptr);
    // Runs past 5 s, where the removed animation would have ended; an entry left on the timeline
    // would reach for a node that is gone. The seek to 0 then shows that going back does not
    // restore a discarded subtree.
    t.advance(5000);
    t.setTime(0);
    EXPECT_EQ(t.byId("g"), nullptr);
}

TEST(SvgDocumentTiming, MutatedSubtreesLeaveAndJoinTheTimeline) {
    Timed t(
        "<g id='from'><rect id='r' x='5' y='5' width='10' height='10'><animate id='a' attributeName='x' "
        "from='0' "
        "to='100' dur='1s' fill='freeze'/><listener event='click'/></rect></g><g id='to'/><rect id='r2' "
        "x='5' "
        "y='5' width='10' height='10'/><animate id='b' xlink:href='#r' attributeName='y' from='0' to='100' "
        "dur='1s' fill='freeze'/>");
    t.setTime(500);
    EXPECT_EQ(t.number("r", kSvgAttrX), 50 * kOne);
    EXPECT_EQ(t.number("r", kSvgAttrY), 50 * kOne);
    SvgNode* r = t.byId("r");
    // Code 0x2006 is what the 'click' listener in the markup answers to.
    ASSERT_TRUE(svgListenerHas(r, 0x2006));

    // Removal: the animations inside and those aiming at the subtree stop, the values go back.
    EXPECT_EQ(svgNodeMutated(r, SVG_MUTATION_REMOVED, 0), 0u);
    EXPECT_EQ(t.animation("a"), nullptr);
    EXPECT_EQ(t.number("r", kSvgAttrX), 5 * kOne);
    EXPECT_EQ(t.number("r", kSvgAttrY), 5 * kOne);
    EXPECT_FALSE(svgListenerHas(r, 0x2006));
    SvgNode* from = t.byId("from");
    // The rect is the only child of its group, so clearing both ends of the child list and the
    // count unlinks it. The node is not freed and is used again below.
    from->firstChild = from->lastChild = nullptr;
    from->childCount = 0;
    r->parent = nullptr;
    t.setTime(700);
    EXPECT_EQ(t.number("r", kSvgAttrX), 5 * kOne) << "a subtree out of the document is not animated";

    // Insertion: the subtree's own animation and handler come back; b stays without a target.
    svgNodeAppendChild(t.byId("to"), r);
    EXPECT_EQ(svgNodeMutated(r, SVG_MUTATION_INSERTED, 0), 0u);
    ASSERT_NE(t.animation("a"), nullptr);
    EXPECT_TRUE(svgListenerHas(r, 0x2006));
    // A quarter into the interval x follows animation a again. The value y stays at 5, since b
    // lost its target with the removal and inserting r does not give it back.
    t.setTime(250);
    EXPECT_EQ(t.number("r", kSvgAttrX), 25 * kOne);
    EXPECT_EQ(t.number("r", kSvgAttrY), 5 * kOne);

    // A new xlink:href retargets a timed element.
    SvgNode* b = t.byId("b");
    SvgParser* parser = t.document()->parser;
    ASSERT_NE(parser, nullptr);
    // The parser writes attributes into its current target, so b is put there for this one call
    // and taken out afterwards. The mutation call that follows is what makes the timing look at
    // the new reference.
    parser->target = b;
    ASSERT_EQ(svgParserSetAttribute(parser, "xlink:href", 10, "#r2"), SVG_ATTR_OK);
    parser->target = nullptr;
    EXPECT_EQ(svgNodeMutated(b, SVG_MUTATION_ATTRIBUTE, kSvgAttrXlinkHref), 0u);
    t.setTime(500);
    // Now b drives r2 and has let go of r: half way through its second y is 50 on the one and 5 on
    // the other.
    EXPECT_EQ(t.number("r2", kSvgAttrY), 50 * kOne);
    EXPECT_EQ(t.number("r", kSvgAttrY), 5 * kOne);
    t.setTime(2000);
    EXPECT_EQ(t.number("r2", kSvgAttrY), 100 * kOne);
    EXPECT_EQ(t.number("r", kSvgAttrX), 100 * kOne);
}

TEST(SvgDocumentTiming, DiscardOfADeepSubtreeNeedsNoRecursion) {
    std::string body = "<g id='top'>";
    // Groups nested 250 deep under the target; a removal that called itself for each level would
    // use stack in proportion to the depth.
    for (int i = 0; i < 250; ++i) body += "<g>";
    for (int i = 0; i < 250; ++i) body += "</g>";
    body += "</g><discard xlink:href='#top' begin='0.5s'/>";
    Timed t(body);
    t.advance(1000);
    EXPECT_EQ(t.byId("top"), nullptr);
}

TEST(SvgListeners, TimingEventsReachListenersOnTheirElement) {
    Timed t(
        "<rect id='r' width='10' height='10'><animate id='a' attributeName='x' from='0' to='10' dur='1s' "
        "repeatCount='3'/></rect>");
    struct Count {
        int repeats = 0;
    } count;
    auto callback = [](SvgEvent* event, void* user, bool release) {
        // A release call or a call without an event is no delivery, so it returns before the count
        // is touched.
        if (release || event == nullptr) return false;
        ++static_cast<Count*>(user)->repeats;
        return true;
    };
    SvgNode* a = t.byId("a");
    ASSERT_TRUE(svgListenerAdd(a, kSvgEventRepeat, callback, &count));
    ASSERT_TRUE(svgListenerAdd(a, kSvgEventRepeat, callback, &count));
    EXPECT_TRUE(svgListenerHas(a, kSvgEventRepeat));
    // Three iterations of 1 s have boundaries at 1000 and 2000; at 3000 the animation ends instead
    // of repeating, which leaves two repeats.
    t.advance(5000);
    EXPECT_EQ(count.repeats, 2) << "one record for the same listener added twice, two repeats";
    // The user pointer is null here although the listener was added with one, and the record has
    // to go all the same.
    svgListenerRemove(a, kSvgEventRepeat, callback, nullptr);
    EXPECT_FALSE(svgListenerHas(a, kSvgEventRepeat));
}

TEST(SvgListeners, AccessKeyBeginsReactOnlyToTheirKey) {
    // The bytes C3 A9 are the UTF-8 form of U+00E9. The key event carries the code point, so the
    // parsed begin has to be decoded to match 0xE9 and must not react to a plain 'e'.
    Timed t(
        "<rect id='r' x='5' width='10' height='10'><animate id='a' attributeName='x' from='0' to='100' "
        "begin='accessKey(\xC3\xA9)' dur='1s' fill='freeze'/></rect>");
    t.advance(500);
    SvgEvent key{};
    key.type = kSvgEventAccessKey;
    key.character = 'e';
    EXPECT_FALSE(svgDispatchEvent(t.document(), nullptr, &key));
    t.advance(500);
    EXPECT_EQ(t.number("r", kSvgAttrX), 5 * kOne);
    key.character = 0xE9;
    EXPECT_TRUE(svgDispatchEvent(t.document(), nullptr, &key));
    t.advance(500);
    // The begin is set at the clock's time when the key arrives, 500 + 500 = 1000. Another 500 ms
    // is half of the duration, which puts x at 50.
    ASSERT_EQ(t.events.size(), 1u);
    EXPECT_EQ(t.events[0].time, 1000) << "begins when the key is pressed";
    EXPECT_EQ(t.number("r", kSvgAttrX), 50 * kOne);
}

TEST(SvgListeners, AnEventBubblesToTheAncestorsOfItsTarget) {
    Timed t("<g id='g'><rect id='r' width='10' height='10'/></g>");
    int seen = 0;
    auto callback = [](SvgEvent* event, void* user, bool release) {
        if (!release && event != nullptr) ++*static_cast<int*>(user);
        return !release;
    };
    ASSERT_TRUE(svgListenerAdd(t.byId("g"), 0x2006, callback, &seen));
    SvgEvent event{};
    event.type = 0x2006;
    // The event is sent to the rect, which has no listener; the one on its parent group takes it
    // and makes the dispatch return true. The second type finds nobody on the way up and returns
    // false.
    EXPECT_TRUE(svgDispatchEvent(t.document(), t.byId("r"), &event));
    EXPECT_EQ(seen, 1);
    event.type = 0x2001;
    EXPECT_FALSE(svgDispatchEvent(t.document(), t.byId("r"), &event));
}

TEST(SvgDocumentTiming, HostileDocumentsFinishAndStayUsable) {
    {
        // Every animation has a repeat listener, so the clock stops at each of their repeats.
        std::string body = "<rect id='r' width='10' height='10'>";
        for (int i = 0; i < 1000; ++i)
            body += "<animate id='a" + std::to_string(i) +
                    "' attributeName='x' from='0' to='10' dur='10ms' repeatCount='indefinite'><listener "
                    "event='repeatEvent'/></animate>";
        body += "</rect>";
        Timed t(body);
        // With the hook in place the 1000 animations would add 6000 repeats each to the event
        // list, some six million records.
        svgDocTimingSetHook(t.document(), nullptr, nullptr);
        SvgNode* last = t.byId("a999");
        ASSERT_TRUE(svgListenerHas(last, kSvgEventRepeat));
        std::size_t repeats = 0;
        auto count = [](SvgEvent* event, void* user, bool release) {
            if (!release && event != nullptr) ++*static_cast<std::size_t*>(user);
            return false;
        };
        ASSERT_TRUE(svgListenerAdd(last, kSvgEventRepeat, count, &repeats));
        t.setTime(60000);
        // Repeats fall at 10, 20 and so on up to 60000, and the one exactly on the target time
        // counts: 60000 / 10 = 6000.
        EXPECT_EQ(repeats, 6000u);
        // A seek backward plays the timeline from zero again, and with endless repeats the state
        // afterwards is still open.
        t.setTime(100);
        EXPECT_EQ(t.timelineState(), 1);
        // The listener holds the address of repeats, which is destroyed before t because it was
        // declared later; removing it first leaves no dangling pointer in the document.
        svgListenerRemove(last, kSvgEventRepeat, count, &repeats);
    }
    {
        std::string begin;
        // Ten thousand begins 1 ms apart, each with a 1 ms interval that ends just where the next
        // one starts. By 20 s they are used up.
        for (int i = 0; i < 10000; ++i) begin += std::to_string(i) + "ms;";
        Timed t(
            "<rect id='r' width='10' height='10'><animate attributeName='x' from='0' to='10' dur='1ms' "
            "begin='" +
            begin + "'/></rect>");
        t.setTime(20000);
        EXPECT_EQ(t.timelineState(), 0);
    }
    {
        std::string path = "M0 0";
        for (int i = 0; i < 100000; ++i)
            path += " L" + std::to_string(i % 100) + " " + std::to_string(i % 37);
        Timed t("<rect id='r' width='10' height='10'><animateMotion dur='10s' path='" + path + "'/></rect>");
        // Forward to the middle of a path with 100000 segments and back again; the test asks that
        // this finishes, not where the element stands.
        t.setTime(5000);
        t.setTime(1000);
        EXPECT_NE(t.byId("r"), nullptr);
    }
    // For these key lists the test asks only that the document loads, which Timed checks, and that
    // a seek forward and back completes.
    for (const char* keys :
         {"keyTimes=';;;'", "keySplines='a b c d'", "keyPoints='-1;2'", "keyTimes='0;1e99'"}) {
        Timed t(
            std::string(
                "<rect id='r' width='10' height='10'><animate attributeName='x' values='0;10' dur='1s' ") +
            keys + "/></rect>");
        t.setTime(500);
        t.setTime(0);
    }
}

TEST(SvgDocumentTiming, SeekingFarPastShortRepeatsWorksTheIterationOut) {
    // The clock stops at every repeat only when something awaits each (here a repeat listener
    // on the reference); otherwise the iteration comes from the time, with the same values.
    const std::string animations =
        "<animate id='a' attributeName='x' from='0' to='1' dur='3ms' repeatCount='indefinite' "
        "accumulate='sum'/><animateTransform attributeName='transform' type='translate' from='0' to='1' "
        "dur='7ms' repeatCount='indefinite' accumulate='sum'/>"
        "<animate attributeName='y' from='0' to='10' dur='1s' begin='a.repeat(1000)' fill='freeze'/>";
    Timed arithmetic("<rect id='r' width='10' height='10'>" + animations + "</rect>");
    std::string listened = animations;
    // The first "/>" closes animation a, and opening it there puts a repeat listener inside. The
    // rest of the text is the same, so the two documents should show the same values at the same
    // times.
    listened.replace(listened.find("/>"), 2, "><listener event='repeatEvent'/></animate>");
    Timed stepped("<rect id='r' width='10' height='10'>" + listened + "</rect>");
    // The recording hooks are taken out of both, so that the listener is what sets the two clocks
    // apart.
    svgDocTimingSetHook(arithmetic.document(), nullptr, nullptr);
    svgDocTimingSetHook(stepped.document(), nullptr, nullptr);
    ASSERT_TRUE(svgListenerHas(stepped.byId("a"), kSvgEventRepeat));
    // The times go forward, backward, just past an instant that matters and far on. Iteration 1000
    // of a begins at 1000 * 3 = 3000 ms, which starts the animation of y, so 3001 is 1 ms into it
    // and 2500 lies before it.
    for (std::int32_t time : {5000, 2500, 3001, 9000}) {
        SvgTimeline& clock = arithmetic.document()->timing->timeline;
        // Only this clock's counter is cleared for each seek; the one of the stepped document adds
        // up over the loop. Its first seek alone passes 1666 repeats of the 3 ms animation, enough
        // for the lower bound in later rounds too.
        clock.stops = 0;
        arithmetic.setTime(time);
        stepped.setTime(time);
        EXPECT_EQ(arithmetic.number("r", kSvgAttrX), stepped.number("r", kSvgAttrX)) << time;
        EXPECT_EQ(arithmetic.number("r", kSvgAttrY), stepped.number("r", kSvgAttrY)) << time;
        ASSERT_NE(arithmetic.matrix("r"), nullptr);
        ASSERT_NE(stepped.matrix("r"), nullptr);
        EXPECT_EQ(arithmetic.matrix("r")->e, stepped.matrix("r")->e) << time;
        // Stops only up to the iteration the repeat item waits for, and its begin and end.
        EXPECT_LE(clock.stops, 1010u) << time;
        EXPECT_GE(stepped.document()->timing->timeline.stops, std::uint64_t{1000}) << time;
    }
    EXPECT_EQ(arithmetic.number("r", kSvgAttrY), 10 * kOne);
    // By 9000 ms there have been 9000 / 3 = 3000 finished iterations, and each one adds 1.
    EXPECT_NEAR(arithmetic.number("r", kSvgAttrX), 3000 * kOne, kOne);
    // Nothing waits for a repeat: the seek stops at no repeat at all.
    Timed plain(
        "<rect id='r' width='10' height='10'><animate attributeName='x' from='0' to='1' dur='1ms' "
        "repeatCount='indefinite' accumulate='sum'/></rect>");
    svgDocTimingSetHook(plain.document(), nullptr, nullptr);
    plain.setTime(30000);
    EXPECT_LE(plain.document()->timing->timeline.stops, 2u);
    // Thirty thousand iterations of 1 ms add up to exactly 30000, which still fits in 16.16, whose
    // largest whole number is 32767. The two stops allowed above show that the sum came from the
    // time and not from stepping.
    EXPECT_EQ(plain.number("r", kSvgAttrX), 30000 * kOne);
}

TEST(SvgDocumentTiming, AStopOfTheClockUpdatesOnlyTheElementsDueThen) {
    // One element begins at each of 2000 instants; 2000 others run throughout. Updating every
    // element at every instant would be 2000 x 2000 updates.
    constexpr int kElements = 2000;
    std::string begin;
    for (int i = 0; i < kElements; ++i) begin += std::to_string(i) + "ms;";
    std::string body =
        "<rect id='r' width='10' height='10'><animate id='often' attributeName='x' from='0' "
        "to='10' dur='1ms' begin='" +
        begin + "'/>";
    for (int i = 0; i < kElements; ++i)
        body += "<animate attributeName='y' from='0' to='100' dur='100s' additive='sum'/>";
    Timed t(body + "</rect>");
    SvgTimeline& clock = t.document()->timing->timeline;
    // Cleared after the load so that the work of building the timeline is not counted.
    clock.stops = clock.updates = 0;
    t.setTime(4000);
    std::size_t begins = 0;
    // The comparison yields 0 or 1 and so counts the begins of this one animation; ends and the
    // other elements add nothing.
    for (const Event& event : t.events) begins += event.id == "often" && event.code == kSvgEventBegin;
    EXPECT_EQ(begins, static_cast<std::size_t>(kElements - 1)) << "all but the one at 0 (before the hook)";
    EXPECT_GE(clock.stops, static_cast<std::uint64_t>(kElements));
    // At 2000 stops the bound is 16000 updates, far from the four million of updating each element
    // at each stop. The 4 * kElements leaves room for the long-running ones to be updated a few
    // times whatever the stops.
    EXPECT_LE(clock.updates, 4 * clock.stops + 4 * kElements);
    // Each of the 2000 adds 4 at 4 s (each rounded in 16.16).
    EXPECT_NEAR(t.number("r", kSvgAttrY) / 65536.0, kElements * 4.0, 4.0);
}

// Durations and frames through the player.

std::int32_t measured(const std::string& document) {
    // Takes the body alone and wraps it itself, unlike the two helpers further down, which expect
    // a whole document. A failed load prints the player's own error text.
    CSvgPlayer player;
    const std::string text = doc(document);
    EXPECT_TRUE(
        player.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), 0, 100, 100))
        << player.errorText();
    return player.duration();
}

TEST(SvgPlayerTiming, DurationsAreMeasured) {
    struct Case {
        const char* body;
        std::int32_t duration;
    };
    // Durations come in steps of 100 ms, rounded up: an interval from 1000 to 2050 gives 2100,
    // while one that ends at 100 stays 100. A begin that may never come gives -1.
    const Case cases[] = {
        {"<rect width='10' height='10'><animate attributeName='x' from='0' to='10' dur='100ms'/></rect>",
         100},
        {"<rect width='10' height='10'><animate attributeName='x' from='0' to='10' begin='1s' "
         "dur='1.05s'/></rect>",
         2100},
        {"<rect width='10' height='10'><animate attributeName='x' from='0' to='10' begin='indefinite' "
         "dur='1s'/></rect>",
         -1},
    };
    for (const Case& c : cases) EXPECT_EQ(measured(c.body), c.duration) << c.body;
}

// The duration as the clock stepped out: advanced 100 ms at a time until the timeline was
// done, -1 when it was open first or the elapsed time passed the limit.
std::int32_t steppedDuration(const std::string& text, std::int32_t limit) {
    Engine engine;
    EXPECT_EQ(engine.load(text), SVG_OK);
    // The state is read after each advance, so the smallest answer is 100, even for a document
    // with nothing to play.
    for (std::int32_t elapsed = 100;; elapsed += 100) {
        SvgAdvanceParam advance{100, 0, 0};
        EXPECT_EQ(svgSendMessage(engine.context(), SVG_MSG_ADVANCE, &advance), SVG_OK);
        std::int32_t state = -1;
        svgSendMessage(engine.context(), SVG_MSG_GET_TIMELINE_STATE, &state);
        // The finished state is tested before the limit. With a limit of 2450 a timeline that is
        // done at the step to 2500 gives 2500; one still running there gives -1. The worked-out
        // duration has to agree with this at the boundary.
        if (state == 0) return elapsed;
        if (state == 1 || elapsed > limit) return -1;
    }
}

// The duration worked out from the timing, or -2 where the document is to be stepped.
std::int32_t workedOutDuration(const std::string& text, std::int32_t limit) {
    Engine engine;
    EXPECT_EQ(engine.load(text), SVG_OK);
    // The fields are the step, the limit and the answer. A refused message becomes -2, kept apart
    // from -1, which is a real answer meaning that no duration was found.
    SvgMeasureParam measure{100, limit, -2};
    if (svgSendMessage(engine.context(), SVG_MSG_MEASURE_DURATION, &measure) != SVG_OK) return -2;
    return measure.duration;
}

// A document of a few animations with random timing: offsets (some negative, some repeated),
// durations, repeats, ends, min and max, restart and fill, now and then indefinite or
// event-based, and now and then one that refers to another (which is stepped).
std::string randomTimingDocument(std::mt19937& random) {
    const auto pick = [&](std::initializer_list<const char*> choices) {
        // Plain remainders of the engine's output are enough here; an even spread does not matter,
        // only that the cases get mixed.
        return std::string(choices.begin()[random() % choices.size()]);
    };
    const auto time = [&] {
        // One time in four is an arbitrary millisecond below 3000, the others are multiples of 50
        // up to 2950. The coarse grid makes begins, ends and durations of different elements meet
        // at the same instant now and then.
        const int ms =
            random() % 4 == 0 ? static_cast<int>(random() % 3000) : 50 * static_cast<int>(random() % 60);
        return std::to_string(ms) + "ms";
    };
    // Begins and ends may lie before the document's start.
    const auto offset = [&] { return random() % 12 == 0 ? "-" + time() : time(); };
    std::string body = "<rect width='10' height='10'>";
    const int count = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < count; ++i) {
        std::string element = random() % 5 == 0 ? "<set attributeName='y' to='5'"
                                                : "<animate attributeName='x' from='0' to='10'";
        element += " id='a" + std::to_string(i) + "'";
        // Of sixteen outcomes one leaves the begin out, one lists three offsets of which the
        // second may repeat the first, one has a begin that waits for something, one refers to
        // another element, and the remaining twelve give a single offset.
        switch (random() % 16) {
            case 0:
                break;
            case 1: {
                const std::string first = offset();
                element +=
                    " begin='" + first + ";" + (random() % 2 ? first : offset()) + ";" + offset() + "'";
                break;
            }
            case 2:
                element +=
                    " begin='" + pick({"indefinite", "click", "indefinite;300ms", "accessKey(a)"}) + "'";
                break;
            case 3:
                // A reference names a0, the first element, so element 0 would wait for itself; it
                // falls through and gets a plain offset instead.
                if (i > 0) {
                    element += " begin='a0." + pick({"begin", "end", "repeat(1)"}) + "+" + offset() + "'";
                    break;
                }
                [[fallthrough]];
            default:
                element += " begin='" + offset() + "'";
                break;
        }
        // One element in sixteen has no dur, which leaves its simple duration indefinite, and one
        // in sixteen of the rest has an indefinite or zero one.
        if (random() % 16 != 0)
            element += " dur='" + (random() % 16 == 0 ? pick({"indefinite", "0ms"}) : time()) + "'";
        if (random() % 4 == 0)
            element += " end='" +
                       (random() % 8 == 0 ? "indefinite" : offset() + (random() % 2 ? ";" + offset() : "")) +
                       "'";
        if (random() % 4 == 0)
            element +=
                " repeatCount='" + pick({"2", "1.5", "indefinite", "0.25", "3", "2.5", "4", "1"}) + "'";
        if (random() % 6 == 0) element += " repeatDur='" + (random() % 8 == 0 ? "indefinite" : time()) + "'";
        if (random() % 6 == 0) element += " min='" + time() + "'";
        if (random() % 6 == 0) element += " max='" + time() + "'";
        if (random() % 3 == 0) element += " restart='" + pick({"always", "whenNotActive", "never"}) + "'";
        if (random() % 2 == 0) element += " fill='freeze'";
        body += element + "/>";
    }
    return doc(body + "</rect>");
}

TEST(SvgPlayerTiming, WorkedOutDurationsEqualTheSteppedOnes) {
    std::vector<std::string> documents;
    const std::filesystem::path folder = std::filesystem::path(KEL_SOURCE_DIR) / "svg/tests/data/anim";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        documents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GE(documents.size(), 10u);
    // The seed is fixed, so a document that fails comes up again on the next run.
    std::mt19937 random(79);
    for (int i = 0; i < 250; ++i) documents.push_back(randomTimingDocument(random));
    int workedOut = 0, stepped = 0;
    for (const std::string& text : documents) {
        // The first limit leaves room for long timelines; the other two cut many of them off. 2450
        // is no multiple of the 100 ms step, so it also tests on which side of the limit the last
        // step falls.
        for (const std::int32_t limit : {600000, 1000, 2450}) {
            const std::int32_t worked = workedOutDuration(text, limit);
            // Documents that the message refuses are counted but not compared, since there is no
            // worked-out number to hold against the stepped one.
            if (worked == -2) {
                ++stepped;
                continue;
            }
            ++workedOut;
            EXPECT_EQ(worked, steppedDuration(text, limit)) << "limit " << limit << ": " << text;
        }
    }
    // Documents whose elements refer to one another are stepped; most are worked out.
    EXPECT_GT(stepped, 0);
    // Without this bound a message that refused nearly everything would pass, as refused documents
    // skip the comparison.
    EXPECT_GT(workedOut, 4 * stepped);
}

TEST(SvgPlayerTiming, ManyAnimationsOverALongTimeAreMeasuredWithoutSteppingTheClock) {
    // 2000 animations, each active for 100 s from its own begin: stepping the clock 100 ms at a
    // time would apply every one of them a thousand times.
    constexpr int kElements = 2000;
    std::string body = "<rect width='10' height='10'>";
    for (int i = 0; i < kElements; ++i)
        body += "<animate attributeName='x' from='0' to='10' begin='" + std::to_string(i) +
                "ms' dur='25s' repeatCount='4' additive='sum'/>";
    const std::string text = doc(body + "</rect>");
    Engine engine;
    ASSERT_EQ(engine.load(text), SVG_OK);
    // A reference to the live clock, so the counters read after the message show what the
    // measuring did to it.
    const SvgTimeline& clock = engine.document()->timing->timeline;
    const std::uint64_t updates = clock.updates;
    SvgMeasureParam measure{100, 600000, -2};
    ASSERT_EQ(svgSendMessage(engine.context(), SVG_MSG_MEASURE_DURATION, &measure), SVG_OK);
    // The last ends at 101999 ms; the first step after it is at 102000.
    EXPECT_EQ(measure.duration, 102000);
    // Measuring has to leave the document as it was: no element updated and the clock still at 0,
    // or the first frame would start from the wrong time.
    EXPECT_EQ(clock.updates, updates);
    EXPECT_EQ(clock.time, 0);
    EXPECT_EQ(measured(body + "</rect>"), 102000);
}

TEST(SvgPlayerTiming, MediaWithoutDurationEndsAtTheCapPromptly) {
    // The steady clock does not jump when the system time is set, so the limit of 20 s is one of
    // real running time.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(measured("<video xlink:href='none.3gp' width='10' height='10'/>"), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(SvgPlayerTiming, DiscardAndForwardOnlyDocumentsRenderFromTheStart) {
    // Neither document can simply be played ahead and wound back: a discard takes its target away
    // for good, and the other one asks for forward playback only. Whatever the load does to find
    // the duration must therefore not show in the frame at time 0.
    const std::string documents[] = {
        doc("<rect id='r' width='100' height='100' fill='red'/><discard xlink:href='#r' begin='1s'/>"),
        "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100' playbackOrder='forwardOnly'><rect "
        "width='100' height='100' fill='red'><set attributeName='fill' to='blue' begin='1s'/></rect></svg>",
    };
    for (const std::string& text : documents) {
        CSvgPlayer player;
        ASSERT_TRUE(player.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), 0,
                                          100, 100));
        const std::uint8_t* frame = nullptr;
        int width = 0, height = 0;
        ASSERT_TRUE(player.RenderFrame(0, &frame, &width, &height));
        // The middle pixel, at 4 bytes a pixel without padding between the rows.
        const std::uint8_t* pixel = frame + (50 * width + 50) * 4;
        EXPECT_GT(pixel[2], 200) << "red at time 0: " << text;
        EXPECT_LT(pixel[0], 50) << text;
        ASSERT_TRUE(player.RenderFrame(2000, &frame, &width, &height));
        pixel = frame + (50 * width + 50) * 4;
        // Byte 0, blue, tells for both documents: it is high for the white left behind by the
        // discard and for the blue fill of the set, and low for red.
        EXPECT_GT(pixel[0], 200) << "no longer red at 2 s (white or blue): " << text;
    }
}

TEST(SvgPlayerTiming, SetsWithADurationShowTheirValueForTheWholeInterval) {
    // Each document is red until 1 s and blue from 1 s to 3 s (a set of a colour, of a number,
    // and a discrete to-animation), red again after.
    const std::string documents[] = {
        doc("<rect width='100' height='100' fill='red'><set attributeName='fill' to='blue' begin='1s' "
            "dur='2s'/></rect>"),
        doc("<rect width='100' height='100' fill='red'/><rect width='100' height='100' fill='blue' "
            "opacity='0'><set attributeName='opacity' to='1' begin='1s' dur='2s'/></rect>"),
        doc("<rect width='100' height='100' fill='red'/><rect width='100' height='100' fill='blue' "
            "fill-opacity='0'><animate attributeName='fill-opacity' to='1' calcMode='discrete' begin='1s' "
            "dur='2s'/></rect>"),
    };
    for (const std::string& text : documents) {
        CSvgPlayer player;
        ASSERT_TRUE(player.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), 0,
                                          100, 100));
        // The samples include the first instant of the interval, times before and at its middle,
        // one shortly before its end, and one on each side outside it. A value that stepped only
        // part of the way in would fail at 1000 or 1400.
        for (const std::int32_t time : {500, 1000, 1400, 2000, 2900, 3500}) {
            const std::uint8_t* frame = nullptr;
            int width = 0, height = 0;
            ASSERT_TRUE(player.RenderFrame(time, &frame, &width, &height));
            const std::uint8_t* pixel = frame + (50 * width + 50) * 4;
            // The begin belongs to the interval and the end does not.
            const bool blue = time >= 1000 && time < 3000;
            EXPECT_EQ(pixel[0] > 200, blue) << "blue at " << time << " ms: " << text;
            EXPECT_EQ(pixel[2] > 200, !blue) << "red at " << time << " ms: " << text;
        }
    }
}

TEST(SvgPlayerTiming, WallClockBeginsFireAtTheirTimeOfDay) {
    // Document time 0 is 2026-12-15 11:59:58 UTC; the local zone is one hour east.
    SvgPlayerSettings settings;
    // Whole days since the Unix epoch in milliseconds plus the time of day; the LL suffixes keep
    // the products in 64 bits, which the day count alone would overflow in 32.
    settings.wallClockMs = 20802LL * 86400000 + (11 * 3600 + 59 * 60 + 58) * 1000LL;
    settings.wallClockZoneMinutes = 60;
    struct Case {
        const char* begin;
        std::int32_t before, after;
    };
    // Time 0 is 12:59:58 on the local clock, so 13:00:02 without a zone comes at 4 s. The forms
    // with Z count from 11:59:58: 12:00:01 is 3 s, and 12:00:00 plus 1 s is also 3 s. In the last
    // row the wall clock's 2 s comes before the offset of 5 s. Each pair of times lies 100 ms to
    // either side.
    const Case cases[] = {
        {"wallclock(13:00:02)", 3900, 4100},
        {"wallclock(2026-12-15T12:00:01Z)", 2900, 3100},
        {"wallclock(12:00:00Z)+1s", 2900, 3100},
        {"5s;wallclock(12:00:00Z)", 1900, 2100},
    };
    for (const Case& c : cases) {
        const std::string text =
            doc(std::string("<rect width='100' height='100' fill='red'><set attributeName='fill' "
                            "to='blue' begin='") +
                c.begin + "'/></rect>");
        CSvgPlayer player(settings);
        ASSERT_TRUE(player.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), 0,
                                          100, 100));
        auto blue = [&](std::int32_t time) {
            const std::uint8_t* frame = nullptr;
            int width = 0, height = 0;
            EXPECT_TRUE(player.RenderFrame(time, &frame, &width, &height));
            return frame[(50 * width + 50) * 4] > 200;
        };
        EXPECT_FALSE(blue(c.before)) << c.begin;
        EXPECT_TRUE(blue(c.after)) << c.begin;
        // Going back before the begin has to show red again, so the wall-clock begin must hold in
        // both directions.
        EXPECT_FALSE(blue(c.before)) << c.begin << ", backward";
    }
}

TEST(SvgPlayerTiming, FramesShowTheDocumentAtAnyTimeForwardOrBackward) {
    // A square moving from x 0 to 80 in one second: by its x, and by its polygon's points.
    const std::string documents[] = {
        doc("<rect width='20' height='20' fill='#0000FF'><animate attributeName='x' from='0' to='80' "
            "dur='1s' "
            "fill='freeze'/></rect>"),
        doc("<polygon points='0,0 20,0 20,20 0,20' fill='#0000FF'><animate attributeName='points' from='0,0 "
            "20,0 20,20 0,20' to='80,0 100,0 100,20 80,20' dur='1s' fill='freeze'/></polygon>"),
    };
    for (const std::string& text : documents) {
        CSvgPlayer player;
        ASSERT_TRUE(player.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), 0,
                                          100, 100));
        auto blueAt = [&](std::int32_t time, int x) {
            const std::uint8_t* frame = nullptr;
            int width = 0, height = 0;
            EXPECT_TRUE(player.RenderFrame(time, &frame, &width, &height));
            // Row 10 runs through the middle of the 20 pixel high square, so the column alone
            // decides. At 250 ms the square covers x 20 to 40, at 500 ms 40 to 60, and from 1 s on
            // 80 to 100.
            const std::uint8_t* pixel = frame + (10 * width + x) * 4;
            // The white background has a high blue byte too, so red has to be low as well for the
            // square to count.
            return pixel[0] > 200 && pixel[2] < 50;
        };
        EXPECT_TRUE(blueAt(0, 10)) << text;
        EXPECT_TRUE(blueAt(500, 50)) << text;
        EXPECT_FALSE(blueAt(500, 10)) << text;
        EXPECT_TRUE(blueAt(2000, 90)) << text;
        // The frame before was at 2000, so this one needs the clock to go back from a frozen end
        // into the middle of the movement.
        EXPECT_TRUE(blueAt(250, 30)) << "backward: " << text;
        EXPECT_FALSE(blueAt(250, 90)) << text;
    }
}

}  // namespace
}  // namespace kel::svg::svg_animation_test
