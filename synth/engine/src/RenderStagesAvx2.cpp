// The render stages on 256-bit integer vectors, eight samples at a time; the last group of a
// count that is not a multiple of eight is read and written under a mask, so nothing past the
// count is touched. The build compiles this file alone for AVX2 and it is used only when the
// processor has it, so it includes nothing whose inline code another file could share.

#include <immintrin.h>

#include "RenderStages.h"

namespace kel::synth::engine {

namespace {

constexpr int kLanes = 8;

// A group of eight lanes of a stage: whole, or the last of a count that is not a multiple of
// eight, whose masked-off lanes read as zero and are never written.
struct Whole {
    __m256i load(const std::int32_t* p) const {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    void store(std::int32_t* p, __m256i v) const { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    // The two vectors of interleaved stereo frames that the group's eight samples make.
    __m256i loadFrames(const std::int32_t* p, int half) const { return load(p + half * kLanes); }
    void storeFrames(std::int32_t* p, int half, __m256i v) const { store(p + half * kLanes, v); }
};

class Partial {
public:
    explicit Partial(int lanes)
        : m_mask(_mm256_cmpgt_epi32(_mm256_set1_epi32(lanes), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))) {}

    __m256i load(const std::int32_t* p) const {
        return _mm256_maskload_epi32(reinterpret_cast<const int*>(p), m_mask);
    }
    void store(std::int32_t* p, __m256i v) const {
        _mm256_maskstore_epi32(reinterpret_cast<int*>(p), m_mask, v);
    }
    __m256i loadFrames(const std::int32_t* p, int half) const {
        return _mm256_maskload_epi32(reinterpret_cast<const int*>(p + half * kLanes), frameMask(half));
    }
    void storeFrames(std::int32_t* p, int half, __m256i v) const {
        _mm256_maskstore_epi32(reinterpret_cast<int*>(p + half * kLanes), frameMask(half), v);
    }

private:
    // Frame k of the group covers lanes 2k and 2k + 1.
    __m256i frameMask(int half) const {
        const int k = 4 * half;
        return _mm256_permutevar8x32_epi32(m_mask,
                                           _mm256_setr_epi32(k, k, k + 1, k + 1, k + 2, k + 2, k + 3, k + 3));
    }

    __m256i m_mask;
};

// Runs `group(g, n)` over whole groups, then over the partial one if any.
template <class Fn>
void forGroups(int count, Fn&& group) {
    int n = 0;
    for (; n + kLanes <= count; n += kLanes) group(Whole{}, n);
    if (n < count) group(Partial(count - n), n);
}

// a * b >> kShift truncated toward zero, wrapping to 32 bits, for |b| < 65536: the magnitude
// of a in 16-bit halves, each product fitting 32 bits, the sign applied last. It is exact: the
// high half's product is a multiple of 2^16, so shifting the halves apart loses nothing.
struct Magnitude {
    __m256i low, high, a;

    explicit Magnitude(__m256i value) : a(value) {
        const __m256i m = _mm256_abs_epi32(value);
        low = _mm256_and_si256(m, _mm256_set1_epi32(0xFFFF));
        high = _mm256_srli_epi32(m, 16);
    }

