#pragma once
// Conversion of 32-bit pixels into the other layouts a picture can have.

#include <cstdint>
#include <span>

#include "kelpicture/Picture.h"

namespace kel::picture {

// The index of the table entry (0x00RRGGBB) nearest to the colour by squared distance; the
// lowest such index on a tie. The table is not empty.
std::uint8_t nearestColour(std::span<const std::uint32_t> table, std::uint8_t red, std::uint8_t green,
                           std::uint8_t blue);

// Copies the 32-bit source into target from the top-left corner over the area both cover,
// in target's layout; the rest of target stays as it is.
void convertInto(const Picture& source, Picture& target);

}  // namespace kel::picture
