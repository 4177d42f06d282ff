#pragma once
// libavcodec's AAC decoder over raw frames, configured from the AudioSpecificConfig of an
// Audio/AAC format block; frames come out as 16-bit interleaved PCM.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "graph/FormatBlocks.h"
#include "graph/MediaType.h"

namespace kel::graph::filters {

// The format block of an Audio/AAC type that the decoder takes: tag 0x00FF, one or two
// channels, a rate up to 96000 and the two configuration bytes.
std::optional<WaveFormatEx> aacInputFormat(const MediaType& type);

class AacFrameDecoder {
public:
    // pcm: count frames of channels interleaved samples at rate.
    using Sink = std::function<bool(const std::int16_t* pcm, int count, int rate, int channels)>;

    AacFrameDecoder();
    ~AacFrameDecoder();
    // False when the configuration is refused.
    bool open(const WaveFormatEx& format);
    enum class Decoded {
        Pcm,      // the sink took what the frame gave
        Dropped,  // the frame gave nothing: damaged, or of a layout the sink cannot take
        Stopped,  // the sink said stop
    };
    Decoded decode(std::span<const std::uint8_t> frame, const Sink& sink);
    void flush();

private:
    struct Codec;
    std::unique_ptr<Codec> m_codec;
    std::unique_ptr<std::int16_t[]> m_pcm;
};

}  // namespace kel::graph::filters
