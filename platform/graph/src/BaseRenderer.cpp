/*
 * Holds each incoming sample until its time comes, draws it, and reports the end of the stream to
 * the graph. The input pin checks a sample and passes it to Receive, which schedules it on the
 * clock and blocks the streaming thread until m_renderEvent or m_abortEvent fires. Run, Pause,
 * Stop and the flush calls steer that wait from other threads. They take m_filterLock before
 * m_mutex, which guards the pending sample and the flags; Receive holds neither while it waits.
 * m_stateReady tells GetState when a pause is complete.
 */
#include "graph/BaseRenderer.h"

#include "base/CriticalSection.h"

namespace kel::graph {

using namespace kel::base;
using kel::com::ComPtr;

// Input pin

RendererInputPin::RendererInputPin(BaseRenderer& renderer, std::u16string name)
    : BaseInputPin(renderer, std::move(name)), m_renderer(renderer) {}

HRESULT RendererInputPin::CheckMediaType(const MediaType& type) {
    return m_renderer.CheckMediaType(type);
}

HRESULT RendererInputPin::SetMediaType(const MediaType& type) {
    HRESULT hr = BaseInputPin::SetMediaType(type);
    if (FAILED(hr)) return hr;
    return m_renderer.SetMediaType(type);
}

HRESULT RendererInputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = BaseInputPin::CompleteConnect(receivePin);
    if (FAILED(hr)) return hr;
    return m_renderer.CompleteConnect(receivePin);
}

HRESULT RendererInputPin::BreakConnect() {
    // The renderer goes first, while the pin still has its allocator.
    m_renderer.BreakConnect();
    return BaseInputPin::BreakConnect();
}

HRESULT RendererInputPin::Receive(IMediaSample* sample) {
    {
        // Held for the checks alone. The renderer's Receive can block until the sample is due, and
        // it takes this lock itself for the drawing.
        ScopedLock streaming(m_renderer.streamingLock());
        const HRESULT hr = BaseInputPin::Receive(sample);
        if (hr != S_OK) return hr;
    }
    return m_renderer.Receive(sample);
}

HRESULT RendererInputPin::EndOfStream() {
    {
        ScopedLock streaming(m_renderer.streamingLock());
        const HRESULT hr = CheckStreaming();
        if (hr != S_OK) return hr;
    }
    return m_renderer.EndOfStream();
}

HRESULT RendererInputPin::BeginFlush() {
    ScopedLock lock(m_renderer.filterLock());
    // The pin refuses new samples before the renderer wakes the waiting one; EndFlush goes the
    // other way, so the abort is cleared before samples are let in again.
    BaseInputPin::BeginFlush();
    return m_renderer.BeginFlush();
}

HRESULT RendererInputPin::EndFlush() {
    ScopedLock lock(m_renderer.filterLock());
    m_renderer.EndFlush();
    return BaseInputPin::EndFlush();
}

HRESULT RendererInputPin::Inactive() {
    return BaseInputPin::Inactive();
}

HRESULT RendererInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    BaseInputPin::NewSegment(start, stop, rate);
    m_renderer.OnNewSegment(start, stop, rate);
    return S_OK;
}

// Filter

BaseRenderer::BaseRenderer(const CLSID& clsid, std::u16string name, IUnknown* outer)
    : BaseFilter(clsid, std::move(name), outer), m_input(std::make_unique<RendererInputPin>(*this, u"In")) {}

BaseRenderer::~BaseRenderer() {
    std::lock_guard lock(m_mutex);
    // The clock was given the address of m_renderEvent, so the request must not outlive this
    // object.
    cancelAdviseLocked();
}

BasePin* BaseRenderer::GetPin(int index) {
    return index == 0 ? m_input.get() : nullptr;
}

