/*
 * Passes samples from an input pin to an output pin, showing them to an optional callback and
 * optionally keeping a copy of the latest bytes. Input::Receive holds the streaming lock while
 * receive() calls the callback, fills the buffer and delivers downstream; m_mutex guards the
 * settings and the copy, and is released around outside calls. The output takes only the input's
 * connected type, so the input must be connected first. In one-shot mode the first sample ends the
 * stream, and m_done refuses later ones until the filter is paused from stopped.
 */
#include "graph/filters/SampleGrabber.h"

#include <cstring>

#include "base/CriticalSection.h"
#include "graph/BaseInputPin.h"
#include "graph/BaseOutputPin.h"
#include "graph/filters/Ids.h"

namespace kel::graph::filters {

using namespace kel::base;
using kel::com::ComPtr;

class SampleGrabber::Input : public BaseInputPin {
public:
    explicit Input(SampleGrabber& grabber) : BaseInputPin(grabber, u"Input"), m_grabber(grabber) {}

    HRESULT CheckMediaType(const MediaType& type) override {
        std::lock_guard lock(m_grabber.m_mutex);
        return type.matchesPartial(m_grabber.m_wanted) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, MediaType* type) override {
        if (position < 0) return E_INVALIDARG;
        std::lock_guard lock(m_grabber.m_mutex);
        const MediaType& wanted = m_grabber.m_wanted;
        // Only a complete wanted type can be proposed; a partial one still filters in
        // CheckMediaType, but there is nothing definite to offer.
        if (position > 0 || wanted.isPartiallySpecified() || wanted.formattype == GUID_NULL)
            return VFW_S_NO_MORE_ITEMS;
        *type = wanted;
        return S_OK;
    }
    HRESULT Receive(IMediaSample* sample) override {
        ScopedLock streaming(m_grabber.streamingLock());
        const HRESULT hr = BaseInputPin::Receive(sample);
        // Tests for S_OK rather than FAILED: a success code such as S_FALSE also keeps the sample
        // from being grabbed or delivered.
        if (hr != S_OK) return hr;
        return m_grabber.receive(sample);
    }
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
    SampleGrabber& m_grabber;
};

class SampleGrabber::Output : public BaseOutputPin {
public:
    explicit Output(SampleGrabber& grabber) : BaseOutputPin(grabber, u"Output"), m_grabber(grabber) {}

    HRESULT CheckMediaType(const MediaType& type) override {
        if (!m_grabber.m_input->isConnected()) return VFW_E_NOT_CONNECTED;
        return type == m_grabber.m_input->connectionType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, MediaType* type) override {
        if (position < 0) return E_INVALIDARG;
        if (!m_grabber.m_input->isConnected()) return E_UNEXPECTED;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *type = m_grabber.m_input->connectionType();
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        // Samples pass through: the allocator only has to exist.
        return RequestBuffers(allocator, *request, 1, 1);
    }

private:
    SampleGrabber& m_grabber;
};

HRESULT SampleGrabber::Input::EndOfStream() {
    ScopedLock streaming(m_grabber.streamingLock());
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    {
        // The scope ends the lock before the delivery, so downstream is not called with m_mutex
        // held.
        std::lock_guard lock(m_grabber.m_mutex);
        // A one-shot grabber has already ended the stream.
        if (m_grabber.m_done) return S_OK;
    }
    return m_grabber.m_output->DeliverEndOfStream();
}

// Takes no streaming lock here: a Receive blocked downstream holds it, and this call is what must
// release that Receive.
HRESULT SampleGrabber::Input::BeginFlush() {
    BaseInputPin::BeginFlush();
    return m_grabber.m_output->DeliverBeginFlush();
}

// The reverse of BeginFlush: downstream leaves the flush first, so it is ready before this input
// takes samples again.
HRESULT SampleGrabber::Input::EndFlush() {
    m_grabber.m_output->DeliverEndFlush();
    return BaseInputPin::EndFlush();
}

HRESULT SampleGrabber::Input::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    BasePin::NewSegment(start, stop, rate);
    return m_grabber.m_output->DeliverNewSegment(start, stop, rate);
}

// The caller receives the grabber with one reference already counted and has to release it.
SampleGrabber* SampleGrabber::create() {
    auto* grabber = new SampleGrabber();
    grabber->NonDelegatingAddRef();
    return grabber;
}

SampleGrabber::SampleGrabber()
    : Implements(CLSID_SampleGrabber, u"SampleGrabber"),
      m_input(std::make_unique<Input>(*this)),
      m_output(std::make_unique<Output>(*this)) {}

SampleGrabber::~SampleGrabber() = default;

BasePin* SampleGrabber::GetPin(int index) {
    if (index == 0) return m_input.get();
    if (index == 1) return m_output.get();
    return nullptr;
}

IPin* SampleGrabber::input() {
    return m_input.get();
}

IPin* SampleGrabber::output() {
    return m_output.get();
}

