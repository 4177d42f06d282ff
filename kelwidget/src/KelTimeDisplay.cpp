#include "KelTimeDisplay.h"

#include <QPainter>

#include <algorithm>

#include "KelPlayCtlBitmaps.h"

namespace kel::widget {

KelTimeDisplay::KelTimeDisplay(QWidget* parent) : QFrame(parent), m_strip(playCtlBitmap(kBitmapDigits)) {
    setObjectName(QStringLiteral("KelTimeDisplay"));
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    // Every pixel of the client area is painted: no background erasing.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void KelTimeDisplay::setPosition(std::int64_t ms) {
    m_position = ms;
    update();
}

void KelTimeDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect client = contentsRect();
    painter.fillRect(client, Qt::black);

    // Tenths of a second. The strip has digits 0 to 9 only, so the display holds at
    // 99:59.9 rather than read past it.
    const std::int64_t t = std::clamp<std::int64_t>(m_position / 100, 0, kLastTenth);
    const int left = client.left() + (client.width() - kTextWidth) / 2;
    const int top = client.top() + (client.height() - kDigitHeight) / 2;
    const auto glyph = [&](int offset, int sourceX, int width) {
        painter.drawImage(QPoint(left + offset, top), m_strip, QRect(sourceX, 0, width, kDigitHeight));
    };
    const auto digit = [&](int offset, std::int64_t value) {
        glyph(offset, static_cast<int>(value) * kDigitWidth, kDigitWidth);
    };
    digit(0, t / 6000);
    digit(19, (t % 6000) / 600);
    glyph(40, kColonX, kColonWidth);
    digit(46, (t % 600) / 100);
    digit(65, (t % 100) / 10);
    glyph(85, kPointX, kPointWidth);
    digit(91, t % 10);
    drawFrame(&painter);
}

}  // namespace kel::widget
