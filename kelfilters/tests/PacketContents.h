#pragma once
// Contents of the packets the parser tests place in Kel files (ADTS frames, PNG and Wex heads),
// and the builder they place them with.

#include <cstddef>
#include <cstdint>

#include "kelmodel/KelBytes.h"
#include "testsupport/KelFixture.h"

namespace keltest {

using kel::model::KelBytes;
using kel::testsupport::KelFixture;

// An ADTS frame: 7-byte header (or 9 with a CRC) and payload bytes of the given count.
inline KelBytes adtsFrame(int frequencyIndex, int channels, std::size_t payload, bool crc = false,
                          int lengthOverride = -1) {
    const std::size_t header = crc ? 9 : 7;
    const std::size_t length =
        lengthOverride >= 0 ? static_cast<std::size_t>(lengthOverride) : header + payload;
    KelBytes out = {0xFF,
                    static_cast<std::uint8_t>(crc ? 0xF0 : 0xF1),
                    static_cast<std::uint8_t>(1 << 6 | frequencyIndex << 2 | (channels >> 2)),
                    static_cast<std::uint8_t>((channels & 3) << 6 | (length >> 11)),
                    static_cast<std::uint8_t>(length >> 3),
                    static_cast<std::uint8_t>((length & 7) << 5 | 0x1F),
                    0xFC};
    if (crc) out.insert(out.end(), {0x12, 0x34});
    for (std::size_t i = 0; i < payload; ++i) out.push_back(static_cast<std::uint8_t>(i * 7 + 1));
    return out;
}

// The first 24 bytes of a PNG: signature and IHDR with the size.
inline KelBytes pngHead(std::uint32_t width, std::uint32_t height) {
    KelBytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
    out.insert(out.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    return out;
}

// A Wex animation: 7 head bytes, then one header record of the size.
inline KelBytes wexWithSize(int width, int height) {
    return {
        'W', 'E', 'X', 0, 0, 0, 0, 1, 2, static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(height)};
}

}  // namespace keltest
