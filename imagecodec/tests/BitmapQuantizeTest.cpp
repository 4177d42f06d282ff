// The conversions to and from the suite's bitmap, and the 256-colour quantiser: its own rules on
// small pictures, and its error on photos against ImageMagick's.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <stdexcept>

#include "ImageTestSupport.h"
#include "imagecodec/KelImage.h"
#include "kelpicture/Picture.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::imagecodec {
namespace {

using kel::picture::AlphaChannel;
using kel::picture::Picture;
using kel::picture::PixelFormat;
using test::Bytes;
using test::Rgb;

// 5 bits widened as a 16-bit DIB widens them.
std::uint32_t widen5(std::uint32_t v) {
    // The product is taken before the integer division: 16 gives 128 + 112 / 31 = 131, and 31
    // gives 248 + 7 = 255. Repeating the top bits instead would give 132 for 16, so the two ways
    // are not interchangeable.
    return 8 * v + 7 * v / 31;
}

// Fills an image of each depth with random pixels, converts it to the bitmap and back, and
// compares colours at both stages. The seed is fixed, so a failure can be repeated.
TEST(KelImageBitmap, RoundTripGivesTheColoursBackAtEveryDepth) {
    std::mt19937 random(31);
    for (std::uint32_t bits : {1u, 4u, 8u, 16u, 24u, 32u}) {
        SCOPED_TRACE(bits);
        KelImage image(bits, 13, 7);
        // Up to 8 bits a pixel is a palette index and has to stay below the palette size; above
        // that it is the colour itself.
        if (bits <= 8) {
            std::vector<std::uint32_t> palette(1u << bits);
            for (auto& colour : palette) colour = random() & 0xFFFFFF;
            image.setPalette(palette);
            for (auto& value : image.mutablePixels()) value = random() % palette.size();
        } else {
            for (auto& value : image.mutablePixels()) {
                value = random() & 0xFFFFFF;
                // A 16-bit picture can hold just the colours that 5 bits a sample widen to. The
                // shifts 19, 11 and 3 pick the top five bits of red, green and blue.
                if (bits == 16)
                    value = widen5((value >> 19) & 31) << 16 | widen5((value >> 11) & 31) << 8 |
                            widen5((value >> 3) & 31);
            }
        }
        Picture bitmap;
        bitmap.create(2, 2);  // replaced
        image.toBitmap(bitmap);
        ASSERT_TRUE(bitmap.hasBitmap());
        EXPECT_EQ(bitmap.width(), 13);
        EXPECT_EQ(bitmap.height(), 7);
        EXPECT_EQ(bitmap.bitsPerPixel(), 32);
        EXPECT_TRUE(bitmap.isTopDown());
        const Rgb expected = test::rgbOf(image);
        for (std::int32_t y = 0; y < 7; ++y) {
            for (std::int32_t x = 0; x < 13; ++x) {
                // Bitmap pixels lie as blue, green, red, alpha, while the expected samples are
                // red, green, blue. That is why the comparison reads bytes 2, 1, 0 and then 3,
                // which must be opaque. The address is taken from `row` each time, so nothing is
                // assumed about the distance between rows.
                const std::uint8_t* at = bitmap.row(y) + 4 * x;
                const std::uint8_t* rgb = &expected.samples[3 * (y * 13 + x)];
                ASSERT_EQ((std::vector<int>{at[2], at[1], at[0], at[3]}),
                          (std::vector<int>{rgb[0], rgb[1], rgb[2], 255}))
                    << x << "," << y;
            }
        }
        // Starts at another depth and size, so `fromBitmap` has to replace both. The result is
        // 24-bit without a palette whatever depth the picture began with.
        KelImage back(8, 1, 1);
        back.fromBitmap(bitmap);
        EXPECT_EQ(back.bitsPerPixel(), 24u);
        EXPECT_EQ(back.paletteEntryCount(), 0u);
        EXPECT_EQ(test::rgbOf(back), expected);
    }
}

// Writes the raw bytes of six pixels in each layout, once bottom-up and once top-down, and expects
// the same colours in the same order from both.
TEST(KelImageBitmap, FromBitmapReadsEveryLayout) {
    // One red-ish, one green-ish, one blue-ish pixel in a 3 x 2 picture, second row white.
    struct Case {
        const char* name;
        PixelFormat format;
        int bytes;
        std::vector<std::uint32_t> stored;  // each pixel as stored, little-endian
        std::vector<std::uint32_t> colours;
    };
    // The less plain values: 0x0001 in 555 is blue 1 of 31 and widens to 8. 0x0020 in 565 is green
    // 1 of 63 and widens to 4. The top byte 0xAA of the plain 32-bit pixel is dropped. The last
    // layout has its red mask in the low byte, so 0x563412 reads as red 0x12, green 0x34, blue
    // 0x56.
    const std::vector<Case> cases = {
        {"8-bit",
         {.bitCount = 8, .colours = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}},
         1,
         {1, 2, 3, 4, 4, 4},
         {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
        {"16-bit 555",
         {.bitCount = 16, .colours = {}},
         2,
         {0x7C00, 0x03E0, 0x0001, 0x7FFF, 0x7FFF, 0x7FFF},
         {0xFF0000, 0x00FF00, 0x000008, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
        {"16-bit 565",
         {.bitCount = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}, .colours = {}},
         2,
         {0xF800, 0x0020, 0x001F, 0xFFFF, 0xFFFF, 0xFFFF},
         {0xFF0000, 0x000400, 0x0000FF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
        {"24-bit",
         {.bitCount = 24, .colours = {}},
         3,
         {0x123456, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
         {0x123456, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
        {"32-bit",
         {.bitCount = 32, .colours = {}},
         4,
         {0xAA123456, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
         {0x123456, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
        {"32-bit masks",
         {.bitCount = 32, .compression = 3, .masks = {0xFF, 0xFF00, 0xFF0000}, .colours = {}},
         4,
         {0x563412, 0x00FF00, 0xFF0000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
         {0x123456, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
    };
    for (const Case& c : cases) {
        // The sign of the height selects the row order in memory: negative is top-down.
        for (std::int32_t height : {2, -2}) {
            SCOPED_TRACE(std::string(c.name) + (height < 0 ? " top-down" : " bottom-up"));
            Picture bitmap;
            ASSERT_TRUE(bitmap.create(3, height, c.format));
            for (int i = 0; i < 6; ++i) {
                // `row` is given the picture row, counted from the top in both orders. This is
                // what lets one list of colours serve for both heights.
                std::uint8_t* at = bitmap.row(i / 3) + c.bytes * (i % 3);
                // Low byte first, so the 24-bit value 0x123456 is laid down as 56 34 12: blue,
                // green, red.
                for (int b = 0; b < c.bytes; ++b) at[b] = static_cast<std::uint8_t>(c.stored[i] >> (8 * b));
            }
            KelImage image(8, 1, 1);
            image.fromBitmap(bitmap);
            EXPECT_EQ(image.bitsPerPixel(), 24u);
            EXPECT_EQ(std::vector<std::uint32_t>(image.pixels().begin(), image.pixels().end()), c.colours);
        }
    }
    KelImage image(8, 1, 1);
    // A `Picture` that was not given a bitmap has to be refused with an exception, not turned into
    // an empty image.
    EXPECT_THROW(image.fromBitmap(Picture()), std::runtime_error);
}

// `copy` starts with the same pixels as `first`. Expanding it must give it pixels of its own; if
// the change went through to `first`, the index 2 there would read as the colour 0x778899.
TEST(KelImageBitmap, ExpandingACopyLeavesTheFirstHandleAlsoAfterToBitmap) {
    KelImage first(4, 3, 2);
    first.setPalette({0x112233, 0x445566, 0x778899});
    first.setPixel(1, 1, 2);
    Picture bitmap;
    first.toBitmap(bitmap);
    KelImage copy = first;
    copy.expandPalette();
    EXPECT_EQ(first.bitsPerPixel(), 4u);
    EXPECT_EQ(first.paletteEntryCount(), 3u);
    EXPECT_EQ(first.pixel(1, 1), 2u);
    EXPECT_EQ(copy.pixel(1, 1), 0x778899u);
    // Byte 4 of row 1 is the blue byte of pixel (1, 1), since a pixel takes four bytes. Index 2 is
    // 0x778899, so it must be 0x99.
    EXPECT_EQ(bitmap.row(1)[4], 0x99);
}

// After `quantize` the pixels are palette indexes, so this gives the entries in use, each once. On
// a 24-bit image it would give colours instead.
std::set<std::uint32_t> usedEntries(const KelImage& image) {
    return std::set<std::uint32_t>(image.pixels().begin(), image.pixels().end());
}

// Checks the rule the quantiser follows when there are few colours. The top five bits of each
// sample name a cell 8 values wide, and the palette entry is the cell's middle, its base plus 4.
TEST(KelImageQuantize, SmallPicturesFollowTheCells) {
    // White is its cell's centre; one colour is one entry and 255 zeros.
    for (bool dither : {false, true}) {
        SCOPED_TRACE(dither);
        KelImage white(24, 5, 3);
        for (auto& value : white.mutablePixels()) value = 0xFFFFFF;
        white.quantize(dither);
        EXPECT_EQ(white.bitsPerPixel(), 8u);
        ASSERT_EQ(white.paletteEntryCount(), 256u);
        // 0xFF lies in the cell that starts at 0xF8, whose middle is 0xFC. With dithering the
        // error of +3 halves to 1 and the next sample would be 256; it must still land in this
        // cell, because entry 0 is the only one allowed below.
        EXPECT_EQ(white.palette()[0], 0xFCFCFCu);
        EXPECT_EQ(usedEntries(white), std::set<std::uint32_t>{0});
        for (std::size_t k = 1; k < 256; ++k) ASSERT_EQ(white.palette()[k], 0u) << k;
    }
    // 256 or fewer cells: each is one entry at its centre, whatever the colour inside it.
    std::mt19937 random(32);
    // The sizes run from a pair up to 256, the largest number of cells that still gets one palette
    // entry each.
    for (std::size_t cells : {2u, 100u, 256u}) {
        SCOPED_TRACE(cells);
        // A set, so a repeated random base does not count and the loop goes on until there are
        // exactly `cells` different ones. The mask 0xF8F8F8 clears the low three bits of each
        // sample.
        std::set<std::uint32_t> bases;
        while (bases.size() < cells) bases.insert(random() & 0xF8F8F8);
        const std::vector<std::uint32_t> list(bases.begin(), bases.end());
        KelImage image(24, 40, 20);
        // Picks a cell and then a random place inside it, so pixels of one cell differ in colour
        // and must still share an entry.
        for (auto& value : image.mutablePixels())
            value = list[random() % list.size()] | (random() & 0x070707);
        // Copied before the quantising, as `quantize` works in place and the source colours are
        // needed for the comparison.
        const KelImage original = image;
        image.quantize(false);
        std::set<std::uint32_t> centres;
        for (std::uint32_t k : usedEntries(image)) centres.insert(image.palette()[k]);
        // Equal counts mean that no two entries in use hold the same colour.
        EXPECT_EQ(centres.size(), usedEntries(image).size());
        // For example 0xAB1234 has the base 0xA81030 and must come out as 0xAC1434.
        for (std::size_t i = 0; i < image.pixels().size(); ++i)
            ASSERT_EQ(image.palette()[image.pixels()[i]], (original.pixels()[i] & 0xF8F8F8) | 0x040404) << i;
        // The 800 pixels are drawn at random and may miss some of the cells, so the expected count
        // comes from the pixels and not from `cells`.
        std::set<std::uint32_t> present;
        for (std::uint32_t colour : original.pixels()) present.insert(colour & 0xF8F8F8);
        EXPECT_EQ(usedEntries(image).size(), present.size());
        // The first handle keeps its colours.
        EXPECT_EQ(original.bitsPerPixel(), 24u);
        EXPECT_EQ(original.paletteEntryCount(), 0u);
    }
}

// Two pixels are enough, because the error of the first goes to its right-hand neighbour.
TEST(KelImageQuantize, DitherErrorIsHalvedTowardsMinusInfinity) {
    // Red 1 takes the entry of its cell (red 4): error -3, so the next pixel, red 9, becomes 7 and
    // takes the same entry; halving towards zero would give 8 and the next cell's entry (red 12).
    KelImage image(24, 2, 1);
    // Green and blue are 0 here, so their error is -4 and the neighbour's samples would become -2.
    // These have to count as 0 for both pixels to share one entry.
    image.setPixel(0, 0, 0x010000);
    image.setPixel(1, 0, 0x090000);
    // Taken before the dithered run, so both runs start from the same two colours.
    KelImage plain = image;
    image.quantize(true);
    EXPECT_EQ(image.palette()[image.pixel(0, 0)], 0x040404u);
    EXPECT_EQ(image.pixel(1, 0), image.pixel(0, 0));
    plain.quantize(false);
    // Without dithering red 9 stays in the cell from 8 to 15, whose middle is 0x0C. This shows
    // that the shared entry above is due to the error and not to the cells.
    EXPECT_EQ(plain.palette()[plain.pixel(1, 0)], 0x0C0404u);
}

// Pixel x holds index x. Taken as colours, the values 0 to 3 would all fall into the darkest cell
// and give 0x040404 four times, so four different results prove that the palette was applied
// first.
TEST(KelImageQuantize, PaletteInputIsExpandedFirst) {
    KelImage image(2, 4, 1);
    image.setPalette({0x000000, 0xFFFFFF, 0xFF0000, 0x0000FF});
    for (std::uint32_t x = 0; x < 4; ++x) image.setPixel(x, 0, x);
    image.quantize(false);
    std::vector<std::uint32_t> colours;
    for (std::uint32_t x = 0; x < 4; ++x) colours.push_back(image.palette()[image.pixel(x, 0)]);
    // Compares the colours looked up through the new palette, so the order of its entries is left
    // free.
    EXPECT_EQ(colours, (std::vector<std::uint32_t>{0x040404, 0xFCFCFC, 0xFC0404, 0x0404FC}));
}

// Averages over samples, not pixels. The samples are widened to `int` before the subtraction, so a
// negative difference does not wrap. Both pictures must have the same size, and `a` must not be
// empty or the division is 0 by 0.
double meanAbsoluteError(const Rgb& a, const Rgb& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.samples.size(); ++i) sum += std::abs(a.samples[i] - b.samples[i]);
    return sum / static_cast<double>(a.samples.size());
}

// Takes the other program's error on the same pixels as the yardstick, so the limit adapts to how
// hard each photo is to reduce.
TEST(KelImageQuantize, PhotosWithinOneAndAHalfOfImageMagicksError) {
    testsupport::ScratchDir dir("imagecodec");
    const std::filesystem::path rsvg = "/usr/libexec/installed-tests/RSVG/fixtures/reftests";
    const std::vector<std::filesystem::path> photos = {
        rsvg / "svg1.1/images/townsville.jpg", rsvg / "svg1.1/images/image1.jpg",
        rsvg / "svg1.1/resources/tree.jpg", test::imageTestdataDir() / "testdata/video-001.png",
        test::imageTestdataDir() / "testdata/video-001.q50.420.jpeg"};
    for (const auto& photo : photos) {
        SCOPED_TRACE(photo.filename().string());
        ASSERT_TRUE(std::filesystem::exists(photo)) << "run scripts/setup (librsvg2-tests, image test data)";
        KelImage image(24, 1, 1);
        // An extension other than `.png` is loaded as JPEG, which covers both `.jpg` and `.jpeg`
        // in the list.
        image.load(photo.extension() == ".png" ? KelImageCodec::Png : KelImageCodec::Jpeg,
                   test::readFile(photo));
        const Rgb source = test::rgbOf(image);
        const auto ppm = dir.path() / "source.ppm";
        // The other program gets the pixels as decoded here and not the photo itself, so
        // differences between two JPEG decoders do not enter the comparison.
        test::writePpm(ppm, source);
        // Dithering is off to match `quantize(false)`. The picture comes back on standard output,
        // so `result.output` holds binary PPM data and not text.
        const auto result = testsupport::runTool(
            {"/usr/bin/convert", ppm.string(), "-dither", "None", "-colors", "256", "ppm:-"});
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        const auto theirs = test::parsePpm(
            std::span(reinterpret_cast<const std::uint8_t*>(result.output.data()), result.output.size()));
        ASSERT_TRUE(theirs);
        const double limit = 1.5 * meanAbsoluteError(*theirs, source);

        KelImage quantized = image;
        quantized.quantize(false);
        EXPECT_LE(usedEntries(quantized).size(), 256u);
        const double ours = meanAbsoluteError(test::rgbOf(quantized), source);
        // Dividing the limit by 1.5 gives back the other program's own error for the message.
        EXPECT_LE(ours, limit) << "ImageMagick " << limit / 1.5;

        // A uniform 3-3-2 palette fails the same bound.
        Rgb uniform = source;
        // Blue, the third sample, gets 4 levels of 64 values and the others 8 levels of 32, each
        // set to the middle of its step: a red of 100 becomes 112, a blue of 100 becomes 96.
        for (std::size_t i = 0; i < uniform.samples.size(); ++i) {
            const int levels = i % 3 == 2 ? 4 : 8;
            const int step = 256 / levels;
            uniform.samples[i] = static_cast<std::uint8_t>(uniform.samples[i] / step * step + step / 2);
        }
        // Shows that the limit is tight enough to tell a palette fitted to the photo from a fixed
        // one.
        EXPECT_GT(meanAbsoluteError(uniform, source), limit);

        KelImage dithered = image;
        dithered.quantize(true);
        // Dithering spreads errors over neighbours and so is not held to the per-sample limit;
        // here the number of entries is what counts.
        EXPECT_LE(usedEntries(dithered).size(), 256u);
    }
}

// Compares averages over small blocks, where dithering should come closer to the source than plain
// mapping.
TEST(KelImageQuantize, DitherBandsLessOnAGradient) {
    testsupport::ScratchDir dir("imagecodec");
    const auto file = dir.path() / "gradient.ppm";
    // A slow gradient along the rows (the way the error is diffused): a cell of the palette spans
    // several pixels, so plain mapping gives bands. (On ImageMagick's steep gradient:red-blue the
    // one-pixel, half-error diffusion does not lower this measure.)
    ASSERT_TRUE(test::convert(
        {"-size", "64x256", "gradient:#203040-#405068", "-rotate", "90", "-depth", "8", file.string()}));
    const auto source = test::parsePpm(test::readFile(file));
    ASSERT_TRUE(source);
    // The quarter turn makes the picture 256 wide and 64 high. Red climbs from 0x20 to 0x40, 32
    // values over 256 pixels, so a cell 8 values wide lasts about 64 pixels.
    KelImage image(24, source->width, source->height);
    auto pixels = image.mutablePixels();
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = std::uint32_t{source->samples[3 * i]} << 16 |
                    std::uint32_t{source->samples[3 * i + 1]} << 8 | source->samples[3 * i + 2];
    // The distance of the 8 x 8 block means from the source's.
    auto blockError = [&](const Rgb& picture) {
        double total = 0;
        // Steps through whole blocks with no check at the edges, so width and height have to be
        // multiples of 8, as 256 and 64 are. The source is read with the picture's width, so both
        // must also be of one size.
        for (std::uint32_t by = 0; by < picture.height; by += 8) {
            for (std::uint32_t bx = 0; bx < picture.width; bx += 8) {
                for (int c = 0; c < 3; ++c) {
                    double ours = 0, theirs = 0;
                    for (std::uint32_t y = by; y < by + 8; ++y) {
                        for (std::uint32_t x = bx; x < bx + 8; ++x) {
                            ours += picture.samples[3 * (y * picture.width + x) + c];
                            theirs += source->samples[3 * (y * picture.width + x) + c];
                        }
                    }
                    // The absolute value is taken after the block is summed, so errors of opposite
                    // sign inside a block cancel. That cancelling is what dithering gains; a
                    // per-pixel error would hide it. Dividing by 64 turns the sums into means.
                    total += std::abs(ours - theirs) / 64;
                }
            }
        }
        // A sum over blocks and channels, not an average, so it can be compared only between
        // pictures of the same size.
        return total;
    };
    // The copy must be made before either run, because each replaces the pixels of its image.
    KelImage plain = image;
    plain.quantize(false);
    image.quantize(true);
    EXPECT_LT(blockError(test::rgbOf(image)), blockError(test::rgbOf(plain)));
}

}  // namespace
}  // namespace kel::imagecodec
