// The row loops of the pitch and codebook searches against plain loops, bit for bit.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "Vocx13kSearchRows.h"

using namespace kel::vocx13k;

namespace {

// The portable rows and the ones the encoder takes (the vector build where the processor has it).
std::vector<const SearchRows*> builds() {
    std::vector<const SearchRows*> all = {&portableSearchRows()};
    if (&searchRows() != &portableSearchRows()) all.push_back(&searchRows());
    return all;
}

// Values over six decades, so that sums added in another order would come out different.
float mixed(std::mt19937& rng) {
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> decade(-3, 3);
    return mantissa(rng) * std::pow(10.0f, static_cast<float>(decade(rng)));
}

// Rows of every count the searches use, starting anywhere in a buffer (not on a vector boundary),
// sums that already hold something, lanes from the start or from 32 on.
TEST(Vocx13kSearchRows, RowSumsAreThePlainLoopsBitForBit) {
    std::mt19937 rng(131);
    struct Case {
        int rowCount, begin, end;
    };
    const Case cases[] = {{1, 0, 32}, {10, 0, 128}, {40, 0, 32}, {40, 32, 160}, {80, 0, 64}, {143, 0, 32}};
    for (const SearchRows* rows : builds()) {
        for (const Case& c : cases) {
            std::vector<float> buffer(c.rowCount + c.end + 8);
            for (float& v : buffer) v = mixed(rng);
            std::vector<const float*> rowPointers(c.rowCount);
            for (int n = 0; n < c.rowCount; ++n) rowPointers[n] = buffer.data() + 1 + (c.rowCount - 1 - n);
            std::vector<float> x(c.rowCount), start(c.end), squaresStart(c.end);
            for (float& v : x) v = mixed(rng);
            for (float& v : start) v = mixed(rng);
            for (float& v : squaresStart) v = std::fabs(mixed(rng));

            std::vector<float> expected = start, expectedSquares = squaresStart;
            for (int i = c.begin; i < c.end; ++i) {
                for (int n = 0; n < c.rowCount; ++n) {
                    expected[i] += x[n] * rowPointers[n][i];
                    expectedSquares[i] += rowPointers[n][i] * rowPointers[n][i];
                }
            }
            std::vector<float> sum = start, squares = squaresStart;
            rows->correlateAndSquare(sum.data(), squares.data(), x.data(), rowPointers.data(), c.rowCount,
                                     c.begin, c.end);
            EXPECT_EQ(sum, expected) << c.rowCount << " " << c.begin;
            EXPECT_EQ(squares, expectedSquares) << c.rowCount << " " << c.begin;
            if ((c.end - c.begin) % 32 == 0) {
                std::vector<float> only = start;
                rows->correlate(only.data(), x.data(), rowPointers.data(), c.rowCount, c.begin, c.end);
                EXPECT_EQ(only, expected) << c.rowCount << " " << c.begin;
            }
        }
    }
}

// The rows from 19 on, windows onto one diagonal, against every row worked out from the one above
// (the last 20 moved by one lane), for the codebook's 10 and 40 samples and the pitch lags.
TEST(Vocx13kSearchRows, CandidateRowsAreTheRowRecursion) {
    std::mt19937 rng(20);
    for (const SearchRows* rows : builds()) {
        for (int count : {128, 144}) {
            for (int length : {10, 40}) {
                float h[20], first[40];
                std::vector<float> fresh(CandidateRows::kLanes);
                for (float& v : h) v = mixed(rng);
                for (float& v : first) v = mixed(rng);
                for (float& v : fresh) v = mixed(rng);
                std::vector<std::vector<float>> expected(length, std::vector<float>(count));
                for (int n = 0; n < length; ++n) {
                    expected[n][0] = first[n];
                    for (int i = 1; i < count; ++i) {
                        if (n == 0) {
                            expected[n][i] = fresh[i] * h[0];
                        } else {
                            expected[n][i] = expected[n - 1][i - 1] + (n < 20 ? fresh[i] * h[n] : 0.0f);
                        }
                    }
                }
                CandidateRows bank;
                buildCandidateRows(h, first, fresh.data(), count, length, *rows, bank);
                for (int n = 0; n < length; ++n) {
                    const std::vector<float> row(bank.row[n], bank.row[n] + count);
                    ASSERT_EQ(row, expected[n]) << count << " " << length << " row " << n;
                }
            }
        }
    }
}

// Passing over runs of eight takes the very candidates, in the same order, that the plain loop
// takes: plain comparisons with many ties and NaN, and the codebook's cross-multiplied ratios,
// whose rounding makes near-equal candidates beat one another depending on which came first.
TEST(Vocx13kSearchRows, ScanTakesWhatThePlainLoopTakes) {
    std::mt19937 rng(8);
    std::uniform_int_distribution<int> small(-2, 6);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int trial = 0; trial < 400; ++trial) {
        const int begin = trial % 3, runs = 1 + trial % 17, end = begin + runs * 8 - trial % 8;
        std::vector<float> value(begin + runs * 8, -1.0f);
        for (int i = begin; i < end; ++i)
            value[i] = i % 29 == 5 ? nan : static_cast<float>(small(rng)) / 3.0f;
        std::vector<int> plain, scanned;
        float best = 0.0f;
        for (int i = begin; i < end; ++i) {
            if (value[i] > best) {
                best = value[i];
                plain.push_back(i);
            }
        }
        best = 0.0f;
        scanForBest(
            begin, end, [&](int i) { return value[i] > best; },
            [&](int i) {
                best = value[i];
                scanned.push_back(i);
            });
        ASSERT_EQ(scanned, plain) << trial;

        // Cross-multiplied: entries 1..127 with zero energy past them.
        std::vector<float> cross(136, 0.0f), energy(136, 0.0f);
        const float base = mixed(rng);
        for (int d = 0; d < 128; ++d) {
            cross[d] = base * (1.0f + 1e-6f * static_cast<float>(small(rng))) * (d % 2 == 0 ? 1.0f : -1.0f);
            energy[d] = d % 31 == 7 ? 0.0f : 1.0f + 1e-6f * static_cast<float>(small(rng));
        }
        float bestCross = 0.0f, bestEnergy = 1.0f;
        const auto beats = [&](int d) {
            const float c = cross[d];
            return !(energy[d] <= 0.0f) && c * c * bestEnergy > bestCross * bestCross * energy[d];
        };
        plain.clear();
        scanned.clear();
        for (int d = 1; d < 128; ++d) {
            if (beats(d)) {
                bestCross = cross[d];
                bestEnergy = energy[d];
                plain.push_back(d);
            }
        }
        bestCross = 0.0f;
        bestEnergy = 1.0f;
        scanForBest(1, 128, beats, [&](int d) {
            bestCross = cross[d];
            bestEnergy = energy[d];
            scanned.push_back(d);
        });
        ASSERT_EQ(scanned, plain) << trial;
    }
}

}  // namespace
