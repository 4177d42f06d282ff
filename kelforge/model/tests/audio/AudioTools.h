#pragma once
// The audio tests' outside tools (sox, ffmpeg, espeak-ng) and small measures on samples.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kelforge/ModelError.h"
#include "testsupport/Tools.h"

namespace kel::forge::audiotest {

using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::int16_t>;

inline std::string tool(const std::string& name) {
    const std::string path = kel::testsupport::findProgram(name);
    EXPECT_FALSE(path.empty()) << name << " missing: run scripts/setup";
    return path;
}

// Runs a tool (argv[0] a name found in PATH) and gives its standard output; a failure fails the test.
inline std::string run(std::vector<std::string> argv) {
    argv[0] = tool(argv[0]);
    const auto result = kel::testsupport::runTool(argv);
    EXPECT_EQ(result.exitCode, 0) << argv[0] << ": " << result.errors;
    return result.output;
}

inline Bytes readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Samples samplesOf(const Bytes& bytes) {
    Samples samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return samples;
}

// The message id of the model error action raises; 0 when it raises none.
template <class F>
std::uint32_t errorIdOf(F&& action) {
    try {
        action();
    } catch (const KelModelError& error) {
        return error.messageId();
    }
    return 0;
}

// Signal-to-noise ratio of test against reference over their common length, in dB.
inline double snrDb(const Samples& reference, const Samples& test) {
    const std::size_t n = std::min(reference.size(), test.size());
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < n; ++i) {
        signal += double(reference[i]) * reference[i];
        const double d = double(reference[i]) - test[i];
        noise += d * d;
    }
    return noise == 0 ? 200.0 : 10 * std::log10(signal / noise);
}

// Mean of the per-frame SNR over 160-sample frames that carry signal (clamped to -10..80 dB).
inline double segmentalSnrDb(const Samples& reference, const Samples& test) {
    const std::size_t n = std::min(reference.size(), test.size());
    double sum = 0;
    int frames = 0;
    for (std::size_t f = 0; f + 160 <= n; f += 160) {
        double signal = 0, noise = 0;
        for (std::size_t i = f; i < f + 160; ++i) {
            signal += double(reference[i]) * reference[i];
            const double d = double(reference[i]) - test[i];
            noise += d * d;
        }
        if (signal < 160.0 * 100 * 100) continue;  // quieter than about -50 dBFS
        sum += std::clamp(10 * std::log10(signal / std::max(noise, 1.0)), -10.0, 80.0);
        ++frames;
    }
    return frames ? sum / frames : 0;
}

}  // namespace kel::forge::audiotest
