#pragma once
// The text box of the text insertion dialog: a multi-line plain-text edit.

#include <QTextEdit>

namespace kel::pixedit {

class CRichEdit2Ctrl : public QTextEdit {
    Q_OBJECT
public:
    explicit CRichEdit2Ctrl(QWidget* parent = nullptr);

    // Places the box on the parent at the rectangle with the control id as its object name.
    virtual bool Create(const QRect& rect, QWidget* parent, int id);
};

}  // namespace kel::pixedit
