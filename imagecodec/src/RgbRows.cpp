/*
 * Converts rows of pixels between 0x00RRGGBB words and packed red, green, blue bytes. coloursToRgb
 * and rgbToColours each choose a routine on their first call and use it from then on; the plain
 * loops serve when AVX2 or the vector form is absent. Buffer sizes are the caller's duty.
 */
#include "RgbRows.h"

#include <bit>
#include <cstring>

#include "base/CpuFeatures.h"

namespace kel::imagecodec::detail {

void coloursToRgbPlain(const std::uint32_t* colours, std::size_t count, std::uint8_t* rgb) {
    // Without this, count - 1 below would wrap around.
    if (count == 0) return;
    // One 4-byte store a pixel (red, green, blue and a byte the next pixel overwrites); the last
    // pixel byte by byte.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        // 0x00112233 becomes 0x00332211, stored on little-endian targets as 11 22 33 00.
        const std::uint32_t bytes = __builtin_bswap32(colours[i]) >> 8;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(rgb + 3 * i, &bytes, 4);
        } else {
            rgb[3 * i] = static_cast<std::uint8_t>(colours[i] >> 16);
            rgb[3 * i + 1] = static_cast<std::uint8_t>(colours[i] >> 8);
            rgb[3 * i + 2] = static_cast<std::uint8_t>(colours[i]);
        }
    }
    const std::uint32_t last = colours[count - 1];
    std::uint8_t* at = rgb + 3 * (count - 1);
    at[0] = static_cast<std::uint8_t>(last >> 16);
    at[1] = static_cast<std::uint8_t>(last >> 8);
    at[2] = static_cast<std::uint8_t>(last);
}

void rgbToColoursPlain(const std::uint8_t* rgb, std::size_t count, std::uint32_t* colours) {
    for (std::size_t i = 0; i < count; ++i, rgb += 3)
        colours[i] = std::uint32_t{rgb[0]} << 16 | std::uint32_t{rgb[1]} << 8 | rgb[2];
}

void coloursToRgb(const std::uint32_t* colours, std::size_t count, std::uint8_t* rgb) {
    // The function-local static is initialised once, even with several threads calling.
    static const ColoursToRgbRow row = base::cpuFeatures().avx2 && coloursToRgbVector() != nullptr
                                           ? coloursToRgbVector()
                                           : coloursToRgbPlain;
    row(colours, count, rgb);
}

void rgbToColours(const std::uint8_t* rgb, std::size_t count, std::uint32_t* colours) {
    static const RgbToColoursRow row = base::cpuFeatures().avx2 && rgbToColoursVector() != nullptr
                                           ? rgbToColoursVector()
                                           : rgbToColoursPlain;
    row(rgb, count, colours);
}

}  // namespace kel::imagecodec::detail
