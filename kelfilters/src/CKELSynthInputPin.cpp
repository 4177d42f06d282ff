/*
 * Passes timed synth samples, one at a time, from the upstream thread to the caller of
 * ProcessUntil. Receive copies a sample, signals m_ready and blocks until ConsumeTick signals
 * m_consumed, so upstream cannot run ahead of the clock. ProcessUntil steps through ticks, issuing
 * note-offs and dispatching the samples that are due. Stop, flush and end of stream share m_ended
 * to break the waits; m_stopped and m_endOfStream tell them apart. Restarts are posted by
 * RequestReset and take effect in ApplyPendingReset.
 */
#include "CKELSynthInputPin.h"

#include "CKELSynthFilter.h"
#include "base/CriticalSection.h"
#include "base/Waitable.h"
#include "graph/MediaSample.h"
#include "kelfilters/KelFilterIds.h"

namespace kel::filters {

using namespace kel::base;
using namespace kel::graph;

CKELSynthInputPin::CKELSynthInputPin(CKELSynthFilter& filter)
    : BaseInputPin(filter, u"KEL Synth Input Pin"), m_synth(filter) {}

HRESULT CKELSynthInputPin::CheckMediaType(const MediaType& type) {
    return type.majortype == MEDIATYPE_KelSynth ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CKELSynthInputPin::GetMediaType(int position, MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (type == nullptr) return E_POINTER;
    *type = MediaType(MEDIATYPE_KelSynth, GUID_NULL);
    return S_OK;
}

HRESULT CKELSynthInputPin::CompleteConnect(IPin* receivePin) {
    if (HRESULT hr = BaseInputPin::CompleteConnect(receivePin); FAILED(hr)) return hr;
    if (FAILED(m_synth.ConfigureSynth(m_type))) return E_FAIL;
    RequestReset(segmentStart());
    return S_OK;
}

HRESULT CKELSynthInputPin::Active() {
    // The flags and event left by the last stop are cleared before the base goes active, otherwise
    // the first Receive would return at once.
    m_ended.reset();
    m_stopped = false;
    m_endOfStream = false;
    RequestReset(segmentStart());
    return BaseInputPin::Active();
}

HRESULT CKELSynthInputPin::Inactive() {
    HRESULT hr = BaseInputPin::Inactive();
    m_stopped = true;
    m_ended.set();
    // Taking the lock waits for a Receive in progress to leave. m_ended must be set before this,
    // since a blocked Receive holds the lock while it waits.
    std::lock_guard wait(m_receiveLock);
    return hr;
}

// Only records the request, so the clock is not moved under a running tick. If two requests come
// before one is applied, the later start wins.
void CKELSynthInputPin::RequestReset(std::int64_t start) {
    std::lock_guard lock(m_resetLock);
    m_resetStart = start;
    m_resetPending = true;
    m_resetRequested.set();
}

bool CKELSynthInputPin::ApplyPendingReset() {
    std::lock_guard lock(m_resetLock);
    if (!m_resetPending) return false;
    m_resetPending = false;
    m_resetRequested.reset();
    m_clock.ResetTimeline(m_resetStart);
    m_synth.ResetFrames(m_resetStart);
    return true;
}

HRESULT CKELSynthInputPin::Receive(IMediaSample* sample) {
    std::lock_guard receive(m_receiveLock);
    {
        // The streaming lock covers just the base's checks. Held across the wait below, it would
        // keep EndOfStream from getting in to end that wait.
        ScopedLock lock(m_synth.streamingLock());
        if (HRESULT hr = BaseInputPin::Receive(sample); hr != S_OK) return hr;
    }
    const SampleProperties& props = sampleProps();
    // The length is kept within the buffer: 100 claimed bytes in a buffer of 64 give 64, and a
    // negative length gives 0.
    const LONG length = std::max<LONG>(0, std::min(props.actualLength, props.size));
    {
        std::lock_guard data(m_dataLock);
        if (props.buffer != nullptr)
            m_sampleData.assign(props.buffer, props.buffer + length);
        else
            m_sampleData.clear();
        // A sample without a valid time counts as starting at 0, so it is due at any tick from 0
        // on.
        m_sampleStart = (props.flags & AM_SAMPLE_TIMEVALID) != 0 ? props.start : 0;
    }
    // Cleared before m_ready is set; the other way round could erase the answer of a fast
    // consumer.
    m_consumed.reset();
    m_ready.set();
    const WaitResult woke = waitForAny({&m_ended, &m_consumed}, kInfinite);
    if (woke.status != WaitStatus::Signalled || woke.index == 0) {
        // Not taken: it is not played after a restart either.
        m_ready.reset();
        return S_FALSE;
    }
    m_consumed.reset();
    return S_OK;
}

HRESULT CKELSynthInputPin::EndOfStream() {
    ScopedLock lock(m_synth.streamingLock());
    m_endOfStream = true;
    m_ended.set();
    return S_OK;
}

HRESULT CKELSynthInputPin::BeginFlush() {
    ScopedLock lock(m_synth.filterLock());
    HRESULT hr = BaseInputPin::BeginFlush();
    m_stopped = true;
    m_ended.set();
    const HRESULT downstream = m_synth.OnBeginFlush();
    { std::lock_guard wait(m_receiveLock); }
    return FAILED(hr) || FAILED(downstream) ? E_FAIL : S_OK;
}

HRESULT CKELSynthInputPin::EndFlush() {
    ScopedLock lock(m_synth.filterLock());
    RequestReset(segmentStart());
    m_endOfStream = false;
    m_stopped = false;
    // Clearing m_ready keeps a sample from before the flush from being played after it.
    m_ready.reset();
    m_consumed.reset();
    m_ended.reset();
    const HRESULT downstream = m_synth.OnEndFlush();
    BaseInputPin::EndFlush();
    return FAILED(downstream) ? E_FAIL : S_OK;
}

HRESULT CKELSynthInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    HRESULT hr = BaseInputPin::NewSegment(start, stop, rate);
    if (FAILED(hr)) return hr;
    RequestReset(start);
    m_synth.OnNewSegment(start, stop, rate);
    return S_OK;
}

HRESULT CKELSynthInputPin::WaitForSample() {
    const WaitResult woke = waitForAny({&m_resetRequested, &m_ended, &m_ready}, kInfinite);
    if (woke.status != WaitStatus::Signalled) return kEnded;
    if (woke.index == 0) return kRestarted;
    if (woke.index == 1) return kEnded;
    return kProcessed;
}

HRESULT CKELSynthInputPin::ConsumeTick(std::int64_t tickTime) {
    HRESULT hr = WaitForSample();
    if (hr != kProcessed) return hr;
    // A sample in the future stays unconsumed and its Receive stays blocked. At tick 20, samples
    // at 0 and 10 are dispatched, and one at 50 is held for a later tick.
    if (m_sampleStart > tickTime) return kProcessed;
    do {
        HRESULT dispatched = S_OK;
        {
            std::lock_guard data(m_dataLock);
            dispatched = m_clock.DispatchRecords(m_sampleData, m_synth.events());
        }
        if (FAILED(dispatched)) {
            // A record the stream does not define: the records before it have acted, the
            // rest of the sample is dropped and the graph is told.
            m_synth.NotifyEvent(EC_ERRORABORT, E_UNEXPECTED, 0);
        }
        // m_ready is cleared before m_consumed releases the sender; otherwise the next sample's
        // signal could be wiped out.
        m_ready.reset();
        m_consumed.set();
        hr = WaitForSample();
        if (hr != kProcessed) return hr;
    } while (m_sampleStart <= tickTime);
    return kProcessed;
}

HRESULT CKELSynthInputPin::ProcessUntil(std::int64_t frameStop) {
    if (!isConnected()) return E_FAIL;
    if (m_stopped) return kEnded;
    // A tick that falls exactly on frameStop is left for the next call.
    while (m_clock.tickTime() < frameStop) {
        m_clock.IssueDueNoteOffs(m_synth.events());
        if (!m_endOfStream) {
            const HRESULT hr = ConsumeTick(m_clock.tickTime());
            if (hr == kEnded && m_endOfStream && !m_stopped) {
                // The stream ended during this tick: its note-offs go on without samples.
            } else if (hr != kProcessed) {
                return hr;
            }
        }
        if (m_stopped) return kEnded;
        // Reached only when the tick is complete; the early returns leave the clock on the same
        // tick.
        m_clock.Advance();
    }
    return kProcessed;
}

}  // namespace kel::filters
