#include "Vocx13kFilters.h"

#include <algorithm>

#include "Vocx13kQuant.h"
#include "Vocx13kTables.h"

namespace kel::vocx13k {

// The filters run over one buffer holding the memory (oldest first) and then the block, so that
// sample n - k sits k places before sample n.
namespace {

constexpr int kMaxOrder = 20;

void loadMemory(const float* memory, int order, float* buffer) {
    for (int k = 0; k < order; ++k) buffer[order - 1 - k] = memory[k];
}

void storeMemory(const float* buffer, int order, int n, float* memory) {
    for (int k = 0; k < order; ++k) memory[k] = buffer[order + n - 1 - k];
}

// One loop for every order; the orders the codec uses are instantiated with the order fixed,
// so that the compiler unrolls each sample's sum into the same additions in the same order.
template <int kFixedOrder>
void allPoleRun(const float* x, float* y, int n, const float* c, int order, float* memory, Memory mode) {
    const int m = kFixedOrder != 0 ? kFixedOrder : order;
    float buffer[kMaxOrder + kFrameSamples];
    loadMemory(memory, m, buffer);
    float* out = buffer + m;
    for (int i = 0; i < n; ++i) {
        float v = x[i];
        const float* past = out + i - 1;
        for (int k = 0; k < m; ++k) v += c[k] * past[-k];
        out[i] = v;
        y[i] = v;
    }
    if (mode == Memory::Update) storeMemory(buffer, m, n, memory);
}

}  // namespace

void allPoleFilter(const float* x, float* y, int n, const float* c, int order, float* memory, Memory mode) {
    if (order == 10) return allPoleRun<10>(x, y, n, c, order, memory, mode);
    if (order == 2) return allPoleRun<2>(x, y, n, c, order, memory, mode);
    allPoleRun<0>(x, y, n, c, order, memory, mode);
}

void allPoleFilterPair(const float* x1, float* y1, const float* c1, float* memory1, const float* x2,
                       float* y2, const float* c2, float* memory2, int n, Memory mode) {
    constexpr int kOrder = 10;
    float buffer1[kOrder + kFrameSamples];
    float buffer2[kOrder + kFrameSamples];
    loadMemory(memory1, kOrder, buffer1);
    loadMemory(memory2, kOrder, buffer2);
    float* out1 = buffer1 + kOrder;
    float* out2 = buffer2 + kOrder;
    for (int i = 0; i < n; ++i) {
        // Both inputs are read before either output is written: a block may be filtered in place.
        float v1 = x1[i];
        float v2 = x2[i];
        const float* past1 = out1 + i - 1;
        const float* past2 = out2 + i - 1;
        for (int k = 0; k < kOrder; ++k) {
            v1 += c1[k] * past1[-k];
            v2 += c2[k] * past2[-k];
        }
        out1[i] = v1;
        out2[i] = v2;
        y1[i] = v1;
        y2[i] = v2;
    }
    if (mode == Memory::Update) {
        storeMemory(buffer1, kOrder, n, memory1);
        storeMemory(buffer2, kOrder, n, memory2);
    }
}

void zeroFilter(const float* x, float* y, int n, const float* c, int order, float* memory, Memory mode) {
    float buffer[kMaxOrder + kFrameSamples];
    loadMemory(memory, order, buffer);
    float* in = buffer + order;
    std::copy(x, x + n, in);
    // Every sample's sum at once, tap after tap: each adds its terms in the order of the plain
    // loop, v = x[i], then c_1 x[i - 1], c_2 x[i - 2] and so on.
    float out[kFrameSamples];
    for (int i = 0; i < n; ++i) out[i] = in[i];
    for (int k = 0; k < order; ++k) {
        const float ck = c[k];
        const float* past = in - 1 - k;
        for (int i = 0; i < n; ++i) out[i] += ck * past[i];
    }
    std::copy(out, out + n, y);
    if (mode == Memory::Update) storeMemory(buffer, order, n, memory);
}

void convolutionFilter(const float* x, float* y, int n, const float* h, int taps, float* memory,
                       Memory mode) {
    const int kept = taps - 1;
    float buffer[kMaxOrder + kFrameSamples];
    loadMemory(memory, kept, buffer);
    float* in = buffer + kept;
    std::copy(x, x + n, in);
    for (int i = 0; i < n; ++i) {
        float v = 0.0f;
        for (int k = 0; k < taps; ++k) v += h[k] * in[i - k];
        y[i] = v;
    }
    if (mode == Memory::Update) storeMemory(buffer, kept, n, memory);
}

float lspInterpolationWeight(int subframe, int subframes) {
    float w = 0.5f / subframes + 0.125f;
    for (int s = 1; s <= subframe; ++s) w += 1.0f / subframes;
    return std::min(w, 1.0f);
}

void interpolateLsp(const float* previous, const float* current, float weight, float* out) {
    for (int i = 0; i < 10; ++i) out[i] = (1.0f - weight) * previous[i] + weight * current[i];
}

namespace {

// Multiplies a polynomial of `degree` by (1 - 2 cos z^-1 + z^-2) in place.
void multiplyPair(float* poly, int degree, float twoCos) {
    for (int k = degree + 2; k >= 0; --k) {
        float v = k <= degree ? poly[k] : 0.0f;
        if (k >= 1 && k - 1 <= degree) v -= twoCos * poly[k - 1];
        if (k >= 2) v += poly[k - 2];
        poly[k] = v;
    }
}

}  // namespace

void lspToLpc(const float* lsp, float* lpc) {
    const float* cosines = cosineTable();
    float p[12] = {1.0f};
    float q[12] = {1.0f};
    for (int j = 0; j < 5; ++j) {
        const int ip = ((static_cast<int>(256.0f * lsp[2 * j]) % 512) + 512) % 512;
        const int iq = ((static_cast<int>(256.0f * lsp[2 * j + 1]) % 512) + 512) % 512;
        multiplyPair(p, 2 * j, 2.0f * cosines[ip]);
        multiplyPair(q, 2 * j, 2.0f * cosines[iq]);
    }
    // P(z) = (1 + z^-1) P'(z), Q(z) = (1 - z^-1) Q'(z); a_k = -(p_k + q_k) / 2.
    for (int k = 1; k <= 10; ++k) {
        const float pk = p[k] + p[k - 1];
        const float qk = q[k] - q[k - 1];
        lpc[k - 1] = -(pk + qk) * 0.5f * kBandwidthExpansion[k - 1];
    }
}

void longTermFilter(const float* x, float* y, int n, int lag, int frac, float gain,
                    Vocx13kPitchMemory& memory) {
    constexpr int kKept = 150;
    float buffer[kKept + kFrameSamples];
    std::copy(memory.history, memory.history + kKept, buffer);
    const bool active = gain != 0.0f && lag >= 17 && lag <= 143;
    for (int i = 0; i < n; ++i) {
        float v = x[i];
        if (active) {
            const float* past = buffer + kKept + i - lag;
            if (frac == 0) {
                v += roundPositiveHalfUp(gain * past[0]);
            } else {
                float s = 0.0f;
                for (int j = 0; j < 8; ++j) s += kHalfSampleTaps[j] * past[j - 4];
                v += gain * s;
            }
        }
        buffer[kKept + i] = v;
        y[i] = v;
    }
    std::copy(buffer + n, buffer + n + kKept, memory.history);
    memory.lag = lag;
    memory.gain = gain;
    memory.frac = frac;
}

}  // namespace kel::vocx13k
