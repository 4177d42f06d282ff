/*
 * Creates frame surfaces and fills, clears and scrolls their pixels. An owned surface keeps its
 * pixels in the same arena block, right behind the record; an external one starts with null pixels
 * until some are set. Geometry is set in one place, and fills and scrolls step from row to row by
 * pixelsPerStride, counted in 32-bit units. Clearing goes through the rectangle fill, so a fill
 * hook receives it too.
 */
#include "SvgSurface.h"

#include <cstring>
#include <utility>

#include "SvgArena.h"

namespace kel::svg {

namespace {

// Rounds a row up to a multiple of 4 bytes: width 5 at 3 bytes is 15, which becomes 16. The
// product is taken in 64 bits so that a large width does not overflow.
std::int64_t strideOf(std::int32_t width, std::uint8_t bytesPerPixel) {
    return (std::int64_t{width} * bytesPerPixel + 3) & ~std::int64_t{3};
}

std::int32_t clampTo(std::int32_t v, std::int32_t last) {
    return v < 0 ? 0 : (v > last ? last : v);
}

}  // namespace

// The block is zeroed, so no fill hook is set at first. Null for an empty size, zero bytes per
// pixel or failed allocation.
SvgSurface* svgSurfaceCreate(SvgArena* arena, std::int32_t width, std::int32_t height,
                             std::uint8_t bytesPerPixel, bool external) {
    if (width <= 0 || height <= 0 || bytesPerPixel == 0) return nullptr;
    std::int64_t bytes = static_cast<std::int64_t>(sizeof(SvgSurface));
    if (!external) bytes += strideOf(width, bytesPerPixel) * height;
    auto* surface = static_cast<SvgSurface*>(svgArenaCalloc(arena, bytes));
    if (surface == nullptr) return nullptr;
    svgPixelFormatInit(&surface->format);
    svgSurfaceFormat(surface, width, height, bytesPerPixel, external);
    return surface;
}

// Reformatting an owned surface does not reallocate, so its block must already have room for the
// new size. For an external surface this resets the pixels to null, and they must be set
// afterwards.
void svgSurfaceFormat(SvgSurface* surface, std::int32_t width, std::int32_t height,
                      std::uint8_t bytesPerPixel, bool external) {
    surface->width = width;
    surface->height = height;
    surface->bytesPerPixel = bytesPerPixel;
    surface->stride = strideOf(width, bytesPerPixel);
    surface->size = surface->stride * height;
    surface->pixelsPerStride = surface->stride / 4;
    surface->external = external ? 1 : 0;
    surface->pixels = external ? nullptr : reinterpret_cast<std::uint32_t*>(surface + 1);
}

void svgSurfaceDestroy(SvgArena* arena, SvgSurface* surface) {
    if (surface != nullptr) svgArenaFree(arena, surface);
}

// Corners are inclusive and may come in either order: x from 10 to 3 on a surface 8 wide becomes 3
// to 7, five columns.
void svgSurfaceFillRect(SvgSurface* surface, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                        std::int32_t y1) {
    if (surface->width <= 0 || surface->height <= 0) return;
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    x0 = clampTo(x0, surface->width - 1);
    x1 = clampTo(x1, surface->width - 1);
    y0 = clampTo(y0, surface->height - 1);
    y1 = clampTo(y1, surface->height - 1);
    // Tested before the pixel pointer, so a hooked surface needs no pixels. The hook gets ordered,
    // clamped corners.
    if (surface->fillHook != nullptr) {
        surface->fillHook(surface->fillUser, x0, y0, x1, y1);
        return;
    }
    if (surface->pixels == nullptr) return;
    std::uint32_t colour = svgColourForFormat(&surface->format, surface->fillColour);
    std::uint32_t* first = surface->pixels + y0 * surface->pixelsPerStride + x0;
    const std::int64_t count = std::int64_t{x1} - x0 + 1;
    const std::int64_t rows = std::int64_t{y1} - y0 + 1;
    if (count == surface->pixelsPerStride) {
        // Whole rows without padding between them: one run.
        svgPixelsFill(first, count * rows, colour);
        return;
    }
    for (std::int64_t y = 0; y < rows; ++y)
        svgPixelsFill(first + y * surface->pixelsPerStride, count, colour);
}

void svgSurfaceClear(SvgSurface* surface) {
    svgSurfaceFillRect(surface, 0, 0, surface->width - 1, surface->height - 1);
}

// Moves a block right and down for positive shifts. A shift of the full width or height or more
// counts as none on that axis, and the strip left uncovered keeps its old pixels.
void svgSurfaceScroll(SvgSurface* surface, std::int32_t dx, std::int32_t dy, std::int32_t width,
                      std::int32_t height) {
    if (surface->pixels == nullptr) return;
    if (dx <= -surface->width || dx >= surface->width) dx = 0;
    if (dy <= -surface->height || dy >= surface->height) dy = 0;
    if (dx == 0 && dy == 0) return;
    // The block is limited so that both its source and its target lie inside the surface.
    std::int32_t w = width;
    std::int32_t h = height;
    std::int32_t adx = dx < 0 ? -dx : dx;
    std::int32_t ady = dy < 0 ? -dy : dy;
    // With width 100 and dx -30, at most 70 columns move, read from column 30 and written at
    // column 0.
    if (w > surface->width - adx) w = surface->width - adx;
    if (h > surface->height - ady) h = surface->height - ady;
    if (w <= 0 || h <= 0) return;
    std::int32_t sx = dx < 0 ? adx : 0;
    std::int32_t tx = dx < 0 ? 0 : dx;
    std::int64_t pps = surface->pixelsPerStride;
    auto copyRow = [&](std::int32_t row) {
        std::int32_t sy = dy < 0 ? row + ady : row;
        std::int32_t ty = dy < 0 ? row : row + dy;
        // Source and target overlap within a row when dy is 0, hence memmove.
        std::memmove(surface->pixels + ty * pps + tx, surface->pixels + sy * pps + sx, std::size_t(w) * 4);
    };
    // Rows are copied from the far side first, so no source row is overwritten before it is read.
    if (dy > 0) {
        for (std::int32_t row = h - 1; row >= 0; --row) copyRow(row);
    } else {
        for (std::int32_t row = 0; row < h; ++row) copyRow(row);
    }
}

void svgSurfaceSetKeepAlpha(SvgSurface* surface, std::uint8_t flag) {
    surface->format.keepAlpha = flag ? 1 : 0;
}

}  // namespace kel::svg
