#pragma once
// An input pin that receives pushed samples. Receive runs the streaming check
// (VFW_E_NOT_CONNECTED, VFW_E_WRONG_STATE when stopped, S_FALSE while flushing,
// VFW_E_RUNTIME_ERROR after a runtime error), reads the sample's properties and adopts
// a media type the sample carries (a refused one is a runtime error: end of stream
// downstream is the filter's, EC_ERRORABORT goes to the graph).

#include <atomic>

#include "com/ComPtr.h"
#include "graph/BasePin.h"
#include "graph/MediaSample.h"

namespace kel::graph {

class BaseInputPin : public BasePin, public IMemInputPin {
public:
    BaseInputPin(BaseFilter& filter, std::u16string name);

    HRESULT QueryInterface(const IID& iid, void** object) override {
        return BasePin::QueryInterface(iid, object);
    }
    ULONG AddRef() override { return BasePin::AddRef(); }
    ULONG Release() override { return BasePin::Release(); }
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;

    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
    // The base step: streaming check, properties, type adoption. Overrides call it first.
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT ReceiveCanBlock() override;

    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT BreakConnect() override;
    HRESULT Inactive() override;

    HRESULT CheckStreaming();
    bool isFlushing() const { return m_flushing; }
    bool isReadOnly() const { return m_readOnly; }
    // The last received sample's properties (streaming thread).
    const SampleProperties& sampleProps() const { return m_sampleProps; }
    IMemAllocator* allocator() const { return m_allocator.get(); }

protected:
    kel::com::ComPtr<IMemAllocator> m_allocator;
    bool m_readOnly = false;
    std::atomic<bool> m_flushing{false};
    std::atomic<bool> m_runTimeError{false};
    SampleProperties m_sampleProps;
};

}  // namespace kel::graph
