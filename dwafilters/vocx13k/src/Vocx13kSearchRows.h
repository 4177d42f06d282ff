#pragma once
// The row loops of the encoder's pitch and codebook searches, which run over every lag or
// codebook entry at once (and of the LPC analysis and open-loop pitch, over every lag at once).
// A portable build and, on a processor with 256-bit vectors, a build for them (the same code, no
// fused multiply-add: the sums stay the same numbers); the encoder takes searchRows(), chosen once.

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

// The filtered candidates of a pitch or codebook search, by sample (row n, n < 40) and candidate
// (lane i): lane i of row n is lane i - 1 of row n - 1 plus the candidate's new value times h[n],
// and lane 0 is filtered on its own. With h 20 taps long, a row from row 20 on is the row above
// moved by one lane, so rows 19 and later are windows onto one diagonal (row 19, preceded by lane
// 0 of each later row) and are never written out.
struct CandidateRows {
    static constexpr int kLanes = 144;  // the 131 pitch lags padded to whole blocks of the row loops
    alignas(32) float head[19][kLanes];
    alignas(32) float diagonal[20 + kLanes];
    const float* row[40];
};

// Rows 0..length-1 (length <= 40) of count <= 144 lanes. first: lane 0 of each row; fresh: each
// lane's new value (lane 0's unused); h: 20 taps.
void buildCandidateRows(const float* h, const float* first, const float* fresh, int count, int length,
                        const SearchRows& rows, CandidateRows& out);

// Visits i = begin..end-1 in order and takes each i that beats the best taken so far, as the plain
// loop does. A run of eight with no i beating the best at its start is passed over whole: nothing
// in it can change the best. The runs are whole: an i past end up to the run's end must never beat.
template <typename Beats, typename Take>
void scanForBest(int begin, int end, const Beats& beats, const Take& take) {
    for (int start = begin; start < end; start += 8) {
        bool any = false;
        for (int l = 0; l < 8; ++l) any |= beats(start + l);
        if (!any) continue;
        for (int l = 0; l < 8; ++l) {
            if (beats(start + l)) take(start + l);
        }
    }
}

}  // namespace kel::vocx13k
