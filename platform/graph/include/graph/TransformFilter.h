#pragma once
// A one-in, one-out filter ("XForm In", "XForm Out"). Receive takes an output buffer,
// initialises it from the input sample (times, sync point, preroll, discontinuity),
// calls Transform and delivers on S_OK; S_FALSE skips the sample. Flushes, segments and
// end of stream go downstream. The output pin answers IMediaSeeking by passing it to
// the pin upstream of the input. Receive runs under the receive lock, then the
// streaming lock, in that order.
//
// Required: CheckInputType, CheckTransform, DecideBufferSize, GetMediaType, and either
// Transform or an own Receive (which may deliver several samples).

#include <memory>

#include "graph/BaseFilter.h"
#include "graph/BaseInputPin.h"
#include "graph/BaseOutputPin.h"
#include "graph/PosPassThru.h"

namespace kel::graph {

class TransformFilter;

class TransformInputPin : public BaseInputPin {
public:
    TransformInputPin(TransformFilter& filter, std::u16string name);
    HRESULT CheckMediaType(const MediaType& type) override;
    HRESULT SetMediaType(const MediaType& type) override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
    TransformFilter& m_transform;
};

class TransformOutputPin : public BaseOutputPin {
public:
    TransformOutputPin(TransformFilter& filter, std::u16string name);
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;
    HRESULT CheckMediaType(const MediaType& type) override;
    HRESULT GetMediaType(int position, MediaType* type) override;
    HRESULT SetMediaType(const MediaType& type) override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

private:
    TransformFilter& m_transform;
    std::unique_ptr<PosPassThru> m_seeking;
};

class TransformFilter : public BaseFilter {
public:
    TransformFilter(const CLSID& clsid, std::u16string name, IUnknown* outer = nullptr);
    // With pins of other names than "XForm In" and "XForm Out".
    TransformFilter(const CLSID& clsid, std::u16string name, IUnknown* outer, std::u16string inputName,
                    std::u16string outputName);
    ~TransformFilter() override;

    int GetPinCount() override { return 2; }
    BasePin* GetPin(int index) override;
    HRESULT Stop() override;
    HRESULT Pause() override;

    virtual HRESULT CheckInputType(const MediaType& type) = 0;
    virtual HRESULT CheckTransform(const MediaType& input, const MediaType& output) = 0;
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    virtual HRESULT GetMediaType(int position, MediaType* type) = 0;
    // The transform proper; the base fails with E_UNEXPECTED.
    virtual HRESULT Transform(IMediaSample* input, IMediaSample* output);
    // Streaming thread, under the receive and streaming locks.
    virtual HRESULT Receive(IMediaSample* sample);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    // Optional hooks.
    virtual HRESULT StartStreaming() { return kel::base::S_OK; }
    virtual HRESULT StopStreaming() { return kel::base::S_OK; }
    virtual HRESULT SetMediaType(PIN_DIRECTION direction, const MediaType& type) { return kel::base::S_OK; }
    virtual HRESULT CheckConnect(PIN_DIRECTION direction, IPin* pin) { return kel::base::S_OK; }
    virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pin) { return kel::base::S_OK; }
    virtual HRESULT BreakConnect(PIN_DIRECTION direction) { return kel::base::S_OK; }
    // The seeking pass-through of the output pin; override to convert times.
    virtual std::unique_ptr<PosPassThru> createPosPassThru(IUnknown* owner, IPin* input);

    // Takes an output buffer with the input sample's properties.
    HRESULT InitializeOutputSample(IMediaSample* input, IMediaSample** output);

    TransformInputPin* input() { return m_input.get(); }
    TransformOutputPin* output() { return m_output.get(); }
    kel::base::CriticalSection& receiveLock() { return m_receiveLock; }

protected:
    kel::base::CriticalSection m_receiveLock{kel::base::LockLevel::Receive, static_cast<BaseFilter*>(this)};
    std::unique_ptr<TransformInputPin> m_input;
    std::unique_ptr<TransformOutputPin> m_output;
    bool m_sampleSkipped = false;
    bool m_eosDelivered = false;
};

}  // namespace kel::graph
