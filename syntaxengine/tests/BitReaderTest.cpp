/*
 * Checks reading bit fields from a byte buffer, most significant bit first. Peeking leaves the
 * position alone, while reading returns the same value and moves on. Requests the reader does not
 * serve give 0 without moving, and bits past the end read as 0.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "syntaxengine/BitReader.h"

using kel::syntaxengine::BitReader;

namespace {

struct PeekCase {
    std::uint64_t position;
    int bits;
    std::uint32_t expected;
};

// 1010 0101  1111 0000  0011 1100  1000 0001
const std::vector<std::uint8_t> kBytes = {0xA5, 0xF0, 0x3C, 0x81};

TEST(BitReaderTest, ReadsFieldsMostSignificantBitFirstAcrossBytes) {
    const PeekCase cases[] = {
        {0, 1, 1},
        {1, 1, 0},
        {0, 4, 0xA},
        {4, 8, 0x5F},
        {0, 16, 0xA5F0},
        {3, 16, 0x2F81},
        {7, 16, 0xF81E},
        {8, 12, 0xF03},
        {12, 4, 0x0},
        {20, 12, 0xC81},
        {17, 16, 0x7902},  // the last byte and one past the end, which
                           // reads as 0
        {24, 16, 0x8100},
        {31, 1, 1},
        {32, 8, 0},
        {1000, 16, 0},
    };
    // Position 3 with 16 bits takes the last 5 bits of 0xA5, all of 0xF0 and the first 3 of 0x3C:
    // 00101 11110000 001 is 0x2F81.
    for (const PeekCase& c : cases) {
        BitReader reader(kBytes);
        reader.setPosition(c.position);
        EXPECT_EQ(reader.peekBits(c.bits), c.expected) << "position " << c.position << " bits " << c.bits;
        EXPECT_EQ(reader.position(), c.position);
        EXPECT_EQ(reader.readBits(c.bits), c.expected);
        EXPECT_EQ(reader.position(), c.position + c.bits);
    }
}

TEST(BitReaderTest, RefusesMoreThanSixteenBitsWithoutMoving) {
    BitReader reader(kBytes);
    reader.skipBits(3);
    EXPECT_EQ(reader.peekBits(17), 0u);
    EXPECT_EQ(reader.readBits(24), 0u);
    EXPECT_EQ(reader.readBits(0), 0u);
    EXPECT_EQ(reader.position(), 3u);
}

TEST(BitReaderTest, EndIsReachedByReadingAndSkipping) {
    BitReader reader(kBytes);
    EXPECT_FALSE(reader.atEnd());
    reader.readBits(16);
    reader.skipBits(15);
    EXPECT_FALSE(reader.atEnd());
    EXPECT_EQ(reader.readBits(1), 1u);
    EXPECT_TRUE(reader.atEnd());
    // The position is 32 here, and a plain 64-bit addition would wrap it to 31, the last bit of
    // the buffer.
    reader.skipBits(UINT64_MAX);  // saturates instead of wrapping back into the buffer
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(reader.readBits(16), 0u);

    BitReader empty;
    EXPECT_TRUE(empty.atEnd());
    EXPECT_EQ(empty.peekBits(12), 0u);
    // Attaching must also rewind, since this reader was left past its end.
    reader.attach(kBytes);
    EXPECT_EQ(reader.position(), 0u);
    EXPECT_EQ(reader.sizeInBits(), 32u);
}

}  // namespace
