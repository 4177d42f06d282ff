// Pixel access, the blits and the nearest palette colour, the scaled copies against ImageMagick's
// -sample, -flop and -flip.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kelraster/Bitmap32.h"
#include "kelraster/Blit.h"
#include "kelraster/NearestColour.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::raster {
namespace {

// Only imageMagick() runs this, so the RasterInterop tests need the program at this exact path,
// while the plain Raster tests run without it.
constexpr const char* kConvert = "/usr/bin/convert";

// Every pixel a different colour, so that any misplaced pixel shows.
Bitmap32 pattern(std::int32_t width, std::int32_t height, std::uint32_t seed = 1) {
    // Red grows by 7 per column and green by 11 per row, both modulo 256. As 7 and 11 are odd,
    // neither repeats within 256 columns or rows, so red and green alone identify a position; blue
    // is noise from the seed. The same size and seed give the same picture, which lets tests build
    // a second, untouched copy as the expected value.
    Bitmap32 bitmap;
    // A fatal ASSERT needs a function returning void, so helpers that return a value use EXPECT.
    EXPECT_TRUE(createBitmap32(bitmap, width, height));
    std::mt19937 random(seed);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            setPixelV(bitmap, x, y,
                      rgb(static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 11),
                          static_cast<std::uint8_t>(random())));
    return bitmap;
}

// Reads row by row from the top, left to right. That is also the order of the raw samples
// imageMagick() parses, so the two vectors can be compared directly, and a wrong picture size
// shows as a different length.
std::vector<ColorRef> coloursOf(const Bitmap32& bitmap) {
    std::vector<ColorRef> colours;
    for (std::int32_t y = 0; y < bitmap.height(); ++y)
        for (std::int32_t x = 0; x < bitmap.width(); ++x) colours.push_back(getPixel(bitmap, x, y));
    return colours;
}

std::string ppmOf(const Bitmap32& bitmap) {
    // A binary PPM has a text header, then three bytes per pixel without row padding. The maximum
    // of 255 is what makes each sample a single byte: a 16x12 picture has 576 bytes after the
    // header.
    std::string ppm =
        "P6\n" + std::to_string(bitmap.width()) + " " + std::to_string(bitmap.height()) + "\n255\n";
    for (ColorRef colour : coloursOf(bitmap)) {
        ppm.push_back(static_cast<char>(redOf(colour)));
        ppm.push_back(static_cast<char>(greenOf(colour)));
        ppm.push_back(static_cast<char>(blueOf(colour)));
    }
    return ppm;
}

