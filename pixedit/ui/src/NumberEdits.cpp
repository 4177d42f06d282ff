/*
 * Filters typing in a number field before QLineEdit sees it. Each key press is sorted first:
 * dialog keys and keys without a character go straight to the base class, Delete has its own rule,
 * and the rest is put to numberFilterAccepts together with the current text. A refused key is
 * accepted as an event but changes nothing, so it does not travel on to the parent widget.
 */
#include "pixeditui/NumberEdits.h"

#include <QKeyEvent>

#include "pixeditui/UiPaint.h"

namespace kel::pixedit {

CNumberFilterEdit::CNumberFilterEdit(NumberFilter filter, QWidget* parent)
    : QLineEdit(parent), m_filter(filter) {
    setFont(uiFont());
}

void CNumberFilterEdit::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Keys the dialog acts on never reach the filter.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Tab ||
        key == Qt::Key_Backtab) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (key == Qt::Key_Delete) {
        // Delete bypasses the character filter, so the Channel case must be refused here; that
        // filter also refuses Backspace.
        if (m_filter == NumberFilter::Channel)
            event->accept();
        else
            QLineEdit::keyPressEvent(event);
        return;
    }
    char32_t ch = 0;
    if (key == Qt::Key_Backspace) {
        // Backspace is recognised by key code and passed as the constant the filter compares with,
        // so the event's own text does not matter.
        ch = kBackspace;
    } else {
        const QList<uint> text = event->text().toUcs4();
        if (text.isEmpty()) {  // a key without a character: arrows, Home, End
            QLineEdit::keyPressEvent(event);
            return;
        }
        ch = text.front();
    }
    if (!numberFilterAccepts(m_filter, ch, text().toStdU16String())) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

}  // namespace kel::pixedit
