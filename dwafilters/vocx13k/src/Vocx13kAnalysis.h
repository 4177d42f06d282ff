#pragma once
// The encoder's linear-prediction analysis: autocorrelation, Levinson-Durbin, the LSP root search, the
// LSP weights and the split-VQ search.

namespace kel::vocx13k {

// Hamming-windowed autocorrelation R0..R17 of 160 samples and the order-10 predictor. A silent block
// (R0 < 0.0001) gives R0 = 10, R1..R9 = 0 and zero coefficients.
void analyseLpc(const float* samples, float* r, float* lpc);

// The line spectral pairs of a predictor, or false when the root search fails.
bool lpcToLsp(const float* lpc, float* lsp);

// Weight of each LSP in the VQ search: the energy, under the autocorrelation R0..R9, of the
// predictor's change with that LSP.
void lspWeights(const float* lpc, const float* lsp, const float* r, float* weights);

// The five split-VQ codes that minimise the weighted error, split by split. When the result would fail
// the decoder's half- and full-rate LSP check, the last two splits are chosen jointly among the
// entries that pass (the frame would otherwise be concealed by the decoder but not by the encoder).
void quantiseLspVq(const float* lsp, const float* weights, int* codes);

}  // namespace kel::vocx13k
