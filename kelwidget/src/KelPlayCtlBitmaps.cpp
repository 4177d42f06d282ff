/*
 * Paints the control's pictures with QPainter and returns them by id. playCtlBitmap picks the
 * picture: the digit strip is put together from seven-segment digits plus a colon and a point, and
 * the icons share one helper that prepares a transparent image and lets a small callback draw the
 * shape. Nothing is cached here, so each call paints a new image that the caller owns. The strip's
 * geometry comes from the constants in the header, which code that cuts glyphs out of the strip
 * has to use as well.
 */
#include "KelPlayCtlBitmaps.h"

#include <QPainter>
#include <QPolygon>

#include <array>
#include <functional>

namespace kel::widget {

namespace {

constexpr QRgb kSegmentColor = 0xFF40FF60;
constexpr QRgb kIconColor = 0xFF202020;

// Seven segments a to g (top, upper right, lower right, bottom, lower left, upper left,
// middle) of each digit.
constexpr std::array<unsigned, 10> kSegments = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// The glyph is 13 wide in a cell of 19, starting 3 pixels in: digit 2 has its cell at x 38 to 56
// and its glyph at x 41 to 53.
void drawDigit(QImage& strip, int digit) {
    const int x0 = digit * kDigitWidth + 3;
    const int y0 = 2;
    constexpr int kWidth = 13, kHeight = 21, kThick = 2;
    // With y0 2 this is row 12: the upper uprights cover rows 3 to 11, the lower ones rows 13 to
    // 21, and the middle bar rows 11 and 12.
    const int mid = y0 + kHeight / 2;
    // The order must stay a to g, since the loop below pairs bit s of the digit's mask with
    // segments[s].
    const QRect segments[7] = {
        {x0 + 1, y0, kWidth - 2, kThick},
        {x0 + kWidth - kThick, y0 + 1, kThick, kHeight / 2 - 1},
        {x0 + kWidth - kThick, mid + 1, kThick, kHeight / 2 - 1},
        {x0 + 1, y0 + kHeight - kThick, kWidth - 2, kThick},
        {x0, mid + 1, kThick, kHeight / 2 - 1},
        {x0, y0 + 1, kThick, kHeight / 2 - 1},
        {x0 + 1, mid - kThick / 2, kWidth - 2, kThick},
    };
    QPainter painter(&strip);
    for (int s = 0; s < 7; ++s)
        if (kSegments[static_cast<std::size_t>(digit)] & (1u << s))
            painter.fillRect(segments[s], QColor::fromRgb(kSegmentColor));
}

QImage digitStrip() {
    // The point is the last glyph, so the width is 194 + 3 = 197.
    QImage strip(kPointX + kPointWidth, kDigitHeight, QImage::Format_RGB32);
    strip.fill(Qt::black);
    for (int digit = 0; digit < 10; ++digit) drawDigit(strip, digit);
    // The painters in drawDigit have ended by now; an image can have only one active painter at a
    // time.
    QPainter painter(&strip);
    const QColor color = QColor::fromRgb(kSegmentColor);
    painter.fillRect(QRect(kColonX + 1, 8, 2, 2), color);
    painter.fillRect(QRect(kColonX + 1, 15, 2, 2), color);
    painter.fillRect(QRect(kPointX, 21, 2, 2), color);
    return strip;
}

// A 16 x 16 icon on a transparent ground.
QImage icon(const std::function<void(QPainter&)>& draw) {
    QImage image(16, 16, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so the ground has to be filled before drawing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Without a pen drawRect fills exactly the given width and height; an outline would make the
    // shapes one pixel larger.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kIconColor));
    draw(painter);
    return image;
}

}  // namespace

QImage playCtlBitmap(int id) {
    switch (id) {
        case kBitmapDigits:
            return digitStrip();
        case kBitmapPlay:
            return icon([](QPainter& p) {
                p.drawPolygon(QPolygon({QPoint(4, 2), QPoint(13, 8), QPoint(4, 14)}));
            });
        case kBitmapPause:
            return icon([](QPainter& p) {
                p.drawRect(3, 3, 3, 10);
                p.drawRect(10, 3, 3, 10);
            });
        case kBitmapStop:
            return icon([](QPainter& p) { p.drawRect(3, 3, 10, 10); });
        case kBitmapSelectFile:
            return icon([](QPainter& p) {
                p.drawPolygon(QPolygon({QPoint(1, 4), QPoint(6, 4), QPoint(7, 5), QPoint(14, 5),
                                        QPoint(14, 13), QPoint(1, 13)}));
            });
        case kBitmapVolume:
            return icon([](QPainter& p) {
                p.drawPolygon(QPolygon(
                    {QPoint(1, 6), QPoint(4, 6), QPoint(8, 2), QPoint(8, 14), QPoint(4, 10), QPoint(1, 10)}));
                p.drawRect(10, 7, 1, 2);
                p.drawRect(12, 5, 1, 6);
                p.drawRect(14, 3, 1, 10);
            });
        default:
            return {};
    }
}

}  // namespace kel::widget
