/*
 * Checks the byte order helpers against byte patterns written out by hand, reading at an offset,
 * appending, and overwriting in place. Differing bytes make a swapped order show up.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "base/ByteOrder.h"

namespace kel::base {
namespace {

// High bytes catch a reader that widens through a signed int; the offset catches one that
// reads from the start.
TEST(ByteOrder, ReadsEachOrderAtAnOffset) {
    const std::array<std::uint8_t, 5> bytes{0x00, 0xFE, 0xDC, 0xBA, 0x98};
    EXPECT_EQ(readLe16(bytes, 1), 0xDCFE);
    EXPECT_EQ(readBe16(bytes, 1), 0xFEDC);
    EXPECT_EQ(readLe32(bytes, 1), 0x98BADCFEu);
    EXPECT_EQ(readBe32(bytes, 1), 0xFEDCBA98u);
    // The pointer form has no offset argument, so the caller advances the pointer.
    EXPECT_EQ(readBe32(bytes.data() + 1), 0xFEDCBA98u);
}

TEST(ByteOrder, WritesAndAppendsReadBack) {
    // The first byte shows that appending keeps what is already there.
    std::vector<std::uint8_t> out{0xAA};
    appendLe16(out, 0x8180);
    appendBe16(out, 0x8180);
    appendLe32(out, 0xF1F2F3F4u);
    appendBe32(out, 0xF1F2F3F4u);
    appendLe64(out, 0x0102030405060708ull);
    EXPECT_EQ(out,
              (std::vector<std::uint8_t>{0xAA, 0x80, 0x81, 0x81, 0x80, 0xF4, 0xF3, 0xF2, 0xF1, 0xF1, 0xF2,
                                         0xF3, 0xF4, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}));
    // Overwrites bytes 1 to 4, and the next call 5 and 6; the neighbours 0 and 7 are checked for
    // being untouched.
    writeLe32(out, 1, 0x11223344u);
    writeLe16(out.data() + 5, 0x5566);
    EXPECT_EQ(readLe32(out, 1), 0x11223344u);
    EXPECT_EQ(readLe16(out, 5), 0x5566);
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_EQ(out[7], 0xF2);
}

}  // namespace
}  // namespace kel::base
