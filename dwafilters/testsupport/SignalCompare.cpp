/*
 * Measures how well a test signal follows a reference in one pass. Each full frame gives a
 * signal-to-noise ratio that goes, clamped, into a mean, while sums over the same samples build
 * one correlation for the whole stretch.
 */
#include "SignalCompare.h"

#include <algorithm>
#include <cmath>

Agreement compareSignals(const std::vector<int16_t>& reference, const std::vector<int16_t>& test,
                         const SnrRules& rules, int frame) {
    // Sum of squares of a frame whose RMS lies at the level: -90 dBFS is an amplitude of about
    // 1.04, so 160 samples need about 172.
    const double minEnergy = frame * std::pow(32768.0 * std::pow(10.0, rules.minLevelDbfs / 20.0), 2.0);
    Agreement a;
    const size_t n = std::min(reference.size(), test.size());
    double snrSum = 0.0;
    double xy = 0.0, xx = 0.0, yy = 0.0;
    // A last partial frame counts in neither figure.
    for (size_t start = 0; start + frame <= n; start += frame) {
        double signal = 0.0, noise = 0.0;
        for (size_t i = start; i < start + frame; ++i) {
            const double x = reference[i], y = test[i];
            signal += x * x;
            noise += (x - y) * (x - y);
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        // The correlation sums already hold this frame, so quiet frames are dropped from the SNR
        // only.
        if (signal < minEnergy || signal == 0.0) continue;
        const double snr = noise == 0.0 ? rules.highest : 10.0 * std::log10(signal / noise);
        snrSum += std::clamp(snr, rules.lowest, rules.highest);
        ++a.frames;
    }
    a.segmentalSnr = a.frames ? snrSum / a.frames : 0.0;
    a.correlation = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
    return a;
}
