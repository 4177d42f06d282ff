#pragma once
// The row loops of the encoder's pitch and codebook searches: each runs over every lag or
// codebook entry of one sample at once. A portable build and, on a processor with 256-bit
// vectors, a build for them (the same code, no fused multiply-add: the sums stay the same
// numbers); the encoder takes searchRows(), chosen once.

namespace kel::vocx13k {

struct SearchRows {
    // row[i] = previous[i - 1] + excitation[i] * h, for i in [1, count)
    void (*filterStep)(float* row, const float* previous, const float* excitation, float h, int count);
    // sum[i] += x[0] * rows[0][i] + ... + x[rowCount - 1] * rows[rowCount - 1][i], added one row
    // after the other, for i in [begin, end); end - begin is a multiple of 32
    void (*correlate)(float* sum, const float* x, const float* const* rows, int rowCount, int begin, int end);
    // The same, and squares[i] += rows[n][i] * rows[n][i] row after row; end - begin is a multiple
    // of 16
    void (*correlateAndSquare)(float* sum, float* squares, const float* x, const float* const* rows,
                               int rowCount, int begin, int end);
};

const SearchRows& portableSearchRows();
// Null where the build has no vector rows.
const SearchRows* vectorSearchRows();
const SearchRows& searchRows();

}  // namespace kel::vocx13k
