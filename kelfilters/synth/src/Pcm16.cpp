/*
 * Scales 32-bit samples down by 5 bits, saturates them to 16 and writes little-endian byte pairs,
 * so out needs room for 2 * count bytes. The result tells whether a written sample is non-zero:
 * inputs 0 to 31 come out as 0, while -1 stays -1 and counts.
 */
#include "kelsynthfilter/Pcm16.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kel::synthfilter {

bool toPcm16(const std::int32_t* in, std::size_t count, std::uint8_t* out) {
    std::size_t i = 0;
    bool heard = false;
#if defined(__SSE2__)
    // Eight values at a time: the signed pack saturates as the clamp below does, and its
    // lanes are little-endian.
    __m128i any = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8) {
        const __m128i low = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), 5);
        const __m128i high = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 4)), 5);
        const __m128i packed = _mm_packs_epi32(low, high);
        any = _mm_or_si128(any, packed);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), packed);
    }
    // A mask of 0xFFFF means the 16 ORed bytes are zero, so no sample in the vector loop was
    // heard.
    heard = _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF;
#endif
    std::int32_t rest = 0;
    for (; i < count; ++i) {
        // For example, 1048576 >> 5 is 32768, which clamps to 32767.
        const std::int32_t v = std::clamp<std::int32_t>(in[i] >> 5, -32768, 32767);
        rest |= v;
        const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
        out[2 * i] = static_cast<std::uint8_t>(bits & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
    }
    return heard || rest != 0;
}

}  // namespace kel::synthfilter
