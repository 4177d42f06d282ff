#pragma once
// A small layer for the drawing-object tests: a white bitmap with its device context, and the
// painted pixels as a set.

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>

#include "kelraster/Bitmap32.h"
#include "kelraster/DeviceContext.h"

namespace kel::pixedit::testing {

inline constexpr raster::ColorRef kWhite = 0xFFFFFF;

struct Canvas {
    explicit Canvas(std::int32_t width = 64, std::int32_t height = 64) {
        raster::createBitmap32(bitmap, width, height, kWhite);
        dc = std::make_unique<raster::DeviceContext>(&bitmap);
    }
    // Every pixel that is not white, as (x, y).
    std::set<std::pair<int, int>> painted() const {
        std::set<std::pair<int, int>> pixels;
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x)
                if (raster::getPixel(bitmap, x, y) != kWhite) pixels.insert({x, y});
        return pixels;
    }
    raster::Bitmap32 bitmap;
    std::unique_ptr<raster::DeviceContext> dc;
};

// The pixels of the box (right and bottom exclusive).
inline std::set<std::pair<int, int>> boxPixels(int left, int top, int right, int bottom) {
    std::set<std::pair<int, int>> pixels;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) pixels.insert({x, y});
    return pixels;
}

// A context that only maps: image pixels scaled by zoom.
inline raster::DeviceContext zoomed(int zoom) {
    raster::DeviceContext dc;
    dc.SetMapMode(raster::kMmAnisotropic);
    dc.SetWindowExt(1, 1);
    dc.SetViewportExt(zoom, zoom);
    return dc;
}

}  // namespace kel::pixedit::testing
