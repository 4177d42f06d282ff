#pragma once
// Content for the playback tests: files read whole, quiet WAVE files made on the spot and
// the example Kel files.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/ScratchDir.h"
#include "testsupport/WaveFile.h"

namespace keltest {

inline std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// WAVE file bytes of frames 16-bit mono samples at 8 kHz, each of the value level.
inline std::vector<std::uint8_t> waveBytes(std::size_t frames, std::int16_t level) {
    std::vector<std::int16_t> samples(frames, level);
    kel::testsupport::ScratchDir dir("kelwidget-wave");
    const auto path = dir.path() / "w.wav";
    if (!kel::testsupport::writeWaveFile(path, kel::testsupport::pcmWave(samples, 8000))) return {};
    return fileBytes(path);
}

#ifdef KEL_EXAMPLES_DIR
inline std::vector<std::uint8_t> example(const std::string& name) {
    return fileBytes(std::filesystem::path(KEL_EXAMPLES_DIR) / name);
}
#endif

}  // namespace keltest
