/*
 * Takes a block of samples to five quantised LSP codes. The predictor from the autocorrelation is
 * turned into line spectral pairs, and the same autocorrelation then weighs each pair by how much
 * an error in it matters. The codebook search uses pairs and weights together, so the steps run in
 * the order in which they stand here. LSPs are fractions of half the sampling rate, between 0 and
 * 1.
 */
#include "Vocx13kAnalysis.h"

#include <cmath>

#include "Vocx13kDecoderSteps.h"
#include "Vocx13kQuant.h"
#include "Vocx13kSearchRows.h"
#include "Vocx13kTables.h"

namespace kel::vocx13k {

namespace {

// The analysis window, worked out once.
struct HammingWindow {
    float value[160];
    HammingWindow() {
        for (int n = 0; n < 160; ++n)
            value[n] = static_cast<float>(0.54 - 0.46 * std::cos(2.0 * M_PI * n / 159.0));
    }
};

}  // namespace

// The caller provides 18 entries in r and 10 in lpc. For a silent block r[10] to r[17] keep their
// computed values.
void analyseLpc(const float* samples, float* r, float* lpc) {
    static const HammingWindow window;
    // The row kernel works on 32 lanes and reads up to x[142 + 31], so the block is followed by
    // zeros. Lanes 18 to 31 are not used.
    float x[192] = {};
    for (int n = 0; n < 160; ++n) x[n] = samples[n] * window.value[n];
    // r[k] = x[0] x[k] + x[1] x[k + 1] + ... in that order: the products of n = 0..142, which every
    // k has, for all k at once (lane k of row n is x[n + k]), then each k's last ones.
    const float* rows[143];
    for (int n = 0; n < 143; ++n) rows[n] = x + n;
    float sums[32] = {};
    searchRows().correlate(sums, x, rows, 143, 0, 32);
    for (int k = 0; k <= 17; ++k) {
        float sum = sums[k];
        // Lag 0 still lacks the 17 products from n = 143 on, while lag 17 lacks none, since 143 +
        // 17 is already 160.
        for (int n = 143; n + k < 160; ++n) sum += x[n] * x[n + k];
        r[k] = sum;
    }
    for (int k = 0; k < 10; ++k) lpc[k] = 0.0f;
    // Written as a negation so that a NaN energy also takes the silent path.
    if (!(r[0] >= 0.0001f)) {
        r[0] = 10.0f;
        for (int k = 1; k <= 9; ++k) r[k] = 0.0f;
        return;
    }
    float a[11] = {};
    float error = r[0];
    // Levinson-Durbin: step i extends the predictor from order i - 1 to i, and error is the
    // prediction energy still left.
    for (int i = 1; i <= 10; ++i) {
        float k = 0.0f;
        // Once the remaining error is a thousandth of the energy or less, k stays 0. That leaves
        // error and the lower coefficients as they are, so all higher coefficients become 0 too.
        if (error > 0.001f * r[0]) {
            float acc = r[i];
            for (int j = 1; j < i; ++j) acc -= a[j] * r[i - j];
            k = acc / error;
        }
        // a[j] and a[i - j] each need the other's old value, hence the separate array.
        float next[11];
        for (int j = 1; j < i; ++j) next[j] = a[j] - k * a[i - j];
        for (int j = 1; j < i; ++j) a[j] = next[j];
        a[i] = k;
        error *= 1.0f - k * k;
    }
    for (int k = 0; k < 10; ++k) lpc[k] = a[k + 1];
}

namespace {

// C(x) = cos(5 pi x) + c1 cos(4 pi x) + c2 cos(3 pi x) + c3 cos(2 pi x) + c4 cos(pi x) + c5 / 2, with
// each cosine from the 512-entry table.
float evaluate(const float* c, float x) {
    const float* cosines = cosineTable();
    // Index 256 stands for pi. With m = 5 and x = 0.5 the product is 640, which wraps to 128, a
    // quarter period.
    auto cosPi = [&](int m) { return cosines[((static_cast<int>(256.0f * m * x) % 512) + 512) % 512]; };
    return cosPi(5) + c[1] * cosPi(4) + c[2] * cosPi(3) + c[3] * cosPi(2) + c[4] * cosPi(1) + c[5] * 0.5f;
}

// Bisects a sign change of C in [lo, hi] down to 1/256 and interpolates linearly.
float bisect(const float* c, float lo, float hi) {
    float fLo = evaluate(c, lo);
    float fHi = evaluate(c, hi);
    if (fLo == 0.0f) return lo;
    // A 1/64 interval is halved twice, to 1/256. Even the full range 0..1 needs only 8 halvings,
    // so the limit of 10 is not reached for intervals within it.
    for (int step = 0; step < 10 && (hi - lo) * 0.5f >= 1.0f / 256.0f; ++step) {
        const float mid = 0.5f * (lo + hi);
        const float fMid = evaluate(c, mid);
        if (fMid == 0.0f) return mid;
        if ((fLo < 0.0f) == (fMid < 0.0f)) {
            lo = mid;
            fLo = fMid;
        } else {
            hi = mid;
            fHi = fMid;
        }
    }
    const float span = std::fabs(fHi - fLo);
    // With fLo = 1 and fHi = -3 the root is put a quarter of the way from lo to hi.
    return span > 0.0f ? lo + (hi - lo) * std::fabs(fLo) / span : lo;
}

bool signChange(float a, float b) {
    return a == 0.0f || (a < 0.0f) != (b < 0.0f);
}

}  // namespace

// Finds the five roots of the sum polynomial p by scanning, then one root of the difference
// polynomial q after each of them. On false, lsp may be partly written.
bool lpcToLsp(const float* lpc, float* lsp) {
    float p[6] = {1.0f}, q[6] = {1.0f};
    for (int k = 1; k <= 5; ++k) {
        p[k] = -lpc[k - 1] - lpc[10 - k];
        q[k] = lpc[10 - k] - lpc[k - 1];
    }
    // Divides out the fixed roots, 1 + z^-1 from p and 1 - z^-1 from q. The quotients are
    // symmetric, so six coefficients describe each.
    for (int k = 1; k <= 5; ++k) {
        p[k] -= p[k - 1];
        q[k] += q[k - 1];
    }
    float roots[5];
    int found = 0;
    float left = evaluate(p, 0.0f);
    for (int i = 0; i < 64; ++i) {
        const float lo = i / 64.0f, hi = (i + 1) / 64.0f;
        const float right = evaluate(p, hi);
        if (signChange(left, right)) {
            // p has five roots in the range; a sixth sign change, or fewer than five in all, makes
            // the search fail.
            if (found == 5) return false;
            roots[found++] = bisect(p, lo, hi);
        }
        left = right;
    }
    if (found != 5) return false;
    for (int i = 0; i < 5; ++i) {
        const float lo = roots[i];
        // The roots of p and q alternate, so the next root of q lies before the next root of p, or
        // before 1 for the last. This also makes the output ascend.
        const float hi = i < 4 ? roots[i + 1] : 1.0f;
        if (!signChange(evaluate(q, lo), evaluate(q, hi))) return false;
        lsp[2 * i] = roots[i];
        lsp[2 * i + 1] = bisect(q, lo, hi);
    }
    return true;
}

void lspWeights(const float* lpc, const float* lsp, const float* r, float* weights) {
    double p[12], q[12];
    p[0] = q[0] = 1.0;
    p[11] = 1.0;
    q[11] = -1.0;
    for (int k = 1; k <= 10; ++k) {
        const double a = lpc[k - 1], mirrored = lpc[10 - k];
        p[k] = -a - mirrored;
        q[k] = mirrored - a;
    }
    for (int i = 0; i < 10; ++i) {
        const double* poly = i % 2 == 0 ? p : q;
        const double c = std::cos(M_PI * lsp[i]);
        // Synthetic division by 1 - 2c z^-1 + z^-2: ten quotient coefficients.
        double g[10];
        for (int k = 0; k < 10; ++k) {
            double v = poly[k];
            if (k >= 1) v += 2.0 * c * g[k - 1];
            if (k >= 2) v -= g[k - 2];
            g[k] = v;
        }
        // The predictor is half the sum of p and q, which halves the derivative 2 pi sin(pi f) of
        // the divided-out factor. The sign has no effect, because g enters the weight twice.
        const double scale = M_PI * std::sin(M_PI * lsp[i]) * (i % 2 == 0 ? 1.0 : -1.0);
        for (double& v : g) v *= scale;
        double w = 0.0;
        for (int m = 0; m < 10; ++m) {
            for (int n = 0; n < 10; ++n) w += g[m] * r[m > n ? m - n : n - m] * g[n];
        }
        weights[i] = static_cast<float>(w);
    }
}

namespace {

const float* const kVqTables[5] = {kLspVq1, kLspVq2, kLspVq3, kLspVq4, kLspVq5};
constexpr int kVqSizes[5] = {64, 128, 128, 64, 64};

// Error of one split's entry against the target LSPs, starting from the reconstruction q.
float splitError(int j, int e, float q, const float* lsp, const float* weights) {
    // Entries hold steps, not positions: from q = 0.10 the entry (0.05, 0.04) gives the LSPs 0.15
    // and 0.19.
    const float f = kVqTables[j][2 * e], s = kVqTables[j][2 * e + 1];
    const float d = lsp[2 * j] - q - f;
    const float d2 = lsp[2 * j + 1] - q - f - s;
    return weights[2 * j] * d * d + weights[2 * j + 1] * d2 * d2;
}

}  // namespace

void quantiseLspVq(const float* lsp, const float* weights, int* codes) {
    static const float* const tables[5] = {kLspVq1, kLspVq2, kLspVq3, kLspVq4, kLspVq5};
    static const int sizes[5] = {64, 128, 128, 64, 64};
    float q = 0.0f;
    float before3 = 0.0f;
    for (int j = 0; j < 5; ++j) {
        int best = 0;
        float bestError = 0.0f;
        for (int e = 0; e < sizes[j]; ++e) {
            const float f = tables[j][2 * e], s = tables[j][2 * e + 1];
            const float d = lsp[2 * j] - q - f;
            const float d2 = lsp[2 * j + 1] - q - f - s;
            const float error = weights[2 * j] * d * d + weights[2 * j + 1] * d2 * d2;
            // The strict comparison keeps the lowest index on a tie.
            if (e == 0 || error < bestError) {
                best = e;
                bestError = error;
            }
        }
        codes[j] = best;
        // Kept so that the joint search below can start again from the end of the third split.
        if (j == 3) before3 = q;
        q += tables[j][2 * best] + tables[j][2 * best + 1];
    }
    float result[10];
    dequantiseLspVq(codes, result);
    if (lspPlausible(result, 4)) return;
    float bestError = 0.0f;
    bool found = false;
    int trial[5] = {codes[0], codes[1], codes[2], 0, 0};
    for (int e3 = 0; e3 < kVqSizes[3]; ++e3) {
        const float error3 = splitError(3, e3, before3, lsp, weights);
        const float q4 = before3 + kVqTables[3][2 * e3] + kVqTables[3][2 * e3 + 1];
        for (int e4 = 0; e4 < kVqSizes[4]; ++e4) {
            const float error = error3 + splitError(4, e4, q4, lsp, weights);
            // The cheap error test comes first, so only pairs that would improve the result are
            // dequantised and checked. If no pair of the 4096 passes, the codes of the first
            // search stay.
            if (found && error >= bestError) continue;
            trial[3] = e3;
            trial[4] = e4;
            dequantiseLspVq(trial, result);
            if (!lspPlausible(result, 4)) continue;
            found = true;
            bestError = error;
            codes[3] = e3;
            codes[4] = e4;
        }
    }
}

}  // namespace kel::vocx13k
