/*
 * Hands samples one at a time from the upstream thread to the mixer's worker. Receive publishes
 * the sample's properties and blocks; the worker calls TakeSample, then ReleaseSample with the
 * sequence number it got, which wakes Receive. An end, flush or stop wakes it too, with S_FALSE.
 * Locks are taken in the order receive, streaming, sample, and the wait itself holds only the
 * receive lock, so the worker and the end of stream can get through.
 */
#include "kelmixerinput/CKELMixerInputPin.h"

#include <algorithm>

#include "graph/BaseFilter.h"
#include "graph/MediaSample.h"

namespace kel::mixerinput {

using kel::base::HRESULT;
using kel::com::LONG;

using namespace kel::base;
using kel::graph::IMediaSample;

CKELMixerInputPin::CKELMixerInputPin(kel::graph::BaseFilter& filter, MixerInputOwner& owner,
                                     std::u16string name)
    : BaseInputPin(filter, std::move(name)), m_owner(owner) {}

HRESULT CKELMixerInputPin::Receive(IMediaSample* sample) {
    ScopedLock receive(m_receiveLock);
    {
        ScopedLock streaming(m_filter.streamingLock());
        const HRESULT hr = BaseInputPin::Receive(sample);
        if (hr != S_OK) return hr;
        std::lock_guard lock(m_sampleLock);
        m_props = sampleProps();
        m_holding = true;
        ++m_sequence;
        // Must come before ready is set: a consumed event left from the last sample would end the
        // wait at once.
        m_consumed.reset();
        m_ready.set();
    }
    const WaitResult result = waitForAny({&m_consumed, &m_ended, &m_flushingEvent}, kInfinite);
    {
        // Taking the lock waits out a copy in progress, so the upstream buffer is not given back
        // while TakeSample reads it.
        std::lock_guard lock(m_sampleLock);
        m_holding = false;
        m_ready.reset();
    }
    return result.status == WaitStatus::Signalled && result.index == 0 ? S_OK : S_FALSE;
}

// The sample stays held after the copy, so a second call before the release returns the same one
// with the same sequence.
bool CKELMixerInputPin::TakeSample(MixerInputSample& out, Bytes withBytes) {
    std::lock_guard lock(m_sampleLock);
    if (!m_holding) return false;
    out.sequence = m_sequence;
    out.flags = m_props.flags;
    out.start = m_props.start;
    out.stop = m_props.stop;
    out.hasBuffer = m_props.buffer != nullptr;
    if (withBytes == Bytes::Copy) {
        // A reported length of 5000 in a buffer of 4096 copies 4096 bytes; a negative length or a
        // null buffer copies none.
        const LONG length =
            m_props.buffer != nullptr ? std::clamp<LONG>(m_props.actualLength, 0, m_props.size) : 0;
        out.bytes.assign(m_props.buffer, m_props.buffer + length);
    } else {
        out.bytes.clear();
    }
    return true;
}

void CKELMixerInputPin::ReleaseSample(std::uint64_t sequence) {
    std::lock_guard lock(m_sampleLock);
    // Ignores a late release: if a flush ended sample 7 and sample 8 now waits, releasing 7 must
    // not let 8 go unread.
    if (!m_holding || sequence != m_sequence) return;
    m_ready.reset();
    m_consumed.set();
}

void CKELMixerInputPin::ResetEvents() {
    m_ready.reset();
    m_consumed.reset();
    m_ended.reset();
    m_flushingEvent.reset();
    m_endOfStream = false;
}

// Wakes every waiter for a stop. Ready is set even with no sample held, so a woken worker must
// still heed a false from TakeSample.
void CKELMixerInputPin::SetEvents() {
    m_ready.set();
    m_consumed.set();
    m_ended.set();
    m_flushingEvent.set();
}

HRESULT CKELMixerInputPin::Active() {
    const HRESULT hr = BaseInputPin::Active();
    m_ended.reset();
    m_flushingEvent.reset();
    m_endOfStream = false;
    return hr;
}

HRESULT CKELMixerInputPin::Inactive() {
    const HRESULT hr = BaseInputPin::Inactive();
    m_ended.set();
    StopReceiving();
    return hr;
}

// The lock is free only once Receive has left. Calling this with the streaming lock held could
// deadlock, as Receive takes that lock inside this one.
void CKELMixerInputPin::StopReceiving() {
    m_flushingEvent.set();
    ScopedLock receive(m_receiveLock);
}

HRESULT CKELMixerInputPin::BeginFlush() {
    ScopedLock lock(m_filter.filterLock());
    // The flushing event is set before the base's flag and cleared after it: a worker that
    // looks between the two never takes a flushing input for one that has stopped streaming.
    m_flushingEvent.set();
    if (FAILED(BaseInputPin::BeginFlush())) {
        m_flushingEvent.reset();
        return E_FAIL;
    }
    const HRESULT hr = m_owner.OnInputBeginFlush();
    StopReceiving();
    return FAILED(hr) ? E_FAIL : S_OK;
}

HRESULT CKELMixerInputPin::EndFlush() {
    ScopedLock lock(m_filter.filterLock());
    // A failure here is reported only at the end, so the flush is still undone and the input does
    // not stay flushing.
    const HRESULT hr = m_owner.OnInputEndFlush();
    m_endOfStream = false;
    const HRESULT base = BaseInputPin::EndFlush();
    m_flushingEvent.reset();
    return FAILED(hr) || FAILED(base) ? E_FAIL : S_OK;
}

HRESULT CKELMixerInputPin::EndOfStreamStep() {
    ScopedLock streaming(m_filter.streamingLock());
    // Set before the event, so a thread woken by ended already sees the flag.
    m_endOfStream = true;
    m_ended.set();
    return m_owner.OnInputEnded();
}

}  // namespace kel::mixerinput
