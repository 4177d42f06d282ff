#pragma once
// The pixels of animation frames: colour tables for frames of palette indices, their expansion
// into 32-bit pictures, and the placement of a frame on the screen.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "kelpicture/Picture.h"

namespace kel::video {

// One 32-bit pixel per index, as a picture holds it (bytes blue, green, red, alpha).
using ColourTable = std::array<std::uint32_t, 256>;

// The colours of a Wex frame's indices at `depth` bits: 1 and 2 bits a grey ramp from white at
// index 0 to black, 4 bits sixteen greys from black at index 0, 8 bits the stream's palette
// (red, green, blue per entry) for the entries it has and the engine's default palette beyond.
// Indices listed in `transparent` get alpha 0, all others 255. None for any other depth.
std::optional<ColourTable> wexColourTable(unsigned depth, std::span<const std::uint8_t> palette,
                                          std::span<const std::uint16_t> transparent);

// Packed indices (rows of ceil(width x depth / 8) bytes, most significant bits first) into the
// 32-bit picture's width x height pixels through the table. Nothing when `indices` holds less
// than a whole frame of the picture's size or the depth is not 1, 2, 4 or 8.
void expandIndices(std::span<const std::uint8_t> indices, unsigned depth, const ColourTable& colours,
                   kel::picture::Picture& image);

// The 32-bit frame copied as it is (alpha included) onto the 32-bit screen with its top-left
// corner at (x, y); what falls outside the screen is cut off.
void placeFrame(const kel::picture::Picture& frame, std::int64_t x, std::int64_t y,
                kel::picture::Picture& screen);

}  // namespace kel::video
