#pragma once
// The text decoder filter: the parser's text events in, the timed-text stream out (one
// UTF-16 XML sample per stretch of unchanged text), for glyphfilter's text renderer.

#include <atomic>

#include "graph/TransformFilter.h"
#include "keltext/TimedTextWriter.h"

namespace kel::text {

using kel::graph::HRESULT;

class CKELTextDecoder final : public kel::graph::TransformFilter {
public:
    explicit CKELTextDecoder(kel::com::IUnknown* outer = nullptr);
    static HRESULT CreateInstance(kel::com::IUnknown* outer, const kel::com::IID& iid,
                                  void** object) noexcept;

    HRESULT Transform(kel::graph::IMediaSample* input, kel::graph::IMediaSample* output) override;
    HRESULT CheckInputType(const kel::graph::MediaType& type) override;
    HRESULT CheckTransform(const kel::graph::MediaType& input, const kel::graph::MediaType& output) override;
    HRESULT DecideBufferSize(kel::graph::IMemAllocator* allocator,
                             kel::graph::ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, kel::graph::MediaType* type) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    // Input: takes the character set and screen size, and reconnects a connected output
    // with the new size.
    HRESULT SetMediaType(kel::graph::PIN_DIRECTION direction, const kel::graph::MediaType& type) override;
    HRESULT BreakConnect(kel::graph::PIN_DIRECTION direction) override;
    HRESULT CompleteConnect(kel::graph::PIN_DIRECTION direction, kel::graph::IPin* pin) override;
    // Streaming thread: a refused delivery also ends the stream downstream.
    HRESULT Receive(kel::graph::IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;

private:
    // Streaming thread: a flush asked for a fresh document.
    void resetIfFlushed();
    HRESULT fill(kel::graph::IMediaSample* output, const TimedTextSample& sample);

    TimedTextWriter m_writer;
    std::atomic<bool> m_flushed{false};
};

}  // namespace kel::text
