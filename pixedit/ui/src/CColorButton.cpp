/*
 * Paints a push button wholly in its own colours. SetColors stores them and asks for a repaint;
 * paintEvent lays down face, bevel, caption and focus frame in that order, since the face fill
 * covers whatever was there before.
 */
#include "pixeditui/CColorButton.h"

#include <QPainter>
#include <QStyleOptionFocusRect>
#include <cstdlib>

#include "pixeditui/ColorChannel.h"
#include "pixeditui/UiPaint.h"

namespace kel::pixedit {

namespace {

constexpr int kMaxCaption = 512;

}  // namespace

CColorButton::CColorButton(QWidget* parent) : QPushButton(parent) {
    setFont(uiFont());
}

bool CColorButton::SetColors(raster::ColorRef face, raster::ColorRef text, raster::ColorRef disabledText,
                             int bevel) {
    m_face = face;
    m_text = text;
    m_disabledText = disabledText;
    m_bevel = bevel;
    update();
    return true;
}

// The sign of width only reaches bevelRing, which chooses the colours; its size is the number of
// one-pixel rings. A width of 2 draws one ring at the edge and one a pixel further in, 0 draws
// none.
void CColorButton::DrawBevel(QPainter& painter, const QRect& rect, int width) {
    for (int ring = 0; ring < std::abs(width); ++ring) {
        const BevelRing colours = bevelRing(width, ring);
        draw3dRect(painter, rect.adjusted(ring, ring, -ring, -ring), colours.topLeft, colours.bottomRight);
    }
}

void CColorButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect item = rect();
    const QRect focus = item.adjusted(4, 4, -4, -4);
    const QString caption = text().left(kMaxCaption);
    const auto drawCaption = [&](raster::ColorRef colour) {
        painter.setFont(font());
        painter.setPen(qcolor(colour));
        painter.drawText(item, Qt::AlignCenter | Qt::TextSingleLine, caption);
    };
    const auto drawFocus = [&] {
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(focus.adjusted(0, 0, -1, -1));
    };

    fillSolid(painter, item, m_face);
    DrawBevel(painter, item, m_bevel);
    drawCaption(m_text);
    if (hasFocus()) {
        drawFocus();
        // The pressed look goes over the finished normal one, so caption and frame must be drawn
        // again after the fill.
        if (isDown()) {
            fillSolid(painter, item, m_face);
            DrawBevel(painter, item, -1);
            drawCaption(m_text);
            drawFocus();
        }
    } else if (!isEnabled()) {
        drawCaption(m_disabledText);
    }
}

}  // namespace kel::pixedit
