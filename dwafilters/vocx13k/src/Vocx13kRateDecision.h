#pragma once
// The encoder's rate decision: band energies against noise estimates, the open-loop features and
// their estimate updates, reduced-rate mode and the 400-frame average-rate control.

#include "vocx13k/Vocx13k.h"

namespace kel::vocx13k {

// The 17-tap filters of the rate decision, designed as Hamming-windowed sinc filters with the given
// taps kept: the analysis low-pass before the 2:1 decimation (cut-off 1400 Hz), the low band (low-pass,
// 1750 Hz) and the high band (high-pass, 2050 Hz).
void designRateFilters(float* analysis, float* lowBand, float* highBand);

// What the rate decision reads of one frame.
struct FrameFeatures {
    const float* r = nullptr;         // R0..R17 (after the silence guard)
    const float* lpc = nullptr;       // unquantised predictor
    const float* lsp = nullptr;       // unquantised LSPs
    const float* residual = nullptr;  // LPC residual of the frame, 160 samples
    const float* speech = nullptr;    // pre-filtered window samples 0..159
    float bandEnergy[2] = {};         // set by the first pass
};

// First pass from the band energies; sets features.bandEnergy.
int firstPassRate(Vocx13kEncoderState& state, const Vocx13kConfig& config, FrameFeatures& features);

// Open-loop analysis and estimate updates, reduced-rate mode and the average-rate control; returns
// the rate, which may be lower than `rate`.
int finalRate(Vocx13kEncoderState& state, const Vocx13kConfig& config, const FrameFeatures& features,
              int rate);

}  // namespace kel::vocx13k
