#pragma once
// Rows of colours (0x00RRGGBB) and of packed red, green, blue bytes, one into the other, as the
// RGB encoders write them and the TIFF reader reads them: the plain forms one pixel at a time,
// and vector forms for processors that have them. coloursToRgb and rgbToColours take the vector
// form when there is one.

#include <cstddef>
#include <cstdint>

namespace kel::imagecodec::detail {

using ColoursToRgbRow = void (*)(const std::uint32_t* colours, std::size_t count, std::uint8_t* rgb);
using RgbToColoursRow = void (*)(const std::uint8_t* rgb, std::size_t count, std::uint32_t* colours);

// Each writes exactly 3 x count bytes or count colours and reads no further than its input.
void coloursToRgbPlain(const std::uint32_t* colours, std::size_t count, std::uint8_t* rgb);
void rgbToColoursPlain(const std::uint8_t* rgb, std::size_t count, std::uint32_t* colours);
// Null where the build has no vector form.
ColoursToRgbRow coloursToRgbVector();
RgbToColoursRow rgbToColoursVector();

void coloursToRgb(const std::uint32_t* colours, std::size_t count, std::uint8_t* rgb);
void rgbToColours(const std::uint8_t* rgb, std::size_t count, std::uint32_t* colours);

}  // namespace kel::imagecodec::detail
