/*
 * Passes samples from one input pin through Transform() to one output pin. The pins forward type
 * checks, connection steps and stream calls to the filter, which holds the shared state. A sample
 * enters at the input pin's Receive(), gets an output buffer from InitializeOutputSample(), is
 * transformed and is delivered downstream within the same call. Samples and end of stream run
 * under the receive and streaming locks, while state changes and flushes take the filter lock;
 * Stop() and the start of streaming take the receive lock after it.
 */
#include "graph/TransformFilter.h"

#include "base/CriticalSection.h"

namespace kel::graph {

using namespace kel::base;
using kel::com::ComPtr;

// Input pin

TransformInputPin::TransformInputPin(TransformFilter& filter, std::u16string name)
    : BaseInputPin(filter, std::move(name)), m_transform(filter) {}

HRESULT TransformInputPin::CheckMediaType(const MediaType& type) {
    return m_transform.CheckInputType(type);
}

HRESULT TransformInputPin::SetMediaType(const MediaType& type) {
    // The pin takes the type first, so the filter is told only of a type its pin accepted.
    HRESULT hr = BaseInputPin::SetMediaType(type);
    if (FAILED(hr)) return hr;
    return m_transform.SetMediaType(PINDIR_INPUT, type);
}

HRESULT TransformInputPin::CheckConnect(IPin* pin) {
    HRESULT hr = m_transform.CheckConnect(PINDIR_INPUT, pin);
    if (FAILED(hr)) return hr;
    return BaseInputPin::CheckConnect(pin);
}

HRESULT TransformInputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = m_transform.CompleteConnect(PINDIR_INPUT, receivePin);
    if (FAILED(hr)) return hr;
    return BaseInputPin::CompleteConnect(receivePin);
}

HRESULT TransformInputPin::BreakConnect() {
    m_transform.BreakConnect(PINDIR_INPUT);
    return BaseInputPin::BreakConnect();
}

HRESULT TransformInputPin::Receive(IMediaSample* sample) {
    // Receive lock before streaming lock, as in EndOfStream(); Stop() takes the receive lock to
    // wait out a sample in progress.
    ScopedLock receive(m_transform.receiveLock());
    ScopedLock streaming(m_transform.streamingLock());
    HRESULT hr = BaseInputPin::Receive(sample);
    // S_FALSE counts as refusal too, so it goes back upstream and the sample is not transformed.
    if (hr != S_OK) return hr;
    return m_transform.Receive(sample);
}

HRESULT TransformInputPin::EndOfStream() {
    // The same locks as Receive() keep the end of stream behind a sample still being processed.
    ScopedLock receive(m_transform.receiveLock());
    ScopedLock streaming(m_transform.streamingLock());
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return m_transform.EndOfStream();
}

HRESULT TransformInputPin::BeginFlush() {
    // Not the receive lock: a Receive() blocked downstream may hold it, and the flush is what
    // frees that call.
    ScopedLock lock(m_transform.filterLock());
    if (!isConnected() || !m_transform.output()->isConnected()) return VFW_E_NOT_CONNECTED;
    HRESULT hr = BaseInputPin::BeginFlush();
    if (FAILED(hr)) return hr;
    return m_transform.BeginFlush();
}

HRESULT TransformInputPin::EndFlush() {
    ScopedLock lock(m_transform.filterLock());
    if (!isConnected() || !m_transform.output()->isConnected()) return VFW_E_NOT_CONNECTED;
    // The reverse of BeginFlush(): downstream leaves the flush before the input pin does.
    HRESULT hr = m_transform.EndFlush();
    if (FAILED(hr)) return hr;
    return BaseInputPin::EndFlush();
}

HRESULT TransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    BasePin::NewSegment(start, stop, rate);
    return m_transform.NewSegment(start, stop, rate);
}

// Output pin

TransformOutputPin::TransformOutputPin(TransformFilter& filter, std::u16string name)
    : BaseOutputPin(filter, std::move(name)), m_transform(filter) {}

