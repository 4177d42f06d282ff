/*
 * Copies rectangles between 32-bit bitmaps, at equal size or stretched, with or without one colour
 * left out. The four public calls end in two workers: copy clips the rectangle once and then moves
 * whole rows, while stretch first builds a table of source indices for each axis and then looks up
 * pixel by pixel. Both accept a bitmap blitted onto itself, copy by choosing the order of rows and
 * pixels, stretch by reading from a duplicate.
 */
#include "kelraster/Blit.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace kel::raster {

namespace {

// A copy of the bitmap when it is also the target, so that a blit reads what was there before.
std::optional<Bitmap32> copyIfSame(const Bitmap32& source, const Bitmap32& target) {
    if (&source != &target) return std::nullopt;
    Bitmap32 copy;
    if (!copy.create(source.width(), source.signedHeight())) return std::nullopt;
    std::memcpy(copy.memory().data(), source.memory().data(), source.memory().size());
    return copy;
}

// One axis of a stretch: for each destination index inside the target, the source index, or -1
// when it falls outside the source.
struct Axis {
    std::int64_t first = 0;  // first destination index inside the target
    std::vector<std::int64_t> sources;
};

// A negative extent on either side mirrors the axis, and two of them cancel out. An extent of 0,
// or one wholly outside the target, leaves the table empty, so that stretch draws nothing and
// still succeeds.
Axis mapAxis(std::int64_t at, std::int64_t extent, std::int64_t sourceAt, std::int64_t sourceExtent,
             std::int64_t targetSize, std::int64_t sourceSize) {
    Axis axis;
    bool flip = false;
    if (extent < 0) {
        // A negative extent reaches back from its start: at 10 with extent -4 covers 6 .. 9, so
        // the start becomes 6 and the extent 4.
        at += extent;
        extent = -extent;
        flip = !flip;
    }
    if (sourceExtent < 0) {
        sourceAt += sourceExtent;
        sourceExtent = -sourceExtent;
        flip = !flip;
    }
    if (extent == 0 || sourceExtent == 0) return axis;
    const std::int64_t begin = std::max<std::int64_t>(at, 0);
    const std::int64_t end = std::min(at + extent, targetSize);
    if (begin >= end) return axis;
    axis.first = begin;
    axis.sources.reserve(static_cast<std::size_t>(end - begin));
    // d counts from the start of the unclipped extent, so clipping does not shift the picture:
    // with at = -2 the first visible pixel has d = 2.
    for (std::int64_t d = begin - at; d < end - at; ++d) {
        const std::int64_t s = sourceAt + stretchedSource(flip ? extent - 1 - d : d, extent, sourceExtent);
        axis.sources.push_back(s >= 0 && s < sourceSize ? s : -1);
    }
    return axis;
}

bool stretch(Bitmap32& target, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
             const Bitmap32& source, std::int32_t sourceX, std::int32_t sourceY, std::int32_t sourceWidth,
             std::int32_t sourceHeight, std::optional<ColorRef> transparent) {
    if (!isBitmap32(target) || !isBitmap32(source)) return false;
    const std::optional<Bitmap32> copy = copyIfSame(source, target);
    const Bitmap32& from = copy ? *copy : source;
    const Axis columns = mapAxis(x, width, sourceX, sourceWidth, target.width(), from.width());
    const Axis rows = mapAxis(y, height, sourceY, sourceHeight, target.height(), from.height());
    const std::uint32_t key = transparent ? pixelOf(*transparent & 0xFFFFFF) : 0;
    for (std::size_t r = 0; r < rows.sources.size(); ++r) {
        if (rows.sources[r] < 0) continue;
        const std::uint32_t* in = pixelRow(from, static_cast<std::int32_t>(rows.sources[r]));
        std::uint32_t* out = pixelRow(target, static_cast<std::int32_t>(rows.first + r)) + columns.first;
        for (std::size_t c = 0; c < columns.sources.size(); ++c) {
            if (columns.sources[c] < 0) continue;
            const std::uint32_t pixel = in[columns.sources[c]];
            if (transparent && (pixel & 0xFFFFFF) == key) continue;
            out[c] = pixel;
        }
    }
    return true;
}

bool copy(Bitmap32& target, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
          const Bitmap32& source, std::int32_t sourceX, std::int32_t sourceY,
          std::optional<ColorRef> transparent) {
    if (!isBitmap32(target) || !isBitmap32(source)) return false;
    if (width <= 0 || height <= 0) return true;
    // Clipped at both ends: the part of the rectangle inside the source and the target.
    std::int64_t left = 0, top = 0, right = width, bottom = height;
    // left, top, right and bottom are offsets within the rectangle, so one clip serves both
    // bitmaps. With x = -3 and sourceX = -5 the first usable column is 5, which is column 2 of the
    // target and column 0 of the source.
    left = std::max({left, -std::int64_t{x}, -std::int64_t{sourceX}});
    top = std::max({top, -std::int64_t{y}, -std::int64_t{sourceY}});
    right = std::min({right, std::int64_t{target.width()} - x, std::int64_t{source.width()} - sourceX});
    bottom = std::min({bottom, std::int64_t{target.height()} - y, std::int64_t{source.height()} - sourceY});
    if (left >= right || top >= bottom) return true;
    const std::size_t count = static_cast<std::size_t>(right - left);
    const std::uint32_t key = transparent ? pixelOf(*transparent & 0xFFFFFF) : 0;
    // Rows run upwards when the copy moves a picture down within itself.
    const bool upwards = &source == &target && y > sourceY;
    for (std::int64_t i = 0; i < bottom - top; ++i) {
        const std::int64_t r = upwards ? bottom - 1 - i : top + i;
        const std::uint32_t* in = pixelRow(source, static_cast<std::int32_t>(sourceY + r)) + sourceX + left;
        std::uint32_t* out = pixelRow(target, static_cast<std::int32_t>(y + r)) + x + left;
        if (!transparent) {
            // memmove rather than memcpy, because source and target share a row when a picture is
            // moved sideways within itself.
            std::memmove(out, in, count * sizeof(std::uint32_t));
            continue;
        }
        // Within one bitmap a move to higher addresses runs from the right, so that each pixel is
        // read before the copy overwrites it.
        if (&source == &target && out > in) {
            for (std::size_t c = count; c-- > 0;)
                if ((in[c] & 0xFFFFFF) != key) out[c] = in[c];
        } else {
            // A select rather than a branch, so that the loop vectorises.
            for (std::size_t c = 0; c < count; ++c) out[c] = (in[c] & 0xFFFFFF) != key ? in[c] : out[c];
        }
    }
    return true;
}

}  // namespace

