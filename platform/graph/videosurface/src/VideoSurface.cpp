/*
 * Keeps one table from handle to slot, where a slot is a mutex and a surface pointer that the
 * table and the bindings share. Binding copies the slot's shared pointer, so later calls go
 * through the slot alone and take no table lock. Unregistering empties the slot, which makes calls
 * through bindings already handed out return false.
 */
#include "videosurface/VideoSurface.h"

#include <map>
#include <mutex>

namespace kel::videosurface {

struct VideoSurfaceBinding::Slot {
    std::mutex mutex;  // held during each call, so that unregistering waits for it
    IVideoSurface* surface = nullptr;
};

namespace {

struct Table {
    std::mutex mutex;
    std::map<VideoSurfaceHandle, std::shared_ptr<VideoSurfaceBinding::Slot>> slots;
};

Table& table() {
    static Table instance;
    return instance;
}

}  // namespace

bool VideoSurfaceBinding::present(std::int32_t width, std::int32_t height,
                                  std::span<const std::uint32_t> pixels, bool alpha) {
    if (!m_slot) return false;
    std::lock_guard lock(m_slot->mutex);
    // Null once the surface is unregistered, although the binding still keeps the slot alive.
    if (m_slot->surface == nullptr) return false;
    m_slot->surface->present(width, height, pixels, alpha);
    return true;
}

bool VideoSurfaceBinding::place(std::int32_t left, std::int32_t top, std::int32_t width,
                                std::int32_t height) {
    if (!m_slot) return false;
    std::lock_guard lock(m_slot->mutex);
    if (m_slot->surface == nullptr) return false;
    m_slot->surface->place(left, top, width, height);
    return true;
}

bool VideoSurfaceBinding::show(bool visible) {
    if (!m_slot) return false;
    std::lock_guard lock(m_slot->mutex);
    if (m_slot->surface == nullptr) return false;
    m_slot->surface->show(visible);
    return true;
}

bool registerVideoSurface(VideoSurfaceHandle handle, IVideoSurface& surface) {
    if (handle == 0) return false;
    auto slot = std::make_shared<VideoSurfaceBinding::Slot>();
    slot->surface = &surface;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    // emplace leaves an existing entry alone, so a second registration of a handle gives false and
    // the first surface stays.
    return t.slots.emplace(handle, std::move(slot)).second;
}

void unregisterVideoSurface(VideoSurfaceHandle handle) {
    std::shared_ptr<VideoSurfaceBinding::Slot> slot;
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        const auto found = t.slots.find(handle);
        if (found == t.slots.end()) return;
        slot = std::move(found->second);
        t.slots.erase(found);
    }
    // The table lock is released by now, so waiting for a long present holds up no other handle. A
    // surface must not unregister itself from inside its own call, where this mutex is already
    // held.
    std::lock_guard lock(slot->mutex);
    slot->surface = nullptr;
}

VideoSurfaceBinding bindVideoSurface(VideoSurfaceHandle handle) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const auto found = t.slots.find(handle);
    return found == t.slots.end() ? VideoSurfaceBinding() : VideoSurfaceBinding(found->second);
}

}  // namespace kel::videosurface
