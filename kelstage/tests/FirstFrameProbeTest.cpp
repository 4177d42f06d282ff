// The start-up probe: it watches the window's paints without making its own, and at the first
// paint that shows a picture it prints the time and closes the dialog.

#include <QDialog>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "FirstFrameProbe.h"
#include "StageTestSupport.h"

namespace {

using namespace std::chrono_literals;

// A control window whose video area shows one colour until it is given a picture.
class VideoWindow : public QWidget {
public:
    explicit VideoWindow(QWidget* parent) : QWidget(parent) {
        setProperty("videoArea", QRect(10, 10, 40, 30));
        resize(80, 60);
    }
    bool picture = false;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        if (picture) painter.fillRect(30, 20, 4, 4, Qt::red);
    }
};

TEST(FirstFrameProbe, WatchesWithoutPaintingOnItsOwnAndClosesAtThePicture) {
    QDialog dialog;
    auto* window = new VideoWindow(&dialog);
    new kel::stage::FirstFrameProbe(dialog, *window);
    dialog.show();
    ASSERT_TRUE(stagetest::pumpUntil([&] { return window->paints > 0; }));
    // One colour is no picture; the probe's look at the window must not bring on another.
    stagetest::pumpUntil([] { return false; }, 300ms);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_LT(window->paints, 10);

    testing::internal::CaptureStdout();
    window->picture = true;
    window->update();
    EXPECT_TRUE(stagetest::pumpUntil([&] { return !dialog.isVisible(); }, 5s));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("first frame ", 0), 0u) << printed;
}

}  // namespace
