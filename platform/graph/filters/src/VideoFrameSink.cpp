#include "graph/filters/VideoFrameSink.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "FrameFiles.h"
#include "base/PngWriter.h"
#include "base/TextConversion.h"
#include "graph/FormatBlocks.h"
#include "graph/filters/Ids.h"

namespace kel::graph::filters {

using namespace kel::base;

namespace {

constexpr std::int32_t kMaxSide = 16384;

// Threads that put the frames' files in place: mostly waiting for the file system, so a few
// whatever the processors.
constexpr int kFileWriters = 4;

std::optional<VideoInfoHeader> frameFormat(const MediaType& type) {
    if (type.majortype != MEDIATYPE_Video || type.formattype != FORMAT_VideoInfo) return std::nullopt;
    if (type.subtype != MEDIASUBTYPE_RGB32 && type.subtype != MEDIASUBTYPE_ARGB32) return std::nullopt;
    auto info = readVideoInfoHeader(type.format());
    if (!info) return std::nullopt;
    const BitmapInfoHeader& h = info->bmiHeader;
    if (h.biBitCount != 32 || (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS))
        return std::nullopt;
    if (h.biWidth <= 0 || h.biWidth > kMaxSide || h.biHeight == 0 || h.biHeight < -kMaxSide ||
        h.biHeight > kMaxSide)
        return std::nullopt;
    return info;
}

}  // namespace

VideoFrameSink* VideoFrameSink::create() {
    auto* sink = new VideoFrameSink();
    sink->NonDelegatingAddRef();
    return sink;
}

VideoFrameSink::VideoFrameSink() : Implements(CLSID_VideoFrameSink, u"Video Renderer") {}

VideoFrameSink::~VideoFrameSink() = default;

void VideoFrameSink::setObserver(Observer observer) {
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

VideoFrame VideoFrameSink::lastFrame() const {
    std::lock_guard lock(m_mutex);
    return m_last;
}

std::int64_t VideoFrameSink::frameCount() const {
    std::lock_guard lock(m_mutex);
    return m_frames;
}

HRESULT VideoFrameSink::CheckMediaType(const MediaType& type) {
    return frameFormat(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT VideoFrameSink::SetMediaType(const MediaType& type) {
    const auto info = frameFormat(type);
    if (!info) return VFW_E_TYPE_NOT_ACCEPTED;
    std::lock_guard lock(m_mutex);
    m_width = info->bmiHeader.biWidth;
    m_height = info->bmiHeader.biHeight;
    m_alpha = type.subtype == MEDIASUBTYPE_ARGB32;
    return S_OK;
}

HRESULT VideoFrameSink::readFrame(IMediaSample* sample, VideoFrame& frame) {
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || data == nullptr) return E_FAIL;
    bool bottomUp;
    {
        std::lock_guard lock(m_mutex);
        bottomUp = m_height > 0;
        frame.width = m_width;
        frame.height = m_height < 0 ? -m_height : m_height;
        frame.alpha = m_alpha;
    }
    const std::uint64_t stride = std::uint64_t(frame.width) * 4;
    const std::uint64_t needed = stride * std::uint64_t(frame.height);
    const LONG length = sample->GetActualDataLength();
    if (length < 0 || static_cast<std::uint64_t>(length) < needed) return VFW_E_BUFFER_OVERFLOW;
    frame.pixels.resize(static_cast<std::size_t>(frame.width) * frame.height);
    for (std::int32_t y = 0; y < frame.height; ++y) {
        const std::int32_t row = bottomUp ? frame.height - 1 - y : y;
        const BYTE* src = data + stride * static_cast<std::uint64_t>(row);
        for (std::int32_t x = 0; x < frame.width; ++x) {
            const BYTE* p = src + 4 * x;
            frame.pixels[static_cast<std::size_t>(y) * frame.width + x] =
                std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                std::uint32_t(p[3]) << 24;
        }
    }
    REFERENCE_TIME stop = 0;
    sample->GetTime(&frame.start, &stop);
    return S_OK;
}

void VideoFrameSink::OnWaitStart(IMediaSample* sample, REFERENCE_TIME) {
    // Paused, the window shows the sample that waits, as a still: a seek while paused
    // shows the picture there. It is not rendered yet (not counted, observed or written).
    if (state() != State_Paused) return;
    VideoFrame frame;
    if (FAILED(readFrame(sample, frame))) return;
    std::lock_guard window(m_windowMutex);
    m_surface.present(frame.width, frame.height, frame.pixels, frame.alpha);
}

HRESULT VideoFrameSink::DoRenderSample(IMediaSample* sample) {
    VideoFrame frame;
    if (HRESULT hr = readFrame(sample, frame); FAILED(hr)) return hr;
    Observer observer;
    std::int64_t number;
    {
        std::lock_guard lock(m_mutex);
        number = m_frames++;
        m_last = frame;
        observer = m_observer;
    }
    if (observer) observer(frame);
    {
        std::lock_guard window(m_windowMutex);
        m_surface.present(frame.width, frame.height, frame.pixels, frame.alpha);
    }
    if (const HRESULT hr = writePng(frame, number); FAILED(hr)) {
        // The run ends here, with the reason: a frame that could not be written is not skipped.
        NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
    }
    return S_OK;
}

HRESULT VideoFrameSink::put_Owner(OAHWND owner) {
    std::lock_guard window(m_windowMutex);
    m_owner = owner;
    m_surface = owner != 0 ? videosurface::bindVideoSurface(owner) : videosurface::VideoSurfaceBinding();
    if (!m_surface) return S_OK;
    // A new surface shows what the sink shows now.
    if (m_placed) m_surface.place(m_place[0], m_place[1], m_place[2], m_place[3]);
    VideoFrame last;
    {
        std::lock_guard lock(m_mutex);
        if (m_frames > 0) last = m_last;
    }
    if (!last.pixels.empty()) m_surface.present(last.width, last.height, last.pixels, last.alpha);
    m_surface.show(m_visible);
    return S_OK;
}

HRESULT VideoFrameSink::put_WindowStyle(LONG style) {
    std::lock_guard window(m_windowMutex);
    m_style = style;
    return S_OK;
}

HRESULT VideoFrameSink::put_MessageDrain(OAHWND drain) {
    std::lock_guard window(m_windowMutex);
    m_drain = drain;
    return S_OK;
}

HRESULT VideoFrameSink::SetWindowPosition(LONG left, LONG top, LONG width, LONG height) {
    if (width < 0 || height < 0) return E_INVALIDARG;
    std::lock_guard window(m_windowMutex);
    m_place[0] = left;
    m_place[1] = top;
    m_place[2] = width;
    m_place[3] = height;
    m_placed = true;
    m_surface.place(left, top, width, height);
    return S_OK;
}

HRESULT VideoFrameSink::put_Visible(OABOOL visible) {
    std::lock_guard window(m_windowMutex);
    m_visible = visible != OAFALSE;
    m_surface.show(m_visible);
    return S_OK;
}

OAHWND VideoFrameSink::owner() const {
    std::lock_guard window(m_windowMutex);
    return m_owner;
}

HRESULT VideoFrameSink::writePng(const VideoFrame& frame, std::int64_t number) {
    const char* folder = std::getenv("KEL_VIDEO_OUT");
    if (folder == nullptr || *folder == '\0') return S_OK;
    long every = 1;
    if (const char* n = std::getenv("KEL_VIDEO_OUT_EVERY"); n != nullptr && std::atol(n) > 0)
        every = std::atol(n);
    if (number % every != 0) return S_OK;
    if (const char* n = std::getenv("KEL_VIDEO_OUT_LIMIT"); n != nullptr && std::atoll(n) > 0) {
        const long long limit = std::atoll(n);
        if (number / every >= limit) return E_ABORT;
    }
    std::string stem;
    try {
        stem = utf16ToUtf8(name());
    } catch (...) {
        stem = "video";
    }
    for (char& c : stem)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
    char digits[32];
    std::snprintf(digits, sizeof digits, "-%06lld.png", static_cast<long long>(number));
    const std::filesystem::path path = std::filesystem::path(folder) / (stem + digits);
    // Written beside its name and renamed: a frame's name holds a whole frame or none, and a
    // link planted under it is replaced, not followed. Frames come in runs: the fast
    // compression, whose files are about as small for drawn content, a still picture encoded
    // once, the files put in place by a few threads at once, and one flush of the folder at the
    // end of the run instead of one a frame.
    std::lock_guard lock(m_writeMutex);
    HRESULT hr;
    try {
        if (!m_files) m_files = std::make_unique<FrameFiles>(kFileWriters);
        hr = m_files->add(path, {frame.pixels.data(), frame.width, frame.height, frame.alpha});
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    // DoRenderSample ends the run with it.
    if (FAILED(hr)) m_writeFailureSent = true;
    return hr;
}

void VideoFrameSink::BeforeEndOfStream() {
    HRESULT hr = S_OK;
    {
        std::lock_guard lock(m_writeMutex);
        if (!m_files || m_writeFailureSent) return;
        hr = m_files->finish();
        if (SUCCEEDED(hr)) return;
        m_writeFailureSent = true;
    }
    // The run ends here, with the reason of the frame that could not be written.
    NotifyEvent(EC_ERRORABORT, hr, 0);
}

void VideoFrameSink::OnStopStreaming() {
    std::lock_guard lock(m_writeMutex);
    // Waits for the files handed over.
    m_files.reset();
    m_writeFailureSent = false;
}

}  // namespace kel::graph::filters
