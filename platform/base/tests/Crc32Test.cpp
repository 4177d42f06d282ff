#include "base/Crc32.h"

#include <gtest/gtest.h>

#include <span>
#include <string_view>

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

}  // namespace
}  // namespace kel::base
