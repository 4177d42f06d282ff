// BMPs written by ImageMagick and ffmpeg against ImageMagick's own reading of them, and ours read
// back by ImageMagick.

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "DibBuilder.h"
#include "ImageTestSupport.h"
#include "imagecodec/KelImage.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::imagecodec {
namespace {

using test::Bytes;
using test::Rgb;

constexpr std::uint32_t kWidth = 37;  // odd, so that rows carry padding at every depth
constexpr std::uint32_t kHeight = 23;

// A decoded picture together with two header fields read straight from the file's bytes, so that a
// test can tell which BMP variant a tool wrote without relying on the decoder under test.
struct Decoded {
    KelImage image{24, 1, 1};
    std::uint32_t headerSize = 0;
    std::uint32_t compression = 0;
};

// Loads one BMP and checks that the decoder consumes it to the last byte. A file that is too short
// records a failure and yields the 1 x 1 default, so the caller's own checks run on harmless
// values instead of reading past the end.
Decoded decodeFile(const std::filesystem::path& file) {
    const Bytes bmp = test::readFile(file);
    Decoded decoded;
    // The smallest complete file start is 54 bytes: 14 of file header and 40 of DIB header. ASSERT
    // needs a function returning void, so the check is an EXPECT followed by an explicit return.
    EXPECT_GE(bmp.size(), 54u) << file;
    if (bmp.size() < 54) return decoded;
    // The header size is little-endian at offset 14, right after the file header. Its low two
    // bytes are enough for the sizes expected here: 124 is stored as 7C 00 00 00.
    decoded.headerSize = bmp[14] | bmp[15] << 8;
    // Compression sits 16 bytes into the DIB header, at 14 + 16 = 30. The expected values 0, 1 and
    // 3 fit in its low byte.
    decoded.compression = bmp[30];
    EXPECT_EQ(decoded.image.load(KelImageCodec::Bmp, bmp), bmp.size()) << file;
    return decoded;
}

class BmpInterop : public ::testing::Test {
protected:
    // This must stay declared before m_source, whose initialiser calls m_dir.path(); members are
    // initialised in order of declaration.
    testsupport::ScratchDir m_dir{"imagecodec"};
    std::filesystem::path m_source = m_dir.path() / "source.ppm";