    template <int kShift>
    __m256i times(__m256i b) const {
        const __m256i sign = _mm256_or_si256(_mm256_xor_si256(a, b), _mm256_set1_epi32(1));
        const __m256i ub = _mm256_abs_epi32(b);
        const __m256i m = _mm256_add_epi32(_mm256_slli_epi32(_mm256_mullo_epi32(high, ub), 16 - kShift),
                                           _mm256_srli_epi32(_mm256_mullo_epi32(low, ub), kShift));
        return _mm256_sign_epi32(m, sign);
    }
};

template <int kShift>
__m256i mulShift(__m256i a, __m256i b) {
    return Magnitude(a).times<kShift>(b);
}

// Four bytes at data + (position[k] >> 12) * scale for eight positions. Plain loads beat the
// gather instruction on the processors measured.
int load32(const void* p) {
    int v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

long long load64(const void* p) {
    long long v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// Eight reads at data + (position[k] >> 12) * kScale (1 or 2). Plain loads beat the gather instruction
// on the processors measured.
template <int kScale>
__m256i loadAtPositions(const void* data, __m256i position) {
    const auto* base = static_cast<const char*>(data);
    alignas(32) std::int32_t at[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at),
                       _mm256_slli_epi32(_mm256_srai_epi32(position, 12), kScale == 2 ? 1 : 0));
    return _mm256_setr_epi32(load32(base + at[0]), load32(base + at[1]), load32(base + at[2]),
                             load32(base + at[3]), load32(base + at[4]), load32(base + at[5]),
                             load32(base + at[6]), load32(base + at[7]));
}

__m256i fraction(__m256i position) {
    return _mm256_and_si256(position, _mm256_set1_epi32(0xFFF));
}

void linear8(const std::int8_t* data, const std::int32_t* position, std::int32_t* x, int count) {
    forGroups(count, [&](const auto& group, int n) {
        const __m256i p = group.load(position + n);
        // Four bytes from the sample at the position: the guard samples keep them in the data.
        const __m256i g = loadAtPositions<1>(data, p);
        const __m256i s0 = _mm256_srai_epi32(_mm256_slli_epi32(g, 24), 24);
        const __m256i s1 = _mm256_srai_epi32(_mm256_slli_epi32(g, 16), 24);
        const __m256i mix = _mm256_add_epi32(_mm256_slli_epi32(s0, 12),
                                             _mm256_mullo_epi32(fraction(p), _mm256_sub_epi32(s1, s0)));
        group.store(x + n, _mm256_slli_epi32(mix, 2));
    });
}

void linear16(const std::int16_t* data, const std::int32_t* position, std::int32_t* x, int count) {
    forGroups(count, [&](const auto& group, int n) {
        const __m256i p = group.load(position + n);
        const __m256i g = loadAtPositions<2>(data, p);
        const __m256i s0 = _mm256_srai_epi32(_mm256_slli_epi32(g, 16), 16);
        const __m256i s1 = _mm256_srai_epi32(g, 16);
        const __m256i mix = _mm256_add_epi32(_mm256_slli_epi32(s0, 12),
                                             _mm256_mullo_epi32(fraction(p), _mm256_sub_epi32(s1, s0)));
        group.store(x + n, _mm256_srai_epi32(mix, 6));
    });
}

// Eight samples: the four bytes at each sample as 16-bit values beside the four weights of its
// phase (one 64-bit pair of pairs), multiplied and added in twos. The offsets are worked out
// eight at a time, then read back for plain loads.
void kernel(const std::int8_t* data, int readable, const std::int32_t* position, const KernelWeights& weights,
            std::int32_t* x, int count) {
    const auto* pairs = reinterpret_cast<const char*>(weights.pairs);
    const __m128i phaseShift = _mm_cvtsi32_si128(weights.phaseShift);
    const __m256i phaseMask = _mm256_set1_epi32(weights.phaseMask);
    alignas(32) std::int32_t sampleAt[kLanes];
    alignas(32) std::int32_t weightAt[kLanes];
    auto samples = [&](int k) {
        return _mm_setr_epi32(load32(data + sampleAt[k]), load32(data + sampleAt[k + 1]),
                              load32(data + sampleAt[k + 2]), load32(data + sampleAt[k + 3]));
    };
    auto weightsOf = [&](int k) {
        return _mm256_setr_epi64x(load64(pairs + weightAt[k]), load64(pairs + weightAt[k + 1]),
                                  load64(pairs + weightAt[k + 2]), load64(pairs + weightAt[k + 3]));
    };
    // Eight samples close together (a slow ramp) come from one 16-byte window by byte shuffles.
    constexpr int kWindow = 16;
    const __m256i quad = _mm256_set1_epi32(0x03020100);
    const __m256i spread = _mm256_set1_epi32(0x01010101);
    const __m256i widest = _mm256_set1_epi32(kWindow - 4);
    forGroups(count, [&](const auto& group, int n) {
        const __m256i p = group.load(position + n);
        const __m256i index = _mm256_srai_epi32(p, 12);
        _mm256_store_si256(reinterpret_cast<__m256i*>(sampleAt), index);
        _mm256_store_si256(
            reinterpret_cast<__m256i*>(weightAt),
            _mm256_slli_epi32(_mm256_and_si256(_mm256_sra_epi32(p, phaseShift), phaseMask), 3));
        const int first = sampleAt[0];
        const __m256i offset = _mm256_sub_epi32(index, _mm256_set1_epi32(first));
        const bool windowed =
            first >= 0 && first <= readable - kWindow &&
            _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpgt_epi32(offset, widest),
                                                 _mm256_cmpgt_epi32(_mm256_setzero_si256(), offset))) == 0;
        __m128i bytesLow, bytesHigh;
        if (windowed) {
            const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + first));
            const __m256i pick = _mm256_add_epi32(_mm256_mullo_epi32(offset, spread), quad);
            bytesLow = _mm_shuffle_epi8(window, _mm256_castsi256_si128(pick));
            bytesHigh = _mm_shuffle_epi8(window, _mm256_extracti128_si256(pick, 1));
        } else {
            bytesLow = samples(0);
            bytesHigh = samples(4);
        }
        const __m256i low = _mm256_madd_epi16(_mm256_cvtepi8_epi16(bytesLow), weightsOf(0));
        const __m256i high = _mm256_madd_epi16(_mm256_cvtepi8_epi16(bytesHigh), weightsOf(4));
        // Sums of adjacent pairs come out as samples 0 1 4 5 | 2 3 6 7.
        const __m256i sum = _mm256_permute4x64_epi64(_mm256_hadd_epi32(low, high), 0xD8);
        group.store(x + n, _mm256_srai_epi32(sum, 3));
    });
}

