#pragma once
// Byte vectors and big-endian field access for the Kel format. Readers take a
// span and an offset that the caller has already checked against the span.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kel::model {

using KelBytes = std::vector<std::uint8_t>;
using KelByteSpan = std::span<const std::uint8_t>;

namespace kelbytes {

inline std::uint16_t readU16(KelByteSpan data, std::size_t pos) {
    return static_cast<std::uint16_t>(data[pos] << 8 | data[pos + 1]);
}

inline std::uint32_t readU32(KelByteSpan data, std::size_t pos) {
    return static_cast<std::uint32_t>(data[pos]) << 24 | static_cast<std::uint32_t>(data[pos + 1]) << 16 |
           static_cast<std::uint32_t>(data[pos + 2]) << 8 | data[pos + 3];
}

inline void appendU16(KelBytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

inline void appendU32(KelBytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline void appendId(KelBytes& out, std::string_view id) {
    for (const char c : id) out.push_back(static_cast<std::uint8_t>(c));
}

// True when the four bytes at pos equal id (byte for byte).
inline bool idEquals(KelByteSpan data, std::size_t pos, std::string_view id) {
    return pos + 4 <= data.size() && id.size() == 4 && data[pos] == std::uint8_t(id[0]) &&
           data[pos + 1] == std::uint8_t(id[1]) && data[pos + 2] == std::uint8_t(id[2]) &&
           data[pos + 3] == std::uint8_t(id[3]);
}

}  // namespace kelbytes

}  // namespace kel::model
