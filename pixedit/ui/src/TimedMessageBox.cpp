/*
 * Shows a modal message box that flashes and then closes itself when the user stays idle.
 * TimedBoxState does the timing alone and answers each input or tick with a Step, which the apply
 * lambda in TimedMessageBox turns into changes to the box. Input comes through an event filter and
 * ticks through the clock, both while box.exec() runs its event loop. A caller that passes its own
 * clock replaces the time and the ticks together.
 */
#include "pixeditui/TimedMessageBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace kel::pixedit {

namespace {

// The box watches for input only from this time on; before, it is a plain message box.
constexpr std::int64_t kWatchAfterMs = 1000;
constexpr int kTickMs = 50;

class SystemClock final : public TimedBoxClock {
public:
    SystemClock() { m_timer.start(); }
    std::int64_t nowMs() const override { return m_timer.elapsed(); }
    // The returned pointer owns the timer, which is also the context of the connection, so
    // dropping the last reference ends the ticks. The shared_ptr<void> still deletes it as a
    // QTimer.
    std::shared_ptr<void> every(int periodMs, std::function<void()> tick) override {
        auto timer = std::make_shared<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(tick));
        timer->start(periodMs);
        return timer;
    }

private:
    QElapsedTimer m_timer;
};

bool isInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::NonClientAreaMouseMove:
            return true;
        default:
            return false;
    }
}

class InputWatcher final : public QObject {
public:
    explicit InputWatcher(std::function<void()> onInput) : m_onInput(std::move(onInput)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The event is noticed but not consumed: the base filter returns false, so keys and
        // buttons keep working.
        if (isInput(event->type())) m_onInput();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onInput;
};

}  // namespace

TimedBoxClock& systemTimedBoxClock() {
    static SystemClock clock;
    return clock;
}

// Splits what is left after the first second into a quiet and a flashing part. For 5000 and 1500,
// shown at 0, 4000 remain: 1500 to flash, 2500 quiet, flash due at 3500. A flash longer than the
// remainder is cut to it, leaving no quiet part.
TimedBoxState::TimedBoxState(int timeoutMs, int flashMs, std::int64_t shownAtMs) {
    if (timeoutMs <= kWatchAfterMs) return;
    const std::int64_t remaining = timeoutMs - kWatchAfterMs;
    m_timed = true;
    m_flashMs = std::clamp<std::int64_t>(flashMs, 0, remaining);
    m_quietMs = remaining - m_flashMs;
    m_flashAt = shownAtMs + kWatchAfterMs + m_quietMs;
}

TimedBoxState::Step TimedBoxState::activity(std::int64_t nowMs) {
    if (!m_timed) return Step::None;
    // The maximum keeps early input from bringing the flash forward. With 2500 quiet and a flash
    // due at 3500, input at 400 gives 2900 and changes nothing, while input at 2000 moves it to
    // 4500.
    m_flashAt = std::max(m_flashAt, nowMs + m_quietMs);
    if (!m_flashing) return Step::None;
    m_flashing = false;
    return Step::StopFlash;
}

TimedBoxState::Step TimedBoxState::tick(std::int64_t nowMs) {
    if (!m_timed) return Step::None;
    if (m_flashing) return nowMs >= m_closeAt ? Step::Close : Step::None;
    if (nowMs < m_flashAt) return Step::None;
    m_flashing = true;
    // Counted from this tick and not from m_flashAt, so a late tick still leaves the full flashing
    // time.
    m_closeAt = nowMs + m_flashMs;
    return m_flashMs == 0 ? Step::Close : Step::StartFlash;
}

int TimedMessageBox(QWidget* owner, const QString& text, const QString& caption, QMessageBox::Icon icon,
                    int timeoutMs, int flashMs, TimedBoxClock* clock) {
    if (!clock) clock = &systemTimedBoxClock();
    QMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
    TimedBoxState state(timeoutMs, flashMs, clock->nowMs());
    bool closedItself = false;
    const auto apply = [&](TimedBoxState::Step step) {
        switch (step) {
            case TimedBoxState::Step::StartFlash:
                box.setProperty("flashing", true);
                box.raise();
                box.activateWindow();
                QApplication::alert(&box, flashMs);
                break;
            case TimedBoxState::Step::StopFlash:
                box.setProperty("flashing", false);
                break;
            case TimedBoxState::Step::Close:
                box.setProperty("flashing", false);
                // tick() goes on returning Close once the time is up, so the flag limits done() to
                // one call. It also tells a timeout from a pressed button in the return value.
                if (!closedItself) {
                    closedItself = true;
                    box.done(0);
                }
                break;
            case TimedBoxState::Step::None:
                break;
        }
    };
    InputWatcher watcher([&] { apply(state.activity(clock->nowMs())); });
    box.installEventFilter(&watcher);
    // A filter sees only events sent to the object it is installed on, so the button and the
    // labels need it as well.
    for (QWidget* child : box.findChildren<QWidget*>()) child->installEventFilter(&watcher);
    // Declared after everything the tick uses, so it is destroyed first and no tick can reach a
    // dead box or state.
    const std::shared_ptr<void> ticks = clock->every(kTickMs, [&] {
        if (box.isVisible()) apply(state.tick(clock->nowMs()));
    });
    box.setProperty("flashing", false);
    const int result = box.exec();
    return closedItself ? 0 : result;
}

int ShowEditorWarning(QWidget* owner, const QString& text, TimedBoxClock* clock) {
    QApplication::beep();
    return TimedMessageBox(owner, text, QString::fromLatin1(kEditorCaption), QMessageBox::Warning,
                           kWarningTimeoutMs, kWarningFlashMs, clock);
}

}  // namespace kel::pixedit
