#include "PaneCache.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStyleOptionTabWidgetFrame>
#include <QTransform>
#include <QWidget>

#include <cmath>
#include <initializer_list>

namespace kel::forge::views {

namespace {

// A painter of its own over `image`, in the state the widget's painter is in.
void drawApart(QImage& image, const QPainter& like, const std::function<void(QPainter&)>& drawStyle) {
    QPainter painter(&image);
    painter.setPen(like.pen());
    painter.setBrush(like.brush());
    painter.setFont(like.font());
    painter.setBackground(like.background());
    painter.setBackgroundMode(like.backgroundMode());
    painter.setBrushOrigin(like.brushOrigin());
    painter.setLayoutDirection(like.layoutDirection());
    painter.setRenderHints(like.renderHints());
    drawStyle(painter);
}

void add(PaneCache::Key& key, std::initializer_list<std::int64_t> values) {
    key.insert(key.end(), values);
}

void addRect(PaneCache::Key& key, const QRect& rect) {
    add(key, {rect.x(), rect.y(), rect.width(), rect.height()});
}

void addSize(PaneCache::Key& key, const QSize& size) {
    add(key, {size.width(), size.height()});
}

// The fields of every option, the widget's size and its style.
PaneCache::Key commonKey(const QStyleOption& option, const QWidget& widget) {
    PaneCache::Key key;
    addRect(key, option.rect);
    key.insert(key.end(), {static_cast<std::int64_t>(option.state.toInt()), option.direction,
                           static_cast<std::int64_t>(option.palette.cacheKey()),
                           static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(widget.style())),
                           static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(option.styleObject))});
    addSize(key, widget.size());
    return key;
}

}  // namespace

PaneCache::Key PaneCache::keyOf(const QStyleOptionTabWidgetFrame& option, const QWidget& widget) {
    Key key = commonKey(option, widget);
    addRect(key, option.tabBarRect);
    addRect(key, option.selectedTabRect);
    addSize(key, option.tabBarSize);
    addSize(key, option.leftCornerWidgetSize);
    addSize(key, option.rightCornerWidgetSize);
    add(key, {option.shape, option.lineWidth, option.midLineWidth});
    return key;
}

PaneCache::Key PaneCache::keyOf(const QStyleOptionSlider& option, const QWidget& widget) {
    Key key = commonKey(option, widget);
    add(key, {static_cast<std::int64_t>(option.subControls.toInt()),
              static_cast<std::int64_t>(option.activeSubControls.toInt()), option.orientation, option.minimum,
              option.maximum, option.sliderPosition, option.sliderValue, option.singleStep, option.pageStep,
              option.upsideDown, option.tickPosition, option.tickInterval, option.dialWrapping,
              static_cast<std::int64_t>(option.notchTarget)});
    return key;
}

// Kept pixels stand for the style's only on a raster image of 32-bit pixels at one device pixel a
// pixel, moved by whole pixels, drawn over.
bool PaneCache::copiesExactly(const QPainter& painter) {
    const QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return false;
    const auto* image = dynamic_cast<const QImage*>(engine->paintDevice());
    if (!image || image->devicePixelRatio() != 1) return false;
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    if (painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() != 1)
        return false;
    const QTransform transform = painter.deviceTransform();
    return transform.type() <= QTransform::TxTranslate && std::trunc(transform.dx()) == transform.dx() &&
           std::trunc(transform.dy()) == transform.dy();
}

void PaneCache::keep(const QPainter& like, const QWidget& widget,
                     const std::function<void(QPainter&)>& drawStyle) {
    m_keptValid = false;
    m_pixels = QImage();
    const QSize size = widget.size();
    if (size.isEmpty()) return;
    QImage over(size, QImage::Format_ARGB32_Premultiplied);
    over.fill(Qt::transparent);
    drawApart(over, like, drawStyle);
    // The pixels the style touched.
    QRect bounds;
    for (int y = 0; y < size.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(over.constScanLine(y));
        int first = -1;
        int last = -1;
        for (int x = 0; x < size.width(); ++x)
            if (line[x] != 0) {
                if (first < 0) first = x;
                last = x;
            }
        if (first >= 0) bounds |= QRect(first, y, last - first + 1, 1);
    }
    if (bounds.isEmpty()) return;
    const QImage kept = over.copy(bounds);
    // The copy stands for the style only where it gives the same pixels over any background:
    // tried over white, black and noise, each drawn on by the style and by the copy.
    std::uint32_t noise = 0x9e3779b9u;
    for (int background = 0; background < 3; ++background) {
        QImage direct(size, QImage::Format_RGB32);
        if (background == 0) direct.fill(0xffffffffu);
        if (background == 1) direct.fill(0xff000000u);
        if (background == 2)
            for (int y = 0; y < size.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(direct.scanLine(y));
                for (int x = 0; x < size.width(); ++x) {
                    noise = noise * 1664525u + 1013904223u;
                    line[x] = 0xff000000u | (noise >> 8);
                }
            }
        QImage copied = direct;
        drawApart(direct, like, drawStyle);
        {
            QPainter painter(&copied);
            painter.drawImage(bounds.topLeft(), kept);
        }
        if (direct != copied) return;
    }
    m_pixels = kept;
    m_origin = bounds.topLeft();
    m_keptValid = true;
}

void PaneCache::draw(QPainter& painter, const QWidget& widget, const Key& key,
                     const std::function<void(QPainter&)>& drawStyle) {
    m_lastCopied = false;
    if (!copiesExactly(painter)) {
        drawStyle(painter);
        return;
    }
    if (m_keptKey != key) {
        // A panel seen once is drawn plainly: while a window is resized each paint has a new size.
        if (m_seen != key) {
            m_seen = key;
            drawStyle(painter);
            return;
        }
        keep(painter, widget, drawStyle);
        m_keptKey = key;
        m_seen.reset();
    }
    if (!m_keptValid) {
        drawStyle(painter);
        return;
    }
    // Within one clipping rectangle the engine copies rows directly; over a clipping region it
    // would go through spans, and a tall panel's spans to the thread pool again.
    const QRect area(m_origin, m_pixels.size());
    const QRegion systemClip = painter.paintEngine()->systemClip();
    if (painter.hasClipping() || systemClip.isEmpty() || systemClip.rectCount() == 1) {
        painter.drawImage(m_origin, m_pixels);
    } else {
        const QTransform transform = painter.deviceTransform();
        const QPoint shift(static_cast<int>(transform.dx()), static_cast<int>(transform.dy()));
        for (const QRect& rect : systemClip.translated(-shift)) {
            const QRect part = rect & area;
            if (part.isEmpty()) continue;
            painter.setClipRect(part);
            painter.drawImage(part.topLeft(), m_pixels, part.translated(-m_origin));
        }
        painter.setClipping(false);
    }
    m_lastCopied = true;
}

}  // namespace kel::forge::views
