// The code of the search rows, compiled once for the portable build and once for 256-bit
// vectors; each file includes it inside an unnamed namespace and it uses no library template,
// so neither build's functions can stand in for the other's.
// Included by Vocx13kSearchRows.cpp and Vocx13kSearchRowsAvx2.cpp only.

void filterStep(float* __restrict row, const float* __restrict previous, const float* __restrict excitation,
                float h, int count) {
    for (int i = 1; i < count; ++i) row[i] = previous[i - 1] + excitation[i] * h;
}

// The sums of a block of lanes stay in registers over all the rows: a block is 32 lanes of one
// sum or 16 of two, held in vectors of the build's width (the compiler's vector extension, each
// lane the very same single-precision arithmetic as a plain loop; no fused multiply-add).
#if defined(__AVX__)
typedef float Lanes __attribute__((vector_size(32)));
#else
typedef float Lanes __attribute__((vector_size(16)));
#endif
constexpr int kWidth = sizeof(Lanes) / sizeof(float);

void correlate(float* __restrict sum, const float* __restrict x, const float* const* rows, int rowCount,
               int begin, int end) {
    constexpr int kVectors = 32 / kWidth;
    for (int i0 = begin; i0 < end; i0 += 32) {
        Lanes c[kVectors];
        for (int v = 0; v < kVectors; ++v) __builtin_memcpy(&c[v], sum + i0 + v * kWidth, sizeof(Lanes));
        for (int n = 0; n < rowCount; ++n) {
            const float* row = rows[n] + i0;
            const float xn = x[n];
            for (int v = 0; v < kVectors; ++v) {
                Lanes r;
                __builtin_memcpy(&r, row + v * kWidth, sizeof r);
                c[v] += xn * r;
            }
        }
        for (int v = 0; v < kVectors; ++v) __builtin_memcpy(sum + i0 + v * kWidth, &c[v], sizeof(Lanes));
    }
}

void correlateAndSquare(float* __restrict sum, float* __restrict squares, const float* __restrict x,
                        const float* const* rows, int rowCount, int begin, int end) {
    constexpr int kVectors = 16 / kWidth;
    for (int i0 = begin; i0 < end; i0 += 16) {
        Lanes c[kVectors], e[kVectors];
        for (int v = 0; v < kVectors; ++v) {
            __builtin_memcpy(&c[v], sum + i0 + v * kWidth, sizeof(Lanes));
            __builtin_memcpy(&e[v], squares + i0 + v * kWidth, sizeof(Lanes));
        }
        for (int n = 0; n < rowCount; ++n) {
            const float* row = rows[n] + i0;
            const float xn = x[n];
            for (int v = 0; v < kVectors; ++v) {
                Lanes r;
                __builtin_memcpy(&r, row + v * kWidth, sizeof r);
                c[v] += xn * r;
                e[v] += r * r;
            }
        }
        for (int v = 0; v < kVectors; ++v) {
            __builtin_memcpy(sum + i0 + v * kWidth, &c[v], sizeof(Lanes));
            __builtin_memcpy(squares + i0 + v * kWidth, &e[v], sizeof(Lanes));
        }
    }
}
