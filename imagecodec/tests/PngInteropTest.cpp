// PNG decoding against libpng's own expansions: the PngSuite, Go's PNGs, and ImageMagick's PNGs of
// every colour type and depth, interlaced or not.

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "ImageTestSupport.h"
#include "imagecodec/KelImage.h"
#include "testsupport/ScratchDir.h"

namespace kel::imagecodec {
namespace {

using test::Bytes;

// Decodes and checks the picture against libpng, and the depth and palette against the header.
void checkPng(const std::string& name, const Bytes& png) {
    // The signature takes 8 bytes and the IHDR chunk 25, with its length, type, 13 bytes of data
    // and checksum. A shorter file would make the header reads below go past the end.
    ASSERT_GE(png.size(), 33u) << name;
    // Depth and colour type follow the signature, the chunk's length and type, and the width and
    // height: 8 + 4 + 4 + 4 + 4 = 24.
    const std::uint32_t depth = png[24];
    const std::uint32_t colourType = png[25];
    KelImage image(24, 1, 1);
    try {
        EXPECT_EQ(image.load(KelImageCodec::Png, png), png.size()) << name;
    } catch (const std::runtime_error& error) {
        ADD_FAILURE() << name << ": " << error.what();
        return;
    }
    const auto reference = test::libpngRgb(png);
    ASSERT_TRUE(reference) << name;
    EXPECT_EQ(test::rgbOf(image), *reference) << name;
    // A palette picture keeps the depth of the file.
    if (colourType == 3) {
        EXPECT_EQ(image.bitsPerPixel(), depth) << name;
        EXPECT_GT(image.paletteEntryCount(), 0u) << name;
    } else {
        // Bit 2 of the colour type marks colour. Types 2 and 6 therefore give 24 bits and types 0
        // and 4 give 8, whatever the depth of the file; alpha adds nothing.
        EXPECT_EQ(image.bitsPerPixel(), (colourType & 2) ? 24u : 8u) << name;
        EXPECT_EQ(image.paletteEntryCount(), 0u) << name;
    }
}

std::vector<std::filesystem::path> pngsIn(const std::filesystem::path& dir, const std::string& prefix = "") {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // Every name starts with the empty string, so the default prefix takes all PNG files.
        if (entry.path().extension() == ".png" && name.starts_with(prefix)) files.push_back(entry.path());
    }
    // A directory iterator gives files in no set order; sorting makes each run check and report
    // them in the same one.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(PngInterop, PngSuiteAndGoPicturesEqualLibpng) {
    const auto root = test::imageTestdataDir() / "png/testdata";
    auto files = pngsIn(root / "pngsuite");
    EXPECT_GE(files.size(), 30u);
    // The listing does not go into subdirectories, so the suite's files are not added a second
    // time here.
    for (const auto& file : pngsIn(root)) {
        if (!file.filename().string().starts_with("invalid")) files.push_back(file);
    }
    for (const auto& file : files) checkPng(file.filename().string(), test::readFile(file));
}

TEST(PngInterop, GreyBelow8BitsIsScaledAndSixteenBitsKeepTheHighByte) {
    const auto suite = test::imageTestdataDir() / "png/testdata/pngsuite";
    struct Case {
        const char* file;
        std::vector<std::uint32_t> levels;  // every grey the picture holds, as colours
    };
    // Grey levels are stretched to the full range: one bit gives 0 and 255, two bits give steps of
    // 255 / 3 = 85, which is 0x55.
    for (const Case& c : {Case{"basn0g01.png", {0x000000, 0xFFFFFF}},
                          Case{"basn0g02.png", {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF}}}) {
        KelImage image(24, 1, 1);
        image.load(KelImageCodec::Png, test::readFile(suite / c.file));
        std::vector<std::uint32_t> seen(image.pixels().begin(), image.pixels().end());
        // unique drops only neighbours that are equal, so the values must be sorted first.
        std::sort(seen.begin(), seen.end());
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        EXPECT_EQ(seen, c.levels) << c.file;
        EXPECT_EQ(image.bitsPerPixel(), 8u) << c.file;
    }
    // A 16-bit grey picture and its 8-bit twin, one written from the other with the high bytes.
    testsupport::ScratchDir dir("imagecodec");
    ASSERT_TRUE(
        test::convert({(suite / "basn0g16.png").string(), "-depth", "8", (dir.path() / "g8.png").string()}));
    KelImage wide(24, 1, 1), narrow(24, 1, 1);
    wide.load(KelImageCodec::Png, test::readFile(suite / "basn0g16.png"));
    narrow.load(KelImageCodec::Png, test::readFile(dir.path() / "g8.png"));
    EXPECT_EQ(wide.bitsPerPixel(), 8u);
    // Keeping the high byte and scaling with rounding can differ by one level: 0x12FF has the high
    // byte 0x12, but divided by 257 it rounds to 0x13.
    EXPECT_LE(test::maxDifference(test::rgbOf(wide), test::rgbOf(narrow)), 1);
}

TEST(PngInterop, GoInvalidPngsFail) {
    int checked = 0;
    for (const auto& file : pngsIn(test::imageTestdataDir() / "png/testdata", "invalid")) {
        // A palette index past PLTE is libpng's business; KelImage::expandPalette makes it black.
        if (file.filename() == "invalid-palette.png") continue;
        // Counted after the skip, so the minimum at the end speaks only of files that were really
        // tried.
        ++checked;
        KelImage image(24, 1, 1);
        try {
            image.load(KelImageCodec::Png, test::readFile(file));
            ADD_FAILURE() << file.filename() << ": decoded";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "PNG Encoder: critical failure of the C engine") << file.filename();
        }
    }
    EXPECT_GE(checked, 4);
}

