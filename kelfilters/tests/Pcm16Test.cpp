// The synth filter's 16-bit PCM: shift, saturation, little-endian bytes and the heard flag,
// for every value position (the eight-value steps and the values after them).

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "kelsynthfilter/Pcm16.h"

namespace keltest {
namespace {

using kel::synthfilter::toPcm16;

struct Case {
    std::int32_t in;
    std::int16_t out;
};

// The shift is by 5 bits and rounds downward, so -33 becomes -2 and 1000 * 32 + 7 becomes 1000.
// Saturation follows the shift: 32768 * 32 shifts to 32768 and is held at 32767, and -32769 * 32
// is held at -32768.
constexpr Case kCases[] = {
    {0, 0},
    {31, 0},
    {32, 1},
    {-1, -1},
    {-32, -1},
    {-33, -2},
    {1000 * 32 + 7, 1000},
    {32767 * 32, 32767},
    {32768 * 32, 32767},
    {std::numeric_limits<std::int32_t>::max(), 32767},
    {-32768 * 32, -32768},
    {-32769 * 32, -32768},
    {std::numeric_limits<std::int32_t>::min(), -32768},
};
constexpr std::size_t kCaseCount = sizeof kCases / sizeof kCases[0];

TEST(Pcm16, EveryPositionIsShiftedSaturatedAndLittleEndian) {
    // The counts sit on both sides of multiples of eight, and 29 leaves five values after three
    // full steps.
    for (std::size_t count : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 29u, 880u}) {
        // Rotating the 13 cases brings each of them to each position of a buffer, since position i
        // takes case (i + shift) % 13.
        for (std::size_t shift = 0; shift < kCaseCount; ++shift) {
            std::vector<std::int32_t> in(count);
            std::vector<std::int16_t> expected(count);
            bool heard = false;
            for (std::size_t i = 0; i < count; ++i) {
                const Case& c = kCases[(i + shift) % kCaseCount];
                in[i] = c.in;
                expected[i] = c.out;
                // Judged on the output: 31 is not zero but shifts to 0, so it does not count as
                // heard. With no values the flag stays false.
                heard = heard || c.out != 0;
            }
            // One byte past the end shows a write beyond the values.
            std::vector<std::uint8_t> out(2 * count + 1, 0xA5);
            EXPECT_EQ(toPcm16(in.data(), count, out.data()), heard) << count << " values from case " << shift;
            for (std::size_t i = 0; i < count; ++i) {
                // Unsigned bits make the high byte come out right for negatives: -2 is 0xFFFE,
                // expected as FE then FF.
                const auto bits = static_cast<std::uint16_t>(expected[i]);
                ASSERT_EQ(out[2 * i], bits & 0xFF) << "value " << i << " of " << count;
                ASSERT_EQ(out[2 * i + 1], bits >> 8) << "value " << i << " of " << count;
            }
            EXPECT_EQ(out[2 * count], 0xA5) << count;
        }
    }
}

TEST(Pcm16, OneAudibleValueAnywhereMakesTheFrameHeard) {
    for (std::size_t count : {1u, 8u, 9u, 24u, 27u}) {
        for (std::size_t at = 0; at < count; ++at) {
            std::vector<std::int32_t> in(count, 31);  // each shifts to 0
            std::vector<std::uint8_t> out(2 * count);
            EXPECT_FALSE(toPcm16(in.data(), count, out.data())) << count;
            // The smallest change that is heard here, since -32 shifts to -1.
            in[at] = -32;
            EXPECT_TRUE(toPcm16(in.data(), count, out.data())) << "value " << at << " of " << count;
        }
    }
}

}  // namespace
}  // namespace keltest
