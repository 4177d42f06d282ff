#pragma once
// Painting helpers of the editor's controls over the fixed system look: colours as QColor, the
// pinned UI font, and the platform's rectangle primitives (right and bottom edges exclusive).

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRect>

#include "pixeditui/SystemLook.h"

namespace kel::pixedit {

QColor qcolor(raster::ColorRef colour);
QColor sysQColor(look::SysColor c);
raster::ColorRef colorRef(const QColor& colour);
// The UI font: Liberation Sans 8 pt from its file, so that sizes and pixels are the same everywhere.
QFont uiFont();

void fillSolid(QPainter& p, const QRect& r, raster::ColorRef colour);
// A one-pixel frame: top and left in one colour, right and bottom in the other.
void draw3dRect(QPainter& p, const QRect& r, raster::ColorRef topLeft, raster::ColorRef bottomRight);
void frameSolid(QPainter& p, const QRect& r, raster::ColorRef colour);
// DrawEdge's raised-inner and sunken-outer one-pixel edges, and the two-ring raised edge.
void drawRaisedInner(QPainter& p, const QRect& r);
void drawSunkenOuter(QPainter& p, const QRect& r);
void drawEdgeRaised(QPainter& p, const QRect& r);

}  // namespace kel::pixedit
