#pragma once
// Base of the parser's output pins: a source stream with one media type, an event
// scheduler over the parser's file, a flush event and the seek start. The Video Mixer,
// Audio Mixer and LEDVIB pins also build their downstream (IStreamBuilder).

#include <memory>
#include <string>

#include "base/Event.h"
#include "graph/SourceStream.h"
#include "kelfilters/KelFilterIds.h"
#include "kelschedule/CKELEventScheduler.h"

namespace kel::filters {

using kel::schedule::CKELEventScheduler;

class CKELFileParser;
using kel::graph::IGraphBuilder;
using kel::graph::IMediaSample;
using kel::graph::IPin;
using kel::graph::MediaType;
using kel::graph::REFERENCE_TIME;

class CKELStreamPin : public kel::graph::SourceStream, public kel::graph::IStreamBuilder {
public:
    CKELStreamPin(CKELFileParser& parser, KEL_PIN_KIND kind, std::u16string name, kel::com::LONG bufferSize,
                  std::unique_ptr<CKELEventScheduler> scheduler);
    ~CKELStreamPin() override;

    HRESULT QueryInterface(const kel::com::IID& iid, void** object) override {
        return SourceStream::QueryInterface(iid, object);
    }
    kel::com::ULONG AddRef() override { return SourceStream::AddRef(); }
    kel::com::ULONG Release() override { return SourceStream::Release(); }
    HRESULT NonDelegatingQueryInterface(const kel::com::IID& iid, void** object) override;

    KEL_PIN_KIND kind() const { return m_kind; }
    // Builds the pin's type once it is constructed.
    void InitType() {
        MediaType type;
        const bool has = BuildMediaType(type);
        SetType(has, type);
    }
    // The pin's one type; false when it has none.
    bool hasType() const { return m_hasType; }
    const MediaType& mediaType() const { return m_mediaType; }

    HRESULT GetMediaType(int position, MediaType* type) override;
    HRESULT CheckMediaType(const MediaType& type) override;
    HRESULT DecideBufferSize(kel::graph::IMemAllocator* allocator,
                             kel::graph::ALLOCATOR_PROPERTIES* request) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT Inactive() override;

    HRESULT DeliverBeginFlushAndSignal();
    HRESULT DeliverEndFlushAndReset();

    // Rewinds the scheduler and keeps the seek start.
    virtual void SeekTo(REFERENCE_TIME start);
    // Marks a sample before the seek start as preroll and moves its times by the start.
    HRESULT StampSample(IMediaSample* sample);
    // Rebuilds the type from the parser's values; reconnects a connected pin with it.
    HRESULT RebuildForScreenSize();

    // IStreamBuilder
    HRESULT Render(IPin* output, IGraphBuilder* graph) override;
    HRESULT Backout(IPin* output, IGraphBuilder* graph) override;

protected:
    // Builds the type from the parser's state; false leaves the pin without one.
    virtual bool BuildMediaType(MediaType& type) = 0;
    HRESULT FillBuffer(IMediaSample* sample) override;
    // The loop delivers nothing while a flush is under way.
    kel::base::Event* FlushEvent() override { return &m_flushing; }
    // The plain fill: the scheduler's sample, stamped.
    HRESULT FillPlain(IMediaSample* sample);
    void SetType(bool has, const MediaType& type);
    HRESULT RenderMixer(const kel::base::GUID& clsid, const char16_t* name, IGraphBuilder* graph);
    HRESULT RenderLedVib(IGraphBuilder* graph);

    CKELFileParser& m_parser;
    KEL_PIN_KIND m_kind;
    kel::com::LONG m_bufferSize;
    std::unique_ptr<CKELEventScheduler> m_scheduler;
    kel::base::Event m_flushing{kel::base::ResetMode::Manual};
    REFERENCE_TIME m_seekStart = 0;
    MediaType m_mediaType;
    bool m_hasType = false;
    kel::com::ComPtr<kel::graph::IBaseFilter> m_sink;  // the LEDVIB pin's sink
};

// Builds the pin of a kind over the parser's file; null when it cannot be made.
std::unique_ptr<CKELStreamPin> createStreamPin(CKELFileParser& parser, KEL_PIN_KIND kind);

}  // namespace kel::filters
