// The round slider on the offscreen platform: clicks and drags, keys, resizing, the round mask,
// the queued notifications and its pictures.

#include <QPushButton>
#include <QSignalSpy>

#include "WidgetHarness.h"
#include "pixeditui/CRoundSliderCtrl.h"

namespace kel::pixedit {
namespace {

using test::picture;

using SliderNotes = std::vector<std::pair<int, int>>;

class RoundSlider : public ::testing::Test {
protected:
    void SetUp() override {
        host = test::makeHost(240, 140);
        slider = new CRoundSliderCtrl(host.get());
        slider->setGeometry(10, 10, 101, 101);
        slider->show();
        QObject::connect(slider, &CRoundSliderCtrl::trackBarNotify,
                         [this](int code, int position) { notes.emplace_back(code, position); });
    }
    SliderNotes take() {
        QApplication::processEvents();
        return std::exchange(notes, {});
    }
    void click(QPoint p) {
        QTest::mousePress(slider, Qt::LeftButton, {}, p);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, p);
    }
    std::unique_ptr<QWidget> host;
    CRoundSliderCtrl* slider = nullptr;
    SliderNotes notes;
};

TEST_F(RoundSlider, ClicksGiveTheValueOfTheirAngle) {
    struct Case {
        int minimum, maximum;
        QPoint at;
        int value;
    } const cases[] = {
        {0, 359, {50, 10}, 0},   {0, 359, {90, 50}, 90},  {0, 359, {50, 90}, 180},
        {0, 359, {10, 50}, 270}, {0, 359, {50, 50}, 180},  // the centre
        {0, 71, {90, 51}, 18},                             // 92 degrees
    };
    for (const Case& c : cases) {
        slider->setRange(c.minimum, c.maximum);
        slider->setValue(c.value == 0 ? 100 : 0);
        click(c.at);
        EXPECT_EQ(slider->value(), c.value) << c.at.x() << ", " << c.at.y();
        take();
    }
}

TEST_F(RoundSlider, NotificationsAreQueuedAndADragThatDoesNotMoveSendsNoPosition) {
    slider->setRange(0, 71);
    slider->setValue(0);
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(50, 10));
    QTest::mouseMove(slider, QPoint(52, 10));  // under 5 degrees: still 0
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(52, 10));
    EXPECT_EQ(take(), SliderNotes{});

    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_TRUE(slider->isDragging());
    QTest::mouseMove(slider, QPoint(90, 51));
    EXPECT_TRUE(notes.empty());  // posted, not sent
    picture(*slider, "round-slider-dragging");
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(90, 51));
    EXPECT_EQ(take(), (SliderNotes{{TB_THUMBTRACK, 18}, {TB_THUMBPOSITION, 18}}));
}

TEST_F(RoundSlider, KeysStepAndWrapAndEndTheTrack) {
    slider->setFocus();
    slider->setValue(355);
    QTest::keyClick(slider, Qt::Key_PageDown);
    EXPECT_EQ(slider->value(), 5);
    // The move's note carries the position before it.
    EXPECT_EQ(take(), (SliderNotes{{TB_PAGEDOWN, 355}, {TB_ENDTRACK, 5}}));
    QTest::keyClick(slider, Qt::Key_Home);
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(slider->value(), 5);
    EXPECT_EQ(take(), SliderNotes{});

    // Counter-clockwise: Left leads to the quarter drawn on the left.
    slider->setRange(0, 71);
    slider->SetInverted(true);
    slider->setValue(10);
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(slider->value(), 11);
    EXPECT_EQ(take(), (SliderNotes{{TB_LINEDOWN, 10}, {TB_ENDTRACK, 11}}));
}

TEST_F(RoundSlider, ResizingPutsThePositionBackToTheStart) {
    slider->setValue(100);
    slider->resize(91, 91);
    EXPECT_EQ(slider->value(), 0);
    slider->setRange(10, 20);
    slider->setValue(15);
    slider->resize(101, 101);
    EXPECT_EQ(slider->value(), 10);  // clamped into the range
}

TEST_F(RoundSlider, ClicksOutsideTheCircleGoToWhatIsBeneath) {
    auto* beneath = new QPushButton(host.get());
    beneath->setGeometry(10, 10, 160, 101);
    beneath->show();
    slider->raise();
    slider->resize(160, 101);  // the dial is the square at the left
    slider->setValue(30);
    QSignalSpy pressed(beneath, &QPushButton::pressed);
    // A corner of the dial's square and a point right of it: both outside the circle.
    for (const QPoint p : {QPoint(13, 13), QPoint(140, 50)}) {
        QTest::mouseClick(host->windowHandle(), Qt::LeftButton, {}, p + QPoint(10, 10));
        EXPECT_EQ(slider->value(), 30) << p.x();
    }
    EXPECT_EQ(pressed.count(), 2);
    QTest::mouseClick(host->windowHandle(), Qt::LeftButton, {}, QPoint(100, 60));
    EXPECT_EQ(slider->value(), 90);
    EXPECT_EQ(pressed.count(), 2);
}

TEST_F(RoundSlider, Pictures) {
    slider->setValue(45);
    QImage image = picture(*slider, "round-slider");
    // The groove's outer ring, shaded from dark at the upper left to light at the lower right: at
    // its left and right ends t = 0.85 of the nearer colour.
    const DialGeometry d = slider->dial();
    EXPECT_EQ(image.pixel(d.centreX - d.ringRadius, d.centreY), qRgb(38, 38, 38));
    EXPECT_EQ(image.pixel(d.centreX + d.ringRadius, d.centreY), qRgb(217, 217, 217));
    slider->SetFormat(QStringLiteral("%d%%"));
    EXPECT_EQ(slider->GetText(), QStringLiteral("45%"));
    slider->setFocus();
    picture(*slider, "round-slider-focus-text");
    slider->SetFormat(QStringLiteral("%s"));
    EXPECT_EQ(slider->GetText(), QStringLiteral("%s"));  // only an integer conversion is filled
}

}  // namespace
}  // namespace kel::pixedit
