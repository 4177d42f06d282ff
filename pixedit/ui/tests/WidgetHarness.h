#pragma once
// What the controls' widget tests share: one QApplication on the offscreen platform, each test's
// own settings folders, and the pictures of the controls kept as test artefacts.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string>

#include "testsupport/ScratchDir.h"

namespace kel::pixedit::test {

class QtWidgetsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // In the program's run folder, removed with it when the program ends.
        const QString home = QString::fromStdString((testsupport::runFolder() / "home").string());
        QDir().mkpath(home);
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toUtf8());
        static int argc = 1;
        static char name[] = "pixeditui-test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

// One application for all the test files of a program.
inline ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// The widget's picture, kept as build/.../test-pictures/pixeditui/<name>.png.
inline QImage picture(QWidget& widget, const char* name) {
    QApplication::processEvents();
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString folder = QStringLiteral(KEL_BINARY_DIR "/test-pictures/pixeditui");
    QDir().mkpath(folder);
    image.save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    return image;
}

// A shown, active top-level window to put controls on.
inline std::unique_ptr<QWidget> makeHost(int width, int height) {
    auto host = std::make_unique<QWidget>();
    host->resize(width, height);
    host->show();
    host->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    EXPECT_TRUE(QTest::qWaitForWindowActive(host.get()));
    return host;
}

inline QRgb rgbOf(std::uint32_t colorRef) {
    return qRgb(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                static_cast<int>((colorRef >> 16) & 0xFF));
}

}  // namespace kel::pixedit::test
