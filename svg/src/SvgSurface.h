#pragma once
// The frame surface: a block of 32-bit pixels that the host lends (or that the surface owns
// right after its record), the frame-level fills and the scroll copy.

#include <cstdint>

#include "SvgPixels.h"

namespace kel::svg {

struct SvgArena;

// Called instead of writing pixels when set: (user, left, top, right, bottom), inclusive.
using SvgFillHook = void (*)(void* user, std::int32_t left, std::int32_t top, std::int32_t right,
                             std::int32_t bottom);

struct SvgSurface {
    std::uint32_t* pixels;
    SvgPixelFormat format;
    std::int32_t width, height;
    std::int64_t stride;  // bytes, a multiple of 4
    std::int64_t size;    // stride x height
    std::int64_t pixelsPerStride;
    std::uint8_t bytesPerPixel;
    std::uint8_t external;
    std::uint32_t fillColour;
    SvgFillHook fillHook;
    void* fillUser;
    // Pictures only: an alpha channel, and a colour (0x00RRGGBB) drawn as transparent.
    std::uint8_t hasAlpha;
    std::uint8_t hasColourKey;
    std::uint32_t colourKey;
};

SvgSurface* svgSurfaceCreate(SvgArena* arena, std::int32_t width, std::int32_t height,
                             std::uint8_t bytesPerPixel, bool external);
void svgSurfaceFormat(SvgSurface* surface, std::int32_t width, std::int32_t height,
                      std::uint8_t bytesPerPixel, bool external);
void svgSurfaceDestroy(SvgArena* arena, SvgSurface* surface);
void svgSurfaceFillRect(SvgSurface* surface, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                        std::int32_t y1);
void svgSurfaceClear(SvgSurface* surface);
void svgSurfaceScroll(SvgSurface* surface, std::int32_t dx, std::int32_t dy, std::int32_t width,
                      std::int32_t height);
void svgSurfaceSetKeepAlpha(SvgSurface* surface, std::uint8_t flag);

}  // namespace kel::svg
