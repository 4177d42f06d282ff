// The PNG and JPEG encoders against pngcheck, libpng, ImageMagick, cjpeg and djpeg.

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "ImageTestSupport.h"
#include "imagecodec/KelImage.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::imagecodec {
namespace {

using test::Bytes;
using test::Rgb;

constexpr std::uint32_t kPictureWidth = 37;
constexpr std::uint32_t kPictureHeight = 23;

// The markers of a JPEG up to its first scan.
std::vector<std::uint8_t> markersOf(const Bytes& jpeg) {
    std::vector<std::uint8_t> markers;
    // Skips the two bytes of SOI, which has no length field.
    std::size_t at = 2;
    // Four bytes must remain, two for the marker and two for its length, so a cut-off file ends
    // the walk instead of being read past its end.
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const std::uint8_t marker = jpeg[at + 1];
        markers.push_back(marker);
        // Entropy-coded data follows the scan header, and it cannot be skipped by a length.
        if (marker == 0xDA) break;
        // The big-endian length counts its own two bytes but not the marker's. An APP0 of length
        // 16 at offset 2 therefore leads to 2 + 2 + 16 = 20.
        at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
    }
    return markers;
}

class EncoderInterop : public ::testing::Test {
protected:
    testsupport::ScratchDir m_dir{"imagecodec"};
    std::filesystem::path path(const std::string& name) const { return m_dir.path() / name; }
};

// Saves each kind of picture as PNG and reads it back four ways: pngcheck for the structure,
// libpng and ImageMagick for the colours, and our decoder for the stored form.
TEST_F(EncoderInterop, PngPalettesAndColoursReadBackEverywhere) {
    struct Case {
        std::string name;
        std::uint32_t bits;
        std::size_t entries;  // 0: no palette
        // Text that must appear in pngcheck's report right after the dimensions, as in "37 x 23
        // image, 2-bit palette".
        std::string pngcheckType;
    };
    const std::vector<Case> cases = {
        {"p1", 1, 2, "1-bit palette"},
        {"p2", 2, 4, "2-bit palette"},
        {"p2-partial", 2, 3, "2-bit palette"},
        {"p4", 4, 16, "4-bit palette"},
        {"p8", 8, 256, "8-bit palette"},
        {"p8-partial", 8, 200, "8-bit palette"},
        {"rgb", 24, 0, "24-bit RGB"},
        // No palette at depth 8: the pixels are colours and the file is RGB.
        {"depth8-no-palette", 8, 0, "24-bit RGB"},
    };
    const std::string pngcheck = testsupport::findProgram("pngcheck");
    ASSERT_FALSE(pngcheck.empty()) << "pngcheck is missing: run scripts/setup";
    std::mt19937 random(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KelImage image(c.bits, kPictureWidth, kPictureHeight);
        if (c.entries != 0) {
            std::vector<std::uint32_t> palette(c.entries);
            for (auto& colour : palette) colour = random() & 0xFFFFFF;
            image.setPalette(palette);
            // The remainder is taken by the entry count, not by what the depth allows, so with 3
            // entries at 2 bits the index 3 never occurs and each pixel has a colour.
            for (auto& value : image.mutablePixels()) value = random() % c.entries;
        } else {
            image = test::imageOf(test::makePicture(kPictureWidth, kPictureHeight, 9));
            if (c.bits == 8) {
                KelImage low(8, kPictureWidth, kPictureHeight);
                // Copies whole 24-bit colours into an image of depth 8 that has no palette, the
                // state in which pixels are not indices.
                std::copy(image.pixels().begin(), image.pixels().end(), low.mutablePixels().begin());
                image = low;
            }
        }
        Bytes png;
        ASSERT_EQ(image.save(KelImageCodec::Png, png), 0);
        const auto file = path(c.name + ".png");
        test::writeFile(file, png);

        const auto check = testsupport::runTool({pngcheck, "-v", file.string()});
        EXPECT_EQ(check.exitCode, 0) << check.output;
        EXPECT_NE(check.output.find(std::to_string(kPictureWidth) + " x " + std::to_string(kPictureHeight) +
                                    " image, " + c.pngcheckType),
                  std::string::npos)
            << check.output;
        if (c.entries != 0) {
            // The palette must be stored at its own length: 200 entries stay 200 and are not
            // filled up to 256.
            EXPECT_NE(check.output.find(": " + std::to_string(c.entries) + " palette entries"),
                      std::string::npos)
                << check.output;
        }
        EXPECT_NE(check.output.find("No errors detected"), std::string::npos) << check.output;

        const Rgb expected = test::rgbOf(image);
        // libpng works on the bytes in memory and ImageMagick on the file; both must give the
        // colours that the image had before saving.
        const auto libpng = test::libpngRgb(png);
        ASSERT_TRUE(libpng);
        EXPECT_EQ(*libpng, expected);
        const auto magick = test::imageMagickRgb(file, kPictureWidth, kPictureHeight);
        ASSERT_TRUE(magick);
        EXPECT_EQ(*magick, expected);

        KelImage reread(24, 1, 1);
        EXPECT_EQ(reread.load(KelImageCodec::Png, png), png.size());
        // A palette picture keeps its depth, while the picture of depth 8 without palette returns
        // as 24 bits, since its file is RGB.
        EXPECT_EQ(reread.bitsPerPixel(), c.entries != 0 ? c.bits : 24);
        // Comparing palette and pixels separately catches a reordered palette, which would leave
        // the visible colours the same.
        EXPECT_EQ(reread.pixelInfo().palette, image.pixelInfo().palette);
        EXPECT_EQ(reread.pixelInfo().pixels, image.pixelInfo().pixels);
    }
}

