/*
 * Sends samples downstream and settles with the connected input pin which allocator supplies the
 * buffers. CheckConnect obtains the peer's IMemInputPin, CompleteConnect uses it to choose the
 * allocator, and BreakConnect releases both. Active commits the allocator before streaming and
 * Inactive decommits it, so buffers are meant to be fetched with GetDeliveryBuffer in between.
 * Samples go through Receive on the kept interface, while end of stream, flushes and segments go
 * to the connected IPin.
 */
#include "graph/BaseOutputPin.h"

#include <algorithm>

#include "graph/BaseFilter.h"
#include "graph/MemAllocator.h"

namespace kel::graph {

using namespace kel::base;
using kel::com::ComPtr;

BaseOutputPin::BaseOutputPin(BaseFilter& filter, std::u16string name)
    : BasePin(filter, std::move(name), PINDIR_OUTPUT) {}

HRESULT BaseOutputPin::CheckConnect(IPin* pin) {
    HRESULT hr = BasePin::CheckConnect(pin);
    if (FAILED(hr)) return hr;
    ComPtr<IMemInputPin> input;
    hr = ComPtr<IPin>(pin).queryInterface(input);
    if (FAILED(hr)) return E_NOINTERFACE;
    // Kept before the media type is agreed; if the attempt fails later, attemptConnection calls
    // BreakConnect, which drops it.
    m_inputPin = std::move(input);
    return S_OK;
}

HRESULT BaseOutputPin::CompleteConnect(IPin*) {
    ComPtr<IMemAllocator> allocator;
    const HRESULT hr = decideAllocator(m_inputPin.get(), allocator.put());
    if (FAILED(hr)) return hr;
    m_allocator = std::move(allocator);
    return S_OK;
}

HRESULT BaseOutputPin::decideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
    *allocator = nullptr;
    ALLOCATOR_PROPERTIES request;
    pin->GetAllocatorRequirements(&request);
    if (request.cbAlign == 0) request.cbAlign = 1;

    // The input pin's allocator first, then one of our own.
    ComPtr<IMemAllocator> candidate;
    HRESULT hr = pin->GetAllocator(candidate.put());
    if (SUCCEEDED(hr) && candidate) {
        // DecideBufferSize gets a copy, because it may change the values and the second attempt
        // has to start from the original request.
        ALLOCATOR_PROPERTIES wishes = request;
        hr = DecideBufferSize(candidate.get(), &wishes);
        if (SUCCEEDED(hr)) {
            // The input pin has the last word: if it refuses its own allocator here, the same
            // steps are tried with a new one, and a refusal of that one fails the connection.
            hr = pin->NotifyAllocator(candidate.get(), 0);
            if (SUCCEEDED(hr)) {
                *allocator = candidate.detach();
                return S_OK;
            }
        }
    }
    candidate.reset();
    hr = MemAllocator::create(candidate.put());
    if (FAILED(hr)) return hr;
    ALLOCATOR_PROPERTIES wishes = request;
    hr = DecideBufferSize(candidate.get(), &wishes);
    if (FAILED(hr)) return hr;
    hr = pin->NotifyAllocator(candidate.get(), 0);
    if (FAILED(hr)) return hr;
    *allocator = candidate.detach();
    return S_OK;
}

HRESULT BaseOutputPin::BreakConnect() {
    if (m_allocator) {
        m_allocator->Decommit();
        m_allocator.reset();
    }
    m_inputPin.reset();
    return S_OK;
}

HRESULT BaseOutputPin::Active() {
    if (!m_allocator) return VFW_E_NO_ALLOCATOR;
    return m_allocator->Commit();
}

HRESULT BaseOutputPin::Inactive() {
    if (!m_allocator) return VFW_E_NO_ALLOCATOR;
    return m_allocator->Decommit();
}

HRESULT BaseOutputPin::EndOfStream() {
    // End of stream and flushes travel downstream, so an output pin is not the one to receive
    // these three calls.
    return E_UNEXPECTED;
}
HRESULT BaseOutputPin::BeginFlush() {
    return E_UNEXPECTED;
}
HRESULT BaseOutputPin::EndFlush() {
    return E_UNEXPECTED;
}

HRESULT BaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                         DWORD flags) {
    if (!m_allocator) return VFW_E_NO_ALLOCATOR;
    return m_allocator->GetBuffer(sample, start, stop, flags);
}

HRESULT BaseOutputPin::Deliver(IMediaSample* sample) {
    if (!m_inputPin) return VFW_E_NOT_CONNECTED;
    return m_inputPin->Receive(sample);
}

HRESULT BaseOutputPin::DeliverEndOfStream() {
    // A counted copy keeps the peer alive through the call even if another thread disconnects
    // meanwhile.
    const ComPtr<IPin> peer = connectedPin();
    if (!peer) return VFW_E_NOT_CONNECTED;
    return peer->EndOfStream();
}

HRESULT BaseOutputPin::DeliverBeginFlush() {
    const ComPtr<IPin> peer = connectedPin();
    if (!peer) return VFW_E_NOT_CONNECTED;
    return peer->BeginFlush();
}

HRESULT BaseOutputPin::DeliverEndFlush() {
    const ComPtr<IPin> peer = connectedPin();
    if (!peer) return VFW_E_NOT_CONNECTED;
    return peer->EndFlush();
}

HRESULT BaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    const ComPtr<IPin> peer = connectedPin();
    if (!peer) return VFW_E_NOT_CONNECTED;
    return peer->NewSegment(start, stop, rate);
}

// Raises request to at least the given count and size and leaves larger values alone: 4 buffers of
// 1024 bytes, called with 2 of 4096, become 4 of 4096. Only the granted size is checked
// afterwards, so a grant of fewer buffers than asked still succeeds.
HRESULT BaseOutputPin::RequestBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES& request, LONG buffers,
                                      LONG bytes) {
    if (allocator == nullptr) return E_POINTER;
    request.cBuffers = std::max(request.cBuffers, buffers);
    request.cbBuffer = std::max(request.cbBuffer, bytes);
    request.cbAlign = std::max<LONG>(request.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(&request, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < bytes ? E_FAIL : S_OK;
}

// Asks for just these numbers, without merging in a request from the peer. Too small a buffer or
// too few of them is a failure; more than asked is accepted.
HRESULT BaseOutputPin::RequestExactBuffers(IMemAllocator* allocator, LONG buffers, LONG bytes, LONG prefix) {
    if (allocator == nullptr) return E_POINTER;
    const ALLOCATOR_PROPERTIES request{buffers, bytes, 1, prefix};
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(&request, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < bytes || actual.cBuffers < buffers ? E_FAIL : S_OK;
}

}  // namespace kel::graph
