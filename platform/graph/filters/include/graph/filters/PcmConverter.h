#pragma once
// PCM converter: 8 or 16-bit PCM, mono or stereo, any rate in; out any such PCM type the
// downstream pin offers (its types are tried first). Rate by a high-quality resampler,
// stereo to mono by the mean of the channels, 16 to 8 bits by rounding (no dither). The
// resampler is flushed at the end of the stream. Output times count output samples from
// the first input time after a start or gap.

#include <memory>

#include "graph/FormatBlocks.h"
#include "graph/TransformFilter.h"

namespace kel::graph::filters {

class PcmConversion;

class PcmConverter : public TransformFilter {
public:
    // With one reference for the caller.
    static PcmConverter* create();
    PcmConverter();
    ~PcmConverter() override;

    HRESULT CheckInputType(const MediaType& type) override;
    HRESULT CheckTransform(const MediaType& input, const MediaType& output) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, MediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT EndFlush() override;

private:
    HRESULT setUp();
    HRESULT convert(const BYTE* data, std::size_t frames, bool flush);
    HRESULT deliver(const std::int16_t* pcm, std::size_t frames);

    WaveFormatEx m_in;
    WaveFormatEx m_out;
    std::unique_ptr<PcmConversion> m_conversion;
    bool m_haveBase = false;
    bool m_gap = false;
    REFERENCE_TIME m_base = 0;
    LONGLONG m_written = 0;
};

}  // namespace kel::graph::filters
