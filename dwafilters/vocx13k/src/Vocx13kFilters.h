#pragma once
// Filter building blocks, LSP interpolation and conversion, and the long-term (pitch) filter.
// Memories hold the newest sample first. LPC predictor convention: A(z) = 1 - sum a_k z^-k.

#include "vocx13k/Vocx13k.h"

namespace kel::vocx13k {

enum class Memory { Update, Keep };

// Blocks hold at most 160 samples and orders at most 20.
// y[n] = x[n] + sum_k c_k y[n-k], k = 1..order. In place allowed.
void allPoleFilter(const float* x, float* y, int n, const float* c, int order, float* memory, Memory mode);
// Two order-10 all-pole filters over blocks of n samples, each exactly as allPoleFilter runs it;
// the two recursions are interleaved so that the processor overlaps their chains of additions.
// Either output may be either input.
void allPoleFilterPair(const float* x1, float* y1, const float* c1, float* memory1, const float* x2,
                       float* y2, const float* c2, float* memory2, int n, Memory mode);
// y[n] = x[n] + sum_k c_k x[n-k], k = 1..order. In place allowed.
void zeroFilter(const float* x, float* y, int n, const float* c, int order, float* memory, Memory mode);
// y[n] = sum_k h_k x[n-k], k = 0..taps-1; memory holds taps-1 past inputs. In place allowed.
void convolutionFilter(const float* x, float* y, int n, const float* h, int taps, float* memory, Memory mode);

// The LSPs of LPC subframe s of `subframes`: (1 - w) * previous + w * current.
float lspInterpolationWeight(int subframe, int subframes);
void interpolateLsp(const float* previous, const float* current, float weight, float* out);
// LPC coefficients a_1..a_10 of an LSP vector, with bandwidth expansion.
void lspToLpc(const float* lsp, float* lpc);

// y[n] = x[n] + b * y[n - lag] (rounded to an integer) or, with a half sample, b times the value
// interpolated at n - lag - 1/2. Lags outside 17..143 or a zero gain pass the input through.
void longTermFilter(const float* x, float* y, int n, int lag, int frac, float gain,
                    Vocx13kPitchMemory& memory);

}  // namespace kel::vocx13k
