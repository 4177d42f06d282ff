/*
 * Flat button that paints its own fill and black outline while hovered or pressed, and leaves the
 * resting background to CFlatButton.
 */
#include "pixeditui/CSwatchFlatButton.h"

#include <QPainter>

#include "pixeditui/UiPaint.h"

namespace kel::pixedit {

CSwatchFlatButton::CSwatchFlatButton(QWidget* parent, Kind kind) : CFlatButton(parent, kind) {}

int CSwatchFlatButton::OnDrawBackground(QPainter& painter, const QRect& rect) {
    if (!m_hover && !m_pressed) return CFlatButton::OnDrawBackground(painter, rect);
    // Covers the full rectangle first, so the corners outside a rounded shape show the outer
    // colour.
    fillSolid(painter, rect, m_colors[BTNST_COLOR_BK_OUT]);
    painter.save();
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(qcolor(m_colors[BTNST_COLOR_BK_IN]));
    // The pen runs along the inside of the rectangle, right and bottom edges exclusive.
    const QRect inner = rect.adjusted(0, 0, -1, -1);
    if (m_rounded) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.drawRoundedRect(inner, 4, 4);
    } else {
        painter.drawRect(inner);
    }
    painter.restore();
    return 0;
}

// OnDrawBackground already draws the outline, so nothing is added here.
int CSwatchFlatButton::OnDrawBorder(QPainter&, const QRect&) {
    return 0;
}

}  // namespace kel::pixedit