// ImageMagick's picture of `convert source.ppm ARGUMENTS rgb:-` as colours.
std::vector<ColorRef> imageMagick(const std::filesystem::path& source,
                                  const std::vector<std::string>& arguments) {
    // Order matters to ImageMagick: the source is read first, the operations then apply to it, and
    // the output comes last. With no arguments the source picture comes back unchanged.
    std::vector<std::string> argv = {kConvert, source.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // `rgb:-` writes bare samples without a header to standard output, and `-depth 8` fixes them
    // at one byte each, which the loop below relies on.
    argv.insert(argv.end(), {"-depth", "8", "rgb:-"});
    const testsupport::ToolResult result = testsupport::runTool(argv);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::vector<ColorRef> colours;
    // Testing i + 2 keeps the last read inside the output. Incomplete trailing bytes yield no
    // colour, so truncated output gives a shorter vector and the caller's comparison fails.
    for (std::size_t i = 0; i + 2 < result.output.size(); i += 3)
        colours.push_back(rgb(static_cast<std::uint8_t>(result.output[i]),
                              static_cast<std::uint8_t>(result.output[i + 1]),
                              static_cast<std::uint8_t>(result.output[i + 2])));
    return colours;
}

// GoogleTest builds a new fixture object for each test, so each has its own ScratchDir and source
// file. A test calls writeSource() first, then hands m_source to imageMagick() as often as it
// needs.
class RasterInterop : public ::testing::Test {
protected:
    testsupport::ScratchDir m_dir{"kelraster"};
    // Built from m_dir, so it must stay declared after it: members are initialized in declaration
    // order.
    std::filesystem::path m_source = m_dir.path() / "source.ppm";

    void writeSource(const Bitmap32& bitmap) {
        const std::string ppm = ppmOf(bitmap);
        FILE* file = std::fopen(m_source.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(ppm.data(), 1, ppm.size(), file), ppm.size());
        std::fclose(file);
    }
};

TEST(Raster, PixelsMeetColoursThroughOnePair) {
    // A ColorRef keeps red in its lowest byte, here 0x11, while a pixel word keeps blue there, so
    // converting swaps the outer two of the three colour bytes.
    EXPECT_EQ(pixelOf(0x00332211), 0x00112233u);
    EXPECT_EQ(colourOf(0x00112233), 0x00332211u);
    Bitmap32 bitmap;
    ASSERT_TRUE(createBitmap32(bitmap, 3, 2, rgb(1, 2, 3)));
    // The bytes of a pixel are blue, green, red, 0.
    const std::uint8_t* bytes = bitmap.row(1) + 8;
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[1], 2);
    EXPECT_EQ(bytes[2], 1);
    EXPECT_EQ(bytes[3], 0);
    // The top byte of the colour is dropped on writing: pure red comes back as 0x000000FF, and
    // byte 11, the fourth of pixel 2 (2 * 4 + 3), stays 0.
    EXPECT_TRUE(setPixelV(bitmap, 2, 1, 0xFF0000FF));
    EXPECT_EQ(getPixel(bitmap, 2, 1), 0x000000FFu);
    EXPECT_EQ(bitmap.row(1)[11], 0);

    struct Point {
        std::int32_t x, y;
    };
    // One step outside each side of the 3x2 bitmap, then the extremes, where careless index
    // arithmetic would overflow.
    for (const Point point :
         {Point{-1, 0}, Point{0, -1}, Point{3, 0}, Point{0, 2}, Point{INT32_MIN, INT32_MAX}}) {
        EXPECT_EQ(getPixel(bitmap, point.x, point.y), kClrInvalid) << point.x << "," << point.y;
        EXPECT_FALSE(setPixelV(bitmap, point.x, point.y, 0));
    }
    EXPECT_EQ(getPixel(Bitmap32{}, 0, 0), kClrInvalid);
    // A failed creation also discards what the bitmap held: the 3x2 picture from above is gone
    // afterwards.
    EXPECT_FALSE(createBitmap32(bitmap, 0, 5));
    EXPECT_FALSE(bitmap.hasBitmap());
    EXPECT_FALSE(createBitmap32(bitmap, 4, -1));
}

TEST(Raster, CopyIsClippedAtBothEnds) {
    struct Case {
        const char* name;
        std::int32_t x, y, width, height, sourceX, sourceY;
    };
    // The target is 12x10 and the source 8x7. With "left edge", target column 0 shows source
    // column 3, and only columns 0 to 2 are written. With "source left", columns 2 and 3 would
    // read source columns -2 and -1, so they keep the background and column 4 shows source column
    // 0.
    const std::vector<Case> cases = {
        {"inside", 2, 3, 5, 4, 1, 1},
        {"left edge", -3, 2, 6, 4, 0, 0},
        {"top edge", 1, -2, 4, 5, 0, 0},
        {"right edge", 9, 1, 6, 3, 0, 0},
        {"bottom edge", 0, 7, 4, 6, 0, 0},
        {"source left", 2, 2, 5, 3, -2, 0},
        {"source top", 2, 2, 5, 3, 0, -3},
        {"source right", 0, 0, 8, 3, 6, 0},
        {"source bottom", 0, 0, 3, 8, 0, 5},
        {"larger than both", -5, -5, 40, 40, -2, -3},
        {"nowhere", 20, 20, 3, 3, 0, 0},
        {"empty", 1, 1, 0, 3, 0, 0},
        {"negative width", 5, 1, -3, 3, 0, 0},
        {"negative height", 1, 5, 3, -2, 0, 0},
        {"extreme", INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX},
    };
    const Bitmap32 source = pattern(8, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap32 target;
        ASSERT_TRUE(createBitmap32(target, 12, 10, rgb(9, 9, 9)));
        // Clipping everything away still counts as success, so "nowhere", "empty", the negative
        // extents and "extreme" must return true too.
        ASSERT_TRUE(bitBlt(target, c.x, c.y, c.width, c.height, source, c.sourceX, c.sourceY));
        for (std::int32_t y = 0; y < 10; ++y) {
            for (std::int32_t x = 0; x < 12; ++x) {
                // The expected picture is worked out per target pixel, independently of how bitBlt
                // clips. It needs 64 bits: in "extreme", y - INT32_MIN is already 2147483648 for y
                // = 0.
                const std::int64_t dx = std::int64_t{x} - c.x, dy = std::int64_t{y} - c.y;
                // With a negative width or height no offset can satisfy this, so bitBlt is
                // expected to draw nothing there, whereas stretchBlt mirrors.
                const bool inRect = dx >= 0 && dy >= 0 && dx < c.width && dy < c.height;
                const std::int64_t sx = c.sourceX + dx, sy = c.sourceY + dy;
                const bool inSource = sx >= 0 && sy >= 0 && sx < 8 && sy < 7;
                const ColorRef expected = inRect && inSource
                                              ? getPixel(source, static_cast<int>(sx), static_cast<int>(sy))
                                              : rgb(9, 9, 9);
                ASSERT_EQ(getPixel(target, x, y), expected) << x << "," << y;
            }
        }
    }
    Bitmap32 none;
    Bitmap32 target = pattern(2, 2);
    // A source without pixels is an error, unlike a rectangle that is merely clipped to nothing.
    EXPECT_FALSE(bitBlt(target, 0, 0, 1, 1, none, 0, 0));
}

