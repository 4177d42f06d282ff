#pragma once
// The warning box that closes itself: a message box that, left without input, starts flashing
// its caption after timeoutMs - flashMs and closes flashMs later. A key or a mouse event on the
// box or one of its children counts as input; input stops the flashing, and the flashing span
// starts again once the box has been left alone. Each call keeps its own state, so two boxes
// may be open at once. The box carries the property "flashing" while it flashes.

#include <QMessageBox>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace kel::pixedit {

inline constexpr char kEditorCaption[] = "Belvaro ImageEditor";
inline constexpr int kWarningTimeoutMs = 2000;
inline constexpr int kWarningFlashMs = 1000;

// The time source of the box: the time and a periodic tick on the GUI thread.
class TimedBoxClock {
public:
    virtual ~TimedBoxClock() = default;
    virtual std::int64_t nowMs() const = 0;
    // Calls tick about every periodMs until the returned handle is released.
    virtual std::shared_ptr<void> every(int periodMs, std::function<void()> tick) = 0;
};

// The monotonic clock with a Qt timer.
TimedBoxClock& systemTimedBoxClock();

// When the box flashes and closes, by the clock: without a window, for the box and for tests.
class TimedBoxState {
public:
    enum class Step { None, StartFlash, StopFlash, Close };

    TimedBoxState(int timeoutMs, int flashMs, std::int64_t shownAtMs);
    // Input on the box at nowMs.
    Step activity(std::int64_t nowMs);
    Step tick(std::int64_t nowMs);
    bool flashing() const { return m_flashing; }

private:
    bool m_timed = false;
    std::int64_t m_flashMs = 0;
    std::int64_t m_quietMs = 0;  // the span left alone before the flashing starts again
    std::int64_t m_flashAt = 0;
    std::int64_t m_closeAt = 0;
    bool m_flashing = false;
};

// Shows the box modally over owner with an OK button and the icon. Returns the button that
// closed it, or 0 (QMessageBox::NoButton) when it closed itself. A timeout of 1000 ms or less
// makes a plain message box. Null clock: the system clock.
int TimedMessageBox(QWidget* owner, const QString& text, const QString& caption, QMessageBox::Icon icon,
                    int timeoutMs, int flashMs, TimedBoxClock* clock = nullptr);

// What every warning of the editor's dialogs does: the application's beep, then the box with
// the exclamation icon, the editor's caption, 2000 ms and 1000 ms.
int ShowEditorWarning(QWidget* owner, const QString& text, TimedBoxClock* clock = nullptr);

}  // namespace kel::pixedit
