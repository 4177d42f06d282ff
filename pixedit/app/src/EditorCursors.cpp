#include "pixeditapp/EditorCursors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "pixedit/CanvasTools.h"
#include "pixedit/InsertionTools.h"
#include "pixedit/ToolDispatch.h"

namespace kel::pixedit {

namespace {

constexpr int kSize = 32;

struct Shape {
    QPoint hotSpot;
    // The lines and outlines of the picture; `filled` is painted white inside before them.
    QPainterPath lines;
    QPainterPath filled;
};

QPainterPath crossHair(QPoint centre, int arm, int gap) {
    QPainterPath path;
    const int x = centre.x(), y = centre.y();
    path.moveTo(x - arm, y);
    path.lineTo(x - gap, y);
    path.moveTo(x + gap, y);
    path.lineTo(x + arm, y);
    path.moveTo(x, y - arm);
    path.lineTo(x, y - gap);
    path.moveTo(x, y + gap);
    path.lineTo(x, y + arm);
    return path;
}

QPainterPath arrowHead(QPoint tip, int dx, int dy) {
    // A small open head pointing along (dx, dy), one of the four directions.
    QPainterPath path;
    const QPoint side(dy, dx);
    path.moveTo(tip - QPoint(dx, dy) * 4 + side * 3);
    path.lineTo(tip);
    path.lineTo(tip - QPoint(dx, dy) * 4 - side * 3);
    return path;
}

QPainterPath fourWayArrow(QPoint centre, int arm) {
    QPainterPath path = crossHair(centre, arm, 0);
    path.addPath(arrowHead(centre + QPoint(arm, 0), 1, 0));
    path.addPath(arrowHead(centre - QPoint(arm, 0), -1, 0));
    path.addPath(arrowHead(centre + QPoint(0, arm), 0, 1));
    path.addPath(arrowHead(centre - QPoint(0, arm), 0, -1));
    return path;
}

QPainterPath magnifier(bool plus) {
    QPainterPath path;
    path.addEllipse(QPointF(11, 11), 8, 8);
    path.moveTo(17, 17);
    path.lineTo(27, 27);
    path.moveTo(7, 11);
    path.lineTo(15, 11);
    if (plus) {
        path.moveTo(11, 7);
        path.lineTo(11, 15);
    }
    return path;
}

Shape shapeOf(std::int32_t id) {
    Shape s;
    switch (id) {
        case kCursorDraw:
            s.hotSpot = {15, 15};
            s.lines = crossHair({15, 15}, 10, 2);
            s.lines.addRect(15, 15, 0.5, 0.5);  // the point drawn on, inside the gap
            break;
        case kCursorMarquee:
            s.hotSpot = {15, 15};
            s.lines = crossHair({15, 15}, 7, 0);
            break;
        case kCursorMove:
            s.hotSpot = {15, 15};
            s.lines = fourWayArrow({15, 15}, 11);
            break;
        case kCursorCopyMove:
            s.hotSpot = {12, 12};
            s.lines = fourWayArrow({12, 12}, 9);
            s.filled.addRect(21, 21, 8, 8);
            s.lines.addRect(21, 21, 8, 8);
            s.lines.moveTo(25, 23);
            s.lines.lineTo(25, 27);
            s.lines.moveTo(23, 25);
            s.lines.lineTo(27, 25);
            break;
        case kCursorAirbrush:
            // A ring of dots round the spraying point.
            s.hotSpot = {15, 15};
            s.lines = crossHair({15, 15}, 3, 0);
            for (const QPoint dot : {QPoint(15, 6), QPoint(22, 9), QPoint(24, 15), QPoint(21, 22),
                                     QPoint(15, 24), QPoint(8, 21), QPoint(6, 15), QPoint(9, 8)})
                s.lines.addRect(dot.x(), dot.y(), 1, 1);
            break;
        case kCursorText:
            s.hotSpot = {15, 15};
            s.lines.moveTo(11, 5);
            s.lines.lineTo(19, 5);
            s.lines.moveTo(15, 5);
            s.lines.lineTo(15, 25);
            s.lines.moveTo(11, 25);
            s.lines.lineTo(19, 25);
            break;
        case kCursorPicture:
            s.hotSpot = {8, 8};
            s.lines = crossHair({8, 8}, 7, 0);
            s.filled.addRect(14, 14, 14, 11);
            s.lines.addRect(14, 14, 14, 11);
            s.lines.moveTo(15, 24);
            s.lines.lineTo(19, 18);
            s.lines.lineTo(22, 22);
            s.lines.lineTo(24, 20);
            s.lines.lineTo(27, 24);
            break;
        case kCursorPaintBucket:
            // A tipped bucket pouring from its lip; the drip's end is the point filled.
            s.hotSpot = {3, 27};
            s.filled.moveTo(8, 14);
            s.filled.lineTo(17, 5);
            s.filled.lineTo(27, 15);
            s.filled.lineTo(18, 24);
            s.filled.closeSubpath();
            s.lines.addPath(s.filled);
            s.lines.moveTo(8, 14);
            s.lines.lineTo(4, 18);
            s.lines.lineTo(3, 27);
            break;
        case kCursorEyedropper:
            s.hotSpot = {2, 29};
            s.filled.moveTo(2, 29);
            s.filled.lineTo(5, 21);
            s.filled.lineTo(18, 8);
            s.filled.lineTo(23, 13);
            s.filled.lineTo(10, 26);
            s.filled.closeSubpath();
            s.lines.addPath(s.filled);
            s.lines.addEllipse(QPointF(24, 7), 4, 4);
            break;
        case kCursorHand:
            s.hotSpot = {15, 15};
            s.filled.addRoundedRect(8, 12, 16, 15, 4, 4);
            for (int finger = 0; finger < 4; ++finger)
                s.filled.addRoundedRect(8 + finger * 4, 4, 4, 12, 2, 2);
            s.filled.addRoundedRect(3, 14, 7, 4, 2, 2);
            s.filled = s.filled.simplified();
            s.lines.addPath(s.filled);
            break;
        case kCursorZoom:
        case kCursorZoomOut:
            s.hotSpot = {11, 11};
            s.filled.addEllipse(QPointF(11, 11), 8, 8);
            s.lines = magnifier(id == kCursorZoom);
            break;
        case kCursorMagicWand:
            s.hotSpot = {5, 5};
            s.lines = crossHair({5, 5}, 4, 0);
            s.lines.moveTo(9, 9);
            s.lines.lineTo(27, 27);
            s.lines.moveTo(10, 9);
            s.lines.lineTo(28, 27);
            s.lines.moveTo(2, 2);
            s.lines.lineTo(8, 8);
            s.lines.moveTo(8, 2);
            s.lines.lineTo(2, 8);
            break;
        case kCursorNotAllowed:
            s.hotSpot = {15, 15};
            s.lines.addEllipse(QPointF(15.5, 15.5), 11, 11);
            s.lines.moveTo(8, 8);
            s.lines.lineTo(23, 23);
            break;
        default:
            break;
    }
    return s;
}

QCursor drawn(const Shape& shape) {
    QPixmap picture(kSize, kSize);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.translate(0.5, 0.5);
    painter.fillPath(shape.filled, Qt::white);
    painter.strokePath(shape.lines, QPen(Qt::white, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.fillPath(shape.filled, Qt::white);
    painter.strokePath(shape.lines, QPen(Qt::black, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.end();
    return QCursor(picture, shape.hotSpot.x(), shape.hotSpot.y());
}

bool drawnId(std::int32_t id) {
    switch (id) {
        case kCursorDraw:
        case kCursorCopyMove:
        case kCursorMove:
        case kCursorAirbrush:
        case kCursorText:
        case kCursorPicture:
        case kCursorPaintBucket:
        case kCursorEyedropper:
        case kCursorHand:
        case kCursorZoom:
        case kCursorZoomOut:
        case kCursorMarquee:
        case kCursorMagicWand:
        case kCursorNotAllowed:
            return true;
        default:
            return false;
    }
}

}  // namespace

QCursor EditorCursor(std::int32_t id) {
    if (id == kCursorWait) return QCursor(Qt::WaitCursor);
    if (!drawnId(id)) return QCursor(Qt::ArrowCursor);
    // Drawn when asked (the canvas asks only when its cursor changes): nothing of Qt's is kept
    // past the application.
    return drawn(shapeOf(id));
}

QPoint EditorCursorHotSpot(std::int32_t id) {
    return drawnId(id) ? shapeOf(id).hotSpot : QPoint();
}

}  // namespace kel::pixedit
