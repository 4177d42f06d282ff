#include "base/Crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string_view>
#include <vector>

#include <zlib.h>

namespace kel::base {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Crc32, KnownValuesAndContinuation) {
    EXPECT_EQ(crc32({}), 0u);
    EXPECT_EQ(crc32(bytesOf("123456789")), 0xCBF43926u);
    EXPECT_EQ(crc32(bytesOf("IEND")), 0xAE426082u);  // the CRC every PNG ends with
    // A CRC carried across pieces is the CRC of the whole.
    EXPECT_EQ(crc32(bytesOf("56789"), crc32(bytesOf("1234"))), 0xCBF43926u);
}

// Every length from 0 to 80 at every alignment, and carried across random cuts, against
// the plain path and zlib.
TEST(Crc32, EightBytesAtATimeEqualsThePlainPathAndZlib) {
    std::mt19937 random(5);
    std::vector<std::uint8_t> bytes(4096 + 16);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    for (std::size_t offset = 0; offset < 8; ++offset) {
        for (std::size_t length = 0; length <= 80; ++length) {
            std::span<const std::uint8_t> piece(bytes.data() + offset, length);
            std::uint32_t expected = crc32Bytewise(piece);
            ASSERT_EQ(crc32(piece), expected) << offset << " " << length;
            ASSERT_EQ(expected, ::crc32(0, piece.data(), static_cast<uInt>(piece.size())));
            ASSERT_EQ(crc32(piece, 0x12345678u), crc32Bytewise(piece, 0x12345678u));
        }
    }
    std::uint32_t carried = 0;
    for (std::size_t at = 0; at < 4096;) {
        std::size_t cut = std::min<std::size_t>(4096 - at, random() % 100);
        carried = crc32({bytes.data() + at, cut}, carried);
        at += cut;
    }
    EXPECT_EQ(carried, ::crc32(0, bytes.data(), 4096));
}

}  // namespace
}  // namespace kel::base
