// The colour popup and the colour button on the offscreen platform: the grid as it opens, the
// initial choice, the notifications of the mouse and the keys, the picker behind the custom
// button, and their pictures.

#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>

#include "WidgetHarness.h"
#include "pixeditui/CColorButton.h"
#include "pixeditui/CColorPickerDlg.h"
#include "pixeditui/CColorPopupWnd.h"
#include "pixeditui/SystemLook.h"

namespace kel::pixedit {
namespace {

using test::picture;
using test::rgbOf;

// Drives the real popup with synthetic mouse and key events and compares the exact sequence of
// notifications it sends. The fixture's open() passes a callback that appends a Note for each one,
// and take() returns the collected notes and empties the list, so a check sees only what came
// since the last take(). Pixels of rendered pictures confirm the sunken and raised looks. A picker
// opened on the way is modal, so its answer has to be scheduled before the event that opens it.
// The last test checks the colour button in the same way by its pixels.
struct Note {
    int message;
    raster::ColorRef colour;
    int id;
    friend bool operator==(const Note&, const Note&) = default;
};
using Notes = std::vector<Note>;

// GoogleTest finds this by argument-dependent lookup and uses it to print notes when a comparison
// fails. The stream goes back to decimal because std::hex would otherwise stay in force for the
// id.
void PrintTo(const Note& n, std::ostream* os) {
    *os << "{" << n.message << ", 0x" << std::hex << n.colour << std::dec << ", " << n.id << "}";
}

// Red equals the index, so up to 256 shades are all different and an initial colour can match one
// cell only. Shade 1 is (1, 0, 254), shade 5 is (5, 2, 250).
std::vector<raster::ColorRef> shades(int count) {
    std::vector<raster::ColorRef> colours;
    for (int i = 0; i < count; ++i) colours.push_back(look::rgb(i, i / 2, 255 - i % 256));
    return colours;
}

// Ends the next modal picker with its "Pick" or "Cancel" button.
void answerPicker(bool pick) {
    // The zero timer fires in the next event loop that runs, which must be the picker's own. Call
    // this directly before the action that opens the picker: a take() in between would process
    // events and fire the timer while no dialog is up.
    QTimer::singleShot(0, [pick] {
        auto* dialog = qobject_cast<CColorPickerDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        (pick ? dialog->pickButton() : dialog->cancelButton())->click();
    });
}

// Initialised before main runs, so these calls must work without a QApplication.
const QRgb kPopupFace = rgbOf(look::sysColor(look::SysColor::BtnFace));
const QRgb kPopupShadow = rgbOf(look::sysColor(look::SysColor::BtnShadow));
const QRgb kPopupWhite = qRgb(255, 255, 255);

class ColorPopup : public ::testing::Test {
protected:
    void SetUp() override {
        host = test::makeHost(300, 200);
        owner = new QPushButton(host.get());
        owner->setGeometry(10, 10, 60, 22);
        owner->show();
    }
    // Takes the parameters by value, so a test can change its own copy and open again. The
    // callback captures the fixture, which therefore has to outlive the popup.
    CColorPopupWnd* open(ColorPopupParams params) {
        params.owner = owner;
        params.notifyId = 77;
        // A fixed screen size keeps the expected columns and positions independent of the
        // platform's screen.
        if (params.screen.isEmpty()) params.screen = QSize(1024, 768);
        CColorPopupWnd* popup =
            CColorPopupWnd::Open(params, [this](int message, raster::ColorRef colour, int id) {
                notes.push_back({message, colour, id});
            });
        // Open returns null when there are no colours, since then only the picker runs. The check
        // inside is an EXPECT because an ASSERT cannot be used in a function that returns a value.
        if (popup) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(popup));
        }
        return popup;
    }
    Notes take() {
        // Lets queued events run first, so that notifications they cause are part of the result.
        QApplication::processEvents();
        return std::exchange(notes, {});
    }
    std::unique_ptr<QWidget> host;
    QPushButton* owner = nullptr;
    Notes notes;
};