    // The source is a PPM, which both ImageMagick and ffmpeg take as input, and it is written anew
    // for each test.
    void SetUp() override { test::writePpm(m_source, test::makePicture(kWidth, kHeight)); }
    std::filesystem::path path(const std::string& name) const { return m_dir.path() / name; }
};

// Has ImageMagick write the source in several header and depth variants, then compares our reading
// with its own. The reference comes from the BMP and not from the source picture, because reducing
// to 2, 16 or 200 colours changes the pixels.
TEST_F(BmpInterop, ImageMagickFilesDecodeExactly) {
    struct Case {
        std::string name;
        std::vector<std::string> options;
        std::uint32_t bits;
        std::uint32_t headerSize;
        bool palette;
    };
    // The BMP3 prefix is expected to give a 40-byte header and plain BMP a 124-byte one. The 8-bit
    // case has to turn compression off, since it would otherwise become a run-length file, which
    // has a test of its own.
    const std::vector<Case> cases = {
        {"BMP3:p1.bmp", {"-colors", "2", "-type", "Palette"}, 1, 40, true},
        {"BMP3:p4.bmp", {"-colors", "16", "-type", "Palette"}, 4, 40, true},
        {"BMP3:p8.bmp", {"-colors", "200", "-type", "Palette", "-compress", "None"}, 8, 40, true},
        {"BMP3:t24.bmp", {}, 24, 40, false},
        {"BMP:alpha.bmp",
         {"-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "+channel"},
         32,
         124,
         false},
        {"BMP:intent.bmp", {"-intent", "Perceptual"}, 24, 124, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{m_source.string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        // The name holds both format prefix and file name. "BMP3:p1.bmp" has its colon at 4, so
        // the file is p1.bmp in the scratch directory and the argument becomes "BMP3:" followed by
        // that full path.
        const auto colon = c.name.find(':');
        const auto file = path(c.name.substr(colon + 1));
        arguments.push_back(c.name.substr(0, colon + 1) + file.string());
        ASSERT_TRUE(test::convert(arguments)) << c.name;
        const Decoded decoded = decodeFile(file);
        // Header size, depth and palette are checked before the pixels, so that a tool which picks
        // another variant fails here instead of quietly leaving the intended one untested.
        EXPECT_EQ(decoded.headerSize, c.headerSize) << c.name;
        EXPECT_EQ(decoded.image.bitsPerPixel(), c.bits) << c.name;
        EXPECT_EQ(decoded.image.paletteEntryCount() > 0, c.palette) << c.name;
        const auto reference = test::imageMagickRgb(file, kWidth, kHeight);
        ASSERT_TRUE(reference) << c.name;
        // A difference in picture size also fails, because maxDifference then returns -1.
        EXPECT_EQ(test::maxDifference(test::rgbOf(decoded.image), *reference), 0) << c.name;
    }
}

TEST_F(BmpInterop, HandWrittenTopDownAndLargerHeadersDecodeAsImageMagickReadsThem) {
    const Rgb picture = test::makePicture(kWidth, kHeight, 7);
    // 24 bits top-down with a 40-byte header; 32 bits with masks in a 108-byte header, alpha set.
    Bytes rows24, rows32;
    // Rows are padded to a multiple of four bytes: 3 x 37 = 111, plus 3 is 114, rounded down to
    // 112. The one padding byte per row keeps the zero that resize gave it.
    const std::size_t stride24 = (3 * kWidth + 3) & ~3u;
    rows24.resize(stride24 * kHeight);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const std::uint8_t* rgb = &picture.samples[3 * (y * kWidth + x)];
            std::uint8_t* at = &rows24[y * stride24 + 3 * x];
            // BMP stores blue first, while the picture's samples start with red.
            at[0] = rgb[2], at[1] = rgb[1], at[2] = rgb[0];
        }
    }
    // This file has a positive height, so its bottom row comes first. The test y-- > 0 visits 22
    // down to 0 without the unsigned counter wrapping inside the loop. Rows of 4 x 37 = 148 bytes
    // need no padding.
    for (std::uint32_t y = kHeight; y-- > 0;) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const std::uint8_t* rgb = &picture.samples[3 * (y * kWidth + x)];
            // Alpha runs from 0 to 36 x 7 = 252, so no pixel is fully opaque. The colours must
            // still come back unchanged, which shows that alpha is neither blended in nor mixed
            // with them.
            rows32.insert(rows32.end(), {rgb[2], rgb[1], rgb[0], static_cast<std::uint8_t>(x * 7)});
        }
    }
    // The negative height marks the first file as top-down, matching rows24, which starts with row
    // 0. The masks of the second name the byte order of rows32: red is the third byte of each
    // little-endian pixel, alpha the fourth.
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"topdown.bmp",
         test::makeBmp(
             {.width = kWidth, .height = -static_cast<std::int32_t>(kHeight), .bits = 24, .rows = rows24})},
        {"v4.bmp", test::makeBmp({.headerSize = 108,
                                  .width = kWidth,
                                  .height = kHeight,
                                  .bits = 32,
                                  .compression = 3,
                                  .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                                  .rows = rows32})},
    };
    for (const auto& [name, bytes] : files) {
        test::writeFile(path(name), bytes);
        KelImage image(24, 1, 1);
        EXPECT_EQ(image.load(KelImageCodec::Bmp, bytes), bytes.size()) << name;
        EXPECT_EQ(test::rgbOf(image), picture) << name;
        const auto reference = test::imageMagickRgb(path(name), kWidth, kHeight);
        ASSERT_TRUE(reference) << name;
        EXPECT_EQ(test::maxDifference(test::rgbOf(image), *reference), 0) << name;
    }
}

TEST_F(BmpInterop, FfmpegSixteenBitFilesWithinOne) {
    const std::string ffmpeg = testsupport::findProgram("ffmpeg");
    ASSERT_FALSE(ffmpeg.empty()) << "ffmpeg is missing: run scripts/setup";
    // The expected compression differs because 5-5-5 is the plain 16-bit layout, while 5-6-5 has
    // to be declared through masks.
    for (const auto& [format, compression] : {std::pair{"rgb555le", 0u}, std::pair{"rgb565le", 3u}}) {
        const auto file = path(std::string(format) + ".bmp");
        const auto result = testsupport::runTool(
            {ffmpeg, "-loglevel", "error", "-y", "-i", m_source.string(), "-pix_fmt", format, file.string()});
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        const Decoded decoded = decodeFile(file);
        EXPECT_EQ(decoded.compression, compression) << format;
        EXPECT_EQ(decoded.image.bitsPerPixel(), 16u) << format;
        const auto reference = test::imageMagickRgb(file, kWidth, kHeight);
        ASSERT_TRUE(reference) << format;
        // The readers may widen channels differently. A 5-bit 4 becomes 33 when its top bits are
        // repeated, but 32 as floor(4 x 255 / 31).
        EXPECT_LE(test::maxDifference(test::rgbOf(decoded.image), *reference), 1) << format;
    }
}

