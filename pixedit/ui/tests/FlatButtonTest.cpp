// The flat buttons on the offscreen platform: their borders as the mouse comes, presses and
// goes, the check-box mode's icons and clicks, their colours and the focus when disabled.

#include <QLineEdit>
#include <QPixmap>
#include <QSignalSpy>
#include <QTextEdit>

#include "WidgetHarness.h"
#include "pixeditui/CFlatButton.h"
#include "pixeditui/CSwatchFlatButton.h"
#include "pixeditui/SystemLook.h"

namespace kel::pixedit {
namespace {

using test::picture;
using test::rgbOf;

// Drives real button widgets with synthetic mouse and key events and judges them by single pixels
// of the pictures taken after a step, by click signals and by getters. The fixture builds a host
// with two plain buttons afresh for each test, and tests that need another kind add it to the same
// host. Hover, press, check and focus carry over from one step to the next, so the steps of a test
// depend on their order.
const QRgb kFace = rgbOf(look::sysColor(look::SysColor::BtnFace));
const QRgb kShadow = rgbOf(look::sysColor(look::SysColor::BtnShadow));
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);

QPixmap solidIcon(QColor colour) {
    QPixmap pixmap(8, 8);
    pixmap.fill(colour);
    return pixmap;
}

class FlatButtons : public ::testing::Test {
protected:
    // The buttons are children of the host, which deletes them; the area from x 100 on stays free
    // for widgets a test adds.
    void SetUp() override {
        host = test::makeHost(200, 60);
        first = new CFlatButton(host.get());
        first->setGeometry(10, 10, 30, 24);
        second = new CFlatButton(host.get());
        second->setGeometry(60, 10, 30, 24);
        first->show();
        second->show();
    }
    // The border pixels: the top-left and the bottom-right corner.
    static std::pair<QRgb, QRgb> corners(const QImage& image) {
        // A raised border gives white and shadow, a sunken one shadow and white, and no border the
        // face colour twice.
        return {image.pixel(0, 0), image.pixel(image.width() - 1, image.height() - 1)};
    }
    std::unique_ptr<QWidget> host;
    CFlatButton* first = nullptr;
    CFlatButton* second = nullptr;
};

TEST_F(FlatButtons, BorderOnlyWhileTheMouseIsOverOrPressing) {
    first->setText(QStringLiteral("Go"));
    using Corners = std::pair<QRgb, QRgb>;
    EXPECT_EQ(corners(picture(*first, "flat-button-normal")), (Corners{kFace, kFace}));

    QTest::mouseMove(first, QPoint(15, 12));
    EXPECT_TRUE(first->IsHover());
    EXPECT_EQ(corners(picture(*first, "flat-button-hover")), (Corners{kWhite, kShadow}));

    QTest::mousePress(first, Qt::LeftButton, {}, QPoint(15, 12));
    EXPECT_EQ(corners(picture(*first, "flat-button-pressed")), (Corners{kShadow, kWhite}));
    QTest::mouseRelease(first, Qt::LeftButton, {}, QPoint(15, 12));

    // This point lies on the host outside both buttons, so the first one sees the mouse leave.
    QTest::mouseMove(host.get(), QPoint(150, 50));
    EXPECT_FALSE(first->IsHover());
    EXPECT_EQ(corners(picture(*first, "flat-button-left")), (Corners{kFace, kFace}));

    // Not flat: always the raised double frame, inside a black one while it has the focus.
    first->SetFlat(false);
    // The focus frame takes the outermost pixel, which pushes the double frame one pixel inwards:
    // in a 30 by 24 button its bottom-right black line is met at (28, 22) and its shadow at (27,
    // 21).
    first->setFocus();
    const QImage raised = picture(*first, "button-not-flat-focused");
    EXPECT_EQ(raised.pixel(0, 0), kBlack);
    EXPECT_EQ(raised.pixel(1, 1), kWhite);
    EXPECT_EQ(raised.pixel(raised.width() - 2, raised.height() - 2), kBlack);
    EXPECT_EQ(raised.pixel(raised.width() - 3, raised.height() - 3), kShadow);
}

TEST_F(FlatButtons, CheckBoxModeShowsTheSecondIconWhileUncheckedAndClicksToggle) {
    auto* tool = new CFlatButton(host.get(), CFlatButton::Kind::CheckBox);
    tool->setGeometry(100, 10, 24, 24);
    tool->show();
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255);
    // The first icon, red, stands for checked or pressed and the second, blue, for unchecked;
    // hovering does not change the choice in this mode.
    EXPECT_EQ(tool->SetIcon(solidIcon(Qt::red), solidIcon(Qt::blue)), 0);
    EXPECT_EQ(picture(*tool, "checkbox-unchecked").pixel(12, 12), blue);
    QTest::mouseMove(tool, QPoint(12, 12));
    EXPECT_EQ(picture(*tool, "checkbox-unchecked-hover").pixel(12, 12), blue);
    QTest::mousePress(tool, Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_EQ(picture(*tool, "checkbox-pressing").pixel(12, 12), red);  // not moved by (1, 1)
    QTest::mouseRelease(tool, Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_TRUE(tool->GetCheck());
    EXPECT_EQ(picture(*tool, "checkbox-checked").pixel(12, 12), red);

    // Created after the first click, so the count covers just the two clicks of the double click.
    QSignalSpy clicks(tool, &QAbstractButton::clicked);
    // A double click as the platform delivers it: press, release, double click, release.
    QTest::mousePress(tool, Qt::LeftButton, {}, QPoint(12, 12));
    QTest::mouseRelease(tool, Qt::LeftButton, {}, QPoint(12, 12));
    QTest::mouseDClick(tool, Qt::LeftButton, {}, QPoint(12, 12));
    QTest::mouseRelease(tool, Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_TRUE(tool->GetCheck());  // toggled twice

    tool->SetCheck(false);
    EXPECT_FALSE(tool->GetCheck());
    first->SetCheck(true);  // only in check-box mode
    EXPECT_FALSE(first->GetCheck());

    // A push button shows its first icon while the mouse is over it, moved by (1, 1) when pressed.
    first->SetIcon(solidIcon(Qt::red), solidIcon(Qt::blue));
    EXPECT_EQ(picture(*first, "push-icon-away").pixel(15, 12), blue);
    QTest::mouseMove(first, QPoint(15, 12));
    EXPECT_EQ(picture(*first, "push-icon-hover").pixel(15, 12), red);
    QTest::mousePress(first, Qt::LeftButton, {}, QPoint(15, 12));
    const QImage pressed = picture(*first, "push-icon-pressed");
    // Centred, the 8 by 8 icon starts at ((30 - 8) / 2, (24 - 8) / 2) = (11, 8). Pressed, it
    // starts at (12, 9), so its old corner shows the face.
    EXPECT_EQ(pressed.pixel(11, 8), kFace);
    EXPECT_EQ(pressed.pixel(12, 9), red);
    QTest::mouseRelease(first, Qt::LeftButton, {}, QPoint(15, 12));
}

TEST_F(FlatButtons, ColoursAndFocus) {
    const QImage before = picture(*first, "colours-before");
    // An index outside the colour table, here 6 and -1, is refused with 3 and must leave the
    // drawing untouched.
    EXPECT_EQ(first->SetColor(6, 0x0000FF), 3);
    EXPECT_EQ(first->SetColor(-1, 0x0000FF), 3);
    EXPECT_EQ(picture(*first, "colours-after-refused"), before);
    // Colours are passed with red in the lowest byte, so 0x0000FF is drawn as qRgb(255, 0, 0).
    EXPECT_EQ(first->SetColor(CFlatButton::BTNST_COLOR_BK_OUT, 0x0000FF), 0);
    EXPECT_EQ(picture(*first, "colours-background-out").pixel(15, 12), qRgb(255, 0, 0));
    first->SetDefaultColors();
    EXPECT_EQ(picture(*first, "colours-default").pixel(15, 12), kFace);

    first->setFocus();
    ASSERT_TRUE(first->hasFocus());
    QTest::mouseMove(first, QPoint(15, 12));
    // Disabling a button that is focused and hovered passes the focus on and clears the hover
    // state with no further mouse event.
    first->setEnabled(false);
    EXPECT_TRUE(second->hasFocus());
    EXPECT_FALSE(first->IsHover());
    first->setText(QStringLiteral("Off"));
    picture(*first, "flat-button-disabled");
}

TEST_F(FlatButtons, EnterPressesTheDefaultButtonUnlessAControlTakesIt) {
    auto* ok = new CFlatButton(host.get(), CFlatButton::Kind::DefaultPushButton);
    ok->setGeometry(100, 10, 30, 24);
    auto* line = new QLineEdit(host.get());
    line->setGeometry(10, 36, 60, 20);
    auto* text = new QTextEdit(host.get());
    text->setGeometry(80, 36, 60, 20);
    // The casts give the braced list one element type; three different pointer types would not
    // deduce.
    for (QWidget* w : {static_cast<QWidget*>(ok), static_cast<QWidget*>(line), static_cast<QWidget*>(text)})
        w->show();
    QSignalSpy okClicks(ok, &QAbstractButton::clicked);
    QSignalSpy secondClicks(second, &QAbstractButton::clicked);

    line->setFocus();
    // The line edit has the focus, yet Return ends up as a click of the default button.
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(okClicks.count(), 1);
    second->setFocus();  // a flat button with the focus answers for itself
    QTest::keyClick(second, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(secondClicks.count(), 1);
    EXPECT_EQ(okClicks.count(), 1);
    text->setFocus();  // a multi-line text takes Enter itself
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(okClicks.count(), 1);
    line->setFocus();
    // With the default state taken away, Return in the line edit no longer clicks ok, so its count
    // stays at 1.
    ok->SetDefault(false);
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(okClicks.count(), 1);
}

TEST_F(FlatButtons, SwatchShowsAnOutlinedCellOnlyWhileHovered) {
    auto* swatch = new CSwatchFlatButton(host.get());
    swatch->setGeometry(100, 10, 30, 24);
    swatch->show();
    EXPECT_EQ(picture(*swatch, "swatch-normal"), picture(*second, "swatch-plain-flat"));

    swatch->SetColor(CFlatButton::BTNST_COLOR_BK_IN, 0x00FF00);
    QTest::mouseMove(swatch, QPoint(15, 12));
    QImage hovered = picture(*swatch, "swatch-hover");
    // The outline is one pixel wide: black at (0, 0) and (29, 23), the fill already at (1, 1) and
    // (28, 22).
    EXPECT_EQ(hovered.pixel(0, 0), kBlack);
    EXPECT_EQ(hovered.pixel(29, 23), kBlack);
    EXPECT_EQ(hovered.pixel(1, 1), qRgb(0, 255, 0));
    EXPECT_EQ(hovered.pixel(28, 22), qRgb(0, 255, 0));

    // The mouse has not moved, so the swatch is still hovered; rounding clears the corner pixel to
    // the face while the middle of the top edge stays black.
    swatch->SetRounded(true);
    hovered = picture(*swatch, "swatch-hover-rounded");
    EXPECT_EQ(hovered.pixel(0, 0), kFace);
    EXPECT_EQ(hovered.pixel(15, 0), kBlack);
    EXPECT_EQ(hovered.pixel(15, 12), qRgb(0, 255, 0));
}

}  // namespace
}  // namespace kel::pixedit
