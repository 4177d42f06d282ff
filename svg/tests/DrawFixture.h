/*
 * Sets up what a drawing test needs: an arena over its own memory, then a surface in that arena,
 * then a renderer onto that surface. Tests either draw and read pixels back, or pass polygons to
 * rasterise, which feeds a rasteriser and collects its spans through finishInto as one coverage
 * value per pixel.
 */
#pragma once
// A frame surface and a renderer over a private arena, and the coverage a rasteriser
// finishes with, for the drawing tests.

#include <cstdint>
#include <memory>
#include <vector>

#include "SvgArena.h"
#include "SvgRaster.h"
#include "SvgRenderer.h"
#include "SvgSurface.h"

namespace kel::svg::test {

class DrawFixture {
public:
    // The arena size is rounded down to a multiple of 8, since the memory is held as 64-bit words,
    // which also keep it aligned.
    DrawFixture(std::int32_t width, std::int32_t height, std::size_t arenaBytes = 8u << 20)
        : m_block(arenaBytes / 8), m_width(width), m_height(height) {
        arena = svgArenaInit(m_block.data(), static_cast<std::uint32_t>(m_block.size() * 8));
        surface = svgSurfaceCreate(arena, width, height, 4, false);
        renderer = svgRendererCreate(arena, nullptr, surface);
        clear(0xFF000000u);
    }
    ~DrawFixture() {
        // The renderer goes before the surface it was created on, and both go before m_block,
        // which holds their arena.
        svgRendererDestroy(renderer);
        svgSurfaceDestroy(arena, surface);
    }
    // A copy would destroy the same renderer and surface a second time.
    DrawFixture(const DrawFixture&) = delete;
    DrawFixture& operator=(const DrawFixture&) = delete;

    void clear(std::uint32_t colour) {
        for (std::int32_t y = 0; y < m_height; ++y)
            for (std::int32_t x = 0; x < m_width; ++x) pixel(x, y) = colour;
    }
    std::uint32_t& pixel(std::int32_t x, std::int32_t y) {
        // The stride counts pixels, not bytes. Coordinates are not checked, so they must lie
        // inside the surface.
        return surface->pixels[y * surface->pixelsPerStride + x];
    }
    std::int32_t width() const { return m_width; }
    std::int32_t height() const { return m_height; }

    // Coverage (after the fill rule, before the curve) of each pixel; -1 where nothing was given.
    using Coverage = std::vector<std::int32_t>;
    Coverage finishInto(SvgRasterizer* raster) {
        // -1 tells a pixel that no span touched from one reported with coverage 0.
        Coverage coverage(static_cast<std::size_t>(m_width) * m_height, -1);
        struct Target {
            Coverage* coverage;
            std::int32_t width, height;
        } target{&coverage, m_width, m_height};
        // The callback is a plain function pointer and can't capture, so the vector and its size
        // travel through the user pointer. Spans include x1, and parts outside the surface are
        // dropped.
        SvgCoverageSink sink{
            [](void* user, std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint32_t c) {
                auto* t = static_cast<Target*>(user);
                for (std::int32_t x = x0; x <= x1; ++x)
                    if (x >= 0 && x < t->width && y >= 0 && y < t->height)
                        (*t->coverage)[static_cast<std::size_t>(y) * t->width + x] =
                            static_cast<std::int32_t>(c);
            },
            &target};
        svgRasterFinishInto(raster, &sink);
        return coverage;
    }

    // Points in 24.8 sub-pixel units, one polygon per list.
    Coverage rasterise(const std::vector<std::vector<std::int32_t>>& polygons, bool evenOdd) {
        SvgRasterizer* raster = svgRasterCreate(arena, renderer);
        if (evenOdd) raster->flags |= kRasterEvenOdd;
        for (const auto& polygon : polygons) {
            for (std::size_t i = 0; i < polygon.size(); i += 2) {
                // Multiplying by 256 turns 24.8 into 16.16: 384, or 1.5 pixels, becomes 0x18000.
                // Each list holds x and y in turn, so its length must be even.
                SvgFixed x = polygon[i] * 256, y = polygon[i + 1] * 256;
                if (i == 0) {
                    svgRasterMoveTo(raster, x, y);
                } else {
                    svgRasterLineTo(raster, x, y);
                }
            }
        }
        Coverage coverage = finishInto(raster);
        svgRasterDestroy(raster);
        return coverage;
    }

    SvgArena* arena = nullptr;
    SvgSurface* surface = nullptr;
    SvgRenderer* renderer = nullptr;

private:
    std::vector<std::uint64_t> m_block;
    std::int32_t m_width, m_height;
};

}  // namespace kel::svg::test