TEST_F(ColorPopup, OpensAGridThatFitsTheScreen) {
    ColorPopupParams params;
    params.colours = shades(300);
    params.position = {100, 10};
    QPointer<CColorPopupWnd> popup = open(params);
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->count(), 256);
    EXPECT_EQ(popup->columns(), 8);
    EXPECT_EQ(popup->rows(), 32);
    EXPECT_EQ(popup->geometry(), QRect(100, 10, 8 * 16 + 4, 32 * 16 + 4));
    picture(*popup, "color-popup-256");

    // Each swatch's tip shows its channels after the tip delay.
    QTest::mouseMove(popup, popup->cellRect(1).center());
    auto* tipTimer = popup->findChild<QTimer*>(QStringLiteral("tipTimer"));
    ASSERT_NE(tipTimer, nullptr);
    EXPECT_TRUE(tipTimer->isActive());
    // Has to be checked before start(0) below, which replaces the interval.
    EXPECT_EQ(tipTimer->interval(), 200);
    tipTimer->start(0);  // its time has come
    QApplication::processEvents();
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("R:1\nG:0\nB:254"));
    popup->close();

    params.colours = shades(256);
    params.position = {100, 500};
    popup = open(params);
    // At y 500 even 14 columns need 19 rows, 308 pixels, and would end at 808 on a screen of 768.
    // With 16 columns the height is 260 and the popup ends at 760.
    EXPECT_EQ(popup->columns(), 16);
    popup->close();

    params.colours = shades(16);
    params.position = {100, 760};
    popup = open(params);
    EXPECT_EQ(popup->columns(), 16);
    EXPECT_EQ(popup->geometry().top(), 760 - 20 - owner->height());  // above its owner
    popup->close();
}

TEST_F(ColorPopup, InitialColourChoosesACellOrAButton) {
    ColorPopupParams params;
    params.colours = shades(16);
    params.position = {20, 20};
    params.initial = 0x00123456;  // not in the table
    params.customText = QStringLiteral("More Colors...");
    CColorPopupWnd* popup = open(params);
    // A colour missing from the table counts as a custom one if there is a custom button. Without
    // that button nothing is chosen, as the next case shows.
    EXPECT_EQ(popup->chosenCell(), kCellCustom);
    picture(*popup, "color-popup-custom-chosen");
    popup->close();

    params.customText.clear();
    popup = open(params);
    EXPECT_EQ(popup->chosenCell(), kCellNone);
    const QImage none = picture(*popup, "color-popup-nothing-chosen");
    // A cell with a bevel would have another colour in its corner, so plain face colour there
    // means that no cell is drawn as chosen or hot.
    for (int cell = 0; cell < 16; ++cell)
        EXPECT_EQ(none.pixel(popup->cellRect(cell).topLeft()), kPopupFace) << cell;
    popup->close();

    params.initial = shades(16)[5];
    popup = open(params);
    EXPECT_EQ(popup->chosenCell(), 5);
    const QImage five = picture(*popup, "color-popup-cell-chosen");
    EXPECT_EQ(five.pixel(popup->cellRect(5).topLeft()), kPopupShadow);  // sunken
    EXPECT_EQ(five.pixel(popup->cellRect(5).bottomRight()), kPopupWhite);
    popup->close();

    // The default button's colour with a default button: it is drawn sunken, and hovering it
    // reports that colour.
    params.initial = kDefaultButtonColour;
    params.defaultText = QStringLiteral("Automatic");
    popup = open(params);
    EXPECT_EQ(popup->chosenCell(), kCellDefault);
    const QRect button = popup->cellRect(kCellDefault);
    // The button's edge is read one pixel inside its rectangle, unlike a cell's, which is read at
    // the corner itself.
    EXPECT_EQ(picture(*popup, "color-popup-default-chosen").pixel(button.topLeft() + QPoint(1, 1)),
              kPopupShadow);
    take();
    QTest::mouseMove(popup, button.center());
    EXPECT_EQ(take(), (Notes{{CPM_HOVER, kDefaultButtonColour, 77}}));
    // The same pixel was in shadow before the mouse came: the raised hot look wins over the sunken
    // chosen look.
    EXPECT_EQ(picture(*popup, "color-popup-default-hot").pixel(button.topLeft() + QPoint(1, 1)), kPopupWhite);
    popup->close();
}

