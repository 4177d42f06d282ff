#include "kelforgeshell/KelLogCtrl.h"

#include <QMetaObject>
#include <QTextCursor>

#include <utility>

namespace kel::forge::shell {

// The window forgets itself under the lock before any of it is gone, so a producer never
// posts to a window that is being destroyed.
class KelLogCtrl::Window : public QPlainTextEdit {
public:
    Window(KelLogCtrl& owner, QWidget* parent) : QPlainTextEdit(parent), m_owner(owner) {}
    ~Window() override {
        const std::lock_guard<std::mutex> guard(m_owner.m_lock);
        if (m_owner.m_window == this) {
            m_owner.m_window = nullptr;
            m_owner.m_drainPosted = false;
        }
    }

private:
    KelLogCtrl& m_owner;
};

KelLogCtrl& KelLogCtrl::instance() {
    static KelLogCtrl log;
    return log;
}

void KelLogCtrl::addMessage(const std::string& text) {
    const std::lock_guard<std::mutex> guard(m_lock);
    m_queue.push_back(text);
    postDrainLocked();
}

void KelLogCtrl::postDrainLocked() {
    // One posted drain takes every line queued until it runs, so a burst of lines needs one.
    if (m_window == nullptr || m_drainPosted) return;
    m_drainPosted = true;
    QMetaObject::invokeMethod(
        m_window, [this] { drain(); }, Qt::QueuedConnection);
}

QPlainTextEdit* KelLogCtrl::createWindow(QWidget* parent) {
    const std::lock_guard<std::mutex> guard(m_lock);
    if (m_window != nullptr) return nullptr;
    m_window = new Window(*this, parent);
    m_window->setObjectName(QString::number(kControlId));
    m_window->setReadOnly(false);
    m_window->setLineWrapMode(QPlainTextEdit::NoWrap);
    if (!m_queue.empty()) postDrainLocked();
    return m_window;
}

QPlainTextEdit* KelLogCtrl::window() const {
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_window;
}

void KelLogCtrl::clear() {
    if (QPlainTextEdit* shown = window()) shown->clear();
}

void KelLogCtrl::drain() {
    std::deque<std::string> lines;
    QPlainTextEdit* shown = nullptr;
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_drainPosted = false;
        shown = m_window;
        if (shown == nullptr) return;
        lines.swap(m_queue);
    }
    if (lines.empty()) return;
    QString text;
    for (const std::string& line : lines) {
        text += QString::fromStdString(line);
        text += u'\n';
    }
    // The new lines go to the end; the user's selection stays where it was, also when it
    // reaches the end.
    const QTextCursor before = shown->textCursor();
    const int anchor = before.anchor();
    const int position = before.position();
    QTextCursor end(shown->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    QTextCursor restored(shown->document());
    restored.setPosition(anchor);
    restored.setPosition(position, QTextCursor::KeepAnchor);
    shown->setTextCursor(restored);
}

}  // namespace kel::forge::shell
