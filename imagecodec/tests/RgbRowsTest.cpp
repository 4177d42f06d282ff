// The RGB rows of the encoders and the TIFF reader: the vector forms against the plain ones over
// lengths around each round (sixteen pixels to bytes, eight to colours) and the bytes a round
// reaches past its pixels, at every alignment of the packed row, nothing written outside the row,
// and the byte order itself.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "RgbRows.h"
#include "base/CpuFeatures.h"

namespace kel::imagecodec::detail {
namespace {

constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 40;
const std::size_t kCounts[] = {0,  1,  2,  3,  7,  8,  9,  10, 11, 12, 13, 15,  16,  17,
                               18, 19, 20, 27, 31, 32, 33, 47, 48, 49, 64, 101, 320, 1001};

std::vector<std::uint32_t> randomColours(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint32_t> colours(count);
    for (std::uint32_t& colour : colours) colour = static_cast<std::uint32_t>(random());  // top byte too
    return colours;
}

TEST(RgbRowsTest, PlainFormsKeepRedGreenBlueOrder) {
    const std::vector<std::uint32_t> colours{0x00123456, 0xFFABCDEF, 0x00000001};
    std::vector<std::uint8_t> rgb(9);
    coloursToRgbPlain(colours.data(), colours.size(), rgb.data());
    EXPECT_EQ(rgb, (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0xAB, 0xCD, 0xEF, 0, 0, 1}));
    std::vector<std::uint32_t> back(3);
    rgbToColoursPlain(rgb.data(), 3, back.data());
    EXPECT_EQ(back, (std::vector<std::uint32_t>{0x00123456, 0x00ABCDEF, 0x00000001}));
}

TEST(RgbRowsTest, VectorFormsMatchThePlainOnesAndStayInTheRow) {
    if (coloursToRgbVector() == nullptr || rgbToColoursVector() == nullptr)
        GTEST_SKIP() << "no vector form in this build";
    if (!base::cpuFeatures().avx2) GTEST_SKIP() << "the processor has no AVX2";
    for (const std::size_t count : kCounts) {
        SCOPED_TRACE(count);
        const std::vector<std::uint32_t> colours = randomColours(count, static_cast<std::uint32_t>(count));
        std::vector<std::uint8_t> plain(3 * count + kGuardBytes, kGuard);
        coloursToRgbPlain(colours.data(), count, plain.data());
        // The row at each offset within 16 bytes, guard bytes before it and after it.
        for (std::size_t offset = 0; offset < 16; ++offset) {
            std::vector<std::uint8_t> fast(offset + 3 * count + kGuardBytes, kGuard);
            coloursToRgbVector()(colours.data(), count, fast.data() + offset);
            std::vector<std::uint8_t> expected(offset, kGuard);
            expected.insert(expected.end(), plain.begin(), plain.end());
            EXPECT_EQ(fast, expected) << "offset " << offset;
        }

        // Back from the bytes (an input of exactly the row's size, so that a read past it shows
        // under the address sanitizer).
        const std::vector<std::uint8_t> rgb(plain.begin(),
                                            plain.begin() + static_cast<std::ptrdiff_t>(3 * count));
        std::vector<std::uint32_t> plainColours(count + kGuardBytes, 0xA5A5A5A5);
        std::vector<std::uint32_t> fastColours(count + kGuardBytes, 0xA5A5A5A5);
        rgbToColoursPlain(rgb.data(), count, plainColours.data());
        rgbToColoursVector()(rgb.data(), count, fastColours.data());
        EXPECT_EQ(fastColours, plainColours);
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(plainColours[i], colours[i] & 0xFFFFFF) << i;
    }
}

}  // namespace
}  // namespace kel::imagecodec::detail
