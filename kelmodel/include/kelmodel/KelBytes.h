#pragma once
// Byte vectors and big-endian field access for the Kel format. Readers take a
// span and an offset that the caller has already checked against the span.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/ByteOrder.h"

namespace kel::model {

using KelBytes = std::vector<std::uint8_t>;
using KelByteSpan = std::span<const std::uint8_t>;

namespace kelbytes {

using kel::base::appendBe16;
using kel::base::appendBe32;
using kel::base::readBe16;
using kel::base::readBe32;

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