TEST_F(ColorPopup, ArrowsWrapAroundTheGrid) {
    ColorPopupParams params;
    const std::vector<raster::ColorRef> colours = shades(20);
    params.colours = colours;
    params.position = {20, 20};
    CColorPopupWnd* popup = open(params);
    // The mouse sets the starting cell, and the take() below drops the hover note this causes,
    // leaving only the notes of the arrow keys.
    QTest::mouseMove(popup, popup->cellRect(0).center());
    EXPECT_EQ(popup->hotCell(), 0);
    take();
    QTest::keyClick(popup, Qt::Key_Left);
    EXPECT_EQ(popup->hotCell(), 19);
    QTest::keyClick(popup, Qt::Key_Right);
    EXPECT_EQ(popup->hotCell(), 0);
    EXPECT_EQ(take(), (Notes{{CPM_HOVER, colours[19], 77}, {CPM_HOVER, colours[0], 77}}));
    picture(*popup, "color-popup-hot-cell");
    QTest::keyClick(popup, Qt::Key_Return);
    // A choice by key is reported as CPM_PICK, while the mouse reports the button that was
    // released.
    EXPECT_EQ(take(), (Notes{{CPM_PICK, colours[0], 77}}));
}

TEST_F(ColorPopup, ReleasesPickWithTheirButtonOrCancelOutside) {
    ColorPopupParams params;
    const std::vector<raster::ColorRef> colours = shades(16);
    params.colours = colours;
    params.position = {20, 20};
    params.initial = colours[2];
    QPointer<CColorPopupWnd> popup = open(params);
    QTest::mouseMove(popup, popup->cellRect(3).center());
    QTest::mousePress(popup, Qt::RightButton, {}, popup->cellRect(3).center());
    QTest::mouseRelease(popup, Qt::RightButton, {}, popup->cellRect(3).center());
    EXPECT_EQ(take(), (Notes{{CPM_HOVER, colours[3], 77}, {CPM_PICK_RIGHT, colours[3], 77}}));
    // processEvents does not deliver a deferred deletion requested at this level, so it is sent
    // explicitly. The QPointer then turns null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());  // popup mode ends with the choice

    popup = open(params);
    QTest::mouseMove(popup, popup->cellRect(5).center());
    // Leaving the popup sends no note of its own. The release outside then cancels without any
    // press before it, and carries cell 5's colour, not the initial colours[2].
    QTest::mouseMove(popup, QPoint(-20, 10));
    QTest::mouseRelease(popup, Qt::LeftButton, {}, QPoint(-20, 10));
    // The last colour the mouse went over.
    EXPECT_EQ(take(), (Notes{{CPM_HOVER, colours[5], 77}, {CPM_CANCEL, colours[5], 77}}));
}

// Through the window system: the popup holds the mouse, so a click anywhere else reaches it and
// cancels instead of closing it silently.
TEST_F(ColorPopup, ClickOutsideCancels) {
    ColorPopupParams params;
    const std::vector<raster::ColorRef> colours = shades(16);
    params.colours = colours;
    params.position = {20, 20};
    params.initial = colours[7];
    QPointer<CColorPopupWnd> popup = open(params);
    // Sent to the native window instead of the widget. The popup is 132 by 36 pixels, so (200,
    // 150) is well outside. No cell was hovered, so the cancel note carries the initial colour.
    QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_EQ(take(), (Notes{{CPM_CANCEL, colours[7], 77}}));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
}

