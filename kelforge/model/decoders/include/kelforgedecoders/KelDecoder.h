#pragma once
// The decoder objects behind previews of time-based content (MIDI through a synthesizer engine,
// morph animations): configured once for a model, then asked for one window of output at a time.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imagecodec/KelImage.h"

namespace kel::model {
class KelFile;
}

namespace kel::forge {

// What a decoder delivers. configure overwrites the rate and the channel count; the third text is
// the file name of the synthesizer engine library.
struct KelDecoderFormat {
    std::int32_t samplingRate = 0;
    std::int32_t channels = 0;
    std::array<std::string, 4> texts;

    void clearTexts() {
        for (std::string& text : texts) text.clear();
    }
};

// One window of PCM: its start (ms) and 16-bit samples, interleaved left/right.
struct KelPcmChunk {
    double time = 0.0;
    std::vector<std::int16_t> samples;
};

// One timed picture with its transparency mask.
struct KelDecodedFrame {
    double time = 0.0;
    std::uint32_t reserved = 0;
    imagecodec::KelImage image{24, 1, 1};
    imagecodec::KelImage mask{24, 1, 1};
};

// The output of decoding. Copies share the elements but each has its own lists; an element
// lives as long as any list holds it.
struct KelSynthRenderInfo {
    std::vector<std::shared_ptr<KelDecodedFrame>> frames;
    std::vector<std::shared_ptr<KelPcmChunk>> chunks;
    KelDecoderFormat format;

    void clearTexts() { format.clearTexts(); }
};

// The output rectangle of the picture decoders; the synthesizer decoder ignores it.
struct KelDecoderRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// One window to decode.
struct KelDecodeRequest {
    KelSynthRenderInfo& output;
    const model::KelFile& model;
    const KelDecoderFormat& format;
    std::int32_t tempoPercent = 100;  // 100 = nominal
    double tempoChangeMs = 0.0;       // 0 = from the start
    double windowStartMs = 0.0;
    double windowEndMs = 0.0;
};

class KelDecoder {
public:
    virtual ~KelDecoder() = default;
    // Prepares for the model and fills in the format; throws std::runtime_error on failure.
    virtual KelDecoder& configure(const model::KelFile& model, KelDecoderFormat& format,
                                  const KelDecoderRect& rectangle, const void* extra) = 0;
    virtual void release() = 0;
    virtual int reset() = 0;
    virtual void decode(const KelDecodeRequest& request) = 0;

protected:
    KelDecoder() = default;
    KelDecoder(const KelDecoder&) = delete;
    KelDecoder& operator=(const KelDecoder&) = delete;
};

}  // namespace kel::forge