TEST(Raster, CopyWithinOneBitmapReadsTheOldPixels) {
    // Each offset makes the 4x4 blocks overlap, in differing directions, so no single fixed
    // copying order would serve them all. For (2, 1), pixel (4, 3) receives (2, 2) but must first
    // be read for (6, 4). All destinations fit in 9x8, so clipping plays no part.
    for (const auto& [dx, dy] : {std::pair{2, 1}, std::pair{-2, -1}, std::pair{3, 0}, std::pair{0, -2}}) {
        Bitmap32 bitmap = pattern(9, 8, 3);
        const Bitmap32 before = pattern(9, 8, 3);
        ASSERT_TRUE(bitBlt(bitmap, 2 + dx, 2 + dy, 4, 4, bitmap, 2, 2));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                ASSERT_EQ(getPixel(bitmap, 2 + dx + x, 2 + dy + y), getPixel(before, 2 + x, 2 + y))
                    << dx << "," << dy;
    }
}

TEST_F(RasterInterop, StretchEqualsImageMagickSample) {
    const Bitmap32 source = pattern(16, 12, 5);
    writeSource(source);
    struct Case {
        std::int32_t width, height;
    };
    // 1/8, 1/4, 1/2, odd ratios, then each power of two up to 64 (the zoom).
    const std::vector<Case> cases = {{2, 2},   {4, 3},   {8, 6},    {11, 5},    {16, 12},   {24, 36},
                                     {32, 24}, {64, 48}, {128, 96}, {256, 192}, {512, 384}, {1024, 768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Bitmap32 target;
        ASSERT_TRUE(createBitmap32(target, c.width, c.height));
        ASSERT_TRUE(stretchBlt(target, 0, 0, c.width, c.height, source, 0, 0, 16, 12));
        // The "!" makes ImageMagick take the size literally. Without it the aspect ratio is kept,
        // and 11x5 would come out about 7x5.
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height) + "!";
        EXPECT_EQ(coloursOf(target), imageMagick(m_source, {"-sample", size}));
    }
    for (int percent : {200, 400, 800, 1600, 3200, 6400}) {
        Bitmap32 target;
        ASSERT_TRUE(createBitmap32(target, 16 * percent / 100, 12 * percent / 100));
        ASSERT_TRUE(stretchBlt(target, 0, 0, target.width(), target.height(), source, 0, 0, 16, 12));
        EXPECT_EQ(coloursOf(target), imageMagick(m_source, {"-sample", std::to_string(percent) + "%"}))
            << percent;
        // At a whole-number enlargement, point filtering also just repeats source pixels, so a
        // second ImageMagick method must agree.
        if (percent == 800) {
            EXPECT_EQ(coloursOf(target), imageMagick(m_source, {"-filter", "point", "-resize", "800%"}));
        }
    }
    // The same cross-check at factor 3, which is not a power of two.
    Bitmap32 target;
    ASSERT_TRUE(createBitmap32(target, 48, 36));
    ASSERT_TRUE(stretchBlt(target, 0, 0, 48, 36, source, 0, 0, 16, 12));
    EXPECT_EQ(coloursOf(target), imageMagick(m_source, {"-filter", "point", "-resize", "300%"}));
}

