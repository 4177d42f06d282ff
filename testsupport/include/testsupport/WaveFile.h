#pragma once
// Just enough RIFF WAVE to hand blocks to outside tools and take back what they write: one fmt chunk
// (with the samples-per-block extension and a fact chunk for IMA ADPCM) and one data chunk.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

inline constexpr std::uint16_t kWaveFormatPcm = 1;
inline constexpr std::uint16_t kWaveFormatImaAdpcm = 0x11;

struct WaveFile {
    std::uint16_t formatTag = kWaveFormatPcm;
    std::uint16_t channels = 1;
    std::uint32_t sampleRate = 8000;
    std::uint16_t blockAlign = 2;
    std::uint16_t bitsPerSample = 16;
    std::uint16_t samplesPerBlock = 0;  // IMA ADPCM only
    std::uint32_t frameCount = 0;       // the fact chunk, IMA ADPCM only
    std::vector<std::uint8_t> data;
};

WaveFile pcmWave(std::span<const std::int16_t> samples, std::uint32_t sampleRate);
WaveFile imaWave(std::vector<std::uint8_t> blocks, std::uint16_t blockAlign, std::uint32_t sampleRate,
                 std::uint32_t frameCount);

bool writeWaveFile(const std::filesystem::path& path, const WaveFile& wave);
// Empty when the file is not a WAVE file with fmt and data chunks inside its bounds.
std::optional<WaveFile> readWaveFile(const std::filesystem::path& path);

// Raw signed 16-bit little-endian samples, as the tools write them with "-t raw" or "-f s16le".
std::vector<std::int16_t> readRawSamples(const std::filesystem::path& path);
