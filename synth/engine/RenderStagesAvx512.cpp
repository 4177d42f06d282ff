// The render stages that gain from 512-bit vectors, sixteen samples at a time, over the 256-bit
// ones: the mix, the amplitude scaling and the control factors. The last group of a count that
// is not a multiple of sixteen is read and written under a mask. Built alone for AVX-512 and
// used only when the processor has it, so it includes nothing whose inline code another file
// could share.

// GCC 12 reports the deliberately undefined pass-through operand inside its own AVX-512
// shift and abs intrinsics as maybe uninitialized once they are inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include "RenderStages.h"

namespace kel::synth {

namespace {

constexpr int kLanes = 16;

// The lanes of the group from n on that lie inside the count.
__mmask16 lanesOf(int n, int count) {
    const int left = count - n;
    return left >= kLanes ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << left) - 1);
}

// The output lanes of `frames` stereo frames (at most eight).
__mmask16 frameLanes(int frames) {
    return frames >= kLanes / 2 ? static_cast<__mmask16>(0xFFFF)
                                : static_cast<__mmask16>(frames <= 0 ? 0 : (1u << (2 * frames)) - 1);
}

__m512i load(const std::int32_t* p, __mmask16 lanes) {
    return _mm512_maskz_loadu_epi32(lanes, p);
}

void store(std::int32_t* p, __mmask16 lanes, __m512i v) {
    _mm512_mask_storeu_epi32(p, lanes, v);
}

// a * b >> kShift truncated toward zero, wrapping to 32 bits, for |b| < 65536: the magnitude
// of a in 16-bit halves, each product fitting 32 bits, the sign applied last.
struct Magnitude {
    __m512i low, high, a;

    explicit Magnitude(__m512i value) : a(value) {
        const __m512i m = _mm512_abs_epi32(value);
        low = _mm512_and_si512(m, _mm512_set1_epi32(0xFFFF));
        high = _mm512_srli_epi32(m, 16);
    }

    template <int kShift>
    __m512i times(__m512i b) const {
        const __m512i ub = _mm512_abs_epi32(b);
        const __m512i m = _mm512_add_epi32(_mm512_slli_epi32(_mm512_mullo_epi32(high, ub), 16 - kShift),
                                           _mm512_srli_epi32(_mm512_mullo_epi32(low, ub), kShift));
        const __mmask16 negative = _mm512_movepi32_mask(_mm512_xor_si512(a, b));
        return _mm512_mask_sub_epi32(m, negative, _mm512_setzero_si512(), m);
    }
};

template <int kShift>
__m512i mulShift(__m512i a, __m512i b) {
    return Magnitude(a).times<kShift>(b);
}

void scaleQ15(std::int32_t* x, const std::int32_t* first, const std::int32_t* second, int factorStep,
              int count) {
    const __m512i f1 = _mm512_set1_epi32(first[0]);
    const __m512i f2 = _mm512_set1_epi32(second ? second[0] : 0);
    for (int n = 0; n < count; n += kLanes) {
        const __mmask16 lanes = lanesOf(n, count);
        __m512i v = mulShift<15>(load(x + n, lanes), factorStep != 0 ? load(first + n, lanes) : f1);
        if (second) v = mulShift<15>(v, factorStep != 0 ? load(second + n, lanes) : f2);
        store(x + n, lanes, v);
    }
}

void mixStereo(std::int32_t* out, const std::int32_t* x, int shift, const std::int32_t* gainLeft,
               const std::int32_t* gainRight, int gainStep, int count) {
    const __m128i left = _mm_cvtsi32_si128(shift);
    const __m512i gl = _mm512_set1_epi32(gainLeft[0]);
    const __m512i gr = _mm512_set1_epi32(gainRight[0]);
    // Left and right of frames 0-7, then of frames 8-15, interleaved.
    const __m512i firstFrames = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i lastFrames =
        _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    for (int n = 0; n < count; n += kLanes) {
        const __mmask16 lanes = lanesOf(n, count);
        const Magnitude a(_mm512_sll_epi32(load(x + n, lanes), left));
        const __m512i l = a.times<12>(gainStep != 0 ? load(gainLeft + n, lanes) : gl);
        const __m512i r = a.times<12>(gainStep != 0 ? load(gainRight + n, lanes) : gr);
        // Frame k of the group covers output lanes 2k and 2k + 1.
        const __mmask16 lowFrames = frameLanes(count - n);
        const __mmask16 highFrames = frameLanes(count - n - kLanes / 2);
        std::int32_t* o = out + 2 * n;
        store(o, lowFrames,
              _mm512_add_epi32(load(o, lowFrames), _mm512_permutex2var_epi32(l, firstFrames, r)));
        store(o + kLanes, highFrames,
              _mm512_add_epi32(load(o + kLanes, highFrames), _mm512_permutex2var_epi32(l, lastFrames, r)));
    }
}

void depthFactors(const std::int32_t* w, std::int32_t positive, std::int32_t negative, std::int32_t* factor,
                  int count) {
    const __m512i up = _mm512_set1_epi32(positive);
    const __m512i down = _mm512_set1_epi32(negative);
    const __m512i unity = _mm512_set1_epi32(1 << 13);
    for (int n = 0; n < count; n += kLanes) {
        const __mmask16 lanes = lanesOf(n, count);
        const __m512i v = load(w + n, lanes);
        const __m512i depth = _mm512_mask_blend_epi32(_mm512_movepi32_mask(v), up, down);
        store(factor + n, lanes,
              _mm512_add_epi32(_mm512_srai_epi32(_mm512_mullo_epi32(depth, v), 15), unity));
    }
}

void scaleQ13(std::int32_t* x, const std::int32_t* factor, int factorStep, int count) {
    const __m512i f = _mm512_set1_epi32(factor[0]);
    for (int n = 0; n < count; n += kLanes) {
        const __mmask16 lanes = lanesOf(n, count);
        store(x + n, lanes, mulShift<13>(load(x + n, lanes), factorStep != 0 ? load(factor + n, lanes) : f));
    }
}

}  // namespace

const RenderStages* wideVectorStages(const RenderStages& narrow) {
    static const RenderStages stages = [&] {
        RenderStages wide = narrow;
        wide.scaleQ15 = scaleQ15;
        wide.mixStereo = mixStereo;
        wide.depthFactors = depthFactors;
        wide.scaleQ13 = scaleQ13;
        return wide;
    }();
    return &stages;
}

}  // namespace kel::synth
