/*
 * Runs the worker thread that makes the mixed frames and sends them downstream. Active starts the
 * thread with the init and pause commands; each Produce step then checks the inputs, has the
 * layers filled, composes them on a canvas and delivers the result with the current frame times.
 * Those times sit behind a lock with a version that resetFrames raises, so a step overtaken by a
 * flush or a new segment drops its frame. Size changes go through SetSize and Renegotiate while
 * the filter is stopped.
 */
#include "CKELVideoMixerOutputPin.h"

#include <climits>
#include <memory>

#include "graph/FormatBlocks.h"
#include "graph/MediaSample.h"
#include "kelpicture/PictureHelpers.h"
#include "kelpicture/VideoCompose.h"
#include "kelvideo/CKELVideoMixer.h"

namespace kel::video {

using kel::base::HRESULT;
using kel::com::LONG;

using namespace kel::base;
using namespace kel::graph;
using kel::com::ComPtr;

namespace {

// How often the worker looks again while no picture input is live or one flushes.
constexpr std::uint32_t kStartPollMs = 10;
constexpr std::uint32_t kFlushPollMs = 1;

// Turns -480 into 480; INT32_MIN, which has no positive counterpart, becomes INT32_MAX.
std::int32_t magnitude(std::int32_t value) {
    return value == INT32_MIN ? INT32_MAX : (value < 0 ? -value : value);
}

}  // namespace

const StreamingProtocol CKELVideoMixerOutputPin::kProtocol{
    .init = kCommandInit,
    .pause = kCommandPause,
    .run = kCommandRun,
    .stop = kCommandStop,
    .exit = kCommandExit,
    .quiet = commandBit(kCommandRestart),
    .leaveLoop = commandBit(kCommandStop),
    .exitBeforeInit = StreamingProtocol::ExitBeforeInit::Refused,
};

CKELVideoMixerOutputPin::CKELVideoMixerOutputPin(CKELVideoMixer& mixer)
    : BaseOutputPin(mixer, u"KEL Video Mixer Output Pin"), StreamingWorker(kProtocol), m_mixer(mixer) {
    m_width = mixer.width();
    m_height = mixer.height();
}

CKELVideoMixerOutputPin::~CKELVideoMixerOutputPin() {
    // The worker uses this pin's members, so it must be gone before they are. Does nothing if the
    // mixer has ended the thread already.
    EndThread();
}

HRESULT CKELVideoMixerOutputPin::NonDelegatingQueryInterface(const kel::com::IID& iid, void** object) {
    // While Render runs the graph renders the pin the usual way.
    if (iid == IStreamBuilder::kIid && !m_rendering) {
        if (object == nullptr) return E_POINTER;
        *object = static_cast<IStreamBuilder*>(this);
        // By COM rules the pointer handed out carries its own reference.
        AddRef();
        return S_OK;
    }
    return BaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

HRESULT CKELVideoMixerOutputPin::CheckMediaType(const MediaType& type) {
    return kel::picture::CheckMixerOutputType(type);
}

HRESULT CKELVideoMixerOutputPin::GetMediaType(int position, MediaType* type) {
    return kel::picture::GetMixerOutputType(position, m_width, m_height, type);
}

HRESULT CKELVideoMixerOutputPin::SetMediaType(const MediaType& type) {
    const HRESULT hr = BaseOutputPin::SetMediaType(type);
    if (FAILED(hr)) return hr;
    if (const auto format = readVideoInfoHeader(type.format())) {
        const std::int32_t width = format->bmiHeader.biWidth;
        const std::int32_t height = format->bmiHeader.biHeight;
        // Only the sign is taken from the type: with 480 stored, -480 is adopted and 720 is
        // ignored. The size itself comes from SetSize.
        if (height != m_height && magnitude(height) == magnitude(m_height)) m_height = height;
        if (width != m_width && magnitude(width) == magnitude(m_width)) m_width = width;
    }
    return hr;
}

HRESULT CKELVideoMixerOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) {
    const std::int64_t bytes = std::int64_t(magnitude(m_width)) * magnitude(m_height) * 4;
    // Refuses an empty picture and keeps the cast to LONG exact; 640 by 480 needs 1228800 bytes.
    if (bytes <= 0 || bytes > 0x7FFFFFFF) return E_FAIL;
    return RequestExactBuffers(allocator, 2, static_cast<LONG>(bytes));
}

HRESULT CKELVideoMixerOutputPin::Active() {
    // An active mixer already has its worker going, and its frame times must not start over.
    if (m_mixer.isActive()) return S_FALSE;
    if (!isConnected()) return S_OK;
    const HRESULT hr = BaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    resetFrames(0);
    if (!threadExists() && !create()) return E_FAIL;
    // Init has to be answered before pause, which sets the worker producing; if init fails, pause
    // is not sent.
    const HRESULT init = callWorker(kCommandInit);
    if (FAILED(init)) return init;
    return callWorker(kCommandPause);
}

HRESULT CKELVideoMixerOutputPin::Notify(IBaseFilter* self, Quality) {
    // Quality messages are accepted and ignored, so frames are neither skipped nor slowed for a
    // late renderer.
    return self == nullptr ? E_POINTER : S_OK;
}

HRESULT CKELVideoMixerOutputPin::Render(IPin* output, IGraphBuilder* graph) {
    if (output == nullptr || graph == nullptr) return E_POINTER;
    // Hides IStreamBuilder for the length of the call; otherwise the graph would find it on this
    // pin and call back into this method.
    m_rendering = true;
    const HRESULT hr = graph->Render(output);
    m_rendering = false;
    return hr;
}

HRESULT CKELVideoMixerOutputPin::Backout(IPin* output, IGraphBuilder* graph) {
    return output == nullptr || graph == nullptr ? E_POINTER : S_OK;
}

HRESULT CKELVideoMixerOutputPin::SetSize(std::int32_t width, std::int32_t height) {
    // The size is stored even when the call then fails because the filter is not stopped.
    m_width = magnitude(width);
    m_height = magnitude(height);
    if (!m_mixer.isStopped()) return E_FAIL;
    if (isConnected()) return Renegotiate();
    return S_OK;
}

HRESULT CKELVideoMixerOutputPin::Renegotiate() {
    ComPtr<IPin> downstream = connectedPin();
    IFilterGraph* graph = m_mixer.graph();
    ComPtr<IFilterGraph2> builder;
    if (!downstream || graph == nullptr ||
        FAILED(graph->QueryInterface(IFilterGraph2::kIid, reinterpret_cast<void**>(builder.put()))))
        return E_FAIL;
    MediaType first;
    for (int position = 0;; ++position) {
        MediaType type;
        // The offered types are tried in order until the list ends or the peer accepts one.
        if (GetMediaType(position, &type) != S_OK) break;
        if (position == 0) first = type;
        if (downstream->QueryAccept(&type) == S_OK)
            return SUCCEEDED(builder->ReconnectEx(this, &type)) ? S_OK : E_FAIL;
    }
    // The peer accepted none, so the first type is tried anyway and the graph's answer decides.
    return SUCCEEDED(builder->ReconnectEx(this, &first)) ? S_OK : E_FAIL;
}

void CKELVideoMixerOutputPin::resetFrames(REFERENCE_TIME start) {
    std::lock_guard lock(m_frameLock);
    // Frame times count from the segment's start, so start 0 gives a first frame from 0 to
    // kFrameLength. A later start gives negative times, which Produce works through without
    // delivering.
    m_frameStart = -start;
    m_frameStop = kFrameLength - start;
    ++m_frameVersion;
}

HRESULT CKELVideoMixerOutputPin::DeliverBeginFlush() {
    // The flush goes downstream first, so that a delivery held up there returns; until then the
    // worker could not answer the stop command.
    const HRESULT hr = BaseOutputPin::DeliverBeginFlush();
    if (threadExists()) {
        callWorker(kCommandStop);
        callWorker(kCommandRestart);
    }
    // The raised version also makes a frame still in the making unfit for delivery.
    resetFrames(0);
    return hr;
}

HRESULT CKELVideoMixerOutputPin::DeliverEndFlush() {
    const HRESULT hr = BaseOutputPin::DeliverEndFlush();
    // Sets the worker producing again after the stop in DeliverBeginFlush.
    if (threadExists()) callWorker(kCommandPause);
    return hr;
}

HRESULT CKELVideoMixerOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    // Every input passes its segment on, each from its own upstream thread.
    ScopedLock streaming(m_mixer.streamingLock());
    resetFrames(start);
    return isConnected() ? BaseOutputPin::DeliverNewSegment(start, stop, rate) : S_OK;
}