HRESULT TransformOutputPin::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (iid == IMediaSeeking::kIid) {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        ScopedLock lock(m_transform.filterLock());
        // The seeking object is made on the first request and kept for later ones, with this pin
        // as owner.
        if (!m_seeking) {
            m_seeking = m_transform.createPosPassThru(static_cast<IPin*>(this), m_transform.input());
            if (!m_seeking) return E_NOINTERFACE;
        }
        // A delegating query would go to the owner, this pin, and come straight back here.
        return m_seeking->NonDelegatingQueryInterface(iid, object);
    }
    return BaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

HRESULT TransformOutputPin::CheckMediaType(const MediaType& type) {
    // The output type depends on the input's.
    if (!m_transform.input()->isConnected()) return E_UNEXPECTED;
    return m_transform.CheckTransform(m_transform.input()->connectionType(), type);
}

HRESULT TransformOutputPin::GetMediaType(int position, MediaType* type) {
    if (!m_transform.input()->isConnected()) return E_UNEXPECTED;
    return m_transform.GetMediaType(position, type);
}

HRESULT TransformOutputPin::SetMediaType(const MediaType& type) {
    HRESULT hr = BaseOutputPin::SetMediaType(type);
    if (FAILED(hr)) return hr;
    return m_transform.SetMediaType(PINDIR_OUTPUT, type);
}

HRESULT TransformOutputPin::CheckConnect(IPin* pin) {
    // Fixes the order of connection: input first, then output.
    if (!m_transform.input()->isConnected()) return E_UNEXPECTED;
    HRESULT hr = m_transform.CheckConnect(PINDIR_OUTPUT, pin);
    if (FAILED(hr)) return hr;
    return BaseOutputPin::CheckConnect(pin);
}

HRESULT TransformOutputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = m_transform.CompleteConnect(PINDIR_OUTPUT, receivePin);
    if (FAILED(hr)) return hr;
    return BaseOutputPin::CompleteConnect(receivePin);
}

HRESULT TransformOutputPin::BreakConnect() {
    m_transform.BreakConnect(PINDIR_OUTPUT);
    return BaseOutputPin::BreakConnect();
}

HRESULT TransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    return m_transform.DecideBufferSize(allocator, request);
}

// Filter

TransformFilter::TransformFilter(const CLSID& clsid, std::u16string name, IUnknown* outer)
    : TransformFilter(clsid, std::move(name), outer, u"XForm In", u"XForm Out") {}

TransformFilter::TransformFilter(const CLSID& clsid, std::u16string name, IUnknown* outer,
                                 std::u16string inputName, std::u16string outputName)
    : BaseFilter(clsid, std::move(name), outer),
      m_input(std::make_unique<TransformInputPin>(*this, std::move(inputName))),
      m_output(std::make_unique<TransformOutputPin>(*this, std::move(outputName))) {}

TransformFilter::~TransformFilter() = default;

BasePin* TransformFilter::GetPin(int index) {
    if (index == 0) return m_input.get();
    if (index == 1) return m_output.get();
    return nullptr;
}

std::unique_ptr<PosPassThru> TransformFilter::createPosPassThru(IUnknown* owner, IPin* input) {
    return std::make_unique<PosPassThru>(owner, input);
}

HRESULT TransformFilter::Stop() {
    ScopedLock lock(m_filterLock);
    if (m_state == State_Stopped) return S_OK;
    if (!m_input->isConnected() || !m_output->isConnected()) {
        // Pause() does not start streaming without both pins, so there is no StopStreaming() to
        // match.
        m_state = State_Stopped;
        m_eosDelivered = false;
        return S_OK;
    }
    // The input first: upstream stops getting buffers; then wait for a Receive in progress.
    m_input->Inactive();
    // Taken after the input is inactive and held to the end, so StopStreaming() does not overlap a
    // Receive().
    ScopedLock receive(m_receiveLock);
    m_output->Inactive();
    HRESULT hr = StopStreaming();
    // On failure the filter keeps its state, and a later Stop() tries again.
    if (SUCCEEDED(hr)) {
        m_state = State_Stopped;
        m_eosDelivered = false;
    }
    return hr;
}

