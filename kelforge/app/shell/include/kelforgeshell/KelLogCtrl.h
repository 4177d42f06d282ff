#pragma once
// The one log of the application. Producers on any thread hand over whole lines; the lines
// wait in a queue under a lock and are moved into the log's window on the window's thread,
// so a producer never touches the window. Lines added while no window exists stay queued
// and appear when one is made.

#include <QPlainTextEdit>

#include <deque>
#include <mutex>
#include <string>

namespace kel::forge::shell {

class KelLogCtrl {
public:
    static constexpr int kControlId = 1;

    // The one log; made on the first call, from any thread.
    static KelLogCtrl& instance();

    // One line without its line end; callable from any thread.
    void addMessage(const std::string& text);

    // Makes the log's window as a child of parent (on the GUI thread); the window takes every
    // queued line. Null when a window exists already.
    QPlainTextEdit* createWindow(QWidget* parent);
    // The log's window, or null; for the GUI thread.
    QPlainTextEdit* window() const;
    // Empties the shown log; queued lines stay.
    void clear();

    KelLogCtrl(const KelLogCtrl&) = delete;
    KelLogCtrl& operator=(const KelLogCtrl&) = delete;

private:
    class Window;

    KelLogCtrl() = default;
    // Moves every queued line into the window, keeping the user's selection.
    void drain();
    void postDrainLocked();

    mutable std::mutex m_lock;
    std::deque<std::string> m_queue;  // guarded by m_lock
    Window* m_window = nullptr;       // guarded by m_lock; cleared by the window's destructor
    bool m_drainPosted = false;       // guarded by m_lock
};

}  // namespace kel::forge::shell
