/*
 * Turns received codes back into LSPs, pitch parameters, gains in dB and excitation vectors. The
 * functions keep no state: the caller passes in the histories, and of these dequantiseLspEighth
 * alone updates its own.
 */
#include "Vocx13kQuant.h"

#include <algorithm>
#include <cmath>

#include "Vocx13kTables.h"

namespace kel::vocx13k {

void dequantiseLspVq(const int codes[5], float lsp[10]) {
    static const float* const tables[5] = {kLspVq1, kLspVq2, kLspVq3, kLspVq4, kLspVq5};
    static const int sizes[5] = {64, 128, 128, 64, 64};
    float sum = 0.0f;
    for (int j = 0; j < 5; ++j) {
        // Clamping keeps an out-of-range code inside its table, whose entries are pairs of
        // differences.
        const int entry = std::clamp(codes[j], 0, sizes[j] - 1);
        sum += tables[j][2 * entry];
        lsp[2 * j] = sum;
        sum += tables[j][2 * entry + 1];
        lsp[2 * j + 1] = sum;
    }
}

void dequantiseLspEighth(const int codes[10], float residual[10], float lsp[10]) {
    for (int i = 0; i < 10; ++i) {
        // The update is in place, so call it once per frame; a long run of equal codes settles
        // near 0.02 / 0.09375 = 0.213.
        residual[i] = 0.90625f * residual[i] + (codes[i] ? 0.02f : -0.02f);
        lsp[i] = residual[i] + kLspBias[i];
    }
}

void enforceLspSpacing(float lsp[10]) {
    lsp[0] = std::max(lsp[0], 0.02f);
    for (int i = 1; i < 10; ++i) lsp[i] = std::max(lsp[i], lsp[i - 1] + 0.02f);
    // The upward pass may overshoot the top, so a second pass pushes down: 0.97, 0.99 become 0.96,
    // 0.98.
    lsp[9] = std::min(lsp[9], 0.98f);
    for (int i = 8; i >= 0; --i) lsp[i] = std::min(lsp[i], lsp[i + 1] - 0.02f);
}

PitchParams decodePitch(int gainCode, int lagCode, int halfSample) {
    PitchParams p;
    if (lagCode == 0) {
        p.lag = 143;
        p.frac = 0;
    } else {
        p.lag = lagCode + 16;
        p.frac = halfSample ? 2 : 0;
    }
    if (gainCode != 0) {
        p.gain = (gainCode + 1) / 4.0f;
    } else {
        // Gain code 0 with a real lag is the smallest gain, 0.25; codes 1 to 7 give 0.5 to 2.0.
        p.gain = lagCode != 0 ? 0.25f : 0.0f;
    }
    return p;
}

int predictedGainDb(const float history[3], int code) {
    const int prediction =
        std::clamp(static_cast<int>((history[0] + history[1] + history[2]) * 0.33333334f), 6, 38);
    // A history of 20, 22, 25 averages to 22 after truncation; code 3 then gives 22 - 6 + 12 = 28.
    return prediction - 6 + 4 * code;
}

int eighthGainDb(const int pair[2], int code) {
    static const int offsets[4] = {-4, -2, 0, 2};
    const float half = (pair[0] + pair[1]) * 0.5f;
    const int base = std::clamp(static_cast<int>(roundPositiveHalfUp(half)) - 1, 4, 58);
    return base + offsets[code & 3];
}

void codeVector(const float* codebook, int index, int n, float gain, float* out) {
    // The mask wraps the read: index 3 starts at entry 125 and reaches entry 0 at i = 3.
    for (int i = 0; i < n; ++i) out[i] = gain * codebook[(128 - index + i) & 127];
}

}  // namespace kel::vocx13k
