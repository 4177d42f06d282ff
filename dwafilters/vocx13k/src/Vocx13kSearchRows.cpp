/*
 * Builds the table of filtered search candidates row by row, each from the row above, and picks
 * the portable or the vector row loops once, on first use.
 */
#include "Vocx13kSearchRows.h"

#include <algorithm>

#include "base/CpuFeatures.h"

namespace kel::vocx13k {

namespace {

#include "Vocx13kSearchRowsCode.h"

constexpr SearchRows kPortable{filterStep, correlate, correlateAndSquare};

}  // namespace

const SearchRows& portableSearchRows() {
    return kPortable;
}

void buildCandidateRows(const float* h, const float* first, const float* fresh, int count, int length,
                        const SearchRows& rows, CandidateRows& out) {
    for (int n = 0; n < std::min(length, 20); ++n) {
        float* row = n < 19 ? out.head[n] : out.diagonal + 20;
        row[0] = first[n];
        if (n == 0) {
            for (int i = 1; i < count; ++i) row[i] = fresh[i] * h[0];
        } else {
            rows.filterStep(row, out.row[n - 1], fresh, h[n], count);
        }
        out.row[n] = row;
    }
    for (int n = 20; n < length; ++n) {
        // Row 20 starts at diagonal[19], so its lane 1 is lane 0 of row 19 and only its own lane 0
        // needs storing.
        out.diagonal[39 - n] = first[n];
        out.row[n] = out.diagonal + 39 - n;
    }
}

const SearchRows& searchRows() {
    // The portable set also serves when the processor has AVX2 but the build has no vector rows.
    static const SearchRows& chosen =
        base::cpuFeatures().avx2 && vectorSearchRows() != nullptr ? *vectorSearchRows() : kPortable;
    return chosen;
}

}  // namespace kel::vocx13k
