/*
 * Draws the application icon and the toolbar button pictures in code, so no image files are
 * needed. applicationIcon renders one drawing at several sizes, scaled by fractions of the side.
 * toolButtonImage first checks that the command has a picture, then lets drawButton paint it on a
 * transparent image of fixed size. The command lists of those two functions have to agree.
 */
#include "kelforgeshell/ShellIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "kelforgedoc/CommandIds.h"
#include "kelforgeshell/ShellIds.h"

namespace kel::forge::shell {

namespace {

// The coordinates in drawButton are written for 16 by 15 pixels and do not follow these constants.
constexpr int kButtonWidth = 16;
constexpr int kButtonHeight = 15;
const QColor kInk(0x20, 0x30, 0x48);
const QColor kPaper(0xff, 0xff, 0xff);
const QColor kAccent(0x2a, 0x7f, 0xd4);
const QColor kGo(0x2e, 0x9d, 0x45);
const QColor kHalt(0xc8, 0x32, 0x32);

// A handset screen over a mixer's faders.
QImage drawApplicationIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    painter.setPen(Qt::NoPen);
    painter.setBrush(kInk);
    painter.drawRoundedRect(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88), s * 0.14, s * 0.14);
    painter.setBrush(kAccent);
    painter.drawRect(QRectF(s * 0.16, s * 0.16, s * 0.68, s * 0.36));
    painter.setBrush(kPaper);
    // Top edges of the three knobs as fractions of the side; each lies within its track, which
    // runs from 0.58 to 0.88.
    const qreal knobs[] = {0.62, 0.74, 0.68};
    for (int i = 0; i < 3; ++i) {
        const qreal x = s * (0.24 + 0.22 * i);
        painter.fillRect(QRectF(x, s * 0.58, s * 0.04, s * 0.3), QColor(0x90, 0xa0, 0xb0));
        // The knob is 0.14 wide and the track 0.04, so starting 0.05 to the left centres it. At
        // size 32 the first track begins at x = 7.68 and its knob at 6.08.
        painter.drawRect(QRectF(x - s * 0.05, s * knobs[i], s * 0.14, s * 0.08));
    }
    return image;
}

// Leaves its pen and brush set on the painter, so a caller that draws on afterwards has to choose
// its own.
void page(QPainter& p, const QRectF& r) {
    p.setPen(kInk);
    p.setBrush(kPaper);
    p.drawRect(r);
}