// The source pixel under the centre of the destination pixel; a centre exactly between two takes
// the lower one. From 4 to 2 pixels, index 0 gives 3 / 4 = 0 and index 1 gives 11 / 4 = 2.
// destExtent must be above 0, which mapAxis ensures.
std::int64_t stretchedSource(std::int64_t index, std::int64_t destExtent, std::int64_t sourceExtent) {
    return ((2 * index + 1) * sourceExtent - 1) / (2 * destExtent);
}

bool bitBlt(Bitmap32& target, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
            const Bitmap32& source, std::int32_t sourceX, std::int32_t sourceY) {
    return copy(target, x, y, width, height, source, sourceX, sourceY, std::nullopt);
}

bool stretchBlt(Bitmap32& target, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                const Bitmap32& source, std::int32_t sourceX, std::int32_t sourceY, std::int32_t sourceWidth,
                std::int32_t sourceHeight) {
    return stretch(target, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight,
                   std::nullopt);
}

bool DrawTransparent(Bitmap32& target, std::int32_t x, std::int32_t y, std::int32_t width,
                     std::int32_t height, const Bitmap32& source, std::int32_t sourceX, std::int32_t sourceY,
                     ColorRef transparent) {
    return copy(target, x, y, width, height, source, sourceX, sourceY, transparent);
}

bool DrawTransparentStretched(Bitmap32& target, std::int32_t x, std::int32_t y, std::int32_t destWidth,
                              std::int32_t destHeight, const Bitmap32& source, std::int32_t sourceX,
                              std::int32_t sourceY, std::int32_t width, std::int32_t height,
                              ColorRef transparent) {
    return stretch(target, x, y, destWidth, destHeight, source, sourceX, sourceY, width, height, transparent);
}

}  // namespace kel::raster
