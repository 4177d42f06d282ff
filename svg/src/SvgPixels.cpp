/*
 * Implements the colour arithmetic on 32-bit ARGB words that depends on the frame format. The
 * format's keepAlpha flag steers it: svgColourForFormat and svgPixelsConvert force alpha to 0xFF
 * when it is off, and svgColourBlend picks between an opaque mix and one that also combines alpha.
 */
#include "SvgPixels.h"

#include <algorithm>
#include <cstring>

namespace kel::svg {

namespace {

std::uint32_t channel(std::uint32_t colour, int shift) {
    return (colour >> shift) & 0xFF;
}

}  // namespace

void svgPixelFormatInit(SvgPixelFormat* format) {
    *format = SvgPixelFormat{};
    format->id = 0x1000000;
    format->bytesPerPixel = 4;
}

void svgPixelsConvert(const SvgPixelFormat* format, const std::uint32_t* source, std::uint32_t* target,
                      std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) target[i] = svgColourForFormat(format, source[i]);
}

void svgPixelsFill(std::uint32_t* pixels, std::int64_t count, std::uint32_t colour) {
    if (count <= 0) return;
    // Multiplying the low byte by 0x01010101 repeats it four times. 0x7F7F7F7F matches; 0xFF0000FF
    // would need to be 0xFFFFFFFF and takes the loop.
    if (colour == (colour & 0xFFu) * 0x01010101u) {
        std::memset(pixels, static_cast<int>(colour & 0xFFu), static_cast<std::size_t>(count) * 4);
        return;
    }
    std::fill(pixels, pixels + count, colour);
}

std::uint32_t svgColourForFormat(const SvgPixelFormat* format, std::uint32_t colour) {
    return format->keepAlpha ? colour : (colour | 0xFF000000u);
}

std::uint32_t svgColourBlend(const SvgPixelFormat* format, std::uint32_t a, std::uint32_t b,
                             std::uint32_t weight) {
    if (weight >= 255) return b;
    if (weight == 0 || a == b) return a;
    if (!format->keepAlpha) {
        std::uint32_t out = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            auto ca = static_cast<std::int32_t>(channel(a, shift));
            auto cb = static_cast<std::int32_t>(channel(b, shift));
            // Signed, because cb may be below ca. From 100 to 200 at weight 128 this gives 100 +
            // 12800 / 256 = 150.
            auto c = ca + (cb - ca) * static_cast<std::int32_t>(weight) / 256;
            out |= static_cast<std::uint32_t>(c) << shift;
        }
        return out;
    }
    std::uint32_t w = weight * channel(b, 24) / 256;
    std::uint32_t alphaA = channel(a, 24);
    // Source-over alpha. Two opaque colours at weight 128 give w = 127 and 127 + 255 - 127 = 255.
    std::uint32_t resultAlpha = w + alphaA - alphaA * w / 255;
    // Nothing visible remains, and the division below needs a nonzero alpha.
    if (resultAlpha == 0) return 0;
    std::uint32_t out = resultAlpha << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        auto premultiplied = static_cast<std::int32_t>(alphaA * channel(a, shift));
        // Mixes premultiplied values, then divides by the new alpha. With the opaque case above,
        // 100 and 200 give (25500 + 127 * (200 - 99)) / 255 = 150.
        auto c = (premultiplied + static_cast<std::int32_t>(w) *
                                      (static_cast<std::int32_t>(channel(b, shift)) - premultiplied / 256)) /
                 static_cast<std::int32_t>(resultAlpha);
        // A value outside 0 to 255 would spill into the neighbouring channels.
        if (c < 0) c = 0;
        if (c > 255) c = 255;
        out |= static_cast<std::uint32_t>(c) << shift;
    }
    return out;
}

}  // namespace kel::svg
