#include "pixeditapp/EditorCursors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <initializer_list>

#include "pixedit/CanvasTools.h"
#include "pixedit/InsertionTools.h"
#include "pixedit/ToolDispatch.h"

namespace kel::pixedit {

namespace {

constexpr int kSize = 32;

struct Shape {
    // The lines and outlines of the picture; `filled` is painted white inside before them.
    QPainterPath lines;
    QPainterPath filled;
};

// Strokes of their own, each from its first point to its second.
void strokes(QPainterPath& path, std::initializer_list<QLineF> segments) {
    for (const QLineF& segment : segments) {
        path.moveTo(segment.p1());
        path.lineTo(segment.p2());
    }
}

// One stroke through the points in turn.
void polyline(QPainterPath& path, std::initializer_list<QPointF> points) {
    path.moveTo(*points.begin());
    for (auto point = points.begin() + 1; point != points.end(); ++point) path.lineTo(*point);
}

// A closed outline through the points.
void polygon(QPainterPath& path, std::initializer_list<QPointF> points) {
    polyline(path, points);
    path.closeSubpath();
}

QPainterPath crossHair(QPoint centre, int arm, int gap) {
    QPainterPath path;
    const int x = centre.x(), y = centre.y();
    strokes(path, {QLineF(x - arm, y, x - gap, y), QLineF(x + gap, y, x + arm, y),
                   QLineF(x, y - arm, x, y - gap), QLineF(x, y + gap, x, y + arm)});
    return path;
}

QPainterPath arrowHead(QPoint tip, int dx, int dy) {
    // A small open head pointing along (dx, dy), one of the four directions.
    QPainterPath path;
    const QPoint side(dy, dx);
    polyline(path, {tip - QPoint(dx, dy) * 4 + side * 3, tip, tip - QPoint(dx, dy) * 4 - side * 3});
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

// The magnifier of the Zoom tool, with a plus or a minus in its glass.
void magnifier(Shape& s, bool plus) {
    s.filled.addEllipse(QPointF(11, 11), 8, 8);
    s.lines.addEllipse(QPointF(11, 11), 8, 8);
    strokes(s.lines, {{17, 17, 27, 27}, {7, 11, 15, 11}});
    if (plus) strokes(s.lines, {{11, 7, 11, 15}});
}

struct Picture {
    std::int32_t id;
    QPoint hotSpot;
    void (*draw)(Shape& s);
};

// clang-format off
const Picture kPictures[] = {
    {kCursorDraw, {15, 15}, [](Shape& s) {
         s.lines = crossHair({15, 15}, 10, 2);
         s.lines.addRect(15, 15, 0.5, 0.5);  // the point drawn on, inside the gap
     }},
    {kCursorMarquee, {15, 15}, [](Shape& s) { s.lines = crossHair({15, 15}, 7, 0); }},
    {kCursorMove, {15, 15}, [](Shape& s) { s.lines = fourWayArrow({15, 15}, 11); }},
    {kCursorCopyMove, {12, 12}, [](Shape& s) {
         s.lines = fourWayArrow({12, 12}, 9);
         s.filled.addRect(21, 21, 8, 8);
         s.lines.addRect(21, 21, 8, 8);
         strokes(s.lines, {{25, 23, 25, 27}, {23, 25, 27, 25}});
     }},
    {kCursorAirbrush, {15, 15}, [](Shape& s) {
         // A ring of dots round the spraying point.
         s.lines = crossHair({15, 15}, 3, 0);
         for (const QPoint dot : {QPoint(15, 6), QPoint(22, 9), QPoint(24, 15), QPoint(21, 22),
                                  QPoint(15, 24), QPoint(8, 21), QPoint(6, 15), QPoint(9, 8)})
             s.lines.addRect(dot.x(), dot.y(), 1, 1);
     }},
    {kCursorText, {15, 15}, [](Shape& s) {
         strokes(s.lines, {{11, 5, 19, 5}, {15, 5, 15, 25}, {11, 25, 19, 25}});
     }},
    {kCursorPicture, {8, 8}, [](Shape& s) {
         s.lines = crossHair({8, 8}, 7, 0);
         s.filled.addRect(14, 14, 14, 11);
         s.lines.addRect(14, 14, 14, 11);
         polyline(s.lines, {{15, 24}, {19, 18}, {22, 22}, {24, 20}, {27, 24}});
     }},
    {kCursorPaintBucket, {3, 27}, [](Shape& s) {
         // A tipped bucket pouring from its lip; the drip's end is the point filled.
         polygon(s.filled, {{8, 14}, {17, 5}, {27, 15}, {18, 24}});
         s.lines.addPath(s.filled);
         polyline(s.lines, {{8, 14}, {4, 18}, {3, 27}});
     }},
    {kCursorEyedropper, {2, 29}, [](Shape& s) {
         polygon(s.filled, {{2, 29}, {5, 21}, {18, 8}, {23, 13}, {10, 26}});
         s.lines.addPath(s.filled);
         s.lines.addEllipse(QPointF(24, 7), 4, 4);
     }},
    {kCursorHand, {15, 15}, [](Shape& s) {
         s.filled.addRoundedRect(8, 12, 16, 15, 4, 4);
         for (int finger = 0; finger < 4; ++finger)
             s.filled.addRoundedRect(8 + finger * 4, 4, 4, 12, 2, 2);
         s.filled.addRoundedRect(3, 14, 7, 4, 2, 2);
         s.filled = s.filled.simplified();
         s.lines.addPath(s.filled);
     }},
    {kCursorZoom, {11, 11}, [](Shape& s) { magnifier(s, true); }},
    {kCursorZoomOut, {11, 11}, [](Shape& s) { magnifier(s, false); }},
    {kCursorMagicWand, {5, 5}, [](Shape& s) {
         s.lines = crossHair({5, 5}, 4, 0);
         strokes(s.lines, {{9, 9, 27, 27}, {10, 9, 28, 27}, {2, 2, 8, 8}, {8, 2, 2, 8}});
     }},
    {kCursorNotAllowed, {15, 15}, [](Shape& s) {
         s.lines.addEllipse(QPointF(15.5, 15.5), 11, 11);
         strokes(s.lines, {{8, 8, 23, 23}});
     }},
};
// clang-format on

const Picture* pictureOf(std::int32_t id) {
    for (const Picture& picture : kPictures)
        if (picture.id == id) return &picture;
    return nullptr;
}

QCursor drawn(const Picture& picture) {
    Shape shape;
    picture.draw(shape);
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.translate(0.5, 0.5);
    painter.fillPath(shape.filled, Qt::white);
    painter.strokePath(shape.lines, QPen(Qt::white, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.fillPath(shape.filled, Qt::white);
    painter.strokePath(shape.lines, QPen(Qt::black, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.end();
    return QCursor(pixmap, picture.hotSpot.x(), picture.hotSpot.y());
}

}  // namespace

QCursor EditorCursor(std::int32_t id) {
    if (id == kCursorWait) return QCursor(Qt::WaitCursor);
    const Picture* picture = pictureOf(id);
    if (!picture) return QCursor(Qt::ArrowCursor);
    // Drawn when asked (the canvas asks only when its cursor changes): nothing of Qt's is kept
    // past the application.
    return drawn(*picture);
}

QPoint EditorCursorHotSpot(std::int32_t id) {
    const Picture* picture = pictureOf(id);
    return picture ? picture->hotSpot : QPoint();
}

}  // namespace kel::pixedit
