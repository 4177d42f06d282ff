#pragma once
// IMA ADPCM decoder: mono Audio/IMA ADPCM (cbSize 2, 2 x block align - 7 samples per
// block) to 16-bit PCM. A block split across input samples is carried to the next one;
// output times count decoded samples from the first input time after a start or a gap.

#include <vector>

#include "graph/FormatBlocks.h"
#include "graph/TransformFilter.h"

namespace kel::graphfilters {

using kel::base::HRESULT;
using kel::graph::ALLOCATOR_PROPERTIES;
using kel::graph::BYTE;
using kel::graph::IMediaSample;
using kel::graph::IMemAllocator;
using kel::graph::LONGLONG;
using kel::graph::MediaType;
using kel::graph::REFERENCE_TIME;
using kel::graph::TransformFilter;
using kel::graph::WaveFormatEx;

// The IMA ADPCM format suggested for mono 16-bit PCM at a rate: block align
// 256 x max(1, rate / 11025), the byte rate rate x block align / samples per block.
WaveFormatEx suggestImaAdpcmFormat(std::uint32_t rate);

class ImaAdpcmDecoder : public TransformFilter {
public:
    // With one reference for the caller.
    static ImaAdpcmDecoder* create();
    ImaAdpcmDecoder();

    HRESULT CheckInputType(const MediaType& type) override;
    HRESULT CheckTransform(const MediaType& input, const MediaType& output) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, MediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT StartStreaming() override;
    HRESULT EndFlush() override;

private:
    HRESULT deliverBlocks(const BYTE* data, std::size_t blocks, bool discontinuity);

    std::size_t m_blockAlign = 0;
    std::uint32_t m_rate = 0;
    std::vector<BYTE> m_carry;
    bool m_haveBase = false;
    REFERENCE_TIME m_base = 0;
    LONGLONG m_decoded = 0;
    std::vector<std::int16_t> m_pcm;
};

}  // namespace kel::graphfilters
