/*
 * Runs the still picture decoder against pictures whose right answer comes by another route:
 * KelImage's own PNG load, libpng and djpeg. makeBitmap is tested on whole files, from the size
 * check through the engine to the finished image, while getImageSize, isProgressiveJpeg and
 * dibFromEngineOutput are also called directly to pin one stage each. Failures are compared by
 * their exact exception text, and most of these tests also check that the target image keeps the
 * size it had before the call. The test data directory and the picture writers come from the
 * shared PNG and JPEG test support.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "JpegTestSupport.h"
#include "PngTestSupport.h"
#include "imagecodec/KelImage.h"
#include "kelforgedecoders/StillImageDecoder.h"

namespace kel::forge::still_image_decoder_test {
namespace {

using imagecodec::KelImage;
using imagecodec::KelImageCodec;
using Bytes = std::vector<std::uint8_t>;
namespace test = kel::animengines::test;

// Compared as a whole string, so any change to the decoder's wording has to be made here too.
// Interlaced and damaged PNGs both end in this text.
constexpr const char* kPngFailure =
    "KelPNGDecoder::makeBitmap - PNG engine failure - PNG image probably uses a mode or setting "
    "unsupported by KEL";

// Turns the outcome into a string, empty for success, so that one EXPECT_EQ can check either case.
// Only std::runtime_error is caught; an exception of another type leaves this function and fails
// the test.
std::string errorOf(KelImage& image, const Bytes& data, int kind) {
    try {
        makeBitmap(image, data, kind);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

// 0x00RRGGBB colours of every pixel, palettes looked up.
std::vector<std::uint32_t> colours(KelImage image) {
    // The image was taken by value, so expanding the palette changes only this copy and the caller
    // can still check its own palette and bit depth afterwards.
    if (image.paletteEntryCount() != 0) image.expandPalette();
    return {image.pixels().begin(), image.pixels().end()};
}

// Without a test data directory the list is empty, and the caller has to treat that as a failure
// instead of looping over nothing.
std::vector<std::string> pngSuite() {
    std::vector<std::string> paths;
    const std::string root = test::imageTestdataDir();
    if (root.empty()) return paths;
    for (const char* dir : {"/png/testdata", "/png/testdata/pngsuite"}) {
        for (const auto& entry : std::filesystem::directory_iterator(root + dir))
            if (entry.path().extension() == ".png") paths.push_back(entry.path().string());
    }
    // directory_iterator gives no particular order; sorting makes the run and its traces
    // repeatable.
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(StillImageDecoder, PngSuiteDecodesToLibpngColoursAndInterlacedFixturesFail) {
    const std::vector<std::string> paths = pngSuite();
    // Guards against missing test data: with an empty list the loop below would check nothing and
    // still pass.
    ASSERT_GT(paths.size(), 40u);
    int decoded = 0;
    for (const std::string& path : paths) {
        const std::string name = std::filesystem::path(path).filename().string();
        if (name.starts_with("invalid-")) continue;
        SCOPED_TRACE(name);
        const Bytes png = test::readFile(path);
        KelImage reference(24, 1, 1);
        ASSERT_NO_THROW(reference.load(KelImageCodec::Png, png));
        // Pictures past 320 in either direction would stop at the size check, which has its own
        // test below, so they tell nothing about colours.
        if (reference.width() > 320 || reference.height() > 320) continue;
        KelImage ours(24, 1, 1);
        // Byte 28 of a PNG is the interlace method: 8 bytes of signature, 8 of chunk length and
        // type, 4 each for width and height, then depth (24), colour type (25), compression (26)
        // and filter (27).
        if (png[28] != 0) {
            EXPECT_EQ(errorOf(ours, png, kPictureKindPng), kPngFailure);
            // The image was made 1 x 1, so a width of 1 shows that the failed call did not resize
            // it.
            EXPECT_EQ(ours.width(), 1u);
            continue;
        }
        ASSERT_EQ(errorOf(ours, png, kPictureKindPng), "");
        const std::uint32_t colourType = png[25];
        // Palette pictures stay at 8 bits, the types with alpha (4 and 6) give 32, and plain grey
        // and RGB (0 and 2) give 24.
        EXPECT_EQ(ours.bitsPerPixel(), colourType == 3 ? 8u : colourType >= 4 ? 32u : 24u);
        if (colourType == 3) {
            // The palette has 256 entries whatever number the file's own palette holds.
            EXPECT_EQ(ours.paletteEntryCount(), 256u);
        }
        EXPECT_EQ(ours.width(), reference.width());
        EXPECT_EQ(ours.height(), reference.height());
        // Compared inside EXPECT_TRUE so that a mismatch does not print two whole pixel lists.
        EXPECT_TRUE(colours(ours) == colours(reference));
        ++decoded;
    }
    // Counts only pictures that went through the full comparison, so the test cannot pass by
    // skipping nearly everything as invalid, large or interlaced.
    EXPECT_GT(decoded, 30);
}

TEST(StillImageDecoder, GreyWithAlphaAndShortPalettesGiveTheirColours) {
    // Colour type 4: grey colours, the alpha byte dropped.
    test::PngSpec grey;
    grey.width = 5;
    grey.height = 3;
    grey.colourType = 4;
    grey.seed = 7;
    const Bytes greyPng = test::writePng(grey);
    KelImage image(24, 1, 1);
    makeBitmap(image, greyPng, kPictureKindPng);
    EXPECT_EQ(image.bitsPerPixel(), 32u);
    const test::DecodedPng rows = test::decodeWithLibpng(greyPng);
    ASSERT_TRUE(rows.ok);
    // 5 x 3 gives 15 pixels. libpng's rows hold two bytes for each, grey then alpha, so i * 2
    // picks the grey byte, which must appear in all three colour channels.
    for (std::uint32_t i = 0; i < 15; ++i) {
        const std::uint32_t g = rows.rows[i * 2];
        EXPECT_EQ(image.pixels()[i], g << 16 | g << 8 | g) << i;
    }

    // A palette of two entries at depth 2: indices past it are black, nothing is read beyond it.
    test::PngSpec indexed;
    indexed.width = 4;
    indexed.height = 1;
    indexed.depth = 2;
    indexed.colourType = 3;
    indexed.palette = {10, 20, 30, 40, 50, 60};
    // Four 2-bit samples, high bits first: indices 0, 1, 2 and 3, of which only 0 and 1 have a
    // palette entry.
    indexed.samples = {0b00011011};
    KelImage palette(24, 1, 1);
    makeBitmap(palette, test::writePng(indexed), kPictureKindPng);
    EXPECT_EQ(palette.bitsPerPixel(), 8u);
    EXPECT_EQ(palette.paletteEntryCount(), 256u);
    // Entry 0 is 10, 20, 30, or 0x0A141E, and entry 1 is 40, 50, 60, or 0x28323C; indices 2 and 3
    // come out as 0.
    EXPECT_EQ(colours(palette), (std::vector<std::uint32_t>{0x0A141E, 0x28323C, 0, 0}));
}

TEST(StillImageDecoder, JpegsMatchDjpegWithinTheEngineBound) {
    std::vector<std::pair<std::string, Bytes>> jpegs;
    for (const char* name : {"video-001.jpeg", "video-001.progressive.jpeg", "video-001.q50.420.jpeg",
                             "video-001.q50.422.jpeg", "video-001.q50.444.progressive.jpeg",
                             "video-005.gray.jpeg", "video-005.gray.q50.2x2.progressive.jpeg"}) {
        const std::string root = test::imageTestdataDir();
        ASSERT_FALSE(root.empty());
        jpegs.emplace_back(name, test::readFile(root + "/testdata/" + name));
    }
    // Neither 97 nor 61 is a multiple of 8 or 16, so the last blocks in each direction are only
    // partly used with every sampling below.
    const test::RgbImage picture = test::makePicture(97, 61, false);
    for (const char* sampling : {"1x1", "2x1", "1x2", "2x2"}) {
        jpegs.emplace_back(sampling, test::cjpeg(picture, std::string("-sample ") + sampling));
        jpegs.emplace_back(std::string(sampling) + " progressive",
                           test::cjpeg(picture, std::string("-progressive -sample ") + sampling));
    }
    jpegs.emplace_back("grey", test::cjpeg(test::makePicture(40, 30, true), "-grayscale", true));
    for (const auto& [what, jpeg] : jpegs) {
        SCOPED_TRACE(what);
        const auto reference = test::djpeg(jpeg);
        ASSERT_TRUE(reference.has_value());
        KelImage image(24, 1, 1);
        ASSERT_EQ(errorOf(image, jpeg, kPictureKindJpeg), "");
        EXPECT_EQ(image.bitsPerPixel(), 24u);
        test::RgbImage ours{image.width(), image.height(), {}};
        // Splits 0x00RRGGBB into bytes in the order red, green, blue, the layout of the reference
        // picture.
        for (const std::uint32_t c : image.pixels()) {
            ours.pixels.push_back(static_cast<std::uint8_t>(c >> 16));
            ours.pixels.push_back(static_cast<std::uint8_t>(c >> 8));
            ours.pixels.push_back(static_cast<std::uint8_t>(c));
        }
        ASSERT_EQ(ours.width, reference->width);
        ASSERT_EQ(ours.height, reference->height);
        const test::Difference d = test::compare(ours, *reference);
        // JPEG decoders may round differently, so equality is not asked for. Either bound is
        // enough: no channel off by more than 2, or a signal-to-noise ratio of at least 40 dB.
        EXPECT_TRUE(d.maxError <= 2 || d.psnr >= 40.0) << d.maxError << " " << d.psnr;
    }
}

// Each case must fail with the size it read in the message. A header that gives no size is
// reported as 0x0 and refused with the same text as a picture that is too large.
TEST(StillImageDecoder, SizesAreCheckedBeforeDecoding) {
    struct Case {
        const char* what;
        Bytes data;
        int kind;
        const char* error;
    };
    test::PngSpec wide;
    wide.width = 321;
    wide.height = 10;
    Bytes widePng = test::writePng(wide);
    // The engine never sees the data: its rows are cut away.
    widePng.resize(40);
    const Bytes jpeg = test::cjpeg(test::makePicture(330, 8, false), "");
    Bytes cutHeader = test::writePng(test::PngSpec{});
    // The height field takes bytes 20 to 23, so 23 bytes end one short of it; the width alone does
    // not count as a size.
    cutHeader.resize(23);
    const Case cases[] = {
        {"321 x 10 PNG", widePng, kPictureKindPng,
         "Dimensions of the image (321x10) exceed the permissible values (320x320)"},
        {"330 x 8 JPEG", jpeg, kPictureKindJpeg,
         "Dimensions of the image (330x8) exceed the permissible values (320x320)"},
        {"PNG cut inside IHDR", cutHeader, kPictureKindPng,
         "Dimensions of the image (0x0) exceed the permissible values (320x320)"},
        {"no JPEG", Bytes{0xFF, 0xD8}, kPictureKindJpeg,
         "Dimensions of the image (0x0) exceed the permissible values (320x320)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 2 x 3 differs from every size in the cases, so the two checks below would notice a
        // resize.
        KelImage image(24, 2, 3);
        EXPECT_EQ(errorOf(image, c.data, c.kind), c.error);
        EXPECT_EQ(image.width(), 2u);
        EXPECT_EQ(image.height(), 3u);
    }
    // getImageSize only reports: it returns true and 330 x 8 for the same JPEG that makeBitmap
    // refused above. The limit is applied by the caller.
    std::uint32_t w = 0, h = 0;
    EXPECT_TRUE(getImageSize(jpeg, kPictureKindJpeg, w, h));
    EXPECT_EQ(w, 330u);
    EXPECT_EQ(h, 8u);
}

TEST(StillImageDecoder, ProgressiveJpegsAreToldApart) {
    // Both files hold the same picture, so the coding is all that can make the answers differ.
    const test::RgbImage picture = test::makePicture(16, 16, false);
    const Bytes progressive = test::cjpeg(picture, "-progressive");
    const Bytes baseline = test::cjpeg(picture, "");
    EXPECT_TRUE(isProgressiveJpeg(progressive, kPictureKindJpeg));
    EXPECT_FALSE(isProgressiveJpeg(baseline, kPictureKindJpeg));
    // Kind 2 does not look at the data, so even a progressive JPEG is "not progressive".
    EXPECT_FALSE(isProgressiveJpeg(progressive, kPictureKindPng));
    EXPECT_FALSE(isProgressiveJpeg({}, kPictureKindPng));
}

TEST(StillImageDecoder, DamagedPicturesFailWithTheirTexts) {
    test::PngSpec spec;
    spec.width = 8;
    spec.height = 8;
    spec.colourType = 2;
    const Bytes png = test::writePng(spec);
    const Bytes jpeg = test::cjpeg(test::makePicture(16, 16, false), "");
    std::vector<std::pair<std::string, Bytes>> damaged;
    // The IEND chunk is 12 bytes long, so cutting 13 takes it away together with the last checksum
    // byte of the chunk before it. The other cut loses half the file.
    for (std::size_t cut : {png.size() / 2, png.size() - 13})
        damaged.emplace_back("PNG cut", Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(cut)));
    Bytes flipped = png;
    // The signature and the IHDR chunk fill bytes 0 to 32, so byte 45 lies behind them: the size
    // still reads correctly and the failure has to come from the engine.
    flipped[45] ^= 0xFF;
    damaged.emplace_back("PNG with a damaged byte", flipped);
    for (const auto& [what, data] : damaged) {
        SCOPED_TRACE(what);
        KelImage image(24, 2, 2);
        EXPECT_EQ(errorOf(image, data, kPictureKindPng), kPngFailure);
        EXPECT_EQ(image.width(), 2u);
    }
    KelImage image(24, 2, 2);
    const Bytes cutJpeg(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
    const std::string error = errorOf(image, cutJpeg, kPictureKindJpeg);
    // A cut JPEG is either refused by the engine or decoded with grey rows; never a crash.
    if (!error.empty()) {
        EXPECT_EQ(
            error,
            "KelJPEGDecoder::makeBitmap - JPEG engine failure - JPEG image probably uses a mode or setting "
            "unsupported by KEL");
    }
}

// Engine output as text header and bytes.
Bytes engineOutput(const std::string& header, std::initializer_list<std::uint8_t> bytes = {}) {
    // Copies the characters of the string without a terminating zero, so the bytes follow directly
    // on the header's last newline.
    Bytes out(header.begin(), header.end());
    out.insert(out.end(), bytes);
    return out;
}

// Fills cases with as much data as their header asks for, such as 963 bytes for one row of 321 RGB
// pixels.
Bytes repeated(std::size_t count, std::uint8_t value) {
    return Bytes(count, value);
}

// The left operand is a copy, so neither argument changes when pieces of output are joined.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(StillImageDecoder, EngineOutputThatItsHeaderDoesNotDescribeIsACorruptedHeader) {
    // What the engines write for a 2 x 1 picture, read back to its pixels.
    const Bytes rgbPng = engineOutput("2\n2 1\n8\n", {10, 20, 30, 40, 50, 60});
    // The counts are in bytes: one transparency byte, then after a newline the background line and
    // six palette bytes, which make two entries. The last two bytes are the pixels' indices, 1 and
    // 0, so the second entry, 0x040506, comes first in the result.
    const Bytes palettePng = engineOutput("3\n2 1\n8\ntran 1\n", {0}) +
                             engineOutput("\nbkgd 1\nplte 6\n", {1, 2, 3, 4, 5, 6, 1, 0});
    const Bytes ppm = engineOutput("P6\n2 1\n255\n", {10, 20, 30, 40, 50, 60});
    struct Good {
        const char* what;
        Bytes output;
        int kind;
        std::vector<std::uint32_t> colours;
    };
    const Good good[] = {
        {"RGB PNG", rgbPng, kPictureKindPng, {0x0A141E, 0x28323C}},
        {"palette PNG with transparency and background", palettePng, kPictureKindPng, {0x040506, 0x010203}},
        {"JPEG", ppm, kPictureKindJpeg, {0x0A141E, 0x28323C}},
    };
    for (const Good& g : good) {
        SCOPED_TRACE(g.what);
        KelImage image(24, 1, 1);
        // The result is loaded as a DIB, so this checks both that KelImage accepts it and that the
        // pixels survive the way there and back.
        ASSERT_NO_THROW(image.load(KelImageCodec::Dib, dibFromEngineOutput(g.output, g.kind)));
        EXPECT_EQ(colours(image), g.colours);
    }

    struct Bad {
        const char* what;
        Bytes output;
        int kind;
    };
    const Bytes cutRow(rgbPng.begin(), rgbPng.end() - 1);
    const Bytes cutPpm(ppm.begin(), ppm.end() - 1);
    // Where a case is about a header value, the data is mostly as long as that header needs, so
    // that length cannot be the reason for refusal: 3 x 400 = 1200 bytes, or 2 x 3 x 2 = 12 for
    // two-byte samples. The count 4294967295 is the largest 32-bit value, which would wrap if
    // added to an offset in 32 bits; 99999999999 does not fit 32 bits at all.
    const Bad bad[] = {
        {"PNG: one pixel byte short", cutRow, kPictureKindPng},
        {"PNG: rows of a larger picture claimed", engineOutput("2\n2 2\n8\n", {10, 20, 30, 40, 50, 60}),
         kPictureKindPng},
        {"PNG: more palette bytes than follow", engineOutput("3\n2 1\n8\nplte 768\n", {1, 2, 3, 0, 0}),
         kPictureKindPng},
        {"PNG: more transparency bytes than follow", engineOutput("3\n2 1\n8\ntran 4294967295\n", {0, 0}),
         kPictureKindPng},
        {"PNG: the palette count past 32 bits", engineOutput("3\n2 1\n8\nplte 99999999999\n", {0}),
         kPictureKindPng},
        {"PNG: cut inside its header", engineOutput("2\n2 1\n"), kPictureKindPng},
        {"PNG: no output at all", Bytes{}, kPictureKindPng},
        {"PNG: a width that is no number", engineOutput("2\nx 1\n8\n", {0, 0, 0}), kPictureKindPng},
        {"PNG: zero width", engineOutput("2\n0 1\n8\n"), kPictureKindPng},
        {"PNG: wider than a picture may be", engineOutput("2\n321 1\n8\n") + repeated(963, 0),
         kPictureKindPng},
        {"PNG: a background line without its end", engineOutput("2\n1 1\n8\nbkgd 1 2 3"), kPictureKindPng},
        {"JPEG: one pixel byte short", cutPpm, kPictureKindJpeg},
        {"JPEG: not P6", engineOutput("P5\n2 1\n255\n", {1, 2}) + repeated(4, 0), kPictureKindJpeg},
        {"JPEG: two-byte samples", engineOutput("P6\n2 1\n65535\n") + repeated(12, 0), kPictureKindJpeg},
        {"JPEG: no maximum", engineOutput("P6\n2 1\n", {10, 20, 30, 40, 50, 60}), kPictureKindJpeg},
        {"JPEG: taller than a picture may be", engineOutput("P6\n1 400\n255\n") + repeated(1200, 0),
         kPictureKindJpeg},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        try {
            dibFromEngineOutput(b.output, b.kind);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Corrupted header of the decoded image");
        }
    }
    // A colour type no engine writes is named as such.
    try {
        // The size, the depth and the four pixel bytes are well formed, so only the colour type 5
        // can be refused, and with a text of its own.
        dibFromEngineOutput(engineOutput("5\n1 1\n8\n", {0, 0, 0, 0}), kPictureKindPng);
        ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported image color type");
    }
}

}  // namespace
}  // namespace kel::forge::still_image_decoder_test
