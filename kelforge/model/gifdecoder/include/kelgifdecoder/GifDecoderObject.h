#pragma once
// The interface between the image resource maker and the GIF decoder plug-in
// (libKelGifDecoder.so), included by both sides. The plug-in exports "getDecoder" and
// "freeDecoder"; its decoder hands over every frame of a GIF as a PNG image of the whole canvas
// after that frame.

#include <cstddef>
#include <cstdint>

namespace kel::gifdecoder {

// Called once per frame with (context, PNG bytes, length); returns its first argument.
using GifFrameCallback = void* (*)(void* context, const std::uint8_t* frame, std::size_t length);

class GifDecoderObject {
public:
    virtual ~GifDecoderObject() = default;
    virtual int version() const = 0;
    // Decodes `data` and calls `callback` once per frame; returns the number of frames handed
    // over, or -1 when the data is no GIF the decoder can read.
    virtual int decode(GifFrameCallback callback, const std::uint8_t* data, std::size_t length,
                       void* context) = 0;
};

}  // namespace kel::gifdecoder

extern "C" {
// The plug-in's entries, by these names.
using KelGifGetDecoder = kel::gifdecoder::GifDecoderObject*();
using KelGifFreeDecoder = void(kel::gifdecoder::GifDecoderObject*);
}
