/*
 * Reads a PNG's width and height from its first 29 bytes, without decoding, and gives nullopt
 * unless the signature is followed directly by an IHDR chunk of 13 data bytes.
 */
#include "kelforgedecoders/PngHeader.h"

#include <algorithm>
#include <array>

#include "base/ByteOrder.h"

namespace kel::forge {

using kel::base::readBe32;

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::size_t kIhdrDataSize = 13;
// Signature, chunk length and type, and the IHDR data (W3C PNG 11.2.2).
constexpr std::size_t kHeaderSize = 8 + 8 + kIhdrDataSize;

}  // namespace

std::optional<PngSize> readPngSize(std::span<const std::uint8_t> bytes) {
    // The fixed offsets read below, up to byte 23, rely on this check.
    if (bytes.size() < kHeaderSize) return std::nullopt;
    if (!std::equal(kSignature.begin(), kSignature.end(), bytes.begin())) return std::nullopt;
    if (readBe32(bytes, 8) != kIhdrDataSize) return std::nullopt;
    if (!std::equal(bytes.begin() + 12, bytes.begin() + 16, "IHDR")) return std::nullopt;
    return PngSize{readBe32(bytes, 16), readBe32(bytes, 20)};
}

}  // namespace kel::forge
