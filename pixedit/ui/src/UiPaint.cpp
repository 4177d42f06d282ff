/*
 * Converts between the editor's packed colours and QColor, and draws the flat fills and one-pixel
 * bevels of its controls. The frame and edge functions all go through draw3dRect and differ in the
 * colours they pass.
 */
#include "pixeditui/UiPaint.h"

#include "dialogunits/DialogUnits.h"

namespace kel::pixedit {

QColor qcolor(raster::ColorRef c) {
    return QColor(look::redOf(c), look::greenOf(c), look::blueOf(c));
}

QColor sysQColor(look::SysColor c) {
    return qcolor(look::sysColor(c));
}

// The alpha value is lost here, and qcolor gives back an opaque colour.
raster::ColorRef colorRef(const QColor& c) {
    return look::rgb(c.red(), c.green(), c.blue());
}

QFont uiFont() {
    // The suite's pinned UI font, the one the forms are measured in.
    return dialogunits::pinnedUiFont();
}

void fillSolid(QPainter& p, const QRect& r, raster::ColorRef colour) {
    p.fillRect(r, qcolor(colour));
}

// The top and left lines stop one pixel short, so the top right and bottom left corners take the
// second colour. At 10 by 5 from the origin, the top line covers x 0 to 8 and the bottom line x 0
// to 9.
void draw3dRect(QPainter& p, const QRect& r, raster::ColorRef topLeft, raster::ColorRef bottomRight) {
    const int x = r.x(), y = r.y(), w = r.width(), h = r.height();
    if (w <= 0 || h <= 0) return;
    p.fillRect(QRect(x, y, w - 1, 1), qcolor(topLeft));
    p.fillRect(QRect(x, y, 1, h - 1), qcolor(topLeft));
    p.fillRect(QRect(x + w - 1, y, 1, h), qcolor(bottomRight));
    p.fillRect(QRect(x, y + h - 1, w, 1), qcolor(bottomRight));
}

void frameSolid(QPainter& p, const QRect& r, raster::ColorRef colour) {
    draw3dRect(p, r, colour, colour);
}

void drawRaisedInner(QPainter& p, const QRect& r) {
    draw3dRect(p, r, look::sysColor(look::SysColor::BtnHighlight), look::sysColor(look::SysColor::BtnShadow));
}

void drawSunkenOuter(QPainter& p, const QRect& r) {
    draw3dRect(p, r, look::sysColor(look::SysColor::BtnShadow), look::sysColor(look::SysColor::BtnHighlight));
}

// Two rings, the second one pixel further in. At a width or height of 2 or less the inner one is
// empty and draw3dRect skips it.
void drawEdgeRaised(QPainter& p, const QRect& r) {
    draw3dRect(p, r, look::sysColor(look::SysColor::Light3D), look::sysColor(look::SysColor::DkShadow3D));
    draw3dRect(p, r.adjusted(1, 1, -1, -1), look::sysColor(look::SysColor::BtnHighlight),
               look::sysColor(look::SysColor::BtnShadow));
}

}  // namespace kel::pixedit
