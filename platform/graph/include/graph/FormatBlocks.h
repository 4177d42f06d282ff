#pragma once
// The packed little-endian format blocks of audio and video types. read* check the
// length before reading and give no value for a short block; write* give the bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kel::graph {

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 0x0001;
inline constexpr std::uint16_t WAVE_FORMAT_IMA_ADPCM = 0x0011;

// 18 bytes; cbSize more bytes follow it in the block.
struct WaveFormatEx {
    std::uint16_t wFormatTag = 0;
    std::uint16_t nChannels = 0;
    std::uint32_t nSamplesPerSec = 0;
    std::uint32_t nAvgBytesPerSec = 0;
    std::uint16_t nBlockAlign = 0;
    std::uint16_t wBitsPerSample = 0;
    std::uint16_t cbSize = 0;
    std::vector<std::uint8_t> extra;  // the cbSize bytes after the header
};
inline constexpr std::size_t kWaveFormatExSize = 18;

// 40 bytes.
struct BitmapInfoHeader {
    std::uint32_t biSize = 40;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};
inline constexpr std::size_t kBitmapInfoHeaderSize = 40;
inline constexpr std::uint32_t BI_RGB = 0;
inline constexpr std::uint32_t BI_BITFIELDS = 3;

struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// 88 bytes; 100 with three colour masks, 1112 with 256 palette entries.
struct VideoInfoHeader {
    Rect rcSource;
    Rect rcTarget;
    std::uint32_t dwBitRate = 0;
    std::uint32_t dwBitErrorRate = 0;
    std::int64_t AvgTimePerFrame = 0;
    BitmapInfoHeader bmiHeader;
    std::vector<std::uint32_t> colours;  // masks (3) or palette entries after the header
};
inline constexpr std::size_t kVideoInfoHeaderSize = 88;

// extra holds min(cbSize, bytes after the header); cbSize must fit the block.
std::optional<WaveFormatEx> readWaveFormatEx(std::span<const std::uint8_t> block);
std::vector<std::uint8_t> writeWaveFormatEx(const WaveFormatEx& format);
// WAVEFORMATEX of plain PCM with the derived block align and byte rate.
WaveFormatEx pcmFormat(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits);

std::optional<BitmapInfoHeader> readBitmapInfoHeader(std::span<const std::uint8_t> block);
// The colours that follow are read when the block holds them (masks for BI_BITFIELDS,
// biClrUsed or 2^bits entries for palette formats).
std::optional<VideoInfoHeader> readVideoInfoHeader(std::span<const std::uint8_t> block);
std::vector<std::uint8_t> writeVideoInfoHeader(const VideoInfoHeader& format);
// Bytes of one top-down or bottom-up frame: stride (rows padded to 4 bytes) x |height|.
std::uint64_t frameBytes(const BitmapInfoHeader& header);

}  // namespace kel::graph
