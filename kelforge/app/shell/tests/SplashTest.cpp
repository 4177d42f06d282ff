// The splash: failures end it silently and show the main window, the text block's size,
// closing on a click or a key, and no file made anywhere.

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include "ShellTestSupport.h"
#include "kelforgeshell/CSplashScreen.h"
#include "kelforgeshell/KelMixerApp.h"
#include "testsupport/TempEnv.h"

namespace kel::forge::shell::test {
namespace {

// The movies of tests/splash.
constexpr int kShort = 900;    // three frames of 64 x 48
constexpr int kBroken = 901;   // a stream that does not inflate
constexpr int kNoMovie = 902;  // inflates to bytes that are no movie
constexpr int kCut = 903;      // a looping movie cut off inside its second frame
constexpr int kMissing = 999;
constexpr int kLongMs = 60000;

class SplashScreenTest : public PrivateHome {
protected:
    SplashScreenTest() : m_tmp("splash-tmp"), m_tmpEnv(m_tmp.path()) {}
    ~SplashScreenTest() override {
        // Nothing was made in the private temporary folder.
        EXPECT_TRUE(std::filesystem::is_empty(m_tmp.path()));
    }

    QWidget mainWindow;

private:
    testsupport::ScratchDir m_tmp;
    testsupport::TempEnv m_tmpEnv;
};

TEST_F(SplashScreenTest, AMovieThatCannotPlayEndsTheSplashSilentlyAndShowsTheMainWindow) {
    for (const int resource : {kMissing, kBroken, kNoMovie}) {
        SCOPED_TRACE(resource);
        mainWindow.hide();
        QPointer<CSplashScreen> splash = new CSplashScreen(resource, splashText(), kLongMs, &mainWindow);
        EXPECT_FALSE(splash->show());
        EXPECT_TRUE(mainWindow.isVisible());
        EXPECT_TRUE(mainWindow.windowState() & Qt::WindowMaximized);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(splash.isNull());
    }
    EXPECT_FALSE(CSplashScreen::loadMovie(kBroken).has_value());
    EXPECT_TRUE(CSplashScreen::loadMovie(kNoMovie).has_value());
}

TEST_F(SplashScreenTest, AMovieThatStopsEarlyEndsTheSplashWithoutWaitingForAClick) {
    mainWindow.hide();
    QPointer<CSplashScreen> splash = new CSplashScreen(kCut, splashText(), kLongMs, &mainWindow);
    ASSERT_TRUE(splash->show());
    EXPECT_TRUE(splash->isVisible());
    QTRY_VERIFY(mainWindow.isVisible());
    EXPECT_TRUE(splash.isNull() || (!splash->played() && !splash->isVisible()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(splash.isNull());
}

TEST_F(SplashScreenTest, TheFinishedMovieGrowsByTheTextBlockAndAClickClosesAtOnce) {
    mainWindow.hide();
    QPointer<CSplashScreen> splash = new CSplashScreen(kShort, splashText(), kLongMs, &mainWindow);
    ASSERT_TRUE(splash->show());
    EXPECT_FALSE(mainWindow.isVisible());
    EXPECT_EQ(splash->movieSize(), QSize(64, 48));
    EXPECT_EQ(splash->size(), QSize(64, 48));
    // Centred on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(std::abs(splash->geometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(splash->geometry().center().y() - screen.center().y()), 1);

    QTRY_VERIFY(splash->played());
    // Two lines of text add four line heights.
    const int line = QFontMetrics(CSplashScreen::textFont()).height();
    EXPECT_EQ(CSplashScreen::textBlockSize("one\ntwo", CSplashScreen::textFont()).height(), 4 * line);
    EXPECT_EQ(CSplashScreen::textBlockSize("", CSplashScreen::textFont()), QSize(0, 0));
    EXPECT_EQ(splash->size(), QSize(64, 48 + 4 * line));
    // The text shows below the movie.
    const QImage shown = splash->grab().toImage();
    bool ink = false;
    for (int y = 49; y < shown.height() - 1 && !ink; ++y)
        for (int x = 1; x < shown.width() - 1 && !ink; ++x) ink = qGray(shown.pixel(x, y)) < 128;
    EXPECT_TRUE(ink);

    QTest::mouseClick(splash, Qt::LeftButton);
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_FALSE(splash->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(splash.isNull());
}

TEST_F(SplashScreenTest, AKeyClosesWhileTheMoviePlaysAndTheTimerAfterIt) {
    mainWindow.hide();
    QPointer<CSplashScreen> splash = new CSplashScreen(kShort, splashText(), kLongMs, &mainWindow);
    ASSERT_TRUE(splash->show());
    QTest::keyClick(splash, Qt::Key_Space);
    EXPECT_TRUE(mainWindow.isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(splash.isNull());

    mainWindow.hide();
    splash = new CSplashScreen(kShort, splashText(), 0, &mainWindow);
    ASSERT_TRUE(splash->show());
    QTRY_VERIFY(mainWindow.isVisible());
    QTRY_VERIFY(splash.isNull());
}

}  // namespace
}  // namespace kel::forge::shell::test