void scaleQ15(std::int32_t* x, const std::int32_t* first, const std::int32_t* second, int factorStep,
              int count) {
    const __m256i f1 = _mm256_set1_epi32(first[0]);
    const __m256i f2 = _mm256_set1_epi32(second ? second[0] : 0);
    forGroups(count, [&](const auto& group, int n) {
        __m256i v = mulShift<15>(group.load(x + n), factorStep != 0 ? group.load(first + n) : f1);
        if (second) v = mulShift<15>(v, factorStep != 0 ? group.load(second + n) : f2);
        group.store(x + n, v);
    });
}

void mixStereo(std::int32_t* out, const std::int32_t* x, int shift, const std::int32_t* gainLeft,
               const std::int32_t* gainRight, int gainStep, int count) {
    const __m128i left = _mm_cvtsi32_si128(shift);
    __m256i gl = _mm256_set1_epi32(gainLeft[0]);
    __m256i gr = _mm256_set1_epi32(gainRight[0]);
    forGroups(count, [&](const auto& group, int n) {
        if (gainStep != 0) {
            gl = group.load(gainLeft + n);
            gr = group.load(gainRight + n);
        }
        const Magnitude a(_mm256_sll_epi32(group.load(x + n), left));
        const __m256i l = a.times<12>(gl);
        const __m256i r = a.times<12>(gr);
        // l0 r0 l1 r1 | l4 r4 l5 r5 and l2 r2 l3 r3 | l6 r6 l7 r7, then in frame order.
        const __m256i lo = _mm256_unpacklo_epi32(l, r);
        const __m256i hi = _mm256_unpackhi_epi32(l, r);
        std::int32_t* o = out + 2 * n;
        group.storeFrames(o, 0,
                          _mm256_add_epi32(group.loadFrames(o, 0), _mm256_permute2x128_si256(lo, hi, 0x20)));
        group.storeFrames(o, 1,
                          _mm256_add_epi32(group.loadFrames(o, 1), _mm256_permute2x128_si256(lo, hi, 0x31)));
    });
}

void depthFactors(const std::int32_t* w, std::int32_t positive, std::int32_t negative, std::int32_t* factor,
                  int count) {
    const __m256i up = _mm256_set1_epi32(positive);
    const __m256i down = _mm256_set1_epi32(negative);
    const __m256i unity = _mm256_set1_epi32(1 << 13);
    forGroups(count, [&](const auto& group, int n) {
        const __m256i v = group.load(w + n);
        const __m256i depth = _mm256_blendv_epi8(up, down, _mm256_cmpgt_epi32(_mm256_setzero_si256(), v));
        group.store(factor + n, _mm256_add_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(depth, v), 15), unity));
    });
}

void scaleQ13(std::int32_t* x, const std::int32_t* factor, int factorStep, int count) {
    const __m256i f = _mm256_set1_epi32(factor[0]);
    forGroups(count, [&](const auto& group, int n) {
        group.store(x + n, mulShift<13>(group.load(x + n), factorStep != 0 ? group.load(factor + n) : f));
    });
}

std::int64_t dot16(const std::int16_t* a, const std::int16_t* b) {
    const __m256i pairs = _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
                                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)));
    const __m256i wide = _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(pairs)),
                                          _mm256_cvtepi32_epi64(_mm256_extracti128_si256(pairs, 1)));
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
    return _mm_cvtsi128_si64(half) + _mm_extract_epi64(half, 1);
}