HRESULT CKELVideoMixerOutputPin::EndThread() {
    if (!threadExists()) return S_OK;
    // Stop brings the worker out of its streaming loop so that it can take the exit command. Exit
    // is sent and the thread closed even if stop reports a failure.
    HRESULT hr = callWorker(kCommandStop);
    const HRESULT exit = callWorker(kCommandExit);
    close();
    return FAILED(hr) || FAILED(exit) ? E_FAIL : S_OK;
}

bool CKELVideoMixerOutputPin::frameTimes(std::uint64_t version, REFERENCE_TIME& start, REFERENCE_TIME& stop) {
    std::lock_guard lock(m_frameLock);
    // A false result means the times were reset since the caller noted the version. Both times are
    // read under one lock, so they belong to the same frame.
    if (version != m_frameVersion) return false;
    start = m_frameStart;
    stop = m_frameStop;
    return true;
}

void CKELVideoMixerOutputPin::advanceVideoFrame(std::uint64_t version) {
    std::lock_guard lock(m_frameLock);
    // Without this check, a reset during delivery would lose the first frame of the new segment.
    // Each frame starts where the one before it stopped.
    if (version != m_frameVersion) return;
    m_frameStart = m_frameStop.load();
    m_frameStop = m_frameStart + kFrameLength;
}