HRESULT BaseRenderer::Stop() {
    ScopedLock lock(m_filterLock);
    const FILTER_STATE before = m_state;
    {
        std::lock_guard guard(m_mutex);
        // Releases a sample waiting for its time or for the run.
        m_abortEvent.set();
        m_aborted = true;
        cancelAdviseLocked();
        m_eos = false;
        m_completeSent = false;
        // A stopped renderer waits for nothing: a GetState still waiting for the pause
        // to complete (another thread's StopWhenReady) returns. Pause from stop resets it.
        m_stateReady.set();
    }
    // Comes after the abort, so that a streaming thread blocked in Receive has already been woken
    // when the pins go inactive.
    const HRESULT hr = BaseFilter::Stop();
    if (before == State_Running) OnStopStreaming();
    return hr;
}

HRESULT BaseRenderer::Pause() {
    ScopedLock lock(m_filterLock);
    const FILTER_STATE before = m_state;
    {
        std::lock_guard guard(m_mutex);
        if (before == State_Stopped) {
            m_abortEvent.reset();
            m_aborted = false;
            m_eos = false;
            m_completeSent = false;
            m_stateReady.reset();
            // Nothing will arrive on an unconnected input.
            if (!m_input->isConnected()) m_stateReady.set();
        } else if (before == State_Running) {
            // A waiting sample waits for the next run again.
            cancelAdviseLocked();
            // Drops a signal that fired just before the pause; left set, it could end the sample's
            // wait in the next run too early.
            m_renderEvent.reset();
            m_renderNow = false;
        }
    }
    const HRESULT hr = BaseFilter::Pause();
    if (before == State_Running) OnStopStreaming();
    return hr;
}