TEST_F(ColorPopup, CustomButtonRunsThePicker) {
    ColorPopupParams params;
    params.colours = shades(16);
    params.position = {20, 20};
    params.initial = 0x00000000;
    params.customText = QStringLiteral("More Colors...");
    CColorPopupWnd* popup = open(params);
    QTest::mouseMove(popup, popup->cellRect(kCellCustom).center() + QPoint(0, 2));
    ASSERT_EQ(popup->hotCell(), kCellCustom);
    take();
    answerPicker(false);
    QTest::keyClick(popup, Qt::Key_Space);
    // Cancelling the picker cancels the popup too, with the initial black.
    EXPECT_EQ(take(), (Notes{{CPM_CANCEL, 0x00000000, 77}}));

    popup = open(params);
    // This point is in the 2 pixel border, outside the cells and buttons, so the next move enters
    // the custom button from outside.
    QTest::mouseMove(popup, QPoint(1, 1));
    QTest::mouseMove(popup, popup->cellRect(kCellCustom).center() + QPoint(0, 2));
    ASSERT_EQ(popup->hotCell(), kCellCustom);
    take();
    answerPicker(true);
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->cellRect(kCellCustom).center() + QPoint(0, 2));
    // The picker is confirmed unchanged and gives back black. The message still names the mouse
    // button that opened it.
    EXPECT_EQ(take(), (Notes{{CPM_PICK_LEFT, 0x00000000, 77}}));

    // Without colours only the picker opens: its colour comes as CPM_PICK, in 5-6-5 precision
    // for a 16-bit image.
    params.colours.clear();
    params.initial = 0x00FFFFFF;
    params.depth = 16;
    answerPicker(true);
    EXPECT_EQ(open(params), nullptr);
    // White loses its low bits: 255 AND 248 is F8 for red and blue, 255 AND 252 is FC for green.
    EXPECT_EQ(take(), (Notes{{CPM_PICK, 0x00F8FCF8, 77}}));
    answerPicker(false);
    EXPECT_EQ(open(params), nullptr);
    // Cancelling a picker that was opened without a popup sends nothing, unlike cancelling one
    // opened from the custom button.
    EXPECT_EQ(take(), Notes{});
}

TEST_F(ColorPopup, CaptionedWindowStaysUntilClosed) {
    ColorPopupParams params;
    const std::vector<raster::ColorRef> colours = shades(16);
    params.colours = colours;
    params.position = {20, 20};
    params.title = QStringLiteral("Palette");
    QPointer<CColorPopupWnd> popup = open(params);
    // A title is what turns popup mode off. The window then survives a pick and moves its chosen
    // cell to the picked one.
    EXPECT_FALSE(popup->popupMode());
    EXPECT_EQ(popup->windowTitle(), QStringLiteral("Palette"));
    QTest::mouseMove(popup, popup->cellRect(4).center());
    QTest::mouseClick(popup, Qt::MiddleButton, {}, popup->cellRect(4).center());
    EXPECT_EQ(take(), (Notes{{CPM_HOVER, colours[4], 77}, {CPM_PICK_MIDDLE, colours[4], 77}}));
    ASSERT_FALSE(popup.isNull());
    EXPECT_EQ(popup->chosenCell(), 4);
    picture(*popup, "color-popup-captioned");
    popup->close();
    // Closing reports CPM_CLOSED with colour 0, not the last pick.
    EXPECT_EQ(take(), (Notes{{CPM_CLOSED, 0, 77}}));
}

TEST(ColorButton, BevelRingsAndThePressedLook) {
    auto host = test::makeHost(200, 60);
    auto* button = new CColorButton(host.get());
    button->setGeometry(10, 10, 60, 24);
    button->show();
    EXPECT_TRUE(button->SetColors(0x0000FF00, 0x010101, 0x808080, 2));
    button->clearFocus();
    QImage image = picture(*button, "color-button");
    // The button is 60 by 24, so (59, 23) is its bottom right corner. With two rings the light
    // side goes from 255 outside to 223 inside, the dark side from 127 to 85, and the face begins
    // at (2, 2).
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(1, 1), qRgb(223, 223, 223));
    EXPECT_EQ(image.pixel(59, 23), qRgb(127, 127, 127));
    EXPECT_EQ(image.pixel(58, 22), qRgb(85, 85, 85));
    EXPECT_EQ(image.pixel(2, 2), qRgb(0, 255, 0));

    button->setFocus();
    button->setDown(true);
    image = picture(*button, "color-button-pressed");
    // Pressed, the corners swap: dark at the top left, white at the bottom right.
    EXPECT_EQ(image.pixel(0, 0), qRgb(128, 128, 128));
    EXPECT_EQ(image.pixel(59, 23), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 255, 0));  // one ring only
    button->setDown(false);

    button->setText(QStringLiteral("Grid"));
    button->setEnabled(false);
    picture(*button, "color-button-disabled");
}

}  // namespace
}  // namespace kel::pixedit
