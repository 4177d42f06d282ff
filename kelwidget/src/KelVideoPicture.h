#pragma once
// The video surface of the control's window: it keeps the renderer's newest picture and
// has the window repaint it on the window's thread. Offscreen it keeps it all the same.

#include <QImage>
#include <QObject>

#include <atomic>
#include <functional>
#include <mutex>

#include "base/CriticalSection.h"
#include "videosurface/VideoSurface.h"

namespace kel::widget {

class KelVideoPicture : public kel::videosurface::IVideoSurface {
public:
    // The largest picture taken; anything larger is not a screen of this control.
    static constexpr std::int32_t kMaxSide = 4096;

    // repaint runs on context's thread after new pictures (once for a burst of them).
    KelVideoPicture(QObject& context, std::function<void()> repaint);

    // On the streaming thread.
    void present(std::int32_t width, std::int32_t height, std::span<const std::uint32_t> pixels,
                 bool alpha) override;
    void place(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) override;
    void show(bool visible) override;

    // The newest picture; null when there is none or the renderer hid it.
    QImage picture() const;
    void clear();

private:
    void queueRepaint();

    mutable kel::base::LeafMutex m_mutex;
    QImage m_picture;
    bool m_visible = true;
    QObject& m_context;
    std::function<void()> m_repaint;
    std::atomic<bool> m_repaintQueued{false};
};

}  // namespace kel::widget
