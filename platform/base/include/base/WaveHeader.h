#pragma once
// The header of a RIFF WAVE file ahead of its sample data: "RIFF", a fmt chunk (16 bytes, or 20
// with the samples-per-block extension of block codecs), a fact chunk when a frame count is
// given, and the data chunk's header.

#include <cstdint>
#include <optional>
#include <vector>

namespace kel::base {

struct WaveHeaderFormat {
    std::uint16_t formatTag = 1;
    std::uint16_t channels = 1;
    std::uint32_t sampleRate = 8000;
    std::uint32_t bytesPerSecond = 16000;
    std::uint16_t blockAlign = 2;
    std::uint16_t bitsPerSample = 16;
    std::optional<std::uint16_t> samplesPerBlock;  // the extension, cbSize 2
    std::optional<std::uint32_t> frameCount;       // the fact chunk
};

// The most sample bytes a header counts: the RIFF size, headers and pad byte included, stays
// within 32 bits.
inline constexpr std::uint64_t kMaxWaveDataBytes = 0xFFFFFFFFull - 64;

// Everything before `dataBytes` bytes of sample data (at most kMaxWaveDataBytes, larger counts
// are cut to it). The RIFF size counts the pad byte that must follow data of odd size.
std::vector<std::uint8_t> waveHeader(const WaveHeaderFormat& format, std::uint64_t dataBytes);

}  // namespace kel::base