TEST_F(RasterInterop, NegativeExtentsMirrorAndFlip) {
    const Bitmap32 source = pattern(13, 9, 7);
    writeSource(source);
    struct Case {
        const char* name;
        std::int32_t x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight;
        std::vector<std::string> arguments;
    };
    // A negative extent starts at the edge just past the last pixel and runs backwards: from x =
    // 13 with width -13, source column 0 lands in target column 12. Reversing both source and
    // destination cancels out, hence the empty argument list.
    const std::vector<Case> cases = {
        {"destination width", 13, 0, -13, 9, 0, 0, 13, 9, {"-flop"}},
        {"destination height", 0, 9, 13, -9, 0, 0, 13, 9, {"-flip"}},
        {"source width", 0, 0, 13, 9, 13, 0, -13, 9, {"-flop"}},
        {"source height", 0, 0, 13, 9, 0, 9, 13, -9, {"-flip"}},
        {"both widths", 13, 0, -13, 9, 13, 0, -13, 9, {}},
        {"width and height", 13, 9, -13, -9, 0, 0, 13, 9, {"-flip", "-flop"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap32 target;
        ASSERT_TRUE(createBitmap32(target, 13, 9));
        ASSERT_TRUE(stretchBlt(target, c.x, c.y, c.width, c.height, source, c.sourceX, c.sourceY,
                               c.sourceWidth, c.sourceHeight));
        EXPECT_EQ(coloursOf(target), imageMagick(m_source, c.arguments));
    }
    // Mirrored and doubled at once.
    Bitmap32 target;
    // Source column 0 must fill target columns 25 and 24.
    ASSERT_TRUE(createBitmap32(target, 26, 18));
    ASSERT_TRUE(stretchBlt(target, 26, 0, -26, 18, source, 0, 0, 13, 9));
    EXPECT_EQ(coloursOf(target), imageMagick(m_source, {"-sample", "200%", "-flop"}));
}

TEST(Raster, StretchClipsAndDrawsNothingForZeroExtents) {
    const Bitmap32 source = pattern(4, 4, 9);
    Bitmap32 target;
    ASSERT_TRUE(createBitmap32(target, 6, 6, rgb(1, 1, 1)));
    // Each pair serves first as the destination extent, then as the source extent. A zero in
    // either must succeed without drawing or dividing by zero.
    for (const auto& [width, height] : {std::pair{0, 4}, std::pair{4, 0}}) {
        ASSERT_TRUE(stretchBlt(target, 0, 0, width, height, source, 0, 0, 4, 4));
        ASSERT_TRUE(stretchBlt(target, 0, 0, 4, 4, source, 0, 0, width, height));
    }
    EXPECT_EQ(coloursOf(target), std::vector<ColorRef>(36, rgb(1, 1, 1)));
    // Doubled from (-3, -1): target pixel (x, y) shows source ((x + 3) / 2, (y + 1) / 2); source
    // pixels past the source's right edge leave the target alone.
    ASSERT_TRUE(stretchBlt(target, -3, -1, 12, 8, source, 0, 0, 6, 4));
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            // Target column 0 shows source column 1, and column 5 maps to source column 4, past
            // the 4-pixel source, so it keeps the background. The scale stays 12 / 6 = 2 even
            // though the requested source width of 6 exceeds the bitmap.
            const int sx = (x + 3) / 2, sy = (y + 1) / 2;
            const ColorRef expected = sx < 4 && y < 7 ? getPixel(source, sx, sy) : rgb(1, 1, 1);
            ASSERT_EQ(getPixel(target, x, y), expected) << x << "," << y;
        }
    }
}

