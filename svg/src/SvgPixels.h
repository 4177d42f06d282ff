#pragma once
// The frame's pixel format and the colour routines that follow it: 32-bit ARGB words whose
// alpha byte is kept only when the host asks for a transparent frame.

#include <cstdint>

namespace kel::svg {

struct SvgPixelFormat {
    std::uint32_t id;
    std::uint8_t bytesPerPixel;
    std::uint8_t keepAlpha;
};

void svgPixelFormatInit(SvgPixelFormat* format);
// Converts count words; source and target may be the same.
void svgPixelsConvert(const SvgPixelFormat* format, const std::uint32_t* source, std::uint32_t* target,
                      std::uint32_t count);
// Sets count words to colour. A colour of four equal bytes (white, black or transparent)
// goes to memset, whose large runs the C library writes faster than word stores.
void svgPixelsFill(std::uint32_t* pixels, std::int64_t count, std::uint32_t colour);
std::uint32_t svgColourForFormat(const SvgPixelFormat* format, std::uint32_t colour);
// Weight 0 gives a, 255 gives b.
std::uint32_t svgColourBlend(const SvgPixelFormat* format, std::uint32_t a, std::uint32_t b,
                             std::uint32_t weight);

}  // namespace kel::svg
