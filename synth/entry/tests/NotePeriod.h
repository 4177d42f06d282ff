#pragma once
// The period of a rendered note by autocorrelation, for sound sets whose notes are no sines.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kel::synth::test {

// The built-in sound sets tune each note to within 10 cents.
inline constexpr double kTuning = 0.006;

// Normalised correlation of x[0, window) with x[lag, lag + window).
inline double correlationAt(std::span<const double> x, std::size_t window, std::size_t lag) {
    double xy = 0;
    double xx = 0;
    double yy = 0;
    for (std::size_t i = 0; i < window; ++i) {
        xy += x[i] * x[i + lag];
        xx += x[i] * x[i];
        yy += x[i + lag] * x[i + lag];
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// The lag of highest correlation in [low, high], placed between samples by a parabola.
inline double peakLag(std::span<const double> x, std::size_t window, std::size_t low, std::size_t high) {
    std::size_t best = low;
    double bestValue = correlationAt(x, window, low);
    for (std::size_t lag = low + 1; lag <= high; ++lag) {
        const double value = correlationAt(x, window, lag);
        if (value > bestValue) {
            best = lag;
            bestValue = value;
        }
    }
    const double a = correlationAt(x, window, best - 1);
    const double c = correlationAt(x, window, best + 1);
    const double denominator = a - 2 * bestValue + c;
    const double shift = denominator != 0 ? 0.5 * (a - c) / denominator : 0.0;
    return static_cast<double>(best) + std::clamp(shift, -0.5, 0.5);
}

// Period in samples of a steady note, whatever its waveform. The shortest lag whose autocorrelation
// comes near the best is the period: partials that cross zero several times a cycle don't pass for
// it, and neither does a multiple of it. The period is then refined on lags of more and more whole
// periods, up to about two thousand samples where a sample of lag is about a cent.
inline double periodOf(std::span<const std::int32_t> mono) {
    constexpr std::size_t kShortest = 8;   // 2756 Hz
    constexpr std::size_t kLongest = 400;  // 55 Hz
    const std::vector<double> x(mono.begin(), mono.end());
    const std::size_t window = x.size() / 2;
    const std::size_t longestLag = x.size() - window - 2;
    if (window == 0 || longestLag <= kLongest + 1) return 0.0;

    std::vector<double> r(kLongest + 2, 0.0);
    for (std::size_t lag = kShortest - 1; lag <= kLongest + 1; ++lag) r[lag] = correlationAt(x, window, lag);
    const double best = *std::max_element(r.begin() + kShortest, r.begin() + kLongest + 1);
    std::size_t coarse = 0;
    for (std::size_t lag = kShortest; lag <= kLongest && coarse == 0; ++lag) {
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) coarse = lag;
    }
    if (coarse == 0 || best <= 0.5) return 0.0;

    double period = peakLag(x, window, coarse - 1, coarse + 1);
    for (std::size_t periods = 1;;) {
        const auto most = static_cast<std::size_t>((static_cast<double>(longestLag) - period) / period);
        const std::size_t next = std::min(periods * 4, most);
        if (next <= periods) break;
        periods = next;
        const double centre = static_cast<double>(periods) * period;
        const auto low = static_cast<std::size_t>(std::ceil(centre - period / 2));
        const auto high = static_cast<std::size_t>(std::floor(centre + period / 2));
        period = peakLag(x, window, low, high) / static_cast<double>(periods);
    }
    return period;
}

}  // namespace kel::synth::test
