/*
 * Plays content held in memory through a filter graph and reports position, end and errors to the
 * IKelGraphHooks owner. open writes the bytes to a temporary file, builds the graph, lets the
 * owner add to it and renders the file; run then starts the graph and the event thread. That
 * thread calls onTick, onComplete and onAbort, which queue items on m_dispatcher instead of
 * calling the hooks, since a hook may stop the graph and so join the event thread. Durations are
 * kept in milliseconds, except that kInfiniteDuration is a marker and is not scaled.
 */
#include "kelwidget/KelGraph.h"

#include <unistd.h>
#include <chrono>
#include <exception>
#include <thread>

#include "base/TempFile.h"
#include "com/Activation.h"
#include "tonedispatch/CallbackDispatcher.h"

namespace kel::widget {

using kel::com::ComPtr;
using namespace kel::base;
using namespace kel::graph;

namespace {

constexpr std::int64_t kUnitsPerMs = 10000;
constexpr DWORD kSeekCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration;

// Positions and seek targets travel as 32-bit millisecond values.
std::int64_t low32(std::int64_t ms) {
    // The casts wrap at 2^32 and restore the sign: 4294967301 becomes 5, and 3000000000 becomes
    // -1294967296.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms));
}

class PositionCallback : public kel::tone::dispatch::CallbackItem {
public:
    PositionCallback(IKelGraphHooks& hooks, std::int64_t position, std::int64_t duration)
        : m_hooks(hooks), m_position(position), m_duration(duration) {}
    void run() override { m_hooks.onPosition(m_position, m_duration); }

private:
    IKelGraphHooks& m_hooks;
    std::int64_t m_position;
    std::int64_t m_duration;
};

class EndedCallback : public kel::tone::dispatch::CallbackItem {
public:
    explicit EndedCallback(IKelGraphHooks& hooks) : m_hooks(hooks) {}
    void run() override { m_hooks.onEnded(); }

private:
    IKelGraphHooks& m_hooks;
};

class ErrorCallback : public kel::tone::dispatch::CallbackItem {
public:
    ErrorCallback(IKelGraphHooks& hooks, HRESULT error) : m_hooks(hooks), m_error(error) {}
    void run() override { m_hooks.onError(m_error); }

private:
    IKelGraphHooks& m_hooks;
    HRESULT m_error;
};

}  // namespace

KelGraph::KelGraph(IKelGraphHooks& hooks, ComPtr<IReferenceClock> clock)
    : m_hooks(hooks), m_clock(std::move(clock)), m_eventThread(*this) {}

KelGraph::~KelGraph() {
    // A callback still running may use the graph: it finishes before anything goes.
    m_eventThread.stop();
    if (m_dispatcher) m_dispatcher->shutdown();
    teardown();
}

HRESULT KelGraph::open(std::span<const std::uint8_t> bytes) {
    teardown();
    try {
        auto file = kel::base::TempFile::create("plyr");
        file->write(bytes);
        file->close();
        m_file = std::move(file);
    } catch (const std::exception&) {
        // The failure is not returned yet: the graph is still built, and the missing file gives
        // E_FAIL afterwards.
        m_file.reset();
    }
    if (HRESULT hr = build(); FAILED(hr)) {
        teardown();
        return hr;
    }
    if (!m_file) return E_FAIL;
    const std::u16string path = m_file->path().u16string();
    HRESULT hr = m_builder->RenderFile(path.c_str(), nullptr);
    if (FAILED(hr)) return hr;
    LONGLONG duration = 0;
    hr = m_seeking->GetDuration(&duration);
    // Parts of a millisecond are dropped: 12345678 units give 1234.
    if (SUCCEEDED(hr))
        m_duration = duration == kInfiniteDuration ? kInfiniteDuration : duration / kUnitsPerMs;
    return hr;
}

HRESULT KelGraph::build() {
    HRESULT hr = kel::com::CoCreateInstance(CLSID_FilterGraph, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                            IFilterGraph::kIid, m_graph.putVoid());
    if (FAILED(hr)) return hr;
    if (!m_graph) return E_FAIL;
    if (FAILED(hr = m_graph.queryInterface(m_builder)) || FAILED(hr = m_graph.queryInterface(m_control)) ||
        FAILED(hr = m_graph.queryInterface(m_events)) || FAILED(hr = m_graph.queryInterface(m_seeking)) ||
        FAILED(hr = m_graph.queryInterface(m_videoWindow)) || FAILED(hr = m_graph.queryInterface(m_audio)))
        return hr;
    if (m_clock) {
        ComPtr<IMediaFilter> filter;
        if (FAILED(hr = m_graph.queryInterface(filter)) || FAILED(hr = filter->SetSyncSource(m_clock.get())))
            return hr;
    }
    // The hook comes last, with the interfaces ready and nothing rendered yet, so filters it adds
    // are already in the graph when RenderFile connects the file.
    return m_hooks.onGraphBuilt();
}

// Works on a graph that is whole, half built or absent. The event thread goes first because its
// callbacks read these members without a lock.
void KelGraph::teardown() {
    m_eventThread.stop();
    // The interfaces are still held here, so the hook can find and remove filters. It is also
    // called after a build that failed before onGraphBuilt.
    if (m_graph) m_hooks.onGraphTeardown();
    m_audio.reset();
    m_videoWindow.reset();
    m_seeking.reset();
    m_events.reset();
    m_control.reset();
    m_builder.reset();
    m_graph.reset();
    m_file.reset();
    m_duration = 0;
}

HRESULT KelGraph::run() {
    if (!m_control) return E_POINTER;
    std::int32_t state = 0;
    getState(&state);
    if (!m_seeking) return E_FAIL;
    std::int64_t position = 0;
    // The dispatcher must exist before the event thread starts, as onTick, onComplete and onAbort
    // use it unchecked.
    if (HRESULT hr = makeDispatcher(); FAILED(hr)) return hr;
    // A graph left at its end starts over: at 42000 of 42000 ms it is sent back to 0, since there
    // is nothing left to play from there.
    if (SUCCEEDED(getPosition(&position)) && position == m_duration && SUCCEEDED(checkSeekCapabilities()))
        seek(0);
    dropStaleEvents();
    if (HRESULT hr = m_control->Run(); FAILED(hr)) return hr;
    getState(&state);
    return m_eventThread.start();
}

void KelGraph::dropStaleEvents() {
    // Events of an earlier run that no event thread took (a second renderer's abort after
    // the first ended the run) would end the next run at once.
    if (!m_events) return;
    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    while (m_events->GetEvent(&code, &param1, &param2, 0) == S_OK)
        m_events->FreeEventParams(code, param1, param2);
}

HRESULT KelGraph::stop() {
    if (!m_control) return E_POINTER;
    // This joins the event thread, so stop must not be called on that thread. No new item is
    // posted by it afterwards, though queued ones may still run.
    m_eventThread.stop();
    return m_control->Stop();
}

HRESULT KelGraph::pause() {
    if (!m_control) return E_POINTER;
    return m_control->Pause();
}

// Polls every 100 ms while a change of state is in progress. "Intermediate" is a success code, so
// after the deadline the caller gets success together with the state last reported.
HRESULT KelGraph::getState(std::int32_t* state) {
    if (!m_control || !state) return E_POINTER;
    // A graph that keeps answering "intermediate" is given a few seconds, not for ever,
    // and any other code ends the wait at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStateWaitMs);
    OAFilterState filterState = State_Stopped;
    HRESULT hr = m_control->GetState(0, &filterState);
    while (hr == VFW_S_STATE_INTERMEDIATE && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        hr = m_control->GetState(0, &filterState);
    }
    *state = static_cast<std::int32_t>(filterState);
    return hr;
}

// Leaves the graph stopped at the target. A caller that wants play to go on must run it again, as
// KelMediaPlayer::seek does.
HRESULT KelGraph::seek(std::int64_t ms) {
    if (!m_seeking) return E_FAIL;
    if (FAILED(makeDispatcher())) return E_FAIL;
    const std::int64_t target = low32(ms);
    // The target is reported at once, before the graph moves and even if SetPositions then fails.
    post(target, m_duration);
    if (m_control) {
        m_eventThread.stop();
        m_control->Stop();
    }
    LONGLONG current = target * kUnitsPerMs;
    LONGLONG end = m_duration == kInfiniteDuration ? kInfiniteDuration : m_duration * kUnitsPerMs;
    HRESULT hr =
        m_seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &end, AM_SEEKING_NoPositioning);
    // StopWhenReady lets the graph cue data at the new position before it stops, so the picture
    // there can be shown.
    if (SUCCEEDED(hr) && m_control) hr = m_control->StopWhenReady();
    return FAILED(hr) ? E_FAIL : S_OK;
}