void drawButton(QPainter& p, std::uint32_t id) {
    // The ink outline is the default for the cases below; those that need another pen replace it.
    // Outlines use half coordinates to run through pixel centres, 1.5 being the middle of pixel 1,
    // while fillRect takes whole pixels and ignores pen and brush.
    p.setPen(kInk);
    switch (id) {
        case cmd::kFileNew:
            page(p, QRectF(3.5, 1.5, 9, 12));
            p.fillRect(QRectF(9, 2, 3, 3), kAccent);
            break;
        case cmd::kFileOpen:
            p.setBrush(QColor(0xe8, 0xc0, 0x4a));
            p.drawPolygon(
                QPolygonF({{1.5, 4.5}, {6.5, 4.5}, {7.5, 5.5}, {14.5, 5.5}, {14.5, 13.5}, {1.5, 13.5}}));
            break;
        case cmd::kFileSave:
            p.setBrush(kAccent);
            p.drawRect(QRectF(1.5, 1.5, 13, 12));
            p.fillRect(QRectF(4, 2, 8, 4), kPaper);
            p.fillRect(QRectF(5, 9, 6, 4), kInk);
            break;
        case cmd::kEditCopy:
            page(p, QRectF(1.5, 1.5, 8, 9));
            // Drawn second, so it covers the corner of the first page.
            page(p, QRectF(6.5, 4.5, 8, 9));
            break;
        case cmd::kEditPaste:
            p.setBrush(QColor(0xb0, 0x80, 0x40));
            p.drawRect(QRectF(1.5, 2.5, 10, 11));
            page(p, QRectF(6.5, 5.5, 8, 8));
            break;
        case cmd::kAbout:
            p.setBrush(kAccent);
            p.drawEllipse(QRectF(1.5, 1, 13, 13));
            p.setPen(kPaper);
            p.drawText(QRectF(0, 0, 16, 15), Qt::AlignCenter, QStringLiteral("?"));
            break;
        case cmd::kContextHelp:
            p.setBrush(kPaper);
            p.drawPolygon(
                QPolygonF({{1.5, 1.5}, {1.5, 11.5}, {4, 9}, {6, 13}, {7.5, 12}, {5.5, 8.5}, {8.5, 8.5}}));
            p.drawText(QRectF(8, 0, 8, 15), Qt::AlignCenter, QStringLiteral("?"));
            break;
        case doc::cmd::kStart:
            p.setPen(Qt::NoPen);
            p.setBrush(kGo);
            p.drawPolygon(QPolygonF({{4, 2}, {13, 7.5}, {4, 13}}));
            break;
        case doc::cmd::kPause:
            p.fillRect(QRectF(4, 2, 3, 11), kInk);
            p.fillRect(QRectF(9, 2, 3, 11), kInk);
            break;
        case doc::cmd::kStop:
            p.fillRect(QRectF(3, 2, 10, 10), kHalt);
            break;
        case doc::cmd::kEstimateSize:
            p.setBrush(QColor(0xf0, 0xe0, 0x90));
            p.drawRect(QRectF(1.5, 4.5, 13, 6));
            // Ticks fall at 4.5, 7.5, 10.5 and 13.5, inside the ruler that ends at 14.5.
            for (int x = 4; x < 14; x += 3) p.drawLine(QPointF(x + 0.5, 4.5), QPointF(x + 0.5, 7.5));
            break;
        case doc::cmd::kPlayCuePoints:
            p.setPen(Qt::NoPen);
            p.setBrush(kGo);
            p.drawPolygon(QPolygonF({{6, 3}, {14, 8}, {6, 13}}));
            p.fillRect(QRectF(1, 1, 2, 13), kInk);
            p.fillRect(QRectF(3, 1, 4, 3), kHalt);
            break;
        case doc::cmd::kLoopPlayback: {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(kAccent, 2));
            // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock: from
            // 30 over 300 degrees, leaving a gap of 60 on the right, where the arrowhead sits by
            // the arc's start.
            p.drawArc(QRectF(2, 2, 12, 11), 30 * 16, 300 * 16);
            p.setPen(Qt::NoPen);
            p.setBrush(kAccent);
            p.drawPolygon(QPolygonF({{11, 1}, {15, 4}, {11, 6}}));
            break;
        }
        default:
            break;
    }
}

}  // namespace

QIcon applicationIcon() {
    QIcon icon;
    // Each size is drawn afresh instead of being scaled from another. QPixmap needs a running
    // QGuiApplication.
    for (const int size : {16, 32, 48}) icon.addPixmap(QPixmap::fromImage(drawApplicationIcon(size)));
    return icon;
}

QImage toolButtonImage(std::uint32_t id) {
    // A command missing here gets a null image even if drawButton knows it; one listed here but
    // not there would get an empty, transparent picture.
    switch (id) {
        case cmd::kFileNew:
        case cmd::kFileOpen:
        case cmd::kFileSave:
        case cmd::kEditCopy:
        case cmd::kEditPaste:
        case cmd::kAbout:
        case cmd::kContextHelp:
        case doc::cmd::kStart:
        case doc::cmd::kPause:
        case doc::cmd::kStop:
        case doc::cmd::kEstimateSize:
        case doc::cmd::kPlayCuePoints:
        case doc::cmd::kLoopPlayback:
            break;
        default:
            return {};
    }
    QImage image(kButtonWidth, kButtonHeight, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawButton(painter, id);
    return image;
}

}  // namespace kel::forge::shell
