#pragma once
// Rows of straight-alpha B G R A pixels premultiplied (c x a / 255) and drawn over a target
// (D := S + D x (255 - As) / 255, alpha alike), all divisions rounding down.

#include <cstddef>
#include <cstdint>

namespace kel::picture {

void premultiplyRow(const std::uint8_t* source, std::uint8_t* target, std::size_t width);
// The source premultiplied on the way; the result equals premultiplyRow and then the blend.
void drawRow(const std::uint8_t* source, std::uint8_t* target, std::size_t width);

}  // namespace kel::picture
