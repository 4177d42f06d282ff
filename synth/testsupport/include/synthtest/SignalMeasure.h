#pragma once
// Measurements of rendered interleaved stereo output.

#include <algorithm>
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
inline double measureFrequency(std::span<const std::int32_t> mono, double sampleRate) {
    double first = -1;
    double last = -1;
    int cycles = 0;
    for (std::size_t i = 1; i < mono.size(); ++i) {
        if (mono[i - 1] < 0 && mono[i] >= 0) {
            const double t =
                static_cast<double>(i - 1) + static_cast<double>(-mono[i - 1]) / (mono[i] - mono[i - 1]);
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

inline std::int32_t peakOf(std::span<const std::int32_t> samples) {
    std::int32_t peak = 0;
    for (const std::int32_t s : samples) {
        peak = std::max(peak, std::abs(s));
    }
    return peak;
}

inline double keyFrequency(double key) {
    return 440.0 * std::pow(2.0, (key - 69.0) / 12.0);
}

}  // namespace kel::synth::test
