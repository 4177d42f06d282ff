#pragma once
// Constant tables of the 13K codec. The IS-733 tables are generated at build time from
// data/is733-tables.txt; the others are computed once and never change.

namespace kel::vocx13k {

// LSP split vector quantiser: entry e of table j is the pair kLspVqJ[2e], kLspVqJ[2e + 1].
extern const float kLspVq1[128];
extern const float kLspVq2[256];
extern const float kLspVq3[256];
extern const float kLspVq4[128];
extern const float kLspVq5[128];
extern const float kFullRateCodebook[128];
extern const float kHalfRateCodebook[128];
// Taps 0..10 of the symmetric 21-tap noise-shaping filter of quarter-rate frames (tap 10 the centre).
extern const float kNoiseShapingHalf[11];
// Codebook-gain magnitudes for 0..60 dB, as IS-733 rounds them.
extern const float kCodebookGainLinear[61];

// The linear gain for db = 0..66: the standard's table, then 10^(db/20) rounded to 1/8.
float gainFromDb(int db);
// cos(2 pi n / 512) for n = 0..511.
const float* cosineTable();

inline constexpr float kLspBias[10] = {0.09090909f, 0.18181819f, 0.27272728f, 0.36363637f, 0.45454547f,
                                       0.54545456f, 0.6363636f,  0.72727275f, 0.8181819f,  0.90909094f};
// Bandwidth expansion 0.9883^k, k = 1..10.
inline constexpr float kBandwidthExpansion[10] = {0.9883f,    0.97673696f, 0.96530914f, 0.9540151f,
                                                  0.9428531f, 0.93182176f, 0.9209195f,  0.91014475f,
                                                  0.899496f,  0.888972f};
// The 8-tap half-sample interpolator of the long-term filter.
inline constexpr float kHalfSampleTaps[8] = {-0.0068223276f, 0.041248582f, -0.14345895f, 0.58886343f,
                                             0.58886343f,    -0.14345895f, 0.041248582f, -0.0068223276f};

}  // namespace kel::vocx13k
