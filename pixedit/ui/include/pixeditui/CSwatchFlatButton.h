#pragma once
// A flat button that shows a filled cell with a thin black outline while the mouse is over it or
// it is pressed, and never the flat button's 3-D border.

#include "pixeditui/CFlatButton.h"

namespace kel::pixedit {

class CSwatchFlatButton : public CFlatButton {
    Q_OBJECT
public:
    explicit CSwatchFlatButton(QWidget* parent = nullptr, Kind kind = Kind::PushButton);

    void SetRounded(bool rounded) { m_rounded = rounded; }

protected:
    int OnDrawBackground(QPainter& painter, const QRect& rect) override;
    int OnDrawBorder(QPainter& painter, const QRect& rect) override;

private:
    bool m_rounded = false;
};

}  // namespace kel::pixedit