TEST(Raster, KeyedCopiesLeaveExactlyTheKeyPixels) {
    constexpr ColorRef kKey = rgb(255, 0, 255);
    // Red in this pattern reaches only 9 * 7 = 63, so no pixel equals the key by chance and
    // `keyed` records every transparent one.
    Bitmap32 source = pattern(10, 8, 11);
    std::mt19937 random(4);
    std::vector<bool> keyed(80);
    for (int i = 0; i < 80; ++i) {
        if (random() % 3 == 0) {
            keyed[i] = true;
            setPixelV(source, i % 10, i / 10, kKey);
        }
    }
    // A pixel word with a non-zero fourth byte is the same colour.
    pixelRow(source, 0)[0] = pixelOf(kKey) | 0xFF000000;
    keyed[0] = true;
    // Same seed as the target below, so it still holds what must show through at the key pixels
    // after the target is drawn on.
    const Bitmap32 background = pattern(10, 8, 12);

    Bitmap32 target = pattern(10, 8, 12);
    ASSERT_TRUE(DrawTransparent(target, 0, 0, 10, 8, source, 0, 0, kKey));
    for (int i = 0; i < 80; ++i)
        ASSERT_EQ(getPixel(target, i % 10, i / 10), getPixel(keyed[i] ? background : source, i % 10, i / 10))
            << i;

    Bitmap32 wide;
    Bitmap32 plain;
    ASSERT_TRUE(createBitmap32(wide, 30, 16, rgb(1, 2, 3)));
    ASSERT_TRUE(createBitmap32(plain, 30, 16));
    ASSERT_TRUE(DrawTransparentStretched(wide, 0, 0, 30, 16, source, 0, 0, 10, 8, kKey));
    ASSERT_TRUE(stretchBlt(plain, 0, 0, 30, 16, source, 0, 0, 10, 8));
    // The scale is 3 across and 2 down, so target (29, 15) belongs to source index 7 * 10 + 9 =
    // 79. Pixels that are not keyed must match the plain stretch exactly, so both functions have
    // to pick the same source pixels.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(getPixel(wide, x, y), keyed[y / 2 * 10 + x / 3] ? rgb(1, 2, 3) : getPixel(plain, x, y));
}

TEST(Raster, NearestColourHasTheSmallestDistanceAndTheLowestIndexOnATie) {
    std::mt19937 random(17);
    std::vector<ColorRef> palette;
    for (int i = 0; i < 16; ++i) palette.push_back(random() & 0xFFFFFF);
    palette.push_back(palette[3]);  // a duplicate never wins
    // The reference answer: squared distance over the three channels, at most 3 * 255 * 255 =
    // 195075. A bestDistance of -1 means nothing has been compared yet, and the strict `<` keeps
    // the earlier entry on a tie.
    auto plainLoop = [&](ColorRef colour) {
        int best = 0;
        long bestDistance = -1;
        for (std::size_t i = 0; i < palette.size(); ++i) {
            const long r = long(palette[i] & 0xFF) - long(colour & 0xFF);
            const long g = long((palette[i] >> 8) & 0xFF) - long((colour >> 8) & 0xFF);
            const long b = long((palette[i] >> 16) & 0xFF) - long((colour >> 16) & 0xFF);
            const long d = r * r + g * g + b * b;
            if (bestDistance < 0 || d < bestDistance) best = int(i), bestDistance = d;
        }
        return best;
    };
    // One object answers all 5000 queries, so a result that depended on earlier queries would show
    // up against the plain loop.
    NearestColour nearest(palette);
    for (int i = 0; i < 5000; ++i) {
        const ColorRef colour = random() & 0xFFFFFF;
        ASSERT_EQ(nearestIndex(palette, colour), plainLoop(colour)) << std::hex << colour;
        ASSERT_EQ(nearest.indexOf(colour), plainLoop(colour)) << std::hex << colour;
        // The top byte of the query must not influence the result.
        ASSERT_EQ(nearest.indexOf(colour | 0xFF000000), plainLoop(colour));
    }
    // Equally far from 0 and 1: the lower index.
    const std::vector<ColorRef> tie = {rgb(10, 0, 0), rgb(0, 10, 0), rgb(5, 5, 0)};
    // An exact match at distance 0 beats the two earlier entries, each at 25 + 25 = 50. The next
    // check drops that match, leaving the tie, and the one after swaps the entries to show that
    // position decides, not colour.
    EXPECT_EQ(nearestIndex(tie, rgb(5, 5, 0)), 2);
    EXPECT_EQ(nearestIndex(std::vector<ColorRef>(tie.begin(), tie.begin() + 2), rgb(5, 5, 0)), 0);
    EXPECT_EQ(nearestIndex(std::vector<ColorRef>{rgb(0, 10, 0), rgb(10, 0, 0)}, rgb(5, 5, 0)), 0);
    // With no palette entries there is no valid index, so both forms return -1.
    EXPECT_EQ(nearestIndex({}, 0), -1);
    EXPECT_EQ(NearestColour{}.indexOf(0), -1);
}

}  // namespace
}  // namespace kel::raster
