#pragma once
// Copies between bitmaps. Every blit is clipped to both bitmaps: pixels whose source or
// destination lies outside its bitmap are left out. Each returns false only when a bitmap is not
// a Bitmap32; an empty or fully clipped blit draws nothing and returns true.

#include <cstdint>

#include "kelraster/Bitmap32.h"

namespace kel::raster {

// Copies width x height pixels from (sourceX, sourceY) to (x, y). A width or height of 0 or less
// copies nothing.
bool bitBlt(Bitmap32& target, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
            const Bitmap32& source, std::int32_t sourceX, std::int32_t sourceY);

// The source column (or row) of destination column `index` (0 .. destExtent - 1) when sourceExtent
// pixels are stretched over destExtent (both positive): the source pixel under its centre
// (index + 1/2) x sourceExtent / destExtent, the left one when the centre falls on a border
// between two. Every scaled copy uses it.
std::int64_t stretchedSource(std::int64_t index, std::int64_t destExtent, std::int64_t sourceExtent);

// Stretches the source rectangle over the destination rectangle with the nearest pixel. An extent
// that is negative reaches left (up) from its corner; when the signs of the two widths (heights)
// differ, the picture is mirrored (flipped). A zero extent draws nothing.
bool stretchBlt(Bitmap32& target, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                const Bitmap32& source, std::int32_t sourceX, std::int32_t sourceY, std::int32_t sourceWidth,
                std::int32_t sourceHeight);

// bitBlt leaving out every source pixel of the transparent colour.
bool DrawTransparent(Bitmap32& target, std::int32_t x, std::int32_t y, std::int32_t width,
                     std::int32_t height, const Bitmap32& source, std::int32_t sourceX, std::int32_t sourceY,
                     ColorRef transparent);

// stretchBlt leaving out every source pixel of the transparent colour.
bool DrawTransparentStretched(Bitmap32& target, std::int32_t x, std::int32_t y, std::int32_t destWidth,
                              std::int32_t destHeight, const Bitmap32& source, std::int32_t sourceX,
                              std::int32_t sourceY, std::int32_t width, std::int32_t height,
                              ColorRef transparent);

}  // namespace kel::raster