HRESULT KelGraph::getDuration(std::int64_t* ms) const {
    if (!ms) return E_POINTER;
    if (!m_seeking) return E_FAIL;
    *ms = m_duration;
    return S_OK;
}

HRESULT KelGraph::getPosition(std::int64_t* ms) {
    if (!ms) return E_POINTER;
    if (!m_seeking) return E_FAIL;
    LONGLONG position = 0;
    HRESULT hr = m_seeking->GetCurrentPosition(&position);
    if (SUCCEEDED(hr)) *ms = low32(position / kUnitsPerMs);
    return hr;
}

HRESULT KelGraph::checkSeekCapabilities() {
    if (!m_seeking) return E_FAIL;
    DWORD capabilities = kSeekCapabilities;
    return m_seeking->CheckCapabilities(&capabilities);
}

HRESULT KelGraph::setVideoWindow(OAHWND owner, const VideoRect& rect) {
    if (!m_videoWindow) return E_FAIL;
    constexpr LONG kChildClipped = 0x46000000;
    HRESULT hr = m_videoWindow->put_Owner(owner);
    if (SUCCEEDED(hr)) hr = m_videoWindow->put_WindowStyle(kChildClipped);
    if (SUCCEEDED(hr)) hr = m_videoWindow->put_MessageDrain(owner);
    if (SUCCEEDED(hr)) hr = m_videoWindow->SetWindowPosition(rect.left, rect.top, rect.width, rect.height);
    // Shown last, so that the window has its owner, style and place first; an earlier failure
    // skips this step.
    if (SUCCEEDED(hr)) hr = m_videoWindow->put_Visible(OATRUE);
    return hr;
}

