// The timed warning box under a clock the test moves: it closes itself, flashes before, stays
// open while it is touched, keeps its own time when two are open, and leaves the caller's
// dialog with the focus on the corrected edit.

#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>

#include "DialogTestSupport.h"
#include "pixeditui/CNewImageDlgWidget.h"
#include "pixeditui/NumberEdits.h"
#include "pixeditui/TimedMessageBox.h"

namespace kel::pixedit {
namespace {

using test::FakeClock;
using test::onNextModal;

// Tests the timing twice: as plain arithmetic on TimedBoxState, and through real message boxes on
// a fake clock. ShowEditorWarning does not return until its box is closed, so a test first hands
// onNextModal a callback, which runs while the box is open, moves the clock and looks at the box.
// The result is checked after the call returns: 0 when the box closed itself, the button's value
// when it was clicked. The Qt environment is registered here, before the tests run, and belongs to
// GoogleTest from then on.
const auto* const g_qt = ::testing::AddGlobalTestEnvironment(new test::QtEnvironment);

// Null when no modal widget is active or when it is not a message box. With two boxes open it
// gives the one opened last.
QMessageBox* openBox() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

// A property that was never set reads as false, so a box that has not flashed yet needs no special
// case.
bool flashing(const QWidget* box) {
    return box->property("flashing").toBool();
}

// sendEvent delivers the press before it returns, so the caller can check the box's reaction at
// once.
void click(QWidget* target) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

TEST(TimedBoxStateTest, StepsOfTheEditorsTimes) {
    using Step = TimedBoxState::Step;
    struct Event {
        std::int64_t at;
        bool input;
        Step expected;
    };
    // Shown at 100: quiet during the first second, flashing in the second, closed at its end;
    // a touch stops the flashing, which starts again at once and lasts a full second.
    const Event events[] = {
        {600, true, Step::None},   {1099, false, Step::None},     {1100, false, Step::StartFlash},
        {1500, false, Step::None}, {1600, true, Step::StopFlash}, {1600, false, Step::StartFlash},
        {2599, false, Step::None}, {2600, false, Step::Close},
    };
    // Timeout, flashing time and moment of showing: flashing starts at 100 + 2000 - 1000 = 1100.
    // The touch at 600 falls in the quiet time and does not move that start.
    TimedBoxState state(2000, 1000, 100);
    // One state runs through the whole table, so the order of the rows matters: at 1600 the touch
    // stops the flashing and the tick at the same time starts it again, which puts the close at
    // 2600.
    for (const Event& e : events)
        EXPECT_EQ(e.input ? state.activity(e.at) : state.tick(e.at), e.expected)
            << e.at << (e.input ? " input" : "");
}

TEST(TimedBoxStateTest, ShortTimeoutsMakeAPlainBoxAndLongOnesWaitBeforeFlashing) {
    // The flashing time uses up the whole timeout, so no step ever comes, however late the tick.
    TimedBoxState plain(1000, 1000, 0);
    EXPECT_EQ(plain.tick(100000), TimedBoxState::Step::None);
    // 5000 ms with 1000 ms of flashing: quiet until 4000, touched at 3500, so quiet until 6500.
    TimedBoxState slow(5000, 1000, 0);
    EXPECT_EQ(slow.tick(3999), TimedBoxState::Step::None);
    EXPECT_EQ(slow.activity(3500), TimedBoxState::Step::None);
    EXPECT_EQ(slow.tick(6499), TimedBoxState::Step::None);
    // The touch at 3500 buys 3000 ms of quiet, not another 4000; a full second of flashing then
    // leads to the close at 7500.
    EXPECT_EQ(slow.tick(6500), TimedBoxState::Step::StartFlash);
    EXPECT_EQ(slow.tick(7500), TimedBoxState::Step::Close);
}

TEST(TimedMessageBoxTest, LeftAloneItFlashesInTheSecondSecondAndClosesItself) {
    FakeClock clock;
    // Expectations in a callback that never runs cannot fail, so this shows that the box did open.
    bool seen = false;
    onNextModal([&] {
        QMessageBox* box = openBox();
        ASSERT_NE(box, nullptr);
        seen = true;
        EXPECT_EQ(box->windowTitle(), "Belvaro ImageEditor");
        EXPECT_EQ(box->text(), "Careful");
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        clock.advanceTo(990);
        EXPECT_FALSE(flashing(box));
        clock.advanceTo(1000);
        EXPECT_TRUE(flashing(box));
        clock.advanceTo(1990);
        EXPECT_TRUE(box->isVisible());
        clock.advanceTo(2000);
        EXPECT_FALSE(box->isVisible());
    });
    EXPECT_EQ(ShowEditorWarning(nullptr, "Careful", &clock), 0);
    EXPECT_TRUE(seen);
}

TEST(TimedMessageBoxTest, TouchesKeepItOpenAndRestartTheFlashingSecond) {
    FakeClock clock;
    onNextModal([&] {
        QMessageBox* box = openBox();
        ASSERT_NE(box, nullptr);
        // Each touch falls within the flashing that the one before restarted: 1000 to 2000, then
        // 1510 to 2510, then 2410 to 3410.
        for (const std::int64_t touch : {1500, 2400, 3300}) {
            clock.advanceTo(touch);
            ASSERT_TRUE(box->isVisible()) << touch;
            click(box);
            EXPECT_FALSE(flashing(box)) << touch;
            clock.advanceTo(touch + 10);
            EXPECT_TRUE(flashing(box)) << touch;
        }
        clock.advanceTo(4300);
        EXPECT_TRUE(box->isVisible());
        // The last flashing began at 3310, at the first clock step after the touch and not at the
        // touch itself, so its second ends here.
        clock.advanceTo(4310);
        EXPECT_FALSE(box->isVisible());
    });
    EXPECT_EQ(ShowEditorWarning(nullptr, "Busy", &clock), 0);
}

TEST(TimedMessageBoxTest, TwoBoxesCloseEachOnItsOwnTime) {
    FakeClock clock;
    QMessageBox* first = nullptr;
    QMessageBox* second = nullptr;
    // Neither 0 nor a button's value, so a second box that never ran is noticed.
    int secondResult = -1;
    onNextModal([&] {
        first = openBox();
        ASSERT_NE(first, nullptr);
        clock.advanceTo(500);
        // Registered from inside the first box's callback, before the nested call below blocks.
        // The second box is shown at 500, so it flashes from 1500 and closes at 2500, while the
        // first one's time ends at 2000 underneath it.
        onNextModal([&] {
            second = openBox();
            ASSERT_NE(second, nullptr);
            ASSERT_NE(second, first);
            clock.advanceTo(2000);
            EXPECT_FALSE(first->isVisible());
            EXPECT_TRUE(second->isVisible());
            EXPECT_TRUE(flashing(second));
            clock.advanceTo(2500);
            EXPECT_FALSE(second->isVisible());
        });
        secondResult = ShowEditorWarning(nullptr, "Second", &clock);
    });
    EXPECT_EQ(ShowEditorWarning(nullptr, "First", &clock), 0);
    EXPECT_EQ(secondResult, 0);
}

TEST(TimedMessageBoxTest, OkClosesItWithItsButton) {
    FakeClock clock;
    onNextModal([&] {
        QMessageBox* box = openBox();
        ASSERT_NE(box, nullptr);
        // The clock stays where it is, so only the button can end the box.
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(ShowEditorWarning(nullptr, "Read me", &clock), QMessageBox::Ok);
}

TEST(TimedMessageBoxTest, TheNewImageDialogKeepsTheFocusOnTheCorrectedEdit) {
    FakeClock clock;
    const int maxSize[2] = {256, 256};
    const int interval = 1;
    CNewImageDlgWidget dialog(maxSize, interval, nullptr, &clock);
    dialog.dialog().presetWidth = 100;
    dialog.dialog().presetHeight = 100;
    dialog.InitDialog();
    dialog.show();
    // The controls are found by object names that are their numbers as text: this is the width
    // edit, and "1" is the button that accepts the dialog.
    auto* width = dialog.findChild<QLineEdit*>("2054");
    ASSERT_NE(width, nullptr);
    EXPECT_NE(qobject_cast<CDigitEdit*>(width), nullptr);
    EXPECT_EQ(width->text(), "100");
    // One below the smallest size allowed, which is 8.
    width->setText("7");
    QString shown;
    // Must be in place before the click, which does not return until the warning has closed.
    onNextModal([&] {
        QMessageBox* box = openBox();
        ASSERT_NE(box, nullptr);
        shown = box->text();
        clock.advanceTo(2000);
        EXPECT_FALSE(box->isVisible());
    });
    dialog.findChild<QPushButton*>("1")->click();
    EXPECT_EQ(shown, "Please enter a number between 8 and 256.");
    EXPECT_TRUE(dialog.isVisible());
    // The value is moved to the nearest limit, 7 to 8, and the dialog stays open for the user to
    // confirm it.
    EXPECT_EQ(width->text(), "8");
    EXPECT_EQ(dialog.focusWidget(), width);
    // Accepted the second time.
    dialog.findChild<QPushButton*>("1")->click();
    // No callback is waiting this time: 8 is itself within the range, so no warning opens.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.dialog().width, 8);
}

}  // namespace
}  // namespace kel::pixedit
