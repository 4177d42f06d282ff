#pragma once
// Where a video renderer shows its pictures: a window registers a surface under its window
// handle in a table that the whole process shares (one copy, however many modules link it),
// and a renderer given that handle as its owner draws on it. No toolkit here: the window
// behind a surface belongs to the application.

#include <cstdint>
#include <memory>
#include <span>

namespace kel::videosurface {

using VideoSurfaceHandle = std::intptr_t;  // an OAHWND

class IVideoSurface {
public:
    virtual ~IVideoSurface() = default;
    // A top-down picture of width x height 32-bit B, G, R, A words (A meaningful with
    // alpha). On the streaming thread or the caller's: no call may wait for the thread
    // that unregisters the surface.
    virtual void present(std::int32_t width, std::int32_t height, std::span<const std::uint32_t> pixels,
                         bool alpha) = 0;
    // The picture's place in the owner window's coordinates.
    virtual void place(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) = 0;
    virtual void show(bool visible) = 0;
};

// A renderer's hold on the surface registered under a handle; once the surface is
// unregistered the calls do nothing and say false.
class VideoSurfaceBinding {
public:
    struct Slot;
    VideoSurfaceBinding() = default;
    explicit VideoSurfaceBinding(std::shared_ptr<Slot> slot) : m_slot(std::move(slot)) {}

    explicit operator bool() const { return m_slot != nullptr; }
    bool present(std::int32_t width, std::int32_t height, std::span<const std::uint32_t> pixels, bool alpha);
    bool place(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);
    bool show(bool visible);

private:
    std::shared_ptr<Slot> m_slot;
};

// False for handle 0 or a handle already registered. The surface must outlive its
// registration.
bool registerVideoSurface(VideoSurfaceHandle handle, IVideoSurface& surface);
// Waits for a call in progress on the surface; after it no call reaches it.
void unregisterVideoSurface(VideoSurfaceHandle handle);
// The surface registered under handle now; empty when there is none.
VideoSurfaceBinding bindVideoSurface(VideoSurfaceHandle handle);

}  // namespace kel::videosurface
