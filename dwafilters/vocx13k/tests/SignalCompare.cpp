/*
 * Scores how closely a test signal follows a reference, by a mean of per-frame SNRs and one
 * correlation, both over the whole frames of the shorter signal.
 */
#include "SignalCompare.h"

#include <algorithm>
#include <cmath>

Agreement compareSignals(const std::vector<int16_t>& reference, const std::vector<int16_t>& test, int frame) {
    Agreement a;
    const size_t n = std::min(reference.size(), test.size());
    double snrSum = 0.0;
    double xy = 0.0, xx = 0.0, yy = 0.0;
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
        // Quiet frames are left out of the mean but have already entered the correlation sums.
        if (signal < frame * 1.0) continue;  // below about -90 dBFS: nothing to compare
        // An exact match has no noise and scores 80 dB instead of dividing by zero.
        const double snr = noise == 0.0 ? 80.0 : 10.0 * std::log10(signal / noise);
        snrSum += std::clamp(snr, -10.0, 80.0);
        ++a.frames;
    }
    a.segmentalSnr = a.frames ? snrSum / a.frames : 0.0;
    a.correlation = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
    return a;
}
