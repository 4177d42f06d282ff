#pragma once
// Writes 16-bit stereo PCM WAV files from the engine's 32-bit output.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace kel::synth::test {

// Each sample is shifted right by `shift` and saturated to 16 bits. Answers whether the file
// was written.
inline bool writeWav(const std::string& path, const std::vector<std::int32_t>& stereo, int shift,
                     std::uint32_t rate = 44100) {
    std::vector<char> bytes;
    auto put16 = [&](std::uint32_t v) {
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    auto tag = [&](const char* id) { bytes.insert(bytes.end(), id, id + 4); };
    const auto dataBytes = static_cast<std::uint32_t>(stereo.size() * 2);
    tag("RIFF");
    put32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);  // PCM
    put16(2);
    put32(rate);
    put32(rate * 4);
    put16(4);
    put16(16);
    tag("data");
    put32(dataBytes);
    for (std::int32_t sample : stereo)
        put16(static_cast<std::uint16_t>(
            static_cast<std::int16_t>(std::clamp(sample >> shift, -32768, 32767))));
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace kel::synth::test
