#pragma once
// The conversion between plain PCM formats that the PCM converter filter and the mixed
// WAV output share: 8 or 16 bits, mono or stereo, any rate in; 16-bit samples in the
// output's channel count and rate out. Stereo to mono by the mean of the channels, mono
// to stereo by copying, the rate by a high-quality resampler that is flushed at the end.
// convert runs on streaming threads; it allocates only when a block is larger than before.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "graph/FormatBlocks.h"
#include "graph/Interfaces.h"

namespace kel::graph::filters {

class PcmConversion {
public:
    // Receives converted frames; a result other than S_OK ends the conversion with it.
    using Sink = std::function<HRESULT(const std::int16_t* pcm, std::size_t frames)>;

    PcmConversion();
    ~PcmConversion();

    // From in to out (whose bit depth is not used: the output is 16-bit); E_FAIL when no
    // resampler can be made.
    HRESULT setUp(const WaveFormatEx& in, const WaveFormatEx& out);
    // Drops the resampler until the next setUp.
    void reset();
    // Forgets what the resampler holds (after a flush of the stream).
    void clear();
    bool resampling() const { return m_resampler != nullptr; }

    // frames whole frames of the input format at data; with flush (data may then be null
    // and frames 0), what the resampler holds comes out too.
    HRESULT convert(const BYTE* data, std::size_t frames, bool flush, const Sink& sink);

    // 16-bit samples to unsigned 8 bits, rounded to the nearest step (halves up), no dither.
    static void to8Bits(const std::int16_t* pcm, std::size_t values, BYTE* out);

private:
    struct Resampler;
    WaveFormatEx m_in;
    WaveFormatEx m_out;
    std::unique_ptr<Resampler> m_resampler;
    std::vector<std::int16_t> m_mixed;
    std::vector<std::int16_t> m_resampled;
};

}  // namespace kel::graph::filters