TEST_F(BmpInterop, RunLengthFilesDecodeExactly) {
    // ImageMagick writes palette BMPs of up to 256 colours as RLE8, also by default.
    struct Case {
        std::string name;
        std::vector<std::string> options;
        std::uint32_t headerSize;
    };
    const std::vector<Case> cases = {
        {"BMP3:rle16.bmp", {"-colors", "16", "-type", "Palette", "-compress", "RLE"}, 40},
        {"BMP3:rle200.bmp", {"-colors", "200", "-type", "Palette", "-compress", "RLE"}, 40},
        {"BMP:default.bmp", {"-type", "Palette"}, 124},
        // Long runs of one colour, so that encoded runs and absolute runs alternate.
        {"BMP3:flat.bmp", {"-colors", "4", "-type", "Palette", "-compress", "RLE"}, 40},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{m_source.string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const auto colon = c.name.find(':');
        const auto file = path(c.name.substr(colon + 1));
        arguments.push_back(c.name.substr(0, colon + 1) + file.string());
        ASSERT_TRUE(test::convert(arguments)) << c.name;
        const Decoded decoded = decodeFile(file);
        // Without this check an uncompressed file would pass the pixel comparison and the
        // run-length decoder would go untested.
        EXPECT_EQ(decoded.compression, 1u) << c.name;
        EXPECT_EQ(decoded.headerSize, c.headerSize) << c.name;
        // Even the pictures of 4 and 16 colours are expected at 8 bits, as the run-length form
        // used here has one byte per index.
        EXPECT_EQ(decoded.image.bitsPerPixel(), 8u) << c.name;
        const auto reference = test::imageMagickRgb(file, kWidth, kHeight);
        ASSERT_TRUE(reference) << c.name;
        EXPECT_EQ(test::maxDifference(test::rgbOf(decoded.image), *reference), 0) << c.name;
    }
}

TEST_F(BmpInterop, OursReadBackByImageMagick) {
    // A fixed seed gives the same pictures on each run, so a failure can be repeated.
    std::mt19937 random(3);
    // ImageMagick reads no 2-bit BMP ("unsupported bits per pixel"): the round trips cover that depth.
    for (std::uint32_t bits : {1u, 4u, 8u, 16u, 24u, 32u}) {
        for (bool topDown : {false, true}) {
            KelImage image(bits, kWidth, kHeight);
            if (bits <= 8) {
                std::vector<std::uint32_t> palette(1u << bits);
                for (auto& colour : palette) colour = random() & 0xFFFFFF;
                image.setPalette(palette);
                // With a palette set, pixels are indices. The palette is full, 1 << bits entries,
                // and the remainder keeps each index inside it.
                for (auto& value : image.mutablePixels()) value = random() % palette.size();
            } else {
                // 16-bit pictures hold the colours that 5 bits a channel give back.
                for (auto& value : image.mutablePixels())
                    value = random() & (bits == 16 ? 0xF8F8F8 : 0xFFFFFF);
            }
            Bytes bmp;
            image.encode(KelImageCodec::Bmp, bmp, {.topDown = topDown});
            const auto name = std::to_string(bits) + (topDown ? "-down" : "-up");
            test::writeFile(path(name + ".bmp"), bmp);
            Rgb expected = test::rgbOf(image);
            if (bits == 16) {
                // ImageMagick widens 5 bits by replicating the top bits; our reader by floor(v x 255 / 31).
                for (auto& sample : expected.samples)
                    sample = static_cast<std::uint8_t>(sample | sample >> 5);
            }
            test::writePpm(path(name + ".ppm"), expected);
            // The result is the number of differing pixels, or -1 if the comparison itself failed,
            // so 0 rules out both.
            EXPECT_EQ(test::compareAe(path(name + ".bmp"), path(name + ".ppm")), 0) << name;
        }
    }
}

}  // namespace
}  // namespace kel::imagecodec
