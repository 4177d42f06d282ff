#pragma once
// Raster pictures of image elements: the type from a name, a MIME type or the signature bytes,
// PNG (libpng) and JPEG (libjpeg) decoding into an arena surface, and drawing a picture stretched
// over a user rectangle under the current transform.

#include <cstddef>
#include <cstdint>

#include "SvgFixed.h"

namespace kel::svg {

struct SvgArena;
struct SvgNode;
struct SvgRenderer;
struct SvgSurface;
struct SvgPixelFormat;

inline constexpr std::uint32_t SVG_IMAGE_PNG = 0;
inline constexpr std::uint32_t SVG_IMAGE_JPEG = 1;
inline constexpr std::uint32_t SVG_IMAGE_BMP = 2;
inline constexpr std::uint32_t SVG_IMAGE_GIF = 3;
inline constexpr std::uint32_t SVG_IMAGE_XBM = 4;
inline constexpr std::uint32_t SVG_IMAGE_WBMP = 5;
inline constexpr std::uint32_t SVG_IMAGE_NONE = 255;

// Decode results.
inline constexpr std::uint32_t kPictureOk = 0;
inline constexpr std::uint32_t kPictureNoMemory = 1;
inline constexpr std::uint32_t kPictureUndecodable = 2;
inline constexpr std::uint32_t kPictureUnsupported = 3;

// A picture side is at most this many pixels (16.16 addresses no more), and a picture has at most
// kPictureMaxPixels pixels unless the loader says otherwise.
inline constexpr std::int32_t kPictureMaxSide = 32767;
inline constexpr std::uint64_t kPictureMaxPixels = 16u * 1024 * 1024;

// Called once a decode that got as far as a decoder ends: the picture, or null.
using SvgPictureDone = void (*)(void* user, SvgNode* node, void* request, SvgSurface* picture);

struct SvgImageLoader {
    SvgArena* arena;
    const SvgPixelFormat* format;
    SvgPictureDone done;
    void* user;
    std::uint64_t maxPixels;  // 0: kPictureMaxPixels
};

// The first of the seven table rows that name or mime matches, or SVG_IMAGE_NONE.
std::uint32_t svgImageTypeFromName(const char* name, const char* mime);
// The type the first bytes announce (PNG or JPEG signature), or SVG_IMAGE_NONE.
std::uint32_t svgImageTypeOfBytes(const std::uint8_t* data, std::size_t length);

// 0 success, 1 out of memory, 2 missing or undecodable data, 3 unsupported type. A PNG or JPEG
// decode that starts always ends with the loader's done call; the picture belongs to the loader's
// arena (svgSurfaceDestroy).
std::uint32_t svgImageDecode(std::uint32_t type, const SvgImageLoader* loader, SvgNode* node, void* request,
                             const std::uint8_t* data, std::size_t length);

// The picture that data bytes hold, of the type their signature announces whatever the name or
// MIME type said; null when they hold none that decodes or it has more than `maxPixels` pixels
// (0: kPictureMaxPixels).
SvgSurface* svgPictureFromData(SvgArena* arena, const std::uint8_t* data, std::size_t length,
                               std::uint64_t maxPixels = 0);

// Sampling of a stretched picture.
inline constexpr std::uint8_t kSampleNearest = 1;
inline constexpr std::uint8_t kSampleBilinear = 2;
// Bilinear through the general per-pixel loop only: the plain path the fast ones are tested against.
inline constexpr std::uint8_t kSampleBilinearPlain = 3;

// The paint record of paint kind 3: device pixel centre (x + 0.5, y + 0.5) maps to picture
// coordinates u = ua x + uc y + ue, v = ub x + ud y + uf (in pixels, centres at whole values).
struct SvgImagePaint {
    const SvgSurface* picture;
    std::uint8_t hasAlpha;
    std::uint8_t sampling;
    std::uint8_t colourKey;
    std::uint32_t keyColour;
    double ua, ub, uc, ud, ue, uf;
};

// Draws the picture over the user rectangle (x, y, w, h) with the renderer's fill opacity.
void svgDrawImage(SvgRenderer* renderer, const SvgSurface* picture, SvgFixed x, SvgFixed y, SvgFixed w,
                  SvgFixed h, std::uint8_t sampling);

}  // namespace kel::svg
