// The vector forms of the RGB rows, built for AVX2 alone and used only when the processor has
// it. Colours to bytes: sixteen pixels a round, each group of four shuffled into its 12 bytes and
// two groups merged into each of three 16-byte stores, so that every store is whole, none
// overlaps the next and none crosses between the halves of a 256-bit register (a move that costs
// several operations on some processors); the colours ahead are fetched early. Bytes to colours:
// eight pixels a round, a move of 32-bit words between the halves and a byte shuffle within each;
// a round reads 32 bytes of the packed row, 8 more than its pixels, so that loop stops while those
// bytes still lie within the row. The pixels that remain go the plain way.

#include <immintrin.h>

#include <cstdint>

#include "RgbRows.h"

namespace kel::imagecodec::detail {

namespace {

// 32 bytes from 3 x i end within the row's 3 x count bytes.
constexpr std::size_t kRoundReach = 11;

void coloursToRgbAvx2(const std::uint32_t* colours, std::size_t count, std::uint8_t* rgb) {
    // The 48 bytes of sixteen pixels, a-d their groups of four: a's 12 and b's first 4, b's last 8
    // and c's first 8, c's last 4 and d's 12. Each colour is blue, green, red, unused in memory;
    // a shuffle's byte k is the group's byte at that index, zero at -1.
    const __m128i aAll = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m128i bFirst = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 1, 0, 6);
    const __m128i bLast = _mm_setr_epi8(5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i cFirst = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10, 9);
    const __m128i cLast = _mm_setr_epi8(8, 14, 13, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i dAll = _mm_setr_epi8(-1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        // The colours 1 KiB on asked for now: a large picture streams from memory, and the
        // processor's own look-ahead alone left the loop waiting. The address is only a hint
        // (past the row's end, too, where the next strip's colours usually are).
        const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(colours + i) + 1024;
        _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
        const auto* in = reinterpret_cast<const __m128i*>(colours + i);
        const __m128i a = _mm_loadu_si128(in);
        const __m128i b = _mm_loadu_si128(in + 1);
        const __m128i c = _mm_loadu_si128(in + 2);
        const __m128i d = _mm_loadu_si128(in + 3);
        auto* out = reinterpret_cast<__m128i*>(rgb + 3 * i);
        _mm_storeu_si128(out, _mm_or_si128(_mm_shuffle_epi8(a, aAll), _mm_shuffle_epi8(b, bFirst)));
        _mm_storeu_si128(out + 1, _mm_or_si128(_mm_shuffle_epi8(b, bLast), _mm_shuffle_epi8(c, cFirst)));
        _mm_storeu_si128(out + 2, _mm_or_si128(_mm_shuffle_epi8(c, cLast), _mm_shuffle_epi8(d, dAll)));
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
