#pragma once
// Test helper: how closely one 16-bit signal follows another.

#include <cstdint>
#include <vector>

struct Agreement {
    double segmentalSnr = 0.0;  // mean of the clamped per-frame SNRs (dB) over the frames counted
    double correlation = 0.0;   // normalised cross-correlation at lag 0
    int frames = 0;             // frames counted in the segmental SNR
};

struct SnrRules {
    double minLevelDbfs = -90.0;  // frames of the reference below this level are left out
    double lowest = -10.0;        // per-frame SNRs are clamped to lowest..highest
    double highest = 80.0;
};

Agreement compareSignals(const std::vector<int16_t>& reference, const std::vector<int16_t>& test,
                         const SnrRules& rules = {}, int frame = 160);