HRESULT KelGraph::getVolume(std::int32_t* volume) {
    if (!volume) return E_POINTER;
    if (!m_audio) return E_FAIL;
    LONG value = 0;
    HRESULT hr = m_audio->get_Volume(&value);
    if (SUCCEEDED(hr)) *volume = static_cast<std::int32_t>(value);
    return hr;
}

HRESULT KelGraph::setVolume(std::int32_t volume) {
    if (!m_audio) return E_FAIL;
    return m_audio->put_Volume(volume);
}

// On success the caller owns a reference and must release it: detach hands over the one taken from
// the enumerator. E_FAIL also means that no filter has this class.
HRESULT KelGraph::findFilter(const CLSID& clsid, IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    if (!m_graph) return E_FAIL;
    ComPtr<IEnumFilters> filters;
    if (HRESULT hr = m_graph->EnumFilters(filters.put()); FAILED(hr)) return hr;
    ComPtr<IBaseFilter> each;
    while (filters->Next(1, each.put(), nullptr) == S_OK) {
        CLSID id{};
        if (SUCCEEDED(each->GetClassID(&id)) && id == clsid) {
            *filter = each.detach();
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT KelGraph::addFilter(const CLSID& clsid, IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    if (!m_builder) return E_FAIL;
    ComPtr<IBaseFilter> created;
    HRESULT hr = kel::com::CoCreateInstance(clsid, nullptr, kel::com::CLSCTX_INPROC_SERVER, IBaseFilter::kIid,
                                            created.putVoid());
    if (FAILED(hr)) return hr;
    if (!created) return E_FAIL;
    if (FAILED(hr = m_builder->AddFilter(created.get(), nullptr))) return hr;
    *filter = created.detach();
    return S_OK;
}

HRESULT KelGraph::removeFilter(IBaseFilter* filter) {
    if (!filter) return E_POINTER;
    if (!m_graph) return E_FAIL;
    return m_graph->RemoveFilter(filter);
}

HRESULT KelGraph::makeDispatcher() {
    // Made once and kept across opens, since teardown leaves it alone.
    if (m_dispatcher) return S_OK;
    try {
        m_dispatcher = std::make_unique<kel::tone::dispatch::CallbackDispatcher>();
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void KelGraph::post(std::int64_t position, std::int64_t duration) {
    m_dispatcher->post(std::make_unique<PositionCallback>(m_hooks, position, duration));
}

// Runs on the event thread. A paused or stopped graph posts nothing, and a wait inside getState
// delays anyone joining the thread.
void KelGraph::onTick() {
    std::int32_t state = 0;
    if (FAILED(getState(&state)) || state != State_Running) return;
    std::int64_t position = 0;
    if (SUCCEEDED(getPosition(&position))) post(position, m_duration);
}

void KelGraph::onComplete() {
    // Ticks may have stopped short of the end, so the full duration is posted as the last
    // position, ahead of the end itself.
    post(m_duration, m_duration);
    m_dispatcher->post(std::make_unique<EndedCallback>(m_hooks));
}

void KelGraph::onAbort(HRESULT error) {
    // The hook is given a failure code even when the event carries a success value.
    m_dispatcher->post(std::make_unique<ErrorCallback>(m_hooks, FAILED(error) ? error : E_FAIL));
}

}  // namespace kel::widget
