#pragma once
// Conversion of 32-bit pixels into the other layouts a picture can have.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "graph/MediaType.h"

#include "kelpicture/Picture.h"

namespace kel::picture {

// The index of the table entry (0x00RRGGBB) nearest to the colour by squared distance; the
// lowest such index on a tie. The table is not empty.
std::uint8_t nearestColour(std::span<const std::uint32_t> table, std::uint8_t red, std::uint8_t green,
                           std::uint8_t blue);

// The size and layout a VideoInfo type's block gives, when a picture can hold them.
struct FrameLayout {
    std::int32_t width = 0;
    std::int32_t height = 0;  // negative for top-down rows
    PixelFormat format;
    std::uint32_t rows = 0;
    std::uint64_t stride = 0;  // bytes from one row to the next, padded to 4
};
std::optional<FrameLayout> frameLayoutOf(const graph::MediaType& type);

// Writes the 32-bit source from the top-left corner over the area both cover into rows of
// format, top row at top, pitch bytes from a row to the one below; the rest stays as it is.
void convertInto(const Picture& source, std::uint8_t* top, std::ptrdiff_t pitch, std::int32_t width,
                 std::int32_t height, const PixelFormat& format);

}  // namespace kel::picture