HRESULT TransformFilter::Pause() {
    ScopedLock lock(m_filterLock);
    HRESULT hr = S_OK;
    if (m_state == State_Paused) return S_OK;
    if (!m_input->isConnected()) {
        // Nothing will come: tell downstream at once.
        if (m_output->isConnected() && !m_eosDelivered) {
            m_output->DeliverEndOfStream();
            // Keeps a second Pause(), say after running, from sending another end of stream;
            // Stop() clears it.
            m_eosDelivered = true;
        }
        m_state = State_Paused;
        return S_OK;
    }
    if (!m_output->isConnected()) {
        m_state = State_Paused;
        return S_OK;
    }
    if (m_state == State_Stopped) {
        ScopedLock receive(m_receiveLock);
        // A skip from the previous run must not mark the new run's first sample as a gap.
        m_sampleSkipped = false;
        hr = StartStreaming();
    }
    if (SUCCEEDED(hr)) hr = BaseFilter::Pause();
    return hr;
}

HRESULT TransformFilter::InitializeOutputSample(IMediaSample* input, IMediaSample** output) {
    // Times and flags come from the input pin's record of the current sample, not from the input
    // argument.
    const SampleProperties& props = m_input->sampleProps();
    REFERENCE_TIME start = props.start, stop = props.stop;
    // A null pointer stands for a missing time: a sample with only a start passes &start and
    // nullptr.
    HRESULT hr = m_output->GetDeliveryBuffer(output, (props.flags & AM_SAMPLE_TIMEVALID) ? &start : nullptr,
                                             (props.flags & AM_SAMPLE_STOPVALID) ? &stop : nullptr, 0);
    if (FAILED(hr)) return hr;
    IMediaSample* out = *output;
    if (props.flags & AM_SAMPLE_TIMEVALID)
        out->SetTime(&start, (props.flags & AM_SAMPLE_STOPVALID) ? &stop : nullptr);
    out->SetSyncPoint((props.flags & AM_SAMPLE_SPLICEPOINT) != 0);
    // A skipped sample leaves a gap downstream.
    out->SetDiscontinuity((props.flags & AM_SAMPLE_DATADISCONTINUITY) != 0 || m_sampleSkipped);
    out->SetPreroll((props.flags & AM_SAMPLE_PREROLL) != 0);
    (void)input;
    return S_OK;
}

HRESULT TransformFilter::Transform(IMediaSample*, IMediaSample*) {
    return E_UNEXPECTED;
}

// Transform() decides by its result: S_OK delivers, S_FALSE drops the sample, a failure goes
// upstream. If sample 2 of 4 is dropped, sample 3 carries the discontinuity and clears the flag,
// and sample 4 goes unmarked unless its own input is marked.
HRESULT TransformFilter::Receive(IMediaSample* sample) {
    ComPtr<IMediaSample> output;
    HRESULT hr = InitializeOutputSample(sample, output.put());
    if (FAILED(hr)) return hr;
    hr = Transform(sample, output.get());
    if (hr == S_OK) {
        m_sampleSkipped = false;
        return m_output->Deliver(output.get());
    }
    if (hr == S_FALSE) {
        m_sampleSkipped = true;
        // S_OK keeps upstream sending; S_FALSE would tell it to stop.
        return S_OK;
    }
    return hr;
}

HRESULT TransformFilter::EndOfStream() {
    // Nothing is held back here; a transform that buffers data must send it before this.
    return m_output->DeliverEndOfStream();
}

HRESULT TransformFilter::BeginFlush() {
    return m_output->DeliverBeginFlush();
}

HRESULT TransformFilter::EndFlush() {
    return m_output->DeliverEndFlush();
}

HRESULT TransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    return m_output->DeliverNewSegment(start, stop, rate);
}

}  // namespace kel::graph
