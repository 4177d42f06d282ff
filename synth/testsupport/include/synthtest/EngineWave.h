#pragma once
// Writes the engine's 32-bit stereo output as a 16-bit stereo PCM WAVE file through the shared
// WAVE writer.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "testsupport/WaveFile.h"

namespace kel::synth::test {

// One output sample shifted right by `shift` and saturated to 16 bits.
inline std::int16_t engineSample16(std::int32_t sample, int shift) {
    return static_cast<std::int16_t>(std::clamp(sample >> shift, -32768, 32767));
}

// Interleaved 16-bit stereo samples as a WAVE file. Answers whether the file was written.
inline bool writeStereoWave(const std::filesystem::path& path, std::span<const std::int16_t> stereo,
                            std::uint32_t rate) {
    testsupport::WaveFile wave = testsupport::pcmWave(stereo, rate);
    wave.channels = 2;
    wave.blockAlign = 4;
    return testsupport::writeWaveFile(path, wave);
}

// Each sample is shifted right by `shift` and saturated to 16 bits.
inline bool writeWav(const std::filesystem::path& path, std::span<const std::int32_t> stereo, int shift,
                     std::uint32_t rate = 44100) {
    std::vector<std::int16_t> pcm;
    pcm.reserve(stereo.size());
    for (const std::int32_t sample : stereo) pcm.push_back(engineSample16(sample, shift));
    return writeStereoWave(path, pcm, rate);
}

}  // namespace kel::synth::test
