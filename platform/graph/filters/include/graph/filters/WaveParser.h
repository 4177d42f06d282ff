#pragma once
// WAVE parser: Stream/WAVE in, PCM or IMA ADPCM out, in units of whole blocks.

#include "graph/filters/ParserFilter.h"
#include "graph/filters/WaveChunks.h"

namespace kel::graph::filters {

class WaveParser : public ParserFilter {
public:
    // With one reference for the caller.
    static WaveParser* create();
    WaveParser();

protected:
    HRESULT checkInputType(const MediaType& type) override;
    HRESULT parse(IAsyncReader* reader, MediaType* output, LONGLONG* rate, LONGLONG* units,
                  LONGLONG* totalSamples) override;
    ParsedUnit unit(LONGLONG index) const override;
    LONGLONG unitOfSample(LONGLONG sample) const override;
    LONG maxUnitBytes() const override;
    void clear() override;

private:
    WaveLayout m_layout;
    std::uint64_t m_blocksPerUnit = 1;
    LONGLONG m_units = 0;
};

}  // namespace kel::graph::filters
