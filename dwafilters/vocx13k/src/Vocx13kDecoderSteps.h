#pragma once
// The decoder's steps that the encoder's local decoder shares.

#include "Vocx13kQuant.h"
#include "vocx13k/Vocx13k.h"

namespace kel::vocx13k {

// Whether a packet passes the checks of its rate; for quarter, half and full rate `lsp` gets the
// LSPs dequantised from its VQ codes.
bool acceptPacket(const Vocx13kFrame& frame, float* lsp);
// The LSP plausibility check of quarter rate, or of half and full rate.
bool lspPlausible(const float* lsp, int rate);
// Quarter-rate gain codes without jumps: steps of at most 10, second differences of at most 12.
bool quarterGainsPlausible(const int* codes);

// Decodes the unpacked codes of `frame` at `rate` (14: conceal) and ends the frame. At quarter, half
// and full rate `lsp` holds the dequantised LSPs on entry; on return it holds the frame's LSPs.
void decodeParameters(float* output, const Vocx13kFrame& frame, int rate, const Vocx13kConfig& config,
                      Vocx13kDecoderState& state, float* lsp);

// The end of every frame: the rate and LSPs become the previous ones; a frame whose output or state is
// not finite is silenced and the state starts over.
void finishFrame(float* output, int rate, const float* lsp, Vocx13kDecoderState& state);

// A dequantised codebook gain enters the gain history and the gain-index pair.
void rememberGain(Vocx13kDecoderState& state, int db);
void rememberPitch(Vocx13kDecoderState& state, const PitchParams& pitch);
// LPC coefficients of each LPC subframe, interpolated from the state's previous LSPs.
void subframeLpc(const Vocx13kDecoderState& state, const float* lsp, int subframes, float (*lpc)[10]);

}  // namespace kel::vocx13k
