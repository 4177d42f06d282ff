#pragma once
// Just enough RIFF WAVE to hand samples and blocks to outside tools and take back what
// they write: one fmt chunk (with the samples-per-block extension and a fact chunk for
// IMA ADPCM) and one data chunk.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace kel::testsupport {

inline constexpr std::uint16_t kWaveFormatPcm = 1;
inline constexpr std::uint16_t kWaveFormatImaAdpcm = 0x11;

struct WaveFormat {
    std::uint16_t formatTag = kWaveFormatPcm;
    std::uint16_t channels = 1;
    std::uint32_t sampleRate = 8000;
    std::uint16_t blockAlign = 2;
    std::uint16_t bitsPerSample = 16;
    std::uint16_t samplesPerBlock = 0;  // IMA ADPCM only
    std::uint32_t frameCount = 0;       // the fact chunk, IMA ADPCM only
};

struct WaveFile : WaveFormat {
    std::vector<std::uint8_t> data;
};

// A WAVE file's format and its data in place.
struct WaveView {
    WaveFormat format;
    std::span<const std::uint8_t> data;
};

// How chunks that do not fit are read: Strict refuses the file, Lenient cuts a chunk at
// the end of the file and passes over a short fmt chunk (streams written without sizes).
enum class WaveChunks { Strict, Lenient };

WaveFile pcmWave(std::span<const std::int16_t> samples, std::uint32_t sampleRate);
WaveFile imaWave(std::vector<std::uint8_t> blocks, std::uint16_t blockAlign, std::uint32_t sampleRate,
                 std::uint32_t frameCount);

// Everything before dataSize bytes of data; an odd data size is followed by one pad byte.
std::vector<std::uint8_t> waveHeader(const WaveFormat& format, std::uint64_t dataSize);
bool writeWaveFile(const std::filesystem::path& path, const WaveFile& wave);

// Empty when the bytes are not a WAVE file with fmt and data chunks.
std::optional<WaveView> parseWave(std::span<const std::uint8_t> bytes,
                                  WaveChunks chunks = WaveChunks::Strict);
// Empty when the file is not a WAVE file with fmt and data chunks inside its bounds.
std::optional<WaveFile> readWaveFile(const std::filesystem::path& path);

// Raw signed 16-bit little-endian samples, as the tools write them with "-t raw" or "-f s16le".
std::vector<std::int16_t> readRawSamples(const std::filesystem::path& path);

}  // namespace kel::testsupport
