/*
 * Hands pictures from the thread that presents them to the context object's thread. A presented
 * picture is copied and swapped in under the mutex, then a repaint is queued on the context's
 * event loop, where the callback can fetch it with picture(). Hiding keeps the stored picture, so
 * showing again brings it back.
 */
#include "KelVideoPicture.h"

#include <QMetaObject>

#include <cstring>

namespace kel::widget {

KelVideoPicture::KelVideoPicture(QObject& context, std::function<void()> repaint)
    : m_context(context), m_repaint(std::move(repaint)) {}

void KelVideoPicture::present(std::int32_t width, std::int32_t height, std::span<const std::uint32_t> pixels,
                              bool alpha) {
    // The side limit also bounds the product below: at most 4096 x 4096 = 16777216 pixels.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (pixels.size() < count) return;
    // B, G, R, A words are Qt's 0xAARRGGBB pixels.
    QImage picture(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (picture.isNull()) return;
    for (std::int32_t y = 0; y < height; ++y)
        std::memcpy(picture.scanLine(y), pixels.data() + static_cast<std::size_t>(y) * width,
                    static_cast<std::size_t>(width) * sizeof(std::uint32_t));
    {
        // The copying is done by now, so readers wait only for a move.
        std::lock_guard lock(m_mutex);
        m_picture = std::move(picture);
    }
    queueRepaint();
}

void KelVideoPicture::place(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    // The window places the picture itself, in its video area.
}

void KelVideoPicture::show(bool visible) {
    {
        std::lock_guard lock(m_mutex);
        m_visible = visible;
    }
    queueRepaint();
}

void KelVideoPicture::queueRepaint() {
    // If a repaint is already queued, it will pick up this change too.
    if (m_repaintQueued.exchange(true)) return;
    QMetaObject::invokeMethod(
        &m_context,
        [this] {
            // Reset before repainting, so a picture arriving during the repaint queues another
            // one.
            m_repaintQueued = false;
            m_repaint();
        },
        Qt::QueuedConnection);
}

QImage KelVideoPicture::picture() const {
    std::lock_guard lock(m_mutex);
    return m_visible ? m_picture : QImage();
}

void KelVideoPicture::clear() {
    std::lock_guard lock(m_mutex);
    m_picture = QImage();
}

}  // namespace kel::widget
