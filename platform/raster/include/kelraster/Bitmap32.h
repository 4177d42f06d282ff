#pragma once
// The device bitmap of the suite's drawing: a picture of 32-bit pixels, rows top-down, each pixel
// one word of the bytes blue, green, red, 0 (the word 0x00RRGGBB). Colours of the drawing code are
// COLORREF values (0x00BBGGRR) and meet pixels only through pixelOf and colourOf.

#include <cstdint>

#include "kelpicture/Picture.h"

namespace kel::raster {

using Bitmap32 = kel::picture::Picture;
using ColorRef = std::uint32_t;

// What getPixel gives for a point outside the bitmap.
inline constexpr ColorRef kClrInvalid = 0xFFFFFFFF;

constexpr std::uint32_t pixelOf(ColorRef colour) {
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}
constexpr ColorRef colourOf(std::uint32_t pixel) {
    return ((pixel & 0xFF) << 16) | (pixel & 0xFF00) | ((pixel >> 16) & 0xFF);
}
constexpr ColorRef rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return red | (ColorRef{green} << 8) | (ColorRef{blue} << 16);
}
constexpr std::uint8_t redOf(ColorRef colour) {
    return static_cast<std::uint8_t>(colour);
}
constexpr std::uint8_t greenOf(ColorRef colour) {
    return static_cast<std::uint8_t>(colour >> 8);
}
constexpr std::uint8_t blueOf(ColorRef colour) {
    return static_cast<std::uint8_t>(colour >> 16);
}

// Replaces the bitmap by a width x height one filled with the colour (the low 24 bits). False,
// with no bitmap left, for an empty or oversized size.
bool createBitmap32(Bitmap32& bitmap, std::int32_t width, std::int32_t height, ColorRef fill = 0);
// A copy of such a bitmap: the same size and pixels; an empty bitmap for none or another layout.
Bitmap32 copyBitmap32(const Bitmap32& bitmap);
// True for a bitmap laid out as above.
bool isBitmap32(const Bitmap32& bitmap);

// Row y of such a bitmap; y must be inside it.
inline std::uint32_t* pixelRow(Bitmap32& bitmap, std::int32_t y) {
    return reinterpret_cast<std::uint32_t*>(bitmap.row(y));
}
inline const std::uint32_t* pixelRow(const Bitmap32& bitmap, std::int32_t y) {
    return reinterpret_cast<const std::uint32_t*>(bitmap.row(y));
}

// The colour at (x, y); kClrInvalid outside the bitmap or for another layout.
ColorRef getPixel(const Bitmap32& bitmap, std::int32_t x, std::int32_t y);
// Sets (x, y) to the colour's low 24 bits; false outside the bitmap.
bool setPixelV(Bitmap32& bitmap, std::int32_t x, std::int32_t y, ColorRef colour);

}  // namespace kel::raster
