#pragma once
// Pictures decoded by the handsets' own PNG and JPEG engines, so that what the author sees is what
// a handset shows and what the engines refuse is refused here too. Every entry runs its engine for
// this call only; the engines keep their own locks.

#include <cstdint>
#include <span>
#include <vector>

#include "imagecodec/KelImage.h"

namespace kel::forge {

// Picture kinds of the engines: 2 is PNG, any other value JPEG (callers pass 1).
inline constexpr int kPictureKindJpeg = 1;
inline constexpr int kPictureKindPng = 2;

// Width and height each at most this many pixels.
inline constexpr std::uint32_t kMaxPictureSide = 320;

// Replaces `image` with the decoded picture: 24 bits for JPEG and for grey or colour PNGs, 8 bits
// with a 256-entry palette for palette PNGs, 32 bits (read as colours) for PNGs with alpha. Throws
// std::runtime_error with the failure's text; `image` is then unchanged.
void makeBitmap(imagecodec::KelImage& image, std::span<const std::uint8_t> data, int kind);

// The DIB (40-byte header, palette, rows top first) that an engine's finished run describes in
// its text-headed output: the PNG engine's (kind 2) or the JPEG engine's PPM (any other kind).
// Throws std::runtime_error("Corrupted header of the decoded image") when the header is not the
// engine's or claims more palette, transparency or pixel bytes than follow it.
std::vector<std::uint8_t> dibFromEngineOutput(std::span<const std::uint8_t> output, int kind);

// The picture's size, from a PNG's header or the JPEG engine's header scan; false when it cannot
// be learned.
bool getImageSize(std::span<const std::uint8_t> data, int kind, std::uint32_t& width, std::uint32_t& height);

// Throws "Dimensions of the image (WxH) exceed the permissible values (320x320)" when a side is
// too large.
void checkPictureSides(std::uint32_t width, std::uint32_t height);
// The same when the size cannot be learned or a side is too large.
void checkImageSize(std::span<const std::uint8_t> data, int kind);

// Whether a JPEG (kind 1) is progressive; false for any other kind without reading the data.
bool isProgressiveJpeg(std::span<const std::uint8_t> data, int kind);

}  // namespace kel::forge
