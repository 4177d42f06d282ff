/*
 * Creates, reads, writes and copies the 32-bit bitmaps that the drawing works on. isBitmap32 is
 * the gate the pixel functions share: they reach a pixel row only after it has accepted the
 * bitmap.
 */
#include "kelraster/Bitmap32.h"

#include <algorithm>
#include <cstring>

namespace kel::raster {

bool createBitmap32(Bitmap32& bitmap, std::int32_t width, std::int32_t height, ColorRef fill) {
    if (width <= 0 || height <= 0) {
        bitmap.destroy();
        return false;
    }
    // The negative height asks for top-down rows, which isBitmap32 requires.
    if (!bitmap.create(width, -height)) return false;
    const std::uint32_t pixel = pixelOf(fill & 0xFFFFFF);
    // A zero pixel is not written, so this relies on create handing out zeroed memory.
    if (pixel != 0) {
        for (std::int32_t y = 0; y < height; ++y) std::fill_n(pixelRow(bitmap, y), width, pixel);
    }
    return true;
}

bool isBitmap32(const Bitmap32& bitmap) {
    return bitmap.hasBitmap() && bitmap.bitsPerPixel() == 32 && bitmap.isTopDown() &&
           bitmap.format().compression == kel::picture::kBiRgb;
}

ColorRef getPixel(const Bitmap32& bitmap, std::int32_t x, std::int32_t y) {
    if (!isBitmap32(bitmap) || x < 0 || y < 0 || x >= bitmap.width() || y >= bitmap.height())
        return kClrInvalid;
    return colourOf(pixelRow(bitmap, y)[x] & 0xFFFFFF);
}

bool setPixelV(Bitmap32& bitmap, std::int32_t x, std::int32_t y, ColorRef colour) {
    if (!isBitmap32(bitmap) || x < 0 || y < 0 || x >= bitmap.width() || y >= bitmap.height()) return false;
    // The mask drops the colour's top byte before the conversion, as createBitmap32 does for its
    // fill.
    pixelRow(bitmap, y)[x] = pixelOf(colour & 0xFFFFFF);
    return true;
}

Bitmap32 copyBitmap32(const Bitmap32& bitmap) {
    Bitmap32 copy;
    if (!isBitmap32(bitmap) || !createBitmap32(copy, bitmap.width(), bitmap.height())) return copy;
    for (std::int32_t y = 0; y < bitmap.height(); ++y)
        std::memcpy(pixelRow(copy, y), pixelRow(bitmap, y), static_cast<std::size_t>(bitmap.width()) * 4);
    return copy;
}

}  // namespace kel::raster
