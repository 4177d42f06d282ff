#pragma once
// ADTS parser: Stream/ADTS in, one raw AAC frame per sample out (the header, 7 bytes or
// 9 with CRC, taken off), typed Audio/AAC with the 20-byte format block: WAVEFORMATEX
// of the decoded 16-bit PCM, cbSize 2, and the AudioSpecificConfig of the first header.
// The walk stops at the first byte that does not start a whole frame of the first
// frame's fixed header.

#include <span>
#include <vector>

#include "graph/filters/ParserFilter.h"

namespace kel::graphfilters {

using kel::base::HRESULT;
using kel::graph::IAsyncReader;
using kel::graph::LONG;
using kel::graph::LONGLONG;
using kel::graph::MediaType;
using kel::graph::filters::ParsedUnit;
using kel::graph::filters::ParserFilter;

// The format block from the first ADTS header (at least 4 bytes); empty without a
// syncword there.
std::vector<std::uint8_t> aacFormatFromAdts(std::span<const std::uint8_t> header);

class AdtsParser : public ParserFilter {
public:
    // With one reference for the caller.
    static AdtsParser* create();
    AdtsParser();

protected:
    HRESULT checkInputType(const MediaType& type) override;
    HRESULT parse(IAsyncReader* reader, MediaType* output, LONGLONG* rate, LONGLONG* units,
                  LONGLONG* totalSamples) override;
    ParsedUnit unit(LONGLONG index) const override;
    LONGLONG unitOfSample(LONGLONG sample) const override;
    LONG maxUnitBytes() const override;
    void clear() override;

private:
    struct Frame {
        LONGLONG payload;  // offset of the raw frame
        LONG length;       // its bytes
    };
    std::vector<Frame> m_frames;
    LONG m_maxBytes = 0;
};

}  // namespace kel::graphfilters
