#pragma once
// Video frame sink: RGB32 or ARGB32 VideoInfo frames, top-down or bottom-up, rendered when
// due; while paused, the window shows the sample waiting. It keeps the last frame (top-down,
// one 32-bit B, G, R, A word per pixel) and hands each frame to its observer on the
// streaming thread; a sample carrying a new type changes the size. With KEL_VIDEO_OUT naming a folder, every
// n-th frame (KEL_VIDEO_OUT_EVERY, 1 when unset) is written there as "<sink name>-<frame number>.png",
// each written beside its name and renamed, so that a name holds a whole frame or none; the
// frames are not flushed to disk one by one: whoever sets KEL_VIDEO_OUT flushes the folder's
// file system once the run is over (base::syncFileSystem). A frame that cannot be written, or one past
// KEL_VIDEO_OUT_LIMIT frames written (no limit when unset), ends the run with EC_ERRORABORT:
// the system's reason, or E_ABORT for the limit.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "graph/BaseRenderer.h"
#include "graph/GraphControl.h"
#include "videosurface/VideoSurface.h"

namespace kel::graph::filters {

class FrameFiles;

struct VideoFrame {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool alpha = false;                 // ARGB32: the fourth byte is alpha
    std::vector<std::uint32_t> pixels;  // width x height, top row first
    REFERENCE_TIME start = 0;
};

class VideoFrameSink : public kel::com::Implements<BaseRenderer, IVideoWindow> {
public:
    using Observer = std::function<void(const VideoFrame&)>;

    // With one reference for the caller.
    static VideoFrameSink* create();
    VideoFrameSink();
    ~VideoFrameSink() override;

    void setObserver(Observer observer);
    VideoFrame lastFrame() const;
    std::int64_t frameCount() const;

    HRESULT CheckMediaType(const MediaType& type) override;
    HRESULT SetMediaType(const MediaType& type) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
    // Paused: the waiting sample is shown on the surface (not rendered).
    void OnWaitStart(IMediaSample* sample, REFERENCE_TIME due) override;
    // The frames' files handed to the writers are all in place before the end is taken (or the
    // run ends with the failure of one), and before a stop or pause completes.
    void BeforeEndOfStream() override;
    void OnStopStreaming() override;

    HRESULT put_Owner(OAHWND owner) override;
    HRESULT put_WindowStyle(LONG style) override;
    HRESULT put_MessageDrain(OAHWND drain) override;
    // E_INVALIDARG for a negative width or height.
    HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override;
    HRESULT put_Visible(OABOOL visible) override;
    OAHWND owner() const;

private:
    HRESULT readFrame(IMediaSample* sample, VideoFrame& frame);
    HRESULT writePng(const VideoFrame& frame, std::int64_t number);

    mutable std::mutex m_mutex;
    Observer m_observer;
    VideoFrame m_last;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;  // negative: top-down rows
    bool m_alpha = false;
    std::int64_t m_frames = 0;
    // The window: taken in this order, m_windowMutex first.
    mutable std::mutex m_windowMutex;
    OAHWND m_owner = 0;
    videosurface::VideoSurfaceBinding m_surface;
    LONG m_style = 0;
    OAHWND m_drain = 0;
    std::int32_t m_place[4] = {0, 0, 0, 0};
    bool m_placed = false;
    bool m_visible = false;
    // The PNG files' writers, started at the first frame written and ended by a stop; held for
    // no other lock of the sink.
    std::mutex m_writeMutex;
    std::unique_ptr<FrameFiles> m_files;
    bool m_writeFailureSent = false;  // EC_ERRORABORT sent for a failed file
};

}  // namespace kel::graph::filters
