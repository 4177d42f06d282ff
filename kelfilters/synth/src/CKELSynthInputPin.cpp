/*
 * Takes timed samples of synthesizer records from upstream and acts on them in step with the
 * frames being rendered. Receive copies each accepted sample into a bounded queue; the rendering
 * thread swaps the whole queue for its own used list and works through that without holding the
 * lock. Two condition variables cover the empty and the full queue, and a generation number marks
 * samples that were taken before a stop. Resets of the timeline are requested from other calls but
 * carried out by the rendering thread between frames.
 */
#include "kelsynthfilter/CKELSynthInputPin.h"

#include <algorithm>
#include <utility>

#include "base/CriticalSection.h"
#include "graph/MediaSample.h"
#include "kelfilters/KelFilterIds.h"
#include "kelsynthfilter/CKELSynthFilter.h"

namespace kel::synthfilter {

using kel::base::HRESULT;
using kel::com::LONG;
using kel::filters::MEDIATYPE_KelSynth;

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
    // The synthesizer is created while connecting, so a format block it cannot be made from fails
    // the connection.
    if (FAILED(m_synth.ConfigureSynth(m_type))) return E_FAIL;
    RequestReset(segmentStart());
    return S_OK;
}

HRESULT CKELSynthInputPin::Active() {
    {
        std::lock_guard lock(m_lock);
        m_stopped = false;
        m_endOfStream = false;
        m_incoming.count = 0;
    }
    RequestReset(segmentStart());
    return BaseInputPin::Active();
}

HRESULT CKELSynthInputPin::Inactive() {
    HRESULT hr = BaseInputPin::Inactive();
    StopStreaming();
    // Receive holds this lock while it waits for room, so taking it here waits until a running
    // call has left. StopStreaming must come first to wake that call, or this would wait forever
    // on a full queue.
    std::lock_guard wait(m_receiveLock);
    return hr;
}

void CKELSynthInputPin::StopStreaming() {
    {
        std::lock_guard lock(m_lock);
        m_stopped = true;
        // Samples not yet acted on are not played after a restart either.
        m_incoming.count = 0;
        // Samples already moved to the rendering thread's list are out of reach here; the new
        // number makes WaitForSample discard them.
        ++m_generation;
    }
    m_sampleCame.notify_all();
    m_roomMade.notify_all();
}

// Leaves a note for the rendering thread and wakes it if it is waiting for a sample. A second
// request before the first is applied replaces its start.
void CKELSynthInputPin::RequestReset(std::int64_t start) {
    bool wake = false;
    {
        std::lock_guard lock(m_lock);
        m_resetStart = start;
        m_resetPending = true;
        wake = m_renderWaiting;
    }
    if (wake) m_sampleCame.notify_one();
}

// Called at the top of BeforeFill, so the clock and the frame count change together and not in the
// middle of a frame.
bool CKELSynthInputPin::ApplyPendingReset() {
    if (!m_resetPending) return false;
    std::int64_t start = 0;
    {
        std::lock_guard lock(m_lock);
        m_resetPending = false;
        start = m_resetStart;
    }
    m_clock.ResetTimeline(start);
    m_synth.ResetFrames(start);
    return true;
}

// Tells the two meanings of kEnded apart: true when the stream has ended and its samples are used
// up, false when streaming was stopped. Taken samples of an older generation count as used up.
bool CKELSynthInputPin::InTail() {
    if (!m_endOfStream || m_stopped) return false;
    if (m_next < m_taken.count && m_takenGeneration == m_generation) return false;
    std::lock_guard lock(m_lock);
    return m_endOfStream && !m_stopped && m_incoming.count == 0;
}

bool CKELSynthInputPin::IsStopped() {
    return m_stopped;
}

HRESULT CKELSynthInputPin::Receive(IMediaSample* sample) {
    std::lock_guard receive(m_receiveLock);
    {
        // Held for the base class's checks alone: EndOfStream needs this lock too and must not be
        // kept out while Receive waits for room.
        ScopedLock lock(m_synth.streamingLock());
        if (HRESULT hr = BaseInputPin::Receive(sample); hr != S_OK) return hr;
    }
    const SampleProperties& props = sampleProps();
    // The length is kept between 0 and the buffer size: an actual length of 50 in a buffer of 40
    // copies 40 bytes, and a null buffer copies none.
    const LONG length =
        props.buffer != nullptr ? std::max<LONG>(0, std::min(props.actualLength, props.size)) : 0;
    bool wake = false;
    {
        std::unique_lock lock(m_lock);
        if (m_incoming.count == kQueueLength && !m_stopped && !m_endOfStream) {
            m_receiveWaiting = true;
            m_roomMade.wait(lock, [&] { return m_stopped || m_incoming.count < kQueueLength; });
            m_receiveWaiting = false;
        }
        if (m_stopped || m_endOfStream) return S_FALSE;
        // The sample's buffer goes back to the parser on return: the queue keeps a copy.
        if (m_incoming.items.size() == m_incoming.count) m_incoming.items.emplace_back();
        // Entries past the count are leftovers whose storage is reused, so the count and not the
        // vector's size says how many samples are queued.
        Queued& slot = m_incoming.items[m_incoming.count];
        // A sample without a valid time gets start 0 and so acts at the first tick at or after 0.
        slot.start = (props.flags & AM_SAMPLE_TIMEVALID) != 0 ? props.start : 0;
        slot.data.assign(props.buffer, props.buffer + length);
        ++m_incoming.count;
        wake = m_renderWaiting;
    }
    if (wake) m_sampleCame.notify_one();
    return S_OK;
}

