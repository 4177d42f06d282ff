#pragma once
// Measurements of rendered interleaved stereo output.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace kel::synth::test {

inline std::vector<std::int32_t> channelOf(std::span<const std::int32_t> interleaved, int channel) {
    std::vector<std::int32_t> out;
    out.reserve(interleaved.size() / 2);
    for (std::size_t i = static_cast<std::size_t>(channel); i < interleaved.size(); i += 2) {
        out.push_back(interleaved[i]);
    }
    return out;
}

// Fundamental from the rising zero crossings, placed between samples by linear interpolation.
template <class Sample>
double zeroCrossingFrequency(std::span<const Sample> x, double sampleRate) {
    double first = -1;
    double last = -1;
    int cycles = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double before = static_cast<double>(x[i - 1]);
            const double t = static_cast<double>(i - 1) + before / (before - static_cast<double>(x[i]));
            if (first < 0) {
                first = t;
            } else {
                ++cycles;
            }
            last = t;
        }
    }
    return cycles > 0 ? cycles * sampleRate / (last - first) : 0.0;
}

inline double measureFrequency(std::span<const std::int32_t> mono, double sampleRate) {
    return zeroCrossingFrequency(mono, sampleRate);
}

// The largest magnitude, at most INT32_MAX.
inline std::int32_t peakOf(std::span<const std::int32_t> samples) {
    std::int64_t peak = 0;
    for (const std::int32_t s : samples) peak = std::max(peak, std::abs(std::int64_t{s}));
    return static_cast<std::int32_t>(std::min<std::int64_t>(peak, INT32_MAX));
}

// One channel of interleaved stereo as numbers to measure.
inline std::vector<double> channelValues(std::span<const std::int32_t> interleaved, int channel = 0) {
    std::vector<double> out;
    out.reserve(interleaved.size() / 2);
    for (std::size_t i = static_cast<std::size_t>(channel); i < interleaved.size(); i += 2)
        out.push_back(interleaved[i]);
    return out;
}

// The RMS of x[begin, end), the end cut at the end of x.
inline double rms(const std::vector<double>& x, std::size_t begin, std::size_t end) {
    end = std::min(end, x.size());
    double sum = 0;
    for (std::size_t i = begin; i < end; ++i) sum += x[i] * x[i];
    return end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0.0;
}

inline double keyFrequency(double key) {
    return 440.0 * std::pow(2.0, (key - 69.0) / 12.0);
}

}  // namespace kel::synth::test
