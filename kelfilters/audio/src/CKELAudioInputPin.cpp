/*
 * Takes decoded audio into the mixer and hands it to the mixer's worker thread one sample at a
 * time. Connecting settles the pin's own wave format and passes changes on to the output pin,
 * while segments, flushes and the end of the stream travel the same way. Flushing runs against the
 * worker: the start wakes it from its waits, and the end tells it to pause before the pin's own
 * state is finished. The pin also supports being disconnected and rebuilt while the graph is
 * active, with the end of the old chain caught by an event.
 */
#include "CKELAudioInputPin.h"

#include "CKELAudioMixerOutputPin.h"
#include "graph/FormatBlocks.h"
#include "graph/Guids.h"
#include "kelaudio/CKELAudioMixer.h"

namespace kel::audio {

using kel::base::HRESULT;
using kel::mixerinput::CKELMixerInputPin;
using kel::mixerinput::MixerInputSample;

using namespace kel::base;
using namespace kel::graph;

namespace {

// The idle wait of the worker while the audio input has nothing to give.
constexpr std::uint32_t kIdleWaitMs = 100;

}  // namespace

CKELAudioInputPin::CKELAudioInputPin(CKELAudioMixer& mixer, const MediaType& type)
    : CKELMixerInputPin(mixer, mixer, u"KEL Audio Input Pin0"), m_mixer(mixer), m_ownType(type) {
    setCanReconnectWhenActive(true);
}

HRESULT CKELAudioInputPin::NonDelegatingQueryInterface(const kel::com::IID& iid, void** object) {
    if (iid == IPinConnection::kIid) {
        if (object == nullptr) return E_POINTER;
        return kel::com::getInterface(static_cast<IPinConnection*>(this), object);
    }
    return CKELMixerInputPin::NonDelegatingQueryInterface(iid, object);
}

// Channel count and sample width may differ from the pin's own type, but the sampling rate may
// not. The lock is needed because ReceiveConnection can rewrite that type.
HRESULT CKELAudioInputPin::CheckMediaType(const MediaType& type) {
    std::lock_guard lock(m_typeLock);
    if (type.majortype != m_ownType.majortype || type.subtype != m_ownType.subtype ||
        type.formattype != m_ownType.formattype)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const auto offered = readWaveFormatEx(type.format());
    const auto own = readWaveFormatEx(m_ownType.format());
    if (!offered || !own || offered->nSamplesPerSec != own->nSamplesPerSec) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CKELAudioInputPin::GetMediaType(int position, MediaType*) {
    return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

// A PCM offer with the pin's own format tag is adopted before the base class handles the
// connection, so an offer at another sampling rate can match in CheckMediaType. Other offers leave
// the own type as it is.
HRESULT CKELAudioInputPin::ReceiveConnection(IPin* connector, const MediaType* type) {
    if (type != nullptr && type->majortype == MEDIATYPE_Audio && type->subtype == MEDIASUBTYPE_PCM &&
        type->formattype == FORMAT_WaveFormatEx) {
        const auto offered = readWaveFormatEx(type->format());
        std::optional<WaveFormatEx> adapted;
        {
            std::lock_guard lock(m_typeLock);
            auto own = readWaveFormatEx(m_ownType.format());
            if (offered && own && offered->wFormatTag == own->wFormatTag) {
                own->nSamplesPerSec = offered->nSamplesPerSec;
                own->nChannels = offered->nChannels;
                own->nBlockAlign = offered->nBlockAlign;
                own->nAvgBytesPerSec = offered->nAvgBytesPerSec;
                own->wBitsPerSample = offered->wBitsPerSample;
                m_ownType.setFormat(writeWaveFormatEx(*own));
                adapted = own;
            }
        }
        // The output pin is called with the type lock released. Anything but S_OK from it, even
        // another success code, ends the connection attempt here.
        if (adapted) {
            const HRESULT hr = m_mixer.output().AdaptFormat(*adapted);
            if (hr != S_OK) return hr;
        }
    }
    return BasePin::ReceiveConnection(connector, type);
}

HRESULT CKELAudioInputPin::SetMediaType(const MediaType& type) {
    const HRESULT hr = CKELMixerInputPin::SetMediaType(type);
    // The output follows the channel count only once the base class has accepted the type.
    if (SUCCEEDED(hr)) {
        if (const auto format = readWaveFormatEx(type.format()))
            m_mixer.output().FollowChannels(format->nChannels);
    }
    return hr;
}

HRESULT CKELAudioInputPin::EndOfStream() {
    {
        // The event is set under the lock, so once NotifyEndOfStream has returned, the event it
        // replaced is no longer touched. The lock is dropped before the end is passed on in the
        // normal case.
        std::lock_guard lock(m_notifyLock);
        if (m_notify != nullptr) {
            // The end of a chain being rebuilt: it goes no further.
            m_notify->set();
            return S_OK;
        }
    }
    return EndOfStreamStep();
}

// The worker is woken first, from its clock wait by AbortWaits and from GetNextSample by the
// flushing event, and only then does the flush go downstream. Receiving is stopped even if that
// delivery fails.
HRESULT CKELAudioInputPin::BeginFlush() {
    ScopedLock lock(m_filter.filterLock());
    if (FAILED(BaseInputPin::BeginFlush())) return E_FAIL;
    m_mixer.AbortWaits();
    flushingEvent().set();
    HRESULT hr = m_mixer.output().isConnected() ? m_mixer.output().DeliverBeginFlush() : S_OK;
    StopReceiving();
    return FAILED(hr) ? E_FAIL : S_OK;
}

HRESULT CKELAudioInputPin::EndFlush() {
    ScopedLock lock(m_filter.filterLock());
    // The worker hears the pause while downstream still flushes: a delivery it is making
    // cannot then wait in a paused renderer while this thread waits for the worker.
    HRESULT hr = S_OK;
    // A failure is remembered rather than returned, so the output and the base class still end
    // their flush. Without a worker thread there is nobody to answer the command, so it is
    // skipped.
    if (m_mixer.threadExists() && FAILED(m_mixer.callWorker(CKELAudioMixer::kCommandPause))) hr = E_FAIL;
    if (m_mixer.output().isConnected() && FAILED(m_mixer.output().DeliverEndFlush())) hr = E_FAIL;
    const HRESULT base = CKELMixerInputPin::EndFlush();
    return FAILED(hr) || FAILED(base) ? E_FAIL : S_OK;
}

HRESULT CKELAudioInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    BasePin::NewSegment(start, stop, rate);
    // Samples are stamped from the segment's start: the output's last stop goes back to it,
    // so the gap before the first packet after a seek is filled again.
    m_mixer.output().ResetLastStop();
    return m_mixer.output().DeliverNewSegment(start, stop, rate);
}

HRESULT CKELAudioInputPin::DynamicQueryAccept(const MediaType*) {
    return S_OK;
}

// A null event restores the normal passing on of the end of stream.
HRESULT CKELAudioInputPin::NotifyEndOfStream(Event* event) {
    std::lock_guard lock(m_notifyLock);
    m_notify = event;
    return S_OK;
}

HRESULT CKELAudioInputPin::DynamicDisconnect() {
    ScopedLock lock(m_filter.filterLock());
    return Disconnect();
}

// Called by the worker; false means no sample this time, and the caller is expected to look at its
// state and try again.
bool CKELAudioInputPin::GetNextSample(MixerInputSample& out, Waitable* alsoWake) {
    // After the end or during a flush the wait is limited to 100 ms and gives no sample, even when
    // woken by readyEvent(). The ready event fills the third place when there is no extra object,
    // so the array holds no null.
    if (hasEnded() || isFlushingNow()) {
        Waitable* objects[] = {&m_mixer.requestEvent(), &readyEvent(),
                               alsoWake != nullptr ? alsoWake : &readyEvent()};
        waitForAny(objects, kIdleWaitMs);
        return false;
    }
    Waitable* objects[] = {&endedEvent(), &flushingEvent(), &readyEvent(), &m_mixer.requestEvent()};
    const WaitResult result = waitForAny(objects, kInfinite);
    // Index 2 is readyEvent() in the array above, so the order there and this number must change
    // together. The other three events end the wait without a sample, which lets a command, a
    // flush or the end interrupt an otherwise unlimited wait.
    if (result.status != WaitStatus::Signalled || result.index != 2) return false;
    return TakeSample(out);
}

}  // namespace kel::audio
