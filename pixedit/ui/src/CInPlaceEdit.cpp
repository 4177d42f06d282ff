/*
 * Edits one list cell in place with a line edit laid over it. Create attaches it to the list's
 * viewport and gives it focus; Enter and Esc merely move the focus back to the list, so
 * focusOutEvent is where the edit ends, reports to the list and disposes of the widget.
 */
#include "pixeditui/CInPlaceEdit.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>

#include "pixeditui/CEditableListCtrl.h"
#include "pixeditui/ListGeometry.h"

namespace kel::pixedit {

CInPlaceEdit::CInPlaceEdit(int item, int subItem, const QString& initialText)
    : m_item(item), m_subItem(subItem), m_initialText(initialText) {
    setObjectName(QStringLiteral("4096"));
}

void CInPlaceEdit::Create(Qt::Alignment alignment, const QRect& rect, CEditableListCtrl* list) {
    m_list = list;
    setParent(list->viewport());
    setFrame(true);
    setAlignment(alignment | Qt::AlignVCenter);
    setGeometry(rect);
    setFont(list->font());
    setText(m_initialText);
    show();
    setFocus(Qt::OtherFocusReason);
    selectAll();
    end(true);  // the caret in view, the text still selected
}

bool CInPlaceEdit::event(QEvent* event) {
    // Enter, Esc, Delete and every Ctrl key belong to the editor, not to the dialog's shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape ||
            key->key() == Qt::Key_Delete || (key->modifiers() & Qt::ControlModifier)) {
            // Accepting the override makes Qt deliver the key as an ordinary key press.
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void CInPlaceEdit::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (key == Qt::Key_Escape) m_cancelled = true;
        if (m_list) m_list->setFocus(Qt::OtherFocusReason);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
    if (!m_list) return;
    // Measured after the base class has handled the key, so the width fits the new text.
    const QFontMetrics metrics(m_list->font());
    const int width =
        inPlaceEditWidth(this->width(), metrics.horizontalAdvance(text()), x(), m_list->viewport()->width());
    if (width != this->width()) resize(width, height());
}

void CInPlaceEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Hiding or the list's reaction could take the focus again; the flag keeps the result from
    // being reported twice.
    if (m_ended) return;
    m_ended = true;
    const QString edited = text();
    // A null pointer tells the list that the edit was cancelled.
    if (m_list) m_list->OnEndLabelEdit(m_item, m_subItem, m_cancelled ? nullptr : &edited);
    hide();
    // Deferred, because this handler is still running on the object.
    deleteLater();
}

}  // namespace kel::pixedit
