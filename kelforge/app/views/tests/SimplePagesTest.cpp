// The LED, loop, text, vibration and wipe pages without widgets: what each choice or left
// edit writes into the data object, the rename it asks for, and when it marks the workspace
// modified without one.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kelforgeviews/SimplePages.h"

namespace kel::forge::views::simple_pages_test {
namespace {

// Stands in for the host that the pages report to. It keeps the requested names in the order they
// arrive and counts the modified marks, so a test can compare both with exact expectations.
class RecordingHost : public PageHost {
public:
    void commitForShown(KelPlacementRecord edit) override {
        // Equality, not a bit test: an edit that carries any flag besides kNameSet fails here.
        EXPECT_EQ(edit.flags, KelPlacementRecord::kNameSet);
        renames.push_back(edit.name);
    }
    void markModified() override { ++modified; }
    std::vector<std::string> renames;
    int modified = 0;
};

// One data object per page. The pages are handed pointers to these members, so an Objects must be
// declared before the Pages that use it and so outlive them.
struct Objects {
    KelDataLED led;
    KelDataLoop loop;
    KelDataText text;
    KelDataVibrate vib;
    KelDataWipe wipe;
};

// All five pages share one host, so a rename or mark from the wrong page shows up in the same
// record.
struct Pages {
    explicit Pages(PageHost& h) : led(h), loop(h), text(h), vib(h), wipe(h) {}
    LedPage led;
    LoopPage loop;
    TextPage text;
    VibrationPage vib;
    WipePage wipe;
};

TEST(SimplePages, EditsWriteTheObjectAndRenameTheEntry) {
    // The steps of a case run in the order of the fields. `before` and `check` may be null; `act`
    // is called without a test and must be set. A case that leaves out `modified` asserts that no
    // mark is made, just as an empty `renames` asserts that no name is sent.
    struct Case {
        const char* what;
        std::function<void(Objects&)> before;
        std::function<void(Pages&)> act;
        std::function<void(const Objects&, const Pages&)> check;
        std::vector<std::string> renames;
        int modified = 0;
    };
    const auto loopOf = [](int count) { return [count](Objects& o) { o.loop.count = count; }; };
    // Plays a user's edit: the text is put in first, then the field is left, which is when the
    // page judges it. The captured pointer is to a string literal, so it stays valid for as long
    // as the case does.
    const auto count = [](const char* text) {
        return [text](Pages& p) {
            p.loop.countText = text;
            p.loop.leaveCount();
        };
    };
    const auto wipe = [](const char* text) {
        return [text](Pages& p) {
            p.wipe.valueText = text;
            p.wipe.leaveValue();
        };
    };
    // Loop counts are tried at both limits: 1 and 16 are refused, 15 is taken. The loop's name is
    // built from the number, so "07" gives "Loop 7 times", while the wipe's name is the text as
    // typed, so "08" stores 8 and renames to "08". A text that reads as the value already held,
    // such as "007" over 7, sends nothing.
    const std::vector<Case> cases = {
        {"loop 16 restored",
         loopOf(3),
         count("16"),
         [](const Objects& o, const Pages& p) {
             // A refused count must leave the object alone and also put its value back into the
             // field; checking just one would miss a page and object that disagree.
             EXPECT_EQ(o.loop.count, 3);
             EXPECT_EQ(p.loop.countText, "3");
         },
         {}},
        {"loop 1 restored",
         loopOf(3),
         count("1"),
         [](const Objects& o, const Pages& p) { EXPECT_EQ(p.loop.countText, "3"); },
         {}},
        {"loop x restored",
         loopOf(3),
         count("x"),
         [](const Objects& o, const Pages& p) { EXPECT_EQ(p.loop.countText, "3"); },
         {}},
        {"loop 15 taken",
         loopOf(3),
         count("15"),
         [](const Objects& o, const Pages&) { EXPECT_EQ(o.loop.count, 15); },
         {"Loop 15 times"}},
        {"loop 07 taken",
         loopOf(3),
         count("07"),
         [](const Objects& o, const Pages&) { EXPECT_EQ(o.loop.count, 7); },
         {"Loop 7 times"}},
        {"the same loop count sends nothing", loopOf(7), count("7"), nullptr, {}},
        {"infinite off over a count of 0",
         [](Objects& o) { o.loop.infinite = true; },
         [](Pages& p) { p.loop.infiniteClicked(false); },
         [](const Objects& o, const Pages& p) {
             // A finite loop needs a usable count, and 0 is none, so the page puts in 2, the value
             // next to the refused 1. Object, field and name must all show it.
             EXPECT_EQ(o.loop.count, 2);
             EXPECT_FALSE(o.loop.infinite);
             EXPECT_EQ(p.loop.countText, "2");
             EXPECT_TRUE(p.loop.countEnabled);
         },
         {"Loop 2 times"}},
        {"infinite on",
         loopOf(4),
         [](Pages& p) { p.loop.infiniteClicked(true); },
         [](const Objects& o, const Pages& p) {
             // The field is emptied and disabled while the loop is infinite, so the old count of 4
             // appears neither there nor in the name.
             EXPECT_TRUE(o.loop.infinite);
             EXPECT_EQ(p.loop.countText, "");
             EXPECT_FALSE(p.loop.countEnabled);
         },
         {"Infinite Loop"}},
        {"wipe 0 restored",
         [](Objects& o) { o.wipe.byteCount = 7; },
         wipe("0"),
         [](const Objects&, const Pages& p) { EXPECT_EQ(p.wipe.valueText, "7"); },
         {}},
        {"wipe 100 restored",
         [](Objects& o) { o.wipe.byteCount = 7; },
         wipe("100"),
         [](const Objects& o, const Pages& p) {
             // 100 is refused as a whole: it is neither cut to two digits nor lowered to a limit.
             EXPECT_EQ(o.wipe.byteCount, 7);
             EXPECT_EQ(p.wipe.valueText, "7");
         },
         {}},
        {"wipe 007 over 7", [](Objects& o) { o.wipe.byteCount = 7; }, wipe("007"), nullptr, {}},
        {"wipe 08 over 7",
         [](Objects& o) { o.wipe.byteCount = 7; },
         wipe("08"),
         [](const Objects& o, const Pages&) { EXPECT_EQ(o.wipe.byteCount, 8); },
         {"08"}},
        {"bright red",
         nullptr,
         [](Pages& p) { p.led.choose(12); },
         [](const Objects& o, const Pages&) { EXPECT_EQ(o.led.color, 12); },
         {"Bright Red"}},
        {"pattern 2",
         nullptr,
         [](Pages& p) { p.vib.choose(1); },
         [](const Objects& o, const Pages&) { EXPECT_EQ(o.vib.pattern, 1); },
         {"Pattern 2"}},
        {"pattern 5 selects nothing",
         [](Objects& o) { o.vib.pattern = 5; },
         [](Pages&) {},
         [](const Objects&, const Pages& p) { EXPECT_EQ(p.vib.pattern.selected, -1); },
         {}},
        {"the unchanged text sends nothing",
         [](Objects& o) { o.text.text = "Hello"; },
         [](Pages& p) { p.text.leaveText(); },
         nullptr,
         {}},
        {"a new text renames",
         [](Objects& o) { o.text.text = "Hello"; },
         [](Pages& p) {
             p.text.text = "Bye";
             p.text.leaveText();
         },
         [](const Objects& o, const Pages&) { EXPECT_EQ(o.text.text, "Bye"); },
         {"Bye"}},
        {"alignments and flags mark modified",
         [](Objects& o) { o.text.hAlign = o.text.vAlign = 2; },
         [](Pages& p) {
             // The alignment choices are list positions from 0, the stored values start at 1:
             // choosing 2 stores 3, and choosing 0 stores 1.
             p.text.chooseHAlign(2);
             p.text.chooseVAlign(0);
             // A choice of -1 is no selection and must be ignored. vAlign stays at 1, and the
             // expected four marks are those of the two real alignment choices and the two flags.
             p.text.chooseVAlign(-1);
             p.text.appendClicked(true);
             p.text.clearAtEndClicked(true);
         },
         [](const Objects& o, const Pages&) {
             EXPECT_EQ(o.text.hAlign, 3);
             EXPECT_EQ(o.text.vAlign, 1);
             EXPECT_TRUE(o.text.append);
             EXPECT_TRUE(o.text.clearAtEnd);
         },
         {},
         4},
    };
    // Host, objects and pages are built anew for each case, so no case depends on the ones before
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHost host;
        Objects o;
        // Has to run before setData, because the pages take what they show from the objects there.
        // The case with pattern 5 does nothing else and relies on this alone.
        if (c.before) c.before(o);
        Pages p(host);
        p.led.setData(&o.led, 1);
        p.loop.setData(&o.loop, 2);
        p.text.setData(&o.text, 3);
        p.vib.setData(&o.vib, 4);
        p.wipe.setData(&o.wipe, 5);
        c.act(p);
        if (c.check) c.check(o, p);
        // Compares the whole list, so an extra, missing or reordered rename fails. Since the host
        // also listened during setData, this proves too that loading a page sends nothing.
        EXPECT_EQ(host.renames, c.renames);
        EXPECT_EQ(host.modified, c.modified);
    }
}

// Covers both ways of having no object: the LED page had one and lost it, the other pages used
// here were never given one.
TEST(SimplePages, WithoutAnObjectNothingIsWritten) {
    RecordingHost host;
    Pages p(host);
    KelDataLED led;
    led.color = 4;
    p.led.setData(&led, 1);
    // Detaching must drop the earlier pointer; otherwise choose(3) below would still write into
    // `led`, which is alive and would show 3 instead of 4.
    p.led.setData(nullptr, 0);
    EXPECT_EQ(p.led.color.selected, 4);  // the controls keep what they showed
    p.led.choose(3);
    p.loop.infiniteClicked(true);
    p.text.chooseHAlign(0);
    p.wipe.valueText = "5";
    p.wipe.leaveValue();
    EXPECT_EQ(led.color, 4);
    EXPECT_TRUE(host.renames.empty());
    EXPECT_EQ(host.modified, 0);
    // A new text page centres both alignments.
    EXPECT_EQ(p.text.hAlign.selected, 1);
    EXPECT_EQ(p.text.vAlign.selected, 1);
}

}  // namespace
}  // namespace kel::forge::views::simple_pages_test
