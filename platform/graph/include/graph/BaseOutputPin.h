#pragma once
// An output pin that pushes samples into an IMemInputPin. At connection it takes the
// input pin's allocator when offered, else one of its own; DecideBufferSize (required)
// sets the buffers. Active commits the allocator, Inactive decommits it.

#include "graph/BasePin.h"

namespace kel::graph {

class BaseOutputPin : public BasePin {
public:
    BaseOutputPin(BaseFilter& filter, std::u16string name);

    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Data flows the other way: these fail with E_UNEXPECTED on an output pin.
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // Required: asks the allocator for buffers; request holds the input pin's wishes.
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    // The usual body of DecideBufferSize: raises the request to at least `buffers` buffers of
    // `bytes` bytes, aligned to at least 1, and sets it on the allocator; E_FAIL when the
    // allocator's buffers come out smaller than `bytes`.
    static HRESULT RequestBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES& request, LONG buffers,
                                  LONG bytes);
    // The form for pins whose buffers are fixed whatever the input pin wishes: sets exactly
    // `buffers` buffers of `bytes` bytes, aligned to 1, with `prefix` bytes before each; E_FAIL
    // when the allocator gives fewer or smaller buffers.
    static HRESULT RequestExactBuffers(IMemAllocator* allocator, LONG buffers, LONG bytes, LONG prefix = 0);

    // Streaming thread. No allocation.
    HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                              DWORD flags);
    HRESULT Deliver(IMediaSample* sample);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();
    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    IMemAllocator* allocator() const { return m_allocator.get(); }

protected:
    virtual HRESULT decideAllocator(IMemInputPin* pin, IMemAllocator** allocator);

    kel::com::ComPtr<IMemAllocator> m_allocator;
    kel::com::ComPtr<IMemInputPin> m_inputPin;
};

}  // namespace kel::graph
