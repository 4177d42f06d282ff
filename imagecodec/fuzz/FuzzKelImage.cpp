// Codes 1-4 over arbitrary bytes (the first byte picks the code), then, for what decodes, the
// palette expanded and the colours through code 1 and back. A failure must be a runtime error
// (or OutOfMemory); a decoded picture must be whole and survive the round trip unchanged.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "imagecodec/KelImage.h"
#include "imagecodec/OutOfMemory.h"

using namespace kel::imagecodec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto code = static_cast<KelImageCodec>(data[0] % 4 + 1);
    const bool topDown = data[0] & 0x80;
    // An exactly sized copy, so that a read past the end is seen.
    const std::vector<std::uint8_t> bytes(data + 1, data + size);
    KelImage image(24, 1, 1);
    try {
        if (image.load(code, bytes) > bytes.size()) std::abort();
    } catch (const std::runtime_error&) {
        return 0;
    } catch (const OutOfMemory&) {
        return 0;
    }
    if (image.pixels().size() != std::size_t{image.width()} * image.height()) std::abort();

    // The picture as read (indices at its depth) goes through code 1 too.
    std::vector<std::uint8_t> dib;
    image.encode(KelImageCodec::Dib, dib, {.topDown = topDown});
    KelImage reread(24, 1, 1);
    if (reread.load(KelImageCodec::Dib, dib) != dib.size()) std::abort();

    KelImage colours = image;
    colours.expandPalette();
    colours.encode(KelImageCodec::Dib, dib, {.topDown = topDown});
    if (reread.load(KelImageCodec::Dib, dib) != dib.size()) std::abort();
    if (reread.pixelInfo().pixels != colours.pixelInfo().pixels || reread.width() != colours.width())
        std::abort();
    return 0;
}
