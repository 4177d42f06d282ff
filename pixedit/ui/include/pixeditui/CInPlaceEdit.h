#pragma once
// The editor of one cell of a CEditableListCtrl. It lives until it loses the focus (Enter, Esc,
// a click elsewhere or scrolling the list), then reports its text to the list - none after Esc -
// and deletes itself.

#include <QLineEdit>
#include <QPointer>

namespace kel::pixedit {

class CEditableListCtrl;

class CInPlaceEdit : public QLineEdit {
    Q_OBJECT
public:
    CInPlaceEdit(int item, int subItem, const QString& initialText);

    // Shows the editor on the list's viewport at the rectangle and takes the focus.
    void Create(Qt::Alignment alignment, const QRect& rect, CEditableListCtrl* list);

    int item() const { return m_item; }
    int subItem() const { return m_subItem; }
    bool cancelled() const { return m_cancelled; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int m_item;
    int m_subItem;
    bool m_cancelled = false;
    bool m_ended = false;
    QString m_initialText;
    QPointer<CEditableListCtrl> m_list;
};

}  // namespace kel::pixedit
