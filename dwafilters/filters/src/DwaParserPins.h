#pragma once
// The parser's pins: the input that pulls the file, and the output that delivers its packets on a
// worker thread, seekable in media time.

#include <memory>
#include <mutex>

#include "DwaStreamLayout.h"
#include "com/ComPtr.h"
#include "graph/BasePin.h"
#include "graph/SourceStream.h"

namespace kel::dwafilters {

class DwaParser;

class DwaParserInputPin : public kel::graph::BasePin {
public:
    explicit DwaParserInputPin(DwaParser& parser);

    HRESULT CheckMediaType(const kel::graph::MediaType& type) override;
    HRESULT GetMediaType(int position, kel::graph::MediaType* type) override;
    HRESULT CompleteConnect(kel::graph::IPin* receivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    // Nothing is pushed into a pulling pin.
    HRESULT EndOfStream() override { return kel::base::E_UNEXPECTED; }
    HRESULT BeginFlush() override { return kel::base::E_UNEXPECTED; }
    HRESULT EndFlush() override { return kel::base::E_UNEXPECTED; }

private:
    DwaParser& m_parser;
};

class DwaParserOutputPin : public kel::graph::SourceStream {
public:
    static constexpr int kPacketsPerSample = 50;

    DwaParserOutputPin(DwaParser& parser, DwaStreamLayout layout,
                       kel::com::ComPtr<kel::graph::IAsyncReader> reader);
    ~DwaParserOutputPin() override;

    HRESULT NonDelegatingQueryInterface(const kel::com::IID& iid, void** object) override;
    HRESULT CheckMediaType(const kel::graph::MediaType& type) override;
    HRESULT GetMediaType(int position, kel::graph::MediaType* type) override;
    HRESULT DecideBufferSize(kel::graph::IMemAllocator* allocator,
                             kel::graph::ALLOCATOR_PROPERTIES* request) override;
    HRESULT CompleteConnect(kel::graph::IPin* receivePin) override;

    const DwaStreamLayout& layout() const { return m_layout; }
    // After the input let the file go: nothing more is read.
    void detach();

protected:
    // Streaming thread.
    HRESULT OnThreadStartPlay() override;
    HRESULT FillBuffer(kel::graph::IMediaSample* sample) override;

private:
    class Seeking;
    friend class Seeking;
    // After a change of start, stop or rate: stops the delivery, stores the clamped values and
    // starts it again at the new start.
    HRESULT applySeek();
    kel::graph::LONG sampleBytes() const;

    const DwaStreamLayout m_layout;
    std::unique_ptr<Seeking> m_seeking;

    std::mutex m_lock;  // the reader and the delivery position
    kel::com::ComPtr<kel::graph::IAsyncReader> m_reader;
    kel::graph::REFERENCE_TIME m_start = 0;
    kel::graph::REFERENCE_TIME m_stop = 0;
    double m_rate = 1.0;
    size_t m_next = 0;
    bool m_discontinuity = true;
};

}  // namespace kel::dwafilters
