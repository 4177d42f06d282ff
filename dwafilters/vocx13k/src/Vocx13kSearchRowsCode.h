// The code of the search rows, compiled once for the portable build and once for 256-bit
// vectors; each file includes it inside an unnamed namespace and it uses no library template,
// so neither build's functions can stand in for the other's.
// Included by Vocx13kSearchRows.cpp and Vocx13kSearchRowsAvx2.cpp only.

void filterStep(float* __restrict row, const float* __restrict previous, const float* __restrict excitation,
                float h, int count) {
    for (int i = 1; i < count; ++i) row[i] = previous[i - 1] + excitation[i] * h;
}

// Sixteen lanes at a time, their sums kept in registers over all the rows.
constexpr int kBlock = 16;

void correlate(float* __restrict sum, const float* __restrict x, const float* const* rows, int rowCount,
               int begin, int end) {
    for (int i0 = begin; i0 < end; i0 += kBlock) {
        float c[kBlock];
        for (int l = 0; l < kBlock; ++l) c[l] = sum[i0 + l];
        for (int n = 0; n < rowCount; ++n) {
            const float* __restrict row = rows[n] + i0;
            const float xn = x[n];
            for (int l = 0; l < kBlock; ++l) c[l] += xn * row[l];
        }
        for (int l = 0; l < kBlock; ++l) sum[i0 + l] = c[l];
    }
}

void correlateAndSquare(float* __restrict sum, float* __restrict squares, const float* __restrict x,
                        const float* const* rows, int rowCount, int begin, int end) {
    for (int i0 = begin; i0 < end; i0 += kBlock) {
        float c[kBlock], e[kBlock];
        for (int l = 0; l < kBlock; ++l) {
            c[l] = sum[i0 + l];
            e[l] = squares[i0 + l];
        }
        for (int n = 0; n < rowCount; ++n) {
            const float* __restrict row = rows[n] + i0;
            const float xn = x[n];
            for (int l = 0; l < kBlock; ++l) {
                c[l] += xn * row[l];
                e[l] += row[l] * row[l];
            }
        }
        for (int l = 0; l < kBlock; ++l) {
            sum[i0 + l] = c[l];
            squares[i0 + l] = e[l];
        }
    }
}
