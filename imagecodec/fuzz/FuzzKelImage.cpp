// Codes 1-10 over arbitrary bytes (the first byte picks the code; for the raw codes 6-10 the next
// seven give the picture's size and depth and the layout's parameters), then, for what decodes:
// the colours through code 1 and back and, for pictures of up to 64 x 64 pixels, every encoder of
// codes 1-5 with PNG and TIFF read back, the bitmap both ways and the quantiser with and without
// dither. A failure must be a runtime error
// (or OutOfMemory); a decoded picture must be whole and survive the round trips unchanged.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "imagecodec/KelImage.h"
#include "imagecodec/OutOfMemory.h"
#include "kelpicture/Picture.h"

using namespace kel::imagecodec;

namespace {

constexpr std::size_t kRawHeader = 7;

KelImageCodecParameters rawParameters(const std::uint8_t* b) {
    KelImageCodecParameters p;
    p.bayerColumnPhase = b[3] & 1;
    p.bayerRowPhase = b[3] & 2;
    p.redBits = b[3] % 18;
    p.greenBits = b[4] % 18;
    p.blueBits = b[5] % 18;
    p.paddingBits = b[6] % 34;
    p.blueFirst = b[3] & 0x80;
    p.wordSwap = b[4] & 0x80;
    p.chromaHorizontal = b[3] % 5;
    p.chromaVertical = b[4] % 5;
    p.yuvLayout = static_cast<KelYuvLayout>(b[5] % 5);
    p.chromaVFirst = b[6] & 1;
    p.studioRange = b[6] & 2;
    p.wholeBytes = b[3] & 1;
    p.grayBits = b[3] % 18;
    return p;
}

std::vector<std::uint32_t> coloursOf(const KelImage& image) {
    KelImage colours = image;
    colours.expandPalette();
    return std::vector<std::uint32_t>(colours.pixels().begin(), colours.pixels().end());
}

void reread(KelImageCodec code, const std::vector<std::uint8_t>& bytes,
            const std::vector<std::uint32_t>& colours) {
    KelImage image(24, 1, 1);
    if (image.load(code, bytes) > bytes.size()) std::abort();
    if (coloursOf(image) != colours) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int number = (data[0] & 0x7F) % 10 + 1;
    const auto code = static_cast<KelImageCodec>(number);
    const bool topDown = data[0] & 0x80;
    KelImage image(24, 1, 1);
    KelImageCodecParameters parameters;
    std::size_t skip = 1;
    if (number >= 6) {
        if (size < 1 + kRawHeader) return 0;
        const std::uint8_t* header = data + 1;
        const std::uint32_t depths[4] = {1, 2, 4, 8};
        image = KelImage(number == 9 ? depths[header[2] % 4] : 24, 1 + header[0] % 64, 1 + header[1] % 64);
        if (number == 9) image.setPalette(std::vector<std::uint32_t>(1u << image.bitsPerPixel(), 0x123456));
        parameters = rawParameters(header);
        skip += kRawHeader;
    }
    // An exactly sized copy, so that a read past the end is seen.
    const std::vector<std::uint8_t> bytes(data + skip, data + size);
    try {
        if (image.decode(code, bytes, parameters) > bytes.size()) std::abort();
    } catch (const std::runtime_error&) {
        return 0;
    } catch (const OutOfMemory&) {
        return 0;
    }
    if (image.pixels().size() != std::size_t{image.width()} * image.height()) std::abort();

    // The picture as read (indices at its depth) goes through code 1 too.
    std::vector<std::uint8_t> dib;
    image.encode(KelImageCodec::Dib, dib, {.topDown = topDown});
    KelImage shown(24, 1, 1);
    if (shown.load(KelImageCodec::Dib, dib) != dib.size()) std::abort();

    const std::vector<std::uint32_t> colours = coloursOf(image);
    KelImage expanded = image;
    expanded.expandPalette();
    expanded.encode(KelImageCodec::Dib, dib, {.topDown = topDown});
    reread(KelImageCodec::Dib, dib, colours);

    // The encoders, the bitmap and the quantiser on pictures small enough to keep the runs quick.
    if (image.pixels().size() > 64 * 64) return 0;

    // Every encoder of codes 1-5; PNG and TIFF are lossless.
    std::vector<std::uint8_t> out;
    for (int encoder = 1; encoder <= 5; ++encoder) {
        try {
            image.encode(static_cast<KelImageCodec>(encoder), out, {.topDown = topDown});
        } catch (const std::runtime_error&) {
            continue;  // a size the format cannot hold
        }
        if (encoder == 3 || encoder == 5) reread(static_cast<KelImageCodec>(encoder), out, colours);
    }

    // The bitmap shows the picture as its DIB does.
    kel::picture::Picture bitmap;
    image.toBitmap(bitmap);
    if (!image.pixels().empty()) {
        KelImage back(8, 1, 1);
        back.fromBitmap(bitmap);
        if (coloursOf(back) != coloursOf(shown)) std::abort();
    } else if (bitmap.hasBitmap()) {
        std::abort();
    }

    for (bool dither : {false, true}) {
        KelImage quantized = image;
        quantized.quantize(dither);
        if (quantized.paletteEntryCount() != 256 || quantized.bitsPerPixel() != 8) std::abort();
        for (std::uint32_t index : quantized.pixels())
            if (index >= 256) std::abort();
        if (coloursOf(image) != colours) std::abort();
    }
    return 0;
}