// Our file and cjpeg's need not be equal byte for byte; what must match is the picture djpeg makes
// of each. Saving without options therefore has to agree with cjpeg at quality 50, baseline.
TEST_F(EncoderInterop, JpegEqualsCjpegThroughDjpeg) {
    const auto source = path("source.ppm");
    const Rgb picture = test::makePicture(83, 61, 4);
    test::writePpm(source, picture);
    const auto reference = path("reference.jpg");
    auto result = testsupport::runTool(
        {"/usr/bin/cjpeg", "-quality", "50", "-baseline", "-outfile", reference.string(), source.string()});
    ASSERT_EQ(result.exitCode, 0) << result.errors;

    KelImage colours = test::imageOf(picture);
    // A palette picture of 256 of those colours, indices in reverse.
    KelImage indexed(8, 16, 16);
    {
        std::vector<std::uint32_t> palette(256);
        auto pixels = indexed.mutablePixels();
        for (std::uint32_t i = 0; i < 256; ++i) {
            // Samples a 16 x 16 grid, 5 pixels apart across and 3 down. The last index, 255, reads
            // (75, 45), still inside the 83 x 61 picture.
            palette[i] = colours.pixel(i % 16 * 5, i / 16 * 3);
            pixels[i] = 255 - i;
        }
        indexed.setPalette(palette);
    }
    const auto djpegArgs = [](const std::filesystem::path& file) {
        // Both files are decoded with the same transform and upsampling settings, so any
        // difference comes from the files.
        return std::vector<std::string>{"/usr/bin/djpeg", "-dct", "int", "-nosmooth", "-ppm", file.string()};
    };
    Bytes ours;
    ASSERT_EQ(colours.save(KelImageCodec::Jpeg, ours), 0);
    const auto oursFile = path("ours.jpg");
    test::writeFile(oursFile, ours);
    const auto a = testsupport::runTool(djpegArgs(oursFile));
    const auto b = testsupport::runTool(djpegArgs(reference));
    ASSERT_EQ(a.exitCode, 0) << a.errors;
    ASSERT_EQ(b.exitCode, 0) << b.errors;
    // Comparing inside EXPECT_TRUE keeps the binary pictures out of the failure message.
    EXPECT_TRUE(a.output == b.output);

    // JFIF APP0 right after SOI, a baseline frame and no progressive one.
    ASSERT_GE(ours.size(), 20u);
    EXPECT_EQ(ours[0], 0xFF);
    EXPECT_EQ(ours[1], 0xD8);
    const auto markers = markersOf(ours);
    ASSERT_FALSE(markers.empty());
    EXPECT_EQ(markers.front(), 0xE0);
    // The identifier starts at 6, after SOI, the APP0 marker and its length, two bytes each. The
    // explicit length 5 keeps its closing zero byte in the comparison.
    EXPECT_EQ(std::string(ours.begin() + 6, ours.begin() + 11), std::string("JFIF\0", 5));
    EXPECT_NE(std::find(markers.begin(), markers.end(), 0xC0), markers.end());
    EXPECT_EQ(std::find(markers.begin(), markers.end(), 0xC2), markers.end());

    // A palette picture is encoded through its colours.
    Bytes fromPalette;
    ASSERT_EQ(indexed.save(KelImageCodec::Jpeg, fromPalette), 0);
    KelImage expanded = indexed;
    // Expands a copy, so the indexed image keeps its palette. Both routes must then give identical
    // bytes, not just similar pictures.
    expanded.expandPalette();
    Bytes fromColours;
    ASSERT_EQ(expanded.save(KelImageCodec::Jpeg, fromColours), 0);
    EXPECT_EQ(fromPalette, fromColours);
}

TEST_F(EncoderInterop, JpegOfAnySizeEncodes) {
    // A destination of width x height bytes could not hold even the headers of the small ones, nor
    // the noise of the large one.
    std::mt19937 random(11);
    for (const auto& [width, height] : {std::pair{1u, 1u}, std::pair{8u, 8u}, std::pair{2000u, 1200u}}) {
        KelImage image(24, width, height);
        // Noise compresses badly, which makes the output of the 2000 x 1200 picture large.
        for (auto& value : image.mutablePixels()) value = random() & 0xFFFFFF;
        Bytes jpeg;
        ASSERT_EQ(image.save(KelImageCodec::Jpeg, jpeg), 0) << width;
        EXPECT_GT(jpeg.size(), 100u);
        KelImage reread(24, 1, 1);
        // JPEG loses detail, so only the consumed length and the dimensions are compared, not the
        // pixels.
        EXPECT_EQ(reread.load(KelImageCodec::Jpeg, jpeg), jpeg.size()) << width;
        EXPECT_EQ(reread.width(), width);
        EXPECT_EQ(reread.height(), height);
    }
}

}  // namespace
}  // namespace kel::imagecodec
