#pragma once
// The byte image in which the converter hands a sound set to the build: a header, the record
// tables and the sample data, little-endian. The same code writes and reads it, and the reader
// checks every offset and count, so a damaged image loads as nothing rather than as garbage.
//
// Header (32 bytes): "KROM", format version, kind (the engine version: 44, 41, 40, 30, 22 or 11), table
// offset and size, data offset and size, and a checksum of the rest of the image. The data starts on a
// 16-byte boundary so that 16-bit samples are aligned.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kel::synth::rom {

inline constexpr std::uint32_t kRomBlobVersion = 1;
inline constexpr std::uint32_t kRomKind44 = 44;
inline constexpr std::uint32_t kRomKind11 = 11;
inline constexpr std::size_t kRomBlobHeaderBytes = 32;
inline constexpr std::uint8_t kRomBlobMagic[4] = {'K', 'R', 'O', 'M'};
inline constexpr std::size_t kRomBlobDataAlignment = 16;
inline constexpr std::size_t kRomBlobChecksumAt = 28;

// FNV-1a over the whole image but the checksum word itself.
inline std::uint32_t romBlobChecksum(std::span<const std::uint8_t> image) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < image.size(); ++i)
        if (i < kRomBlobChecksumAt || i >= kRomBlobChecksumAt + 4) h = (h ^ image[i]) * 16777619u;
    return h;
}

}  // namespace kel::synth::rom
