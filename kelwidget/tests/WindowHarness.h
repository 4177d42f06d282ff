#pragma once
// What the tests of the control's window share: a QApplication on the offscreen
// platform, the handling of the modal dialogs the window opens, and reading the grabbed
// window's pixels.

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace keltest {

// One QApplication for the whole binary.
class QtWidgetsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "kelwidget-window-test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

// Runs the event loop until done() holds or 20 s pass.
inline bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Hands the next modal dialog to `handle` from inside its own event loop; handle must
// close it. `seen` tells whether one came up.
class ModalHandler {
public:
    explicit ModalHandler(std::function<void(QWidget&)> handle) : m_handle(std::move(handle)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || !modal->isVisible()) return;
            m_timer.stop();
            m_seen = true;
            m_handle(*modal);
        });
        m_timer.start(5);
    }
    bool seen() const { return m_seen; }

private:
    std::function<void(QWidget&)> m_handle;
    QTimer m_timer;
    bool m_seen = false;
};

// 0xRRGGBB of a pixel of a grab.
inline QRgb rgbAt(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}

// The bounding box of the pure white pixels in rows [top, bottom).
inline QRect whiteBox(const QImage& image, int top, int bottom) {
    QRect box;
    for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (rgbAt(image, x, y) == 0xFFFFFF) box |= QRect(x, y, 1, 1);
    return box;
}

}  // namespace keltest