// Waits for an input to go live, since Produce would take inputs that have not started yet for the
// end of the stream. A command also ends the wait.
HRESULT CKELVideoMixerOutputPin::OnThreadStartPlay() {
    // Without a connected input no input ever goes live: the stream ends at its first step.
    while (!checkRequest(nullptr) && m_mixer.HasConnectedInput() && m_mixer.InputsState() != S_OK)
        m_mixer.WaitForInputs(kStartPollMs);
    return S_OK;
}

HRESULT CKELVideoMixerOutputPin::GetOutputBuffer(IMediaSample** sample) {
    HRESULT hr = GetDeliveryBuffer(sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    (*sample)->SetDiscontinuity(1);
    (*sample)->SetSyncPoint(1);
    MediaType* attached = nullptr;
    // Downstream can attach a new type to a buffer to change the format while streaming. The
    // caller owns the returned copy, hence the unique_ptr.
    if ((*sample)->GetMediaType(&attached) == S_OK && attached != nullptr) {
        std::unique_ptr<MediaType> owned(attached);
        hr = CheckMediaType(*owned);
        // The sample is released and cleared here, so the caller gets no buffer along with the
        // error.
        if (hr != S_OK) {
            (*sample)->Release();
            *sample = nullptr;
            return FAILED(hr) ? hr : E_FAIL;
        }
        if (auto format = readVideoInfoHeader(owned->format())) {
            const std::int32_t width = format->bmiHeader.biWidth;
            const std::int32_t height = format->bmiHeader.biHeight;
            // A new width is taken together with the sign of the height, but only if the number of
            // rows stays: 640 by 480 may become 704 by -480, while 704 by 960 changes nothing
            // here.
            if (magnitude(height) == magnitude(m_height) && width != m_width) {
                m_width = width;
                m_height = height;
            }
            // Empty rectangles stand for the whole picture, so no old crop is applied to the new
            // width.
            format->rcSource = {};
            format->rcTarget = {};
            owned->setFormat(writeVideoInfoHeader(*format));
        }
        // Makes this the connection's type, which Produce reads when it writes the canvas into the
        // sample.
        SetMediaType(*owned);
    }
    return S_OK;
}

StreamStep CKELVideoMixerOutputPin::Produce() {
    if (m_mixer.stopping()) return StreamStep::leave();
    HRESULT state = m_mixer.InputsState();
    // A flushing input is neither live nor ended, so the worker looks again in short steps until
    // that changes or a command or stop arrives.
    while (state == 1) {
        if (checkRequest(nullptr) || m_mixer.stopping()) return StreamStep::yield();
        WaitForCommand(kFlushPollMs);
        state = m_mixer.InputsState();
    }
    if (FAILED(state)) return StreamStep::endOfStream();

    // Both counters are noted before PrepareLayers, which can block for long; comparing them later
    // shows whether a seek came in between.
    const std::uint64_t version = m_frameVersion;
    const std::uint64_t flushes = m_mixer.flushesBegun();
    const bool prepared = m_mixer.PrepareLayers(m_frameStop);
    // A command, a stop, a flush or a new segment while the inputs were waited for: this frame
    // is not the one to make now.
    if (!prepared || checkRequest(nullptr) || m_mixer.stopping() || version != m_frameVersion)
        return StreamStep::yield();

    ComPtr<IMediaSample> sample;
    if (FAILED(GetOutputBuffer(sample.put()))) return StreamStep::leave();
    kel::picture::Picture canvas;
    // White shows wherever no layer covers the canvas; the negative height makes it top-down.
    if (!kel::picture::CreateFilledBitmap(canvas, magnitude(m_width), -magnitude(m_height),
                                          kel::picture::Transparency::Opaque, kel::picture::kWhite))
        return StreamStep::abort(E_OUTOFMEMORY);
    if (HRESULT hr = m_mixer.Compose(canvas); FAILED(hr)) return StreamStep::abort(hr);
    kel::picture::RenderCanvasToSample(canvas, connectionType(), sample.get());
    // A seek while the frame was made (the parser flushes its pins one by one, so the output
    // itself need not flush): the frame shows what came before it and goes unseen. A seek
    // that begins while a frame is on its way is not waited for (a paused renderer holds the
    // frame until it runs), so that one frame may still arrive after it.
    REFERENCE_TIME start = 0, stop = 0;
    if (flushes != m_mixer.flushesBegun() || !frameTimes(version, start, stop)) return StreamStep::yield();
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(1);
    // A frame that ends before the segment's start is made but not sent. With a start of 1000 and
    // a frame length of 400, frames end at -600, -200 and 200, and the third is the first one
    // delivered.
    if (stop < 0) {
        sample->SetPreroll(1);
    } else {
        const HRESULT hr = Deliver(sample.get());
        if (FAILED(hr)) {
            // A stop or a flush under way refuses the frame; the worker hears of it next.
            if (m_mixer.stopping() || checkRequest(nullptr) || m_mixer.InputsState() == 1)
                return StreamStep::yield();
            return StreamStep::abort(hr);
        }
    }
    // Reached only when the frame was delivered or lay before the start; a step that yields
    // earlier leaves the times alone, so the same frame is made again.
    advanceVideoFrame(version);
    return StreamStep::goOn();
}

}  // namespace kel::video
