/*
 * A plain-text edit box in the shared UI font, whose Create attaches, names, places and shows it,
 * failing without a parent.
 */
#include "pixeditui/CRichEdit2Ctrl.h"

#include "pixeditui/UiPaint.h"

namespace kel::pixedit {

CRichEdit2Ctrl::CRichEdit2Ctrl(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setFont(uiFont());
}

bool CRichEdit2Ctrl::Create(const QRect& rect, QWidget* parent, int id) {
    if (!parent) return false;
    setParent(parent);
    setObjectName(QString::number(id));
    setGeometry(rect);
    show();
    return true;
}

}  // namespace kel::pixedit
