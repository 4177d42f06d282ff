#pragma once
// The row loops of the encoder's pitch and codebook searches: each runs over every lag or
// codebook entry of one sample at once. A portable build and, on a processor with 256-bit
// vectors, a build for them (the same code, no fused multiply-add: the sums stay the same
// numbers); the encoder takes searchRows(), chosen once.

namespace kel::vocx13k {

struct SearchRows {
    // row[i] = previous[i - 1] + excitation[i] * h, for i in [1, count)
    void (*filterStep)(float* row, const float* previous, const float* excitation, float h, int count);
    // row[i] = previous[i - 1] + 0, for i in [1, count)
    void (*shift)(float* row, const float* previous, int count);
    // sum[i] += x * row[i], for i in [0, count)
    void (*accumulate)(float* sum, float x, const float* row, int count);
    // sum[i] += row[i] * row[i], for i in [0, count)
    void (*accumulateSquares)(float* sum, const float* row, int count);
};

const SearchRows& portableSearchRows();
// Null where the build has no vector rows.
const SearchRows* vectorSearchRows();
const SearchRows& searchRows();

}  // namespace kel::vocx13k
