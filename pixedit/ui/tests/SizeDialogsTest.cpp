// The New Image and Resize Image dialogs' logic: range checks with their messages and
// corrections, the interval, units, and sizes that never reach 0 or pass the maximum.

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <array>

#include "DialogTestSupport.h"
#include "pixeditui/CNewImageDlg.h"
#include "pixeditui/CResizeImageDlg.h"
#include "pixeditui/CResizeImageDlgWidget.h"
#include "pixeditui/NumberEdits.h"

namespace kel::pixedit {
namespace {

using test::RecordingUi;

// One run of the New Image dialog's OK. Accepted rows are checked against width and height only,
// refused rows against message, correction and focus only, so the other group holds fillers (-1,
// or nullptr and 0).
struct NewImageCase {
    const char* what;
    // Width limit, then height limit. A 0 means no maximum: the lower bound of 8 then goes too, so
    // "3" is accepted, while 0 itself is still refused.
    std::array<int, 2> maxSize;
    // Accepted sizes are raised to a multiple of this: with 16, 100 becomes 112 and 33 becomes 48,
    // while 96 stays.
    int interval;
    const char* widthText;
    const char* heightText;
    bool accepted;
    int width;  // accepted: the result; refused: -1
    int height;
    const char* message;     // refused: the warning
    const char* correction;  // refused: the edit's text afterwards
    // The edit that gets the focus after a refusal: 2054 is the width edit, 2055 the height edit.
    int focus;
};

TEST(NewImageDlgTest, ChecksRoundsAndCorrects) {
    // Rounding up gives way to the maximum: 97 with interval 16 would be 112, past 100, so it
    // drops to 96. With a maximum of 10 the multiple above 9 is 16 and the one below is 0, so 9 is
    // refused although it lies between 8 and 10.
    const NewImageCase cases[] = {
        {"below 8",
         {256, 256},
         1,
         "7",
         "100",
         false,
         -1,
         -1,
         "Please enter a number between 8 and 256.",
         "8",
         2054},
        {"above max",
         {256, 256},
         1,
         "300",
         "100",
         false,
         -1,
         -1,
         "Please enter a number between 8 and 256.",
         "256",
         2054},
        {"height checked after width",
         {256, 200},
         1,
         "100",
         "201",
         false,
         -1,
         -1,
         "Please enter a number between 8 and 200.",
         "200",
         2055},
        {"interval 16", {256, 256}, 16, "100", "33", true, 112, 48, nullptr, nullptr, 0},
        {"multiples stay", {256, 256}, 16, "96", "16", true, 96, 16, nullptr, nullptr, 0},
        {"emptied width keeps the preset", {256, 256}, 1, "", "50", true, 100, 50, nullptr, nullptr, 0},
        {"no maximum, no lower bound 8", {0, 0}, 1, "3", "999", true, 3, 999, nullptr, nullptr, 0},
        // Mended: a size of 0 is refused whatever the limit.
        {"0 without maximum",
         {0, 0},
         16,
         "0",
         "10",
         false,
         -1,
         -1,
         "Please enter a number between 1 and 999.",
         "1",
         2054},
        {"0 height without maximum",
         {0, 0},
         1,
         "10",
         "0",
         false,
         -1,
         -1,
         "Please enter a number between 1 and 999.",
         "1",
         2055},
        // Mended: the interval lowers to its largest multiple within the maximum.
        {"interval beyond maximum", {100, 100}, 16, "100", "97", true, 96, 96, nullptr, nullptr, 0},
        {"no multiple of 8 or more within the maximum",
         {10, 256},
         16,
         "9",
         "20",
         false,
         -1,
         -1,
         "Please enter a number between 8 and 10.",
         "9",
         2054},
    };
    for (const NewImageCase& c : cases) {
        SCOPED_TRACE(c.what);
        CNewImageDlg dialog(c.maxSize, c.interval);
        // The presets have to be set before InitDialog, which writes them into the edits. They are
        // also the result when an edit is emptied: the row that types "" for the width expects
        // 100.
        dialog.presetWidth = 100;
        dialog.presetHeight = 100;
        dialog.InitDialog();
        EXPECT_EQ(dialog.widthEdit.text, "100");
        dialog.widthEdit.type(c.widthText);
        dialog.heightEdit.type(c.heightText);
        RecordingUi ui;
        // Fatal on purpose: the checks below read either the result or the warning, and a wrong
        // outcome would make them meaningless. It ends the whole test, so later rows don't run.
        ASSERT_EQ(dialog.OnOK(ui), c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(ui.warnings.empty());
            EXPECT_EQ(dialog.width, c.width);
            EXPECT_EQ(dialog.height, c.height);
            // OK also writes the rounded size back into the edits, so a typed "100" reads "112"
            // under interval 16.
            EXPECT_EQ(dialog.widthEdit.text, std::to_string(c.width));
            EXPECT_EQ(dialog.heightEdit.text, std::to_string(c.height));
            continue;
        }
        // Must hold before warnings[0] is read; a refusal warns exactly once.
        ASSERT_EQ(ui.warnings.size(), 1u);
        EXPECT_EQ(ui.warnings[0], c.message);
        EXPECT_EQ(ui.focus, std::vector<int>{c.focus});
        // The refused edit is moved to the nearest bound: 7 to 8, 300 to 256, 0 to 1. The 9 that
        // fails only for want of a multiple is already in range and stays.
        EXPECT_EQ((c.focus == 2054 ? dialog.widthEdit : dialog.heightEdit).text, c.correction);
    }
}

// The list index picks the colour count: 0 gives 256, 1 gives 16 and 2 gives 2. The size of 64
// with interval 1 passes every check, so only the selection matters.
TEST(NewImageDlgTest, ColourDepthFromTheList) {
    const int maxSize[2] = {256, 256};
    const int interval = 1;
    for (const auto& [selection, colors] : {std::pair{0, 256}, {1, 16}, {2, 2}}) {
        CNewImageDlg dialog(maxSize, interval);
        dialog.presetWidth = dialog.presetHeight = 64;
        dialog.InitDialog();
        EXPECT_EQ(dialog.colorSelection, 0);
        // Set after InitDialog, which leaves the first entry selected.
        dialog.colorSelection = selection;
        RecordingUi ui;
        ASSERT_TRUE(dialog.OnOK(ui));
        EXPECT_EQ(dialog.colorCount, colors);
    }
}

// A Resize dialog over a current size, as the frame runs it.
struct Resize {
    Resize(int width, int height, std::array<int, 2> max, int interval_)
        : maxSize(max), interval(interval_), dialog(width, height, maxSize, interval) {
        dialog.InitDialog();
    }
    // Keep maxSize and interval above dialog: members are initialised in declaration order, and
    // dialog's constructor is given both.
    std::array<int, 2> maxSize;
    int interval;
    CResizeImageDlg dialog;
    RecordingUi ui;
};

// The percentage edit is filled from the start but stays hidden, because the dialog opens with
// pixels as the unit.
TEST(ResizeImageDlgTest, StartsAtTheCurrentSizeInPixels) {
    Resize r(200, 100, {256, 256}, 1);
    EXPECT_EQ(r.dialog.currentWidthEdit.text, "200");
    EXPECT_EQ(r.dialog.newHeightEdit.text, "100");
    EXPECT_EQ(r.dialog.widthPercentEdit.text, "100");
    EXPECT_FALSE(r.dialog.widthPercentEdit.visible);
    EXPECT_TRUE(r.dialog.newWidthEdit.visible);
    EXPECT_EQ(r.dialog.horzAdjustEdit.text, "0");
}

TEST(ResizeImageDlgTest, PercentOfTheCurrentSize) {
    Resize r(200, 100, {256, 256}, 1);
    // Unit 1 is percent and 0 is pixels. Each axis has its own unit, so the height stays in pixels
    // here while 50 % of the width 200 gives 100.
    r.dialog.UnitChanged(CResizeImageDlg::Width, 1);
    EXPECT_TRUE(r.dialog.widthPercentEdit.visible);
    EXPECT_FALSE(r.dialog.newWidthEdit.visible);
    r.dialog.widthPercentEdit.type("50");
    r.dialog.AnchorClicked(4);
    ASSERT_EQ(r.dialog.OnOK(r.ui), CResizeImageDlg::Result::Ok);
    EXPECT_EQ(r.dialog.newWidth, 100);
    EXPECT_EQ(r.dialog.newHeight, 100);
    EXPECT_EQ(r.dialog.anchor, 4);
    EXPECT_EQ(r.dialog.horzAdjust, 0);
    EXPECT_TRUE(r.ui.warnings.empty());
}

// The percent bounds come from the pixel bounds over the current width: 8 / 300 is 2.7 % and 256 /
// 300 is 85.3 %. So 90 % (270 pixels) and 2 % (6 pixels) both fail. Unlike the New Image dialog, a
// refused edit returns to the current size, not to the nearest bound: 257 becomes 100, not 256.
TEST(ResizeImageDlgTest, RefusesSizesOutOfRangeAndResetsTheEdit) {
    struct Case {
        const char* what;
        // The current width; the current height is 50 in every row and stays in range, so only the
        // width can be refused.
        int current;
        std::array<int, 2> max;
        int unit;
        const char* text;
        const char* message;
        const char* reset;
    };
    const Case cases[] = {
        {"percent past the maximum",
         300,
         {256, 256},
         1,
         "90",
         "Please enter a number between 2.7 and 85.3",
         "100.00"},
        {"percent below 8 pixels",
         300,
         {256, 256},
         1,
         "2",
         "Please enter a number between 2.7 and 85.3",
         "100.00"},
        {"pixels below 8", 100, {256, 256}, 0, "7", "Please enter a number between 8 and 256.", "100"},
        {"pixels past the maximum",
         100,
         {256, 256},
         0,
         "257",
         "Please enter a number between 8 and 256.",
         "100"},
        // Mended: without a maximum 0 pixels, or a percentage that gives none, are refused.
        {"0 pixels without maximum", 100, {0, 0}, 0, "0", "Please enter a number between 1 and 9999.", "100"},
        {"0.5 % of 100 without maximum",
         100,
         {0, 0},
         1,
         "0.5",
         "Please enter a number between 1.0 and 9999.0",
         "100.00"},
        {"negative percent without maximum",
         100,
         {0, 0},
         1,
         "-50",
         "Please enter a number between 1.0 and 9999.0",
         "100.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Resize r(c.current, 50, c.max, 1);
        // The switch comes before the typing, since changing the unit converts a typed value and
        // swaps the visible edit.
        if (c.unit == 1) r.dialog.UnitChanged(CResizeImageDlg::Width, 1);
        (c.unit == 1 ? r.dialog.widthPercentEdit : r.dialog.newWidthEdit).type(c.text);
        ASSERT_EQ(r.dialog.OnOK(r.ui), CResizeImageDlg::Result::StayOpen);
        ASSERT_EQ(r.ui.warnings.size(), 1u);
        EXPECT_EQ(r.ui.warnings[0], c.message);
        EXPECT_EQ((c.unit == 1 ? r.dialog.widthPercentEdit : r.dialog.newWidthEdit).text, c.reset);
        // 1043 is the width's percentage edit, 1038 its pixel edit: the focus goes to the one in
        // use.
        EXPECT_EQ(r.ui.focus, std::vector<int>{c.unit == 1 ? 1043 : 1038});
    }
}

// The sizes are compared by value: typing the current width again still counts as no change.
TEST(ResizeImageDlgTest, UnchangedSizeReturnsCancel) {
    Resize r(120, 80, {256, 256}, 1);
    EXPECT_EQ(r.dialog.OnOK(r.ui), CResizeImageDlg::Result::Cancel);
    Resize typed(120, 80, {256, 256}, 1);
    typed.dialog.newWidthEdit.type("120");
    EXPECT_EQ(typed.dialog.OnOK(typed.ui), CResizeImageDlg::Result::Cancel);
}

TEST(ResizeImageDlgTest, RaisesToTheIntervalWithinTheMaximum) {
    struct Case {
        std::array<int, 2> max;
        int interval;
        const char* width;
        int expected;
    };
    const Case cases[] = {
        {{256, 256}, 8, "100", 104},
        {{256, 256}, 8, "104", 104},
        {{0, 0}, 16, "1", 16},
        {{100, 256}, 16, "100", 96},  // mended: 112 would pass the maximum
    };
    for (const Case& c : cases) {
        Resize r(50, 40, c.max, c.interval);
        r.dialog.newWidthEdit.type(c.width);
        ASSERT_EQ(r.dialog.OnOK(r.ui), CResizeImageDlg::Result::Ok) << c.width;
        EXPECT_EQ(r.dialog.newWidth, c.expected) << c.width;
        // The untouched height is rounded as well: 40 stays under interval 8 but becomes (40 / 16
        // + 1) * 16 = 48 under 16. No row's height limit is low enough to cap it.
        EXPECT_EQ(r.dialog.newHeight, 40 % c.interval == 0 ? 40 : (40 / c.interval + 1) * c.interval);
    }
    // No multiple of 8 pixels or more fits: the range message, and the dialog stays open.
    Resize r(50, 40, {10, 256}, 16);
    // 9 is within 8 to 10, but the multiples of 16 around it are 0 and 16.
    r.dialog.newWidthEdit.type("9");
    ASSERT_EQ(r.dialog.OnOK(r.ui), CResizeImageDlg::Result::StayOpen);
    EXPECT_EQ(r.ui.warnings, std::vector<std::string>{"Please enter a number between 8 and 10."});
    EXPECT_EQ(r.ui.focus, std::vector<int>{1038});
}

TEST(ResizeImageDlgTest, UnitSwitchesConvertOnlyTouchedEdits) {
    Resize r(100, 60, {256, 256}, 1);
    r.dialog.newWidthEdit.type("150");
    r.dialog.UnitChanged(CResizeImageDlg::Width, 1);
    EXPECT_EQ(r.dialog.widthPercentEdit.text, "150.00");
    // Text written by a conversion doesn't count as typed, so the switch back has no new
    // percentage to convert.
    EXPECT_FALSE(r.dialog.widthPercentEdit.modified);
    r.dialog.UnitChanged(CResizeImageDlg::Width, 0);
    EXPECT_EQ(r.dialog.newWidthEdit.text, "150");
    ASSERT_EQ(r.dialog.OnOK(r.ui), CResizeImageDlg::Result::Ok);
    EXPECT_EQ(r.dialog.newWidth, 150);

    // A typed percentage comes back as pixels: truncate(60 x 33.3) / 100.
    Resize h(100, 60, {256, 256}, 1);
    h.dialog.UnitChanged(CResizeImageDlg::Height, 1);
    h.dialog.heightPercentEdit.type("33.3");
    h.dialog.UnitChanged(CResizeImageDlg::Height, 0);
    // 60 x 33.3 is 1998, and the whole-number division by 100 drops the rest: 19, not 20.
    EXPECT_EQ(h.dialog.newHeightEdit.text, "19");
    // An emptied edit keeps its value.
    h.dialog.newWidthEdit.type("");
    // The typed height makes this a change; with the width alone emptied, both sizes would equal
    // the current ones and OK would return Cancel.
    ASSERT_EQ(h.dialog.OnOK(h.ui), CResizeImageDlg::Result::Ok);
    EXPECT_EQ(h.dialog.newWidth, 100);
    EXPECT_EQ(h.dialog.newHeight, 19);
}

// The window's unit lists and edits: the pixel edits keep digits only and the percentages take a
// full stop; a typed pixel width shows as a percentage, and switching back untouched keeps the
// pixels; OK with a change accepts.
TEST(ResizeImageDlgTest, WindowSwitchesUnitsAsTyped) {
    const int maxSize[2] = {256, 256};
    const int interval = 1;
    CResizeImageDlgWidget window(100, 60, maxSize, interval);
    window.InitDialog();
    // Needed for the visibility checks: isVisible() is false for any child of a window that isn't
    // shown.
    window.show();
    // The controls are found by object names that hold their ids, the same 1038 and 1043 the logic
    // reports for the focus.
    auto* pixels = window.findChild<QLineEdit*>("1038");
    auto* percent = window.findChild<QLineEdit*>("1043");
    auto* unit = window.findChild<QComboBox*>("2080");
    ASSERT_TRUE(pixels && percent && unit);
    EXPECT_NE(qobject_cast<CDigitEdit*>(pixels), nullptr);
    EXPECT_NE(qobject_cast<CDecimalEdit*>(percent), nullptr);
    EXPECT_EQ(pixels->text(), "100");
    EXPECT_FALSE(percent->isVisible());
    // With the old text selected, the first digit replaces "100" instead of being added to it.
    pixels->selectAll();
    QKeyEvent one(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, "1");
    QKeyEvent five(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, "5");
    QKeyEvent zero(QEvent::KeyPress, Qt::Key_0, Qt::NoModifier, "0");
    QKeyEvent stop(QEvent::KeyPress, Qt::Key_Period, Qt::NoModifier, ".");
    QKeyEvent minus(QEvent::KeyPress, Qt::Key_Minus, Qt::NoModifier, "-");
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    // Refused keys are mixed in between the digits, so 1 . 5 - a 0 has to leave "150". sendEvent
    // delivers at once and doesn't take ownership, which is why events on the stack will do.
    for (QKeyEvent* key : {&one, &stop, &five, &minus, &letter, &zero}) QApplication::sendEvent(pixels, key);
    EXPECT_EQ(pixels->text(), "150");
    unit->setCurrentIndex(1);
    // setCurrentIndex doesn't emit activated, which Qt keeps for a choice by the user, so the test
    // emits it after setting the index.
    emit unit->activated(1);
    EXPECT_TRUE(percent->isVisible());
    EXPECT_FALSE(pixels->isVisible());
    EXPECT_EQ(percent->text(), "150.00");
    unit->setCurrentIndex(0);
    emit unit->activated(0);
    EXPECT_EQ(pixels->text(), "150");
    // "1" is the OK button. The dialog accepts because 150 differs from the current width of 100.
    window.findChild<QPushButton*>("1")->click();
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(window.dialog().newWidth, 150);
}

}  // namespace
}  // namespace kel::pixedit
