#pragma once
// A list header whose columns cannot be resized: presses near a divider are dropped, the resize
// cursor never shows and a double click sizes nothing.

#include <QHeaderView>

namespace kel::pixedit {

class CFixedHeaderCtrl : public QHeaderView {
    Q_OBJECT
public:
    explicit CFixedHeaderCtrl(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

}  // namespace kel::pixedit