HRESULT SampleGrabber::Pause() {
    ScopedLock lock(m_filterLock);
    // Only a start from stopped rearms a one-shot grabber; pausing a running one leaves m_done as
    // it is. m_mutex is taken inside m_filterLock, as in SetMediaType.
    if (m_state == State_Stopped) {
        std::lock_guard guard(m_mutex);
        m_done = false;
    }
    return BaseFilter::Pause();
}

HRESULT SampleGrabber::receive(IMediaSample* sample) {
    ComPtr<ISampleGrabberCB> callback;
    LONG which;
    {
        std::lock_guard lock(m_mutex);
        if (m_done) return S_FALSE;
        // A counted copy keeps the callback alive if SetCallback replaces it during the call.
        // Calling it without m_mutex lets it use the grabber's own methods, though
        // GetCurrentBuffer then still gives the previous sample's bytes.
        callback = m_callback;
        which = m_which;
    }
    // BaseInputPin::Receive has just filled these, and the streaming lock held by Input::Receive
    // keeps the next sample from overwriting them.
    const SampleProperties& props = m_input->sampleProps();
    const LONG length = props.actualLength;
    if (callback) {
        // A sample without a valid time is reported as 0.0, which the callback cannot tell from
        // one that starts at zero.
        const double time = (props.flags & AM_SAMPLE_TIMEVALID) ? double(props.start) / kUnits : 0.0;
        if (which == 0)
            callback->SampleCB(time, sample);
        else
            callback->BufferCB(time, props.buffer, length);
    }
    bool oneShot;
    {
        std::lock_guard lock(m_mutex);
        // A null buffer or negative length leaves the previous copy in place; a length of 0 stores
        // an empty copy that still counts as buffered.
        if (m_bufferSamples && props.buffer != nullptr && length >= 0) {
            m_buffer.assign(props.buffer, props.buffer + length);
            m_buffered = true;
        }
        // Read after the callback, so a SetOneShot made inside it already applies to this sample.
        oneShot = m_oneShot;
        // Set before the delivery: the upstream EndOfStream that follows sees it and does not end
        // the stream downstream a second time.
        if (oneShot) m_done = true;
    }
    HRESULT hr = S_OK;
    if (m_output->isConnected()) hr = m_output->Deliver(sample);
    if (oneShot) {
        if (m_output->isConnected()) m_output->DeliverEndOfStream();
        // S_FALSE asks upstream to stop sending, and replaces whatever Deliver returned.
        return S_FALSE;
    }
    return hr;
}

HRESULT SampleGrabber::SetOneShot(BOOL oneShot) {
    std::lock_guard lock(m_mutex);
    m_oneShot = oneShot != 0;
    return S_OK;
}

HRESULT SampleGrabber::SetMediaType(const MediaType* type) {
    ScopedLock filter(m_filterLock);
    if (m_input->isConnected()) return VFW_E_ALREADY_CONNECTED;
    std::lock_guard lock(m_mutex);
    // Null resets the filter to a default MediaType.
    m_wanted = type != nullptr ? *type : MediaType();
    m_input->incrementTypeVersion();
    return S_OK;
}

HRESULT SampleGrabber::GetConnectedMediaType(MediaType* type) {
    if (type == nullptr) return E_POINTER;
    ScopedLock filter(m_filterLock);
    if (!m_input->isConnected()) return VFW_E_NOT_CONNECTED;
    *type = m_input->connectionType();
    return S_OK;
}

HRESULT SampleGrabber::SetBufferSamples(BOOL buffer) {
    std::lock_guard lock(m_mutex);
    // Turning buffering off hides the copy without clearing it; turned on again, the old bytes are
    // readable until another sample replaces them.
    m_bufferSamples = buffer != 0;
    return S_OK;
}

// With a null buffer, only reports the size needed. Otherwise size gives the room on entry and the
// bytes copied on return: with 4096 bytes held and room for 1000, the call fails and leaves size
// at 1000.
HRESULT SampleGrabber::GetCurrentBuffer(LONG* size, BYTE* buffer) {
    if (size == nullptr) return E_POINTER;
    std::lock_guard lock(m_mutex);
    if (!m_bufferSamples || !m_buffered) return E_INVALIDARG;
    const LONG bytes = static_cast<LONG>(m_buffer.size());
    if (buffer == nullptr) {
        *size = bytes;
        return S_OK;
    }
    if (*size < bytes) return E_OUTOFMEMORY;
    std::memcpy(buffer, m_buffer.data(), m_buffer.size());
    *size = bytes;
    return S_OK;
}

HRESULT SampleGrabber::GetCurrentSample(IMediaSample** sample) {
    return E_NOTIMPL;
}

HRESULT SampleGrabber::SetCallback(ISampleGrabberCB* callback, LONG which) {
    // Checked even when callback is null, so clearing the callback also needs a which of 0 or 1.
    if (which != 0 && which != 1) return E_INVALIDARG;
    std::lock_guard lock(m_mutex);
    m_callback = callback;
    m_which = which;
    return S_OK;
}

}  // namespace kel::graph::filters