// Pool A's filter over eight voices, as two groups of four 64-bit lanes. Only the low 32 bits
// of a lane count: the products read them alone, sums keep them whatever the high bits, and
// the rounding takes its sign from bit 31. The groups run through the samples side by side,
// so that their chains overlap.
struct FilterGroup {
    __m256i low1, band1, low2, band2, high, input, damping;
    __m256i tap1Low, tap1High, tap1Band, tap2Low, tap2High, tap2Band;

    static __m256i lanes(const std::int32_t* values) {
        return _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)));
    }

    static __m256i lanesOf(const std::uint8_t* codes, std::uint8_t code) {
        const __m256i c = _mm256_setr_epi64x(codes[0], codes[1], codes[2], codes[3]);
        return _mm256_cmpeq_epi64(c, _mm256_set1_epi64x(code));
    }

    FilterGroup(const FilterLanes& f, int first)
        : low1(lanes(f.low1 + first)),
          band1(lanes(f.band1 + first)),
          low2(lanes(f.low2 + first)),
          band2(lanes(f.band2 + first)),
          high(lanes(f.high + first)),
          input(lanes(f.input + first)),
          damping(lanes(f.damping + first)),
          tap1Low(lanesOf(f.stage1 + first, FilterLanes::kTapLow)),
          tap1High(lanesOf(f.stage1 + first, FilterLanes::kTapHigh)),
          tap1Band(lanesOf(f.stage1 + first, FilterLanes::kTapBand)),
          tap2Low(lanesOf(f.stage2 + first, FilterLanes::kTapLow)),
          tap2High(lanesOf(f.stage2 + first, FilterLanes::kTapHigh)),
          tap2Band(lanesOf(f.stage2 + first, FilterLanes::kTapBand)) {}

    static void store(__m256i v, std::int32_t* values) {
        // The low halves of the four lanes.
        const __m256i packed = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values), _mm256_castsi256_si128(packed));
    }

    void store(FilterLanes& f, int first) const {
        store(low1, f.low1 + first);
        store(band1, f.band1 + first);
        store(low2, f.low2 + first);
        store(band2, f.band2 + first);
        store(high, f.high + first);
        store(input, f.input + first);
    }

    // a * b >> 14 truncated toward zero, in the low 32 bits.
    static __m256i mul14(__m256i a, __m256i b) {
        const __m256i bias =
            _mm256_and_si256(_mm256_srai_epi32(_mm256_xor_si256(a, b), 31), _mm256_set1_epi64x(0x3FFF));
        return _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epi32(a, b), bias), 14);
    }

    static __m256i tap(__m256i in, __m256i low, __m256i hi, __m256i band, __m256i isLow, __m256i isHigh,
                       __m256i isBand) {
        return _mm256_blendv_epi8(_mm256_blendv_epi8(_mm256_blendv_epi8(in, low, isLow), hi, isHigh), band,
                                  isBand);
    }

    template <int kStages>
    __m256i run(__m256i x, __m256i c) {
        input = x;
        low1 = _mm256_add_epi64(low1, mul14(band1, c));
        high = _mm256_sub_epi64(_mm256_sub_epi64(input, mul14(band1, damping)), low1);
        band1 = _mm256_add_epi64(band1, mul14(high, c));
        input = tap(input, low1, high, band1, tap1Low, tap1High, tap1Band);
        if constexpr (kStages == 1) return input;
        low2 = _mm256_add_epi64(low2, mul14(band2, c));
        high = _mm256_sub_epi64(_mm256_sub_epi64(input, mul14(band2, damping)), low2);
        band2 = _mm256_add_epi64(band2, mul14(high, c));
        return tap(input, low2, high, band2, tap2Low, tap2High, tap2Band);
    }
};

