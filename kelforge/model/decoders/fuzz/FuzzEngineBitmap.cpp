// The handset engines' pictures over arbitrary bytes, as PNG and as JPEG: the size checks, the
// engines and the reading of their text-headed output, which also reads the bytes themselves as
// such output. Every failure is a decoder's text; every DIB the reader gives loads.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "kelforgedecoders/StillImageDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kel::forge;
    const std::span<const std::uint8_t> bytes(data, size);
    for (const int kind : {kPictureKindJpeg, kPictureKindPng}) {
        kel::imagecodec::KelImage image(24, 1, 1);
        try {
            makeBitmap(image, bytes, kind);
            if (image.width() == 0 || image.width() > kMaxPictureSide || image.height() == 0 ||
                image.height() > kMaxPictureSide)
                __builtin_trap();
        } catch (const std::runtime_error&) {
        }
        isProgressiveJpeg(bytes, kind);
        std::vector<std::uint8_t> dib;
        try {
            dib = dibFromEngineOutput(bytes, kind);
        } catch (const std::runtime_error&) {
            continue;
        }
        try {
            image.load(kel::imagecodec::KelImageCodec::Dib, dib);
        } catch (const std::runtime_error&) {
            __builtin_trap();
        }
    }
    return 0;
}
