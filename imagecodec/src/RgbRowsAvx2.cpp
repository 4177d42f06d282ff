// The vector forms of the RGB rows, built for AVX2 alone and used only when the processor has
// it: eight pixels at a time, a byte shuffle within each half of the register and a move of 32-bit
// words between the halves. A round reads or writes 32 bytes of the packed row, 8 more than its
// pixels; the loops stop while those bytes still lie within the row, and the pixels that remain
// go the plain way.

#include <immintrin.h>

#include "RgbRows.h"

namespace kel::imagecodec::detail {

namespace {

// 32 bytes from 3 x i end within the row's 3 x count bytes.
constexpr std::size_t kRoundReach = 11;

void coloursToRgbAvx2(const std::uint32_t* colours, std::size_t count, std::uint8_t* rgb) {
    // Each colour is blue, green, red, unused in memory; red, green, blue come out, the 12 bytes
    // of each half first, then the halves side by side.
    const __m256i bytes = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                           2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i halves = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    std::size_t i = 0;
    for (; i + kRoundReach <= count; i += 8) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colours + i));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(in, bytes), halves);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgb + 3 * i), packed);
    }
    coloursToRgbPlain(colours + i, count - i, rgb + 3 * i);
}

void rgbToColoursAvx2(const std::uint8_t* rgb, std::size_t count, std::uint32_t* colours) {
    // Bytes 0-11 stay in the low half, bytes 12-23 move to the high half; each 3 bytes become a
    // colour: blue, green, red and a zero in memory.
    const __m256i halves = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    const __m256i bytes = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1,  //
                                           2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    std::size_t i = 0;
    for (; i + kRoundReach <= count; i += 8) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgb + 3 * i));
        const __m256i spread = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(in, halves), bytes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(colours + i), spread);
    }
    rgbToColoursPlain(rgb + 3 * i, count - i, colours + i);
}

}  // namespace

ColoursToRgbRow coloursToRgbVector() {
    return coloursToRgbAvx2;
}

RgbToColoursRow rgbToColoursVector() {
    return rgbToColoursAvx2;
}

}  // namespace kel::imagecodec::detail
