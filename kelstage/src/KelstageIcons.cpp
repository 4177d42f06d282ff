/*
 * Draws the program's icon with vector shapes and hands it out as a 48 pixel icon, a 16 pixel icon
 * and PNG bytes. One drawing routine serves all three, so a change to the picture reaches each of
 * them.
 */
#include "kelstage/KelstageIcons.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace kel::stage {

namespace {

// A handset screen with a play mark.
QImage drawIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, which would show around the rounded corners.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Positions are fractions of the size: at 48 pixels the body starts at 7.68 and is 32.64 wide.
    const qreal s = size;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x20, 0x30, 0x48));
    painter.drawRoundedRect(QRectF(s * 0.16, s * 0.02, s * 0.68, s * 0.96), s * 0.1, s * 0.1);
    painter.setBrush(QColor(0x6c, 0xc4, 0xff));
    painter.drawRect(QRectF(s * 0.22, s * 0.1, s * 0.56, s * 0.62));
    QPainterPath play;
    play.moveTo(s * 0.4, s * 0.24);
    play.lineTo(s * 0.64, s * 0.41);
    play.lineTo(s * 0.4, s * 0.58);
    play.closeSubpath();
    painter.setBrush(Qt::white);
    painter.drawPath(play);
    painter.drawEllipse(QRectF(s * 0.44, s * 0.79, s * 0.12, s * 0.12));
    return image;
}

}  // namespace

// QPixmap needs a running QGuiApplication.
QIcon bigIcon() {
    return QIcon(QPixmap::fromImage(drawIcon(48)));
}

QIcon smallIcon() {
    return QIcon(QPixmap::fromImage(drawIcon(16)));
}

QByteArray iconPng() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    drawIcon(48).save(&buffer, "PNG");
    return bytes;
}

}  // namespace kel::stage
