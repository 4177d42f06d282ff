#pragma once
// Steps of the encoder that tests reach directly.

#include "vocx13k/Vocx13k.h"

namespace kel::vocx13k {

// The pitch gain code of a correlation ratio C / E, or -1 for no pitch (gain 0, lag code 0).
int pitchGainCode(float beta);

// Quantises an unquantised codebook gain (3-bit predicted code when `predicted`), updates the local
// decoder's gain history and index pair, and returns the signed gain the decoder will use.
float quantiseCodebookGain(float g, bool predicted, int& code, int& sign, Vocx13kDecoderState& local);

// Bandwidth expansion after root-search failures: 1.0, 0.98, 0.95, 0.92, 0.90 for 0..4 failures.
void expandForFailures(float* lpc, int failures);

// After the root search: a found vector becomes the last good one and lowers the failure count; else
// the last good vector is reused and the count rises (at most 4).
void takeRootSearch(bool found, float* lsp, Vocx13kEncoderState& state);

}  // namespace kel::vocx13k
