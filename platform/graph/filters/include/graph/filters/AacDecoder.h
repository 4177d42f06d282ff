#pragma once
// AAC decoder: Audio/AAC (one raw frame per sample, the AudioSpecificConfig in the format
// block's two extra bytes) to 16-bit interleaved PCM. When the decoded rate or channel
// count differs from the announced one (SBR doubles the rate, parametric stereo makes two
// channels of one), the next output sample carries the new type once downstream accepts
// it. Output times count decoded samples from the first input time after a start or gap;
// a gap also clears what the decoder kept of the frames before it. Frames that decode to
// nothing are dropped and counted: at the end of the stream the count goes to the graph as
// EC_AUDIO_FRAMES_DROPPED, and a stream of which every frame was dropped ends in
// EC_ERRORABORT with E_INVALID_DATA instead of an end of stream.

#include <memory>
#include <vector>

#include "graph/TransformFilter.h"

namespace kel::graph::filters {

class AacFrameDecoder;

class AacDecoder : public TransformFilter {
public:
    // With one reference for the caller.
    static AacDecoder* create();
    AacDecoder();
    ~AacDecoder() override;

    HRESULT CheckInputType(const MediaType& type) override;
    HRESULT CheckTransform(const MediaType& input, const MediaType& output) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, MediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT EndFlush() override;
    HRESULT EndOfStream() override;

private:
    HRESULT deliver(const std::int16_t* pcm, int count, int rate, int channels);

    std::unique_ptr<AacFrameDecoder> m_codec;
    HRESULT m_result = 0;
    std::uint32_t m_rate = 0;  // of the output type in force
    std::uint16_t m_channels = 0;
    bool m_haveBase = false;
    bool m_gap = false;
    REFERENCE_TIME m_base = 0;
    LONGLONG m_decoded = 0;
    // Since the start of streaming or the last flush.
    LONG m_dropped = 0;
    bool m_anyPcm = false;
};

}  // namespace kel::graph::filters