template <int kStages>
void filterLanesOf(FilterLanes& f, int count) {
    constexpr int kVoices = FilterLanes::kMax;
    constexpr int kSpan = 64;  // samples moved into and out of lane order at a time
    for (int i = f.size; i < kVoices; ++i) {
        f.x[i] = nullptr;
        f.cutoff[i] = nullptr;
    }
    FilterGroup first(f, 0), second(f, 4);
    alignas(32) std::int32_t xs[kSpan * kVoices], cs[kSpan * kVoices];
    for (int n = 0; n < count; n += kSpan) {
        const int span = count - n < kSpan ? count - n : kSpan;
        for (int i = 0; i < kVoices; ++i) {
            for (int k = 0; k < span; ++k) {
                xs[k * kVoices + i] = f.x[i] ? f.x[i][n + k] : 0;
                cs[k * kVoices + i] = f.cutoff[i] ? f.cutoff[i][n + k] : 0;
            }
        }
        for (int k = 0; k < span; ++k) {
            const __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(xs + k * kVoices));
            const __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(cs + k * kVoices));
            const __m256i y1 = first.run<kStages>(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(x)),
                                                  _mm256_cvtepi32_epi64(_mm256_castsi256_si128(c)));
            const __m256i y2 = second.run<kStages>(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(x, 1)),
                                                   _mm256_cvtepi32_epi64(_mm256_extracti128_si256(c, 1)));
            // The low halves of the eight lanes, in lane order.
            const __m256i packed = _mm256_castps_si256(
                _mm256_shuffle_ps(_mm256_castsi256_ps(y1), _mm256_castsi256_ps(y2), _MM_SHUFFLE(2, 0, 2, 0)));
            _mm256_store_si256(reinterpret_cast<__m256i*>(xs + k * kVoices),
                               _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
        }
        for (int i = 0; i < f.size; ++i)
            for (int k = 0; k < span; ++k) f.x[i][n + k] = xs[k * kVoices + i];
    }
    first.store(f, 0);
    second.store(f, 4);
}

void filterLanes(FilterLanes& f, int count) {
    if (f.stages == 1)
        filterLanesOf<1>(f, count);
    else
        filterLanesOf<2>(f, count);
}

// Four groups of eight lanes, each lane 32 steps at a time, one length off wherever a sum
// passes the loop; the groups' chains run side by side. The lanes start from the offset by
// doubling: a step, two, four, eight and sixteen steps round the loop, each less than a
// length (no step passes a whole length), so one subtraction keeps every sum inside it.
void loopPositions(std::int32_t start, std::int32_t offset, std::int32_t step, std::int32_t length,
                   std::int32_t* position, int count) {
    constexpr int kGroups = 4;
    const __m256i below = _mm256_set1_epi32(length - 1);
    const __m256i round = _mm256_set1_epi32(length);
    auto roundAdd = [&](__m256i v, __m256i d) {
        v = _mm256_add_epi32(v, d);
        return _mm256_sub_epi32(v, _mm256_and_si256(_mm256_cmpgt_epi32(v, below), round));
    };
    auto twice = [&](std::int32_t d) { return 2 * d >= length ? 2 * d - length : 2 * d; };
    std::int32_t d = step >= length ? step - length : step;
    __m256i lanes = _mm256_set1_epi32(offset);
    lanes = roundAdd(lanes, _mm256_setr_epi32(0, d, 0, d, 0, d, 0, d));
    d = twice(d);
    lanes = roundAdd(lanes, _mm256_setr_epi32(0, 0, d, d, 0, 0, d, d));
    d = twice(d);
    lanes = roundAdd(lanes, _mm256_setr_epi32(0, 0, 0, 0, d, d, d, d));
    d = twice(d);
    __m256i at[kGroups];
    at[0] = lanes;
    at[1] = roundAdd(lanes, _mm256_set1_epi32(d));
    d = twice(d);
    at[2] = roundAdd(at[0], _mm256_set1_epi32(d));
    at[3] = roundAdd(at[1], _mm256_set1_epi32(d));
    const __m256i advance = _mm256_set1_epi32(twice(d));
    const __m256i from = _mm256_set1_epi32(start);
    int n = 0;
    for (; n + kGroups * kLanes <= count; n += kGroups * kLanes) {
        for (int g = 0; g < kGroups; ++g) {
            Whole{}.store(position + n + g * kLanes, _mm256_add_epi32(from, at[g]));
            at[g] = roundAdd(at[g], advance);
        }
    }
    for (int g = 0; g < kGroups && n + g * kLanes < count; ++g) {
        const int left = count - n - g * kLanes;
        if (left >= kLanes)
            Whole{}.store(position + n + g * kLanes, _mm256_add_epi32(from, at[g]));
        else
            Partial(left).store(position + n + g * kLanes, _mm256_add_epi32(from, at[g]));
    }
}

constexpr RenderStages kStages{linear8,      linear16, kernel, scaleQ15,    mixStereo,
                               depthFactors, scaleQ13, dot16,  filterLanes, loopPositions};

}  // namespace

const RenderStages* vectorStages() {
    return &kStages;
}

}  // namespace kel::synth::engine
