#pragma once
// Test helper: how closely one 16-bit signal follows another.

#include <cstdint>
#include <vector>

struct Agreement {
    double segmentalSnr =
        0.0;                   // mean of per-frame SNRs (dB, each clamped to -10..80) over frames with signal
    double correlation = 0.0;  // normalised cross-correlation at lag 0
    int frames = 0;            // frames counted in the segmental SNR
};

Agreement compareSignals(const std::vector<int16_t>& reference, const std::vector<int16_t>& test,
                         int frame = 160);