HRESULT CKELSynthInputPin::EndOfStream() {
    ScopedLock streaming(m_synth.streamingLock());
    bool wake = false;
    {
        std::lock_guard lock(m_lock);
        // Samples still queued are played: WaitForSample looks at the queue before it looks at
        // this flag.
        m_endOfStream = true;
        wake = m_renderWaiting;
    }
    if (wake) m_sampleCame.notify_one();
    return S_OK;
}

HRESULT CKELSynthInputPin::BeginFlush() {
    ScopedLock lock(m_synth.filterLock());
    HRESULT hr = BaseInputPin::BeginFlush();
    // Must precede OnBeginFlush, which commands the worker: a worker waiting for a sample has to
    // be woken before it can take a command.
    StopStreaming();
    const HRESULT downstream = m_synth.OnBeginFlush();
    { std::lock_guard wait(m_receiveLock); }
    return FAILED(hr) || FAILED(downstream) ? E_FAIL : S_OK;
}

HRESULT CKELSynthInputPin::EndFlush() {
    ScopedLock lock(m_synth.filterLock());
    RequestReset(segmentStart());
    {
        std::lock_guard queue(m_lock);
        m_endOfStream = false;
        // Cleared before OnEndFlush sets the worker going again, since BeforeFill ends the stream
        // at once while this flag is set.
        m_stopped = false;
        m_incoming.count = 0;
    }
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

// Gives the start of the next sample without using it up, waiting if there is none. A pending
// reset takes precedence over a stop, and both over samples at hand.
HRESULT CKELSynthInputPin::WaitForSample(std::int64_t& start) {
    if (m_resetPending) return kRestarted;
    if (m_stopped) return kEnded;
    if (m_next < m_taken.count) {
        if (m_takenGeneration == m_generation) {
            start = m_taken.items[m_next].start;
            return kProcessed;
        }
        m_next = m_taken.count;  // taken before a stop
    }
    bool wake = false;
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            if (m_resetPending) return kRestarted;
            if (m_stopped) return kEnded;
            if (m_incoming.count > 0) break;
            if (m_endOfStream) return kEnded;
            m_renderWaiting = true;
            m_sampleCame.wait(lock);
            m_renderWaiting = false;
        }
        // Everything queued at once: the queue gets this thread's used entries to refill.
        std::swap(m_incoming, m_taken);
        // The list just swapped in still has its old entries; setting the count to 0 empties it
        // while keeping their storage.
        m_incoming.count = 0;
        m_next = 0;
        m_takenGeneration = m_generation;
        wake = m_receiveWaiting;
    }
    if (wake) m_roomMade.notify_one();
    start = m_taken.items[0].start;
    return kProcessed;
}

// Acts on the samples that start at or before the tick. At tick time 100000, samples starting at
// 60000 and 100000 act and one at 150000 stays for a later tick. A tick is therefore finished once
// a later sample has arrived or the stream has ended.
HRESULT CKELSynthInputPin::ConsumeTick(std::int64_t tickTime) {
    std::int64_t start = 0;
    HRESULT hr = WaitForSample(start);
    if (hr != kProcessed) return hr;
    while (start <= tickTime) {
        // The sample's buffer and the rendering thread's swap, so neither allocates again.
        std::swap(m_records, m_taken.items[m_next].data);
        ++m_next;
        if (FAILED(m_clock.DispatchRecords(m_records, m_synth.events()))) {
            // A record the stream does not define: the records before it have acted, the
            // rest of the sample is dropped and the graph is told.
            m_synth.NotifyEvent(EC_ERRORABORT, E_UNEXPECTED, 0);
        }
        hr = WaitForSample(start);
        if (hr != kProcessed) return hr;
    }
    return kProcessed;
}

HRESULT CKELSynthInputPin::ProcessUntil(std::int64_t frameStop) {
    if (!isConnected()) return E_FAIL;
    if (IsStopped()) return kEnded;
    while (m_clock.tickTime() < frameStop) {
        // Note-offs go out before the tick's samples, so a note that ends on this tick and is
        // played again gets a new note-on instead of being prolonged. With a frame stop of 116100,
        // the ticks at 0 and 100000 run and the one at 200000 waits.
        m_clock.IssueDueNoteOffs(m_synth.events());
        const HRESULT hr = ConsumeTick(m_clock.tickTime());
        if (hr == kEnded && InTail()) {
            // The stream has ended: the note-offs go on without samples.
        } else if (hr != kProcessed) {
            return hr;
        }
        m_clock.Advance();
    }
    return kProcessed;
}

}  // namespace kel::synthfilter
