#pragma once
// Excitation of each rate, the common synthesis routine of encoder and decoder, and the decoder's
// formant post-filter.

#include <cstdint>

#include "Vocx13kQuant.h"
#include "vocx13k/Vocx13k.h"

namespace kel::vocx13k {

// One codebook sub-block: signed gain and codebook index.
struct SubBlock {
    float gain = 0.0f;
    int index = 0;
};

// Eighth rate: n draws of the generator through the floor chain with the block's gain.
void eighthRateExcitation(float* out, int n, float gain, uint16_t& random);
// Quarter rate: n draws shaped by the 21-tap filter (memory in the state), then the floor chain with
// the gain of each sub-block of n / subBlocks samples.
void quarterRateExcitation(float* out, int n, const float* gains, int subBlocks, uint16_t& random,
                           Vocx13kDecoderState& state);
// Half, full, blank and erasure: gain times the code vector, sub-block by sub-block.
void codebookExcitation(float* out, int n, const float* codebook, const SubBlock* subBlocks, int count);

// Runs one block of excitation through the long-term filter and LPC synthesis. A decoder state
// (decoding flag 1) adds the pitch post-filter with its energy match and the formant post-filter; the
// encoder's local decoder also runs the weighted synthesis filter (a_k * weightingFactor^k), whose
// output goes to `weighted` when that is not null.
void synthesizeBlock(const float* excitation, float* out, int n, const PitchParams& pitch, const float* lpc,
                     const Vocx13kConfig& config, Vocx13kDecoderState& state, float* weighted = nullptr);

// What synthesizeBlock of an encoder's local decoder gives in `weighted`, without changing the
// state (the LPC synthesis, which the weighted output does not depend on, is not run).
void weightedResponse(const float* excitation, float* weighted, int n, const PitchParams& pitch,
                      const float* lpc, const Vocx13kConfig& config, const Vocx13kDecoderState& state);

// c_k = a_k * factor^k, k = 1..10.
void weightingCoefficients(const float* lpc, float factor, float* out);

// The formant post-filter with its tilt stage and gain control, in place.
void formantPostfilter(float* block, int n, const float* lpc, Vocx13kDecoderState& state);

}  // namespace kel::vocx13k
