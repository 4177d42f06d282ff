#pragma once
// What the dialog tests share: one QApplication on the offscreen platform, a clock the test
// moves, and a window side that records the dialogs' warnings and focus changes.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pixeditui/DialogUi.h"
#include "pixeditui/TimedMessageBox.h"

namespace kel::pixedit::test {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "pixeditui-dialog-test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

// Time moves only when the test says so; every tick subscriber runs every 10 ms of it.
class FakeClock final : public TimedBoxClock {
public:
    std::int64_t nowMs() const override { return m_now; }
    std::shared_ptr<void> every(int, std::function<void()> tick) override {
        auto subscriber = std::make_shared<std::function<void()>>(std::move(tick));
        m_subscribers.push_back(subscriber);
        return subscriber;
    }
    void advanceTo(std::int64_t time) {
        while (m_now < time) {
            m_now = std::min(time, m_now + 10);
            std::vector<std::shared_ptr<std::function<void()>>> live;
            for (const auto& weak : m_subscribers)
                if (auto subscriber = weak.lock()) live.push_back(subscriber);
            for (const auto& subscriber : live) (*subscriber)();
        }
    }

private:
    std::int64_t m_now = 0;
    std::vector<std::weak_ptr<std::function<void()>>> m_subscribers;
};

struct RecordingUi final : DialogUi {
    void warn(const std::string& text) override { warnings.push_back(text); }
    void focusControl(int id) override { focus.push_back(id); }
    std::vector<std::string> warnings;
    std::vector<int> focus;
};

// Runs handle from inside the event loop of the next modal window (a box's exec).
inline void onNextModal(std::function<void()> handle) {
    QTimer::singleShot(0, std::move(handle));
}

}  // namespace kel::pixedit::test