HRESULT BaseRenderer::Run(REFERENCE_TIME start) {
    ScopedLock lock(m_filterLock);
    const FILTER_STATE before = m_state;
    if (before == State_Stopped) {
        const HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    // Stores m_start, which scheduleLocked needs below.
    const HRESULT hr = BaseFilter::Run(start);
    if (FAILED(hr)) return hr;
    if (before != State_Running) {
        OnStartStreaming();
        bool complete = false;
        {
            std::lock_guard guard(m_mutex);
            if (m_pending != nullptr)
                scheduleLocked();
            else if (m_eos)
                complete = takeCompleteLocked();
        }
        // The graph hears of it outside the renderer's own lock.
        if (complete) sendComplete();
    }
    return S_OK;
}

HRESULT BaseRenderer::GetState(DWORD timeoutMs, FILTER_STATE* state) {
    if (state == nullptr) return E_POINTER;
    *state = m_state;
    // Only a pause can be incomplete: it waits for the first sample or the end of the stream. The
    // filter lock is not taken, so a Stop on another thread can end this wait.
    if (*state != State_Paused) return S_OK;
    return m_stateReady.wait(timeoutMs) ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

// Asks the clock to set m_renderEvent at m_start + m_pendingStart: a run started at 5000 and a
// sample at 400 give 5400. When the clock refuses, the sample is drawn at once instead of waiting
// for an event that would not come. Call it with m_mutex held.
HRESULT BaseRenderer::scheduleLocked() {
    // Untimed samples and graphs without a clock render at once.
    ComPtr<IReferenceClock> clock = this->clock();
    if (!m_pendingTimed || !clock) {
        m_renderEvent.set();
        m_renderNow = true;
        return S_OK;
    }
    DWORD_PTR cookie = 0;
    const HRESULT hr = clock->AdviseTime(m_start, m_pendingStart, &m_renderEvent, &cookie);
    if (FAILED(hr)) {
        m_renderEvent.set();
        m_renderNow = true;
        return hr;
    }
    m_advise = cookie;
    // Kept so that the request is cancelled on the clock that took it, even if SetSyncSource has
    // since set another.
    m_adviseClock = clock;
    return S_OK;
}

void BaseRenderer::cancelAdviseLocked() {
    if (m_adviseClock && m_advise != 0) m_adviseClock->Unadvise(m_advise);
    m_advise = 0;
    m_adviseClock.reset();
}

// Lets completion be reported once; a stop, a flush or a pause from stop allows it again.
bool BaseRenderer::takeCompleteLocked() {
    if (m_completeSent) return false;
    m_completeSent = true;
    return true;
}

void BaseRenderer::sendComplete() {
    NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

HRESULT BaseRenderer::Receive(IMediaSample* sample) {
    bool due;
    {
        std::lock_guard guard(m_mutex);
        // From the start of a stop or flush on: the state changes after the abort, and a sample
        // taken in between would be shown as the paused picture.
        if (m_flushing || m_aborted || isStopped()) return S_FALSE;
        if (m_eos) return VFW_E_SAMPLE_REJECTED_EOS;
        // One sample at a time: the previous call must have finished before another sample is
        // taken.
        if (m_pending != nullptr) return E_UNEXPECTED;
        REFERENCE_TIME stop = 0;
        m_pendingTimed = SUCCEEDED(sample->GetTime(&m_pendingStart, &stop));
        m_pending = sample;
        m_renderEvent.reset();
        m_renderNow = false;
        // While paused nothing is scheduled; Run does it for the pending sample.
        if (m_state == State_Running) scheduleLocked();
        const bool timed = m_pendingTimed && m_adviseClock;
        OnWaitStart(sample, timed ? m_start + m_pendingStart : -1);
        m_stateReady.set();
        // Rendering at once (no clock or no times) needs no wait.
        due = m_renderNow && !m_aborted && m_state == State_Running;
        m_renderNow = false;
    }
    // Stop and flush come first: the abort event is listed before the render event. A
    // pause after the render event fired makes the sample wait for the next run.
    while (!due) {
        const WaitResult woken = waitForAny({&m_abortEvent, &m_renderEvent}, kInfinite);
        std::lock_guard guard(m_mutex);
        const bool abort =
            woken.status != WaitStatus::Signalled || woken.index == 0 || m_flushing || isStopped();
        if (abort) {
            cancelAdviseLocked();
            m_pending = nullptr;
            return S_FALSE;
        }
        if (m_state == State_Running) {
            cancelAdviseLocked();
            due = true;
        }
    }
    HRESULT hr;
    {
        // The drawing runs without m_mutex, so Stop and BeginFlush can still set their flags while
        // a slow one is under way.
        ScopedLock streaming(m_streamingLock);
        OnRenderStart(sample);
        hr = DoRenderSample(sample);
        OnRenderEnd(sample);
    }
    std::lock_guard guard(m_mutex);
    m_pending = nullptr;
    return hr;
}

HRESULT BaseRenderer::EndOfStream() {
    BeforeEndOfStream();
    bool complete = false;
    {
        std::lock_guard guard(m_mutex);
        if (m_flushing || m_eos) return S_OK;
        m_eos = true;
        // No sample will follow, so a pause waiting for one is complete.
        m_stateReady.set();
        OnEndOfStream();
        if (m_state == State_Running && m_pending == nullptr) complete = takeCompleteLocked();
    }
    if (complete) sendComplete();
    return S_OK;
}

HRESULT BaseRenderer::BeginFlush() {
    std::lock_guard guard(m_mutex);
    m_flushing = true;
    m_abortEvent.set();
    m_aborted = true;
    cancelAdviseLocked();
    m_eos = false;
    m_completeSent = false;
    OnBeginFlush();
    return S_OK;
}

HRESULT BaseRenderer::EndFlush() {
    std::lock_guard guard(m_mutex);
    m_flushing = false;
    // When stopped, the abort stays set until a pause from stop resets it.
    if (m_state != State_Stopped) {
        m_abortEvent.reset();
        m_aborted = false;
    }
    // A paused renderer needs a new sample before its state is complete again.
    if (m_state == State_Paused) m_stateReady.reset();
    OnEndFlush();
    return S_OK;
}

}  // namespace kel::graph