TEST(PngInterop, ImageMagickPngsOfEveryTypeAndDepth) {
    testsupport::ScratchDir dir("imagecodec");
    const auto source = dir.path() / "source.ppm";
    // Neither side is a multiple of 8, so the interlace passes are uneven. Rows of 45 pixels at 1,
    // 2 or 4 bits also end inside a byte.
    test::writePpm(source, test::makePicture(45, 31));
    struct Kind {
        int colourType;
        int depth;
    };
    // These are the 15 pairs that PNG allows: grey at all five depths, palette up to 8 bits, and
    // the other types at 8 and 16 only.
    const std::vector<Kind> kinds = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                                     {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    int made = 0;
    for (const Kind& kind : kinds) {
        for (const char* interlace : {"None", "PNG"}) {
            const std::string name = "t" + std::to_string(kind.colourType) + "-" +
                                     std::to_string(kind.depth) + "-" + interlace + ".png";
            std::vector<std::string> arguments{source.string()};
            if (kind.colourType == 0 || kind.colourType == 4)
                arguments.insert(arguments.end(), {"-colorspace", "Gray"});
            // The number of colours is held to what the indices can name, such as 1 << 2 = 4 at
            // depth 2.
            if (kind.colourType == 3)
                arguments.insert(arguments.end(), {"-colors", std::to_string(1 << kind.depth)});
            // Bit 4 of the type marks alpha. The expression sets it to column over width, a ramp
            // from 0 to 44/45, so a decoder that blended with alpha instead of dropping it would
            // differ from the reference.
            if (kind.colourType & 4)
                arguments.insert(arguments.end(),
                                 {"-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel"});
            // Without bKGD, whose colour would take a palette entry of its own.
            arguments.insert(arguments.end(),
                             {"-interlace", interlace, "-define", "png:exclude-chunk=bKGD", "-define",
                              "png:color-type=" + std::to_string(kind.colourType), "-define",
                              "png:bit-depth=" + std::to_string(kind.depth), (dir.path() / name).string()});
            ASSERT_TRUE(test::convert(arguments)) << name;
            const Bytes png = test::readFile(dir.path() / name);
            ASSERT_GE(png.size(), 33u) << name;
            // The file is of the kind asked for, so that every kind is covered.
            EXPECT_EQ(png[25], kind.colourType) << name;
            EXPECT_EQ(png[24], kind.depth) << name;
            // Byte 28 is the interlace method, the last data byte of IHDR: 1 for Adam7, 0 for
            // none.
            EXPECT_EQ(png[28], interlace[0] == 'P' ? 1 : 0) << name;
            checkPng(name, png);
            ++made;
        }
    }
    // Fifteen kinds, each written with and without interlacing.
    EXPECT_EQ(made, 30);
}

}  // namespace
}  // namespace kel::imagecodec
