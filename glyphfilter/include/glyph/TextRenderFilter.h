/*
 * Puts a TimedTextRenderer behind the filter graph's transform interface, so that connected pins
 * can feed it samples and take frames from it. The object keeps the agreed input and output types
 * and a connected flag for each side next to the renderer, and all of these last as long as the
 * filter. The overrides cover type agreement, buffer sizing, connection, streaming and flushing,
 * while the drawing itself belongs to the renderer.
 */
#pragma once
// The text render filter: the timed-text stream in, ARGB32 or RGB32 frames of the input's
// screen size out, each one sample's text over a transparent background.

#include "glyph/TimedTextRenderer.h"
#include "graph/TransformFilter.h"

namespace kel::glyph {

class TextRenderFilter final : public kel::graph::TransformFilter {
public:
    explicit TextRenderFilter(kel::com::IUnknown* outer = nullptr);
    static HRESULT CreateInstance(kel::com::IUnknown* outer, const kel::com::IID& iid,
                                  void** object) noexcept;

    HRESULT CheckInputType(const kel::graph::MediaType& type) override;
    HRESULT CheckTransform(const kel::graph::MediaType& input, const kel::graph::MediaType& output) override;
    HRESULT DecideBufferSize(kel::graph::IMemAllocator* allocator,
                             kel::graph::ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, kel::graph::MediaType* type) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT SetMediaType(kel::graph::PIN_DIRECTION direction, const kel::graph::MediaType& type) override;
    HRESULT BreakConnect(kel::graph::PIN_DIRECTION direction) override;
    HRESULT CompleteConnect(kel::graph::PIN_DIRECTION direction, kel::graph::IPin* pin) override;
    HRESULT Receive(kel::graph::IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;

private:
    // The last three parameters are those of TimedTextRenderer::Deliver, with the input sample
    // added in front, which the renderer knows nothing about.
    HRESULT deliverFrame(kel::graph::IMediaSample* input, std::int64_t start, std::int64_t end,
                         const kel::picture::Picture& frame);
    HRESULT setOutputType(const kel::graph::MediaType& type);

    TimedTextRenderer m_renderer;
    kel::graph::MediaType m_inputType;
    kel::graph::MediaType m_outputType;
    bool m_inputConnected = false;
    bool m_outputConnected = false;
};

}  // namespace kel::glyph
