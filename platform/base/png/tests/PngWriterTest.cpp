// Both compressions give files that libpng reads back to the very pixels written, for
// pictures of the shapes a frame writer meets; the fast one is also smaller than raw.

#include <png.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/PngWriter.h"

namespace kel::base {
namespace {

// Width and height stay 0 when reading fails, which the size checks of a test then report.
struct Decoded {
    int width = 0, height = 0;
    bool alpha = false;
    std::vector<std::uint8_t> samples;  // rows of RGB or RGBA
};

// An independent read through libpng's simplified interface.
Decoded decode(const std::vector<std::uint8_t>& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Decoded out;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
    // Taken from the file's own format, so the caller can check that the writer chose the right
    // colour type.
    out.alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Must be set before PNG_IMAGE_SIZE, which depends on it: a 3 x 2 picture needs 18 bytes as
    // RGB and 24 as RGBA.
    image.format = out.alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    out.samples.resize(PNG_IMAGE_SIZE(image));
    // A fresh result is returned here, so samples from a partly read picture are not passed on.
    if (!png_image_finish_read(&image, nullptr, out.samples.data(), 0, nullptr)) return {};
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    return out;
}

// The expected samples, worked out from the pixel words without libpng, in the layout decode
// returns: red, green, blue, then the top byte if alpha is set.
std::vector<std::uint8_t> samplesOf(const std::vector<std::uint32_t>& pixels, bool alpha) {
    std::vector<std::uint8_t> out;
    for (const std::uint32_t p : pixels) {
        out.push_back(static_cast<std::uint8_t>(p >> 16));
        out.push_back(static_cast<std::uint8_t>(p >> 8));
        out.push_back(static_cast<std::uint8_t>(p));
        if (alpha) out.push_back(static_cast<std::uint8_t>(p >> 24));
    }
    return out;
}

// Flat and Drawn repeat enough to be held to a size limit; Noise is there for exact pixels only,
// as it hardly compresses.
enum class Content { Flat, Drawn, Noise };

std::vector<std::uint32_t> picture(int width, int height, Content content) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    // A fixed start makes the noise the same on each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t& p = pixels[static_cast<std::size_t>(y) * width + x];
            seed = seed * 1664525u + 1013904223u;
            switch (content) {
                case Content::Flat:
                    p = 0xFF2060A0u;
                    break;
                case Content::Drawn:
                    // White patches, 7 pixels wide and 5 high, on a gradient with a
                    // half-transparent top byte. At x = 7, y = 5 the sum is 2, so the pixel is
                    // 0x80000000 | 21 << 8 | 5 = 0x80001505. From x = 86 on, x * 3 exceeds 255 and
                    // carries into red.
                    p = (x / 7 + y / 5) % 3 == 0 ? 0xFFFFFFFFu
                                                 : 0x80000000u | std::uint32_t(x * 3) << 8 | (y & 0xFF);
                    break;
                case Content::Noise:
                    p = seed;
                    break;
            }
        }
    return pixels;
}

TEST(PngWriterTest, EachCompressionReadsBackToThePixelsWritten) {
    struct Case {
        int width, height;
        Content content;
    };
    // Sizes run from a single pixel through odd widths to a full small frame; each is tried with
    // and without alpha and with both compressions, 24 files in all.
    const Case cases[] = {{1, 1, Content::Noise},  {3, 2, Content::Drawn},     {17, 9, Content::Noise},
                          {64, 48, Content::Flat}, {320, 240, Content::Drawn}, {257, 31, Content::Noise}};
    for (const Case& c : cases)
        for (const bool alpha : {false, true})
            for (const PngCompression compression : {PngCompression::Small, PngCompression::Fast}) {
                SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " content " +
                             std::to_string(int(c.content)) + (alpha ? " RGBA" : " RGB") +
                             (compression == PngCompression::Fast ? " fast" : " small"));
                const auto pixels = picture(c.width, c.height, c.content);
                std::vector<std::uint8_t> bytes;
                // An assertion, since after a failed encode bytes may hold only part of a file and
                // the checks below would say nothing useful.
                ASSERT_TRUE(encodePng({pixels.data(), c.width, c.height, alpha}, compression, bytes));
                const Decoded read = decode(bytes);
                EXPECT_EQ(read.width, c.width);
                EXPECT_EQ(read.height, c.height);
                EXPECT_EQ(read.alpha, alpha);
                EXPECT_TRUE(read.samples == samplesOf(pixels, alpha));
                // Tiny pictures are left out because the fixed PNG chunks outweigh their pixels.
                // For 320 x 240 in RGB the raw samples take 230400 bytes, so the file must stay
                // below 57600.
                if (c.content != Content::Noise && c.width * c.height > 1000) {
                    EXPECT_LT(bytes.size(), pixels.size() * (alpha ? 4 : 3) / 4);
                }
            }
}

// The fast compression is what frame sequences get; the small one stays as it was, so that
// the pictures written earlier keep their bytes: the two differ.
TEST(PngWriterTest, TheCompressionsDifferOnlyInTheirBytes) {
    const auto pixels = picture(320, 240, Content::Drawn);
    std::vector<std::uint8_t> small, fast;
    ASSERT_TRUE(encodePng({pixels.data(), 320, 240, false}, PngCompression::Small, small));
    ASSERT_TRUE(encodePng({pixels.data(), 320, 240, false}, PngCompression::Fast, fast));
    // Equal bytes would mean that the compression argument had no effect; the decoded samples must
    // agree all the same.
    EXPECT_NE(small, fast);
    EXPECT_EQ(decode(small).samples, decode(fast).samples);
}

TEST(PngWriterTest, RefusesAnEmptyPicture) {
    // A real pixel, so the first two calls can be refused for their zero width or height alone;
    // the third has a valid size and fails on its null pointer.
    const std::uint32_t pixel = 0;
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(encodePng({&pixel, 0, 1, false}, PngCompression::Fast, bytes));
    EXPECT_FALSE(encodePng({&pixel, 1, 0, false}, PngCompression::Fast, bytes));
    EXPECT_FALSE(encodePng({nullptr, 1, 1, false}, PngCompression::Fast, bytes));
}

}  // namespace
}  // namespace kel::base
