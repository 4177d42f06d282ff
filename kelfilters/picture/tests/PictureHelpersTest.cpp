/*
 * Checks pictures and the helpers that fill, copy, premultiply and blend them, with small sizes
 * whose byte offsets can be worked out by hand. Pixels are compared by picture row, counted from
 * the top, so one expectation serves both memory orders; the copy and blend tests repeat their
 * checks for each height in kHeights. Refusals are checked together with their side effects: a
 * failed creation leaves no bitmap, while a failed copy leaves its target as it was. Random
 * pictures come from fixed seeds, so a failure repeats on the next run.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "HeapSample.h"
#include "PictureTestSupport.h"
#include "kelpicture/PictureHelpers.h"

using namespace kel::picture;
using keltest::Bgra;
using keltest::pixelAt;

namespace {

// Both orientations of every copy: a negative height is top-down.
constexpr std::int32_t kHeights[] = {-3, 3};

// A buffer of width x height pixels whose bytes are all distinct along a row and between rows.
std::vector<std::uint8_t> countingBuffer(std::int32_t width, std::int32_t height) {
    std::vector<std::uint8_t> buffer(std::size_t(width) * std::size_t(height) * 4);
    // Values start at 1, so the 48 bytes of a 4 x 3 buffer run from 1 to 48 and none equals the
    // zero of fresh memory. Past 255 the 8-bit counter wraps to 0.
    std::iota(buffer.begin(), buffer.end(), std::uint8_t{1});
    return buffer;
}

TEST(PictureTest, RowsFollowTheOrientationGivenAtCreation) {
    for (std::int32_t height : kHeights) {
        Picture picture;
        ASSERT_TRUE(picture.create(5, height));
        EXPECT_EQ(picture.height(), 3);
        EXPECT_EQ(picture.signedHeight(), height);
        // 5 pixels of 4 bytes need no padding. Over three rows the offsets are 0, 20 and 40, so
        // the top row of the bottom-up picture starts at 40 and the middle row at 20 in both
        // orientations.
        EXPECT_EQ(picture.stride(), 20u);
        const std::uint8_t* memory = picture.memory().data();
        // A DIB keeps a bottom-up picture's bottom row first.
        EXPECT_EQ(picture.row(0), memory + (height < 0 ? 0 : 2 * 20));
        EXPECT_EQ(picture.row(2), memory + (height < 0 ? 2 * 20 : 0));
        EXPECT_EQ(picture.bits() + picture.pitch(), picture.row(1));
    }
    Picture packed;
    ASSERT_TRUE(packed.create(3, 2, keltest::pixelFormat(24)));
    EXPECT_EQ(packed.stride(), 12u);  // 9 bytes padded to 4
    EXPECT_EQ(packed.memory().size(), 24u);
}

// Each case breaks one rule: an empty or negative width, a zero height, 0x10000 x 0x8000 pixels of
// 4 bytes (8 GiB), INT_MIN, which has no positive counterpart, or a format that cannot be drawn.
// The blue mask of badMask is empty, and that of splitMask, 0x0015, has gaps between its bits.
// runLength carries a colour, so that its compression is at fault and not a lacking table.
TEST(PictureTest, RefusesEmptyOversizedAndUndrawablePictures) {
    PixelFormat noTable = keltest::pixelFormat(8);
    PixelFormat badMask = keltest::pixelFormat(16, 3, {0xF800, 0x07E0, 0x0000});
    PixelFormat splitMask = keltest::pixelFormat(16, 3, {0xF800, 0x07E0, 0x0015});
    PixelFormat runLength = keltest::pixelFormat(8, 1, {}, {0});
    struct Case {
        std::int32_t width, height;
        PixelFormat format;
    } cases[] = {
        {0, 4, {}},
        {-4, 4, {}},
        {4, 0, {}},
        {0x10000, 0x8000, {}},
        {INT_MAX, INT_MIN, {}},
        {4, 4, noTable},
        {4, 4, badMask},
        {4, 4, splitMask},
        {4, 4, runLength},
        {4, 4, keltest::pixelFormat(4)},
    };
    for (const Case& c : cases) {
        Picture picture;
        // A valid bitmap has to exist first, otherwise the check after the refusal could not tell
        // a released bitmap from one that never was.
        ASSERT_TRUE(picture.create(2, 2));
        EXPECT_FALSE(picture.create(c.width, c.height, c.format)) << c.width << " x " << c.height;
        EXPECT_FALSE(picture.hasBitmap());  // the old bitmap went first
    }
}

// The colour holds red in its lowest byte and blue in its third, so 0x00332211 is stored as the
// bytes 0x33, 0x22, 0x11. Alpha comes from the Transparency argument alone: the top byte 0xAA of
// the last case is ignored and the pixel gets 255.
TEST(PictureHelpersTest, CreateFilledBitmapFillsEveryPixel) {
    struct Case {
        std::int32_t height;
        Transparency transparency;
        std::uint32_t colour;
        Bgra pixel;
    } cases[] = {
        {-4, Transparency::Opaque, kWhite, {255, 255, 255, 255}},
        {4, Transparency::Transparent, kWhite, {255, 255, 255, 0}},
        {-4, Transparency::Transparent, 0x00332211, {0x33, 0x22, 0x11, 0}},
        {4, Transparency::Opaque, 0xAA332211, {0x33, 0x22, 0x11, 255}},
    };
    for (const Case& c : cases) {
        Picture picture;
        ASSERT_TRUE(CreateFilledBitmap(picture, 3, c.height, c.transparency, c.colour));
        EXPECT_EQ(picture.signedHeight(), c.height);
        EXPECT_TRUE(picture.hasAlphaChannel());
        EXPECT_EQ(picture.bitsPerPixel(), 32);
        for (const Bgra& pixel : keltest::pixelsOf(picture)) EXPECT_EQ(pixel, c.pixel);
    }
    Picture picture;
    // The good bitmap made here must be gone after the refused call, so a caller cannot go on with
    // the old picture.
    ASSERT_TRUE(CreateFilledBitmap(picture, 3, 3, Transparency::Opaque, 0));
    EXPECT_FALSE(CreateFilledBitmap(picture, 0, 3, Transparency::Opaque, 0));
    EXPECT_FALSE(picture.hasBitmap());
}

TEST(PictureHelpersTest, SetBitmapAlphaKeepsColoursOfThirtyTwoBitPicturesOnly) {
    std::mt19937 random(7);
    Picture picture = keltest::randomPicture(random, 5, -4);
    const std::vector<Bgra> before = keltest::pixelsOf(picture);
    ASSERT_TRUE(SetBitmapAlpha(picture, 77));
    const std::vector<Bgra> after = keltest::pixelsOf(picture);
    for (std::size_t index = 0; index < before.size(); ++index) {
        Bgra expected = before[index];
        expected[3] = 77;
        EXPECT_EQ(after[index], expected);
    }
    Picture packed;
    ASSERT_TRUE(packed.create(5, 4, keltest::pixelFormat(16)));
    // 16-bit pixels have no alpha byte to set. The new picture's memory is zero, so a stray 77
    // would show in the loop below.
    EXPECT_FALSE(SetBitmapAlpha(packed, 77));
    for (std::uint8_t byte : packed.memory()) EXPECT_EQ(byte, 0);
}

TEST(PictureHelpersTest, FillBitmapInfoHeaderDescribesThePicturesMemory) {
    Picture picture;
    ASSERT_TRUE(CreateFilledBitmap(picture, 7, -5, Transparency::Opaque, kWhite));
    kel::graph::BitmapInfoHeader header;
    // A stale value in the header, to show that the call overwrites the field instead of leaving
    // it to the caller.
    header.biClrUsed = 9;
    FillBitmapInfoHeader(picture, header);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 7);
    EXPECT_EQ(header.biHeight, -5);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 32);
    EXPECT_EQ(header.biCompression, kel::graph::BI_RGB);
    EXPECT_EQ(header.biSizeImage, 7u * 5 * 4);
    EXPECT_EQ(header.biClrUsed, 0u);

    Picture packed;
    ASSERT_TRUE(packed.create(7, 5, keltest::pixelFormat(16)));
    // The same header is used again, so nothing of the 32-bit picture may remain. A row of 7
    // pixels takes 14 bytes, padded to 16, and five rows make 80.
    FillBitmapInfoHeader(packed, header);
    EXPECT_EQ(header.biHeight, 5);
    EXPECT_EQ(header.biSizeImage, packed.memory().size());  // rows padded to 4 bytes
}

// Buffer row 0 is the top row of the picture whichever way its memory runs. RowOrder is relative
// to that: Same gives the buffer back and Reversed puts buffer row 2 first. Both return the bytes
// copied, 4 x 3 x 4 = 48.
TEST(PictureHelpersTest, BufferRowsGoToPictureRowsFromTheTopInBothOrientations) {
    for (std::int32_t height : kHeights) {
        const std::vector<std::uint8_t> buffer = countingBuffer(4, 3);
        Picture picture;
        ASSERT_TRUE(CreateFilledBitmap(picture, 4, height, Transparency::Opaque, kWhite));
        CopyBufferToBitmap(buffer, picture);
        for (std::int32_t y = 0; y < 3; ++y)
            EXPECT_EQ(std::memcmp(picture.row(y), buffer.data() + y * 16, 16), 0) << height << " row " << y;

        std::vector<std::uint8_t> same(buffer.size()), reversed(buffer.size());
        EXPECT_EQ(CopyBitmapToBuffer(picture, same, RowOrder::Same), 48);
        EXPECT_EQ(same, buffer);
        EXPECT_EQ(CopyBitmapToBuffer(picture, reversed, RowOrder::Reversed), 48);
        for (std::int32_t y = 0; y < 3; ++y)
            EXPECT_EQ(std::memcmp(reversed.data() + y * 16, buffer.data() + (2 - y) * 16, 16), 0);
    }
}

TEST(PictureHelpersTest, ShortOrMissingBuffersChangeNothing) {
    for (std::int32_t height : kHeights) {
        // A layer update with a short sample leaves the layer white and opaque.
        const std::vector<std::uint8_t> buffer = countingBuffer(4, 3);
        Picture layer;
        ASSERT_TRUE(CreateFilledBitmap(layer, 4, height, Transparency::Opaque, kWhite));
        // One byte less than the 48 needed. The whole copy is refused rather than cut to the rows
        // that fit, so the layer stays white.
        CopyBufferToBitmap(std::span(buffer).first(buffer.size() - 1), layer);
        for (const Bgra& pixel : keltest::pixelsOf(layer)) EXPECT_EQ(pixel, (Bgra{255, 255, 255, 255}));

        // 47 bytes again miss the need by one; the fill value shows that no row was written before
        // the size was found too small.
        std::vector<std::uint8_t> small(47, 0xCD);
        EXPECT_EQ(CopyBitmapToBuffer(layer, small, RowOrder::Same), -1);
        EXPECT_EQ(small, std::vector<std::uint8_t>(47, 0xCD));
    }
    Picture none;
    const std::vector<std::uint8_t> buffer = countingBuffer(4, 3);
    CopyBufferToBitmap(buffer, none);
    EXPECT_FALSE(none.hasBitmap());
    // 64 bytes would hold the 48 of a 4 x 3 picture, so the -1 comes from the missing bitmap and
    // not from the room.
    std::vector<std::uint8_t> out(64);
    EXPECT_EQ(CopyBitmapToBuffer(none, out, RowOrder::Same), -1);
    // 16-bit rows are half as long as the 32-bit rows the copies move.
    Picture packed;
    ASSERT_TRUE(packed.create(4, 3, keltest::pixelFormat(16)));
    CopyBufferToBitmap(buffer, packed);
    for (std::uint8_t byte : packed.memory()) EXPECT_EQ(byte, 0);
    EXPECT_EQ(CopyBitmapToBuffer(packed, out, RowOrder::Same), -1);
}

TEST(PictureHelpersTest, CopyBitmapToSampleSetsTheLengthOfWhatItCopied) {
    std::mt19937 random(3);
    for (std::int32_t height : kHeights) {
        const Picture picture = keltest::randomPicture(random, 4, height);
        // Five spare bytes: the length must be the 48 bytes copied and not the 53 of the buffer,
        // and byte 48, the first after the picture, must keep its fill value.
        keltest::HeapSample sample(4 * 3 * 4 + 5);
        CopyBitmapToSample(picture, &sample, RowOrder::Reversed);
        EXPECT_EQ(sample.actualLength(), 48);
        for (std::int32_t y = 0; y < 3; ++y)
            EXPECT_EQ(std::memcmp(sample.bytes().data() + (2 - y) * 16, picture.row(y), 16), 0);
        EXPECT_EQ(sample.bytes()[48], 0xCD);

        keltest::HeapSample small(47);
        CopyBitmapToSample(picture, &small, RowOrder::Same);
        EXPECT_EQ(small.actualLength(), -1);  // untouched
        EXPECT_EQ(small.bytes()[0], 0xCD);
    }
}

TEST(PictureHelpersTest, PremultipliedPixelShowsOverWhiteExactly) {
    for (std::int32_t height : kHeights) {
        Picture layer;
        ASSERT_TRUE(CreateFilledBitmap(layer, 2, height, Transparency::Opaque, kWhite));
        keltest::setPixel(layer, 1, 2, Bgra{200, 100, 50, 128});
        // Clears the alpha of the whole layer, the marked pixel included, so that pixel is written
        // again below. It is then the one visible pixel.
        ASSERT_TRUE(SetBitmapAlpha(layer, 0));
        keltest::setPixel(layer, 1, 2, Bgra{200, 100, 50, 128});

        Picture premultiplied;
        ASSERT_TRUE(PremultiplyInto(layer, premultiplied));
        EXPECT_EQ(premultiplied.signedHeight(), height);
        // Each colour is multiplied by 128/255 and rounded down: 200 gives 100, 100 gives 50 and
        // 50 gives 25. Alpha stays, and pixels of alpha 0 become all zero.
        EXPECT_EQ(pixelAt(premultiplied, 1, 2), (Bgra{100, 50, 25, 128}));
        EXPECT_EQ(pixelAt(premultiplied, 0, 0), (Bgra{0, 0, 0, 0}));

        for (std::int32_t canvasHeight : kHeights) {
            Picture canvas;
            ASSERT_TRUE(CreateFilledBitmap(canvas, 2, canvasHeight, Transparency::Opaque, kWhite));
            ASSERT_TRUE(DrawLayer(layer, 0, 0, canvas));
            // The premultiplied colour plus white times (255 - 128)/255, which is 127: 100 + 127 =
            // 227, 50 + 127 = 177 and 25 + 127 = 152. Alpha adds up the same way, 128 + 127 = 255.
            EXPECT_EQ(pixelAt(canvas, 1, 2), (Bgra{227, 177, 152, 255}));
            for (std::int32_t y = 0; y < 2; ++y) EXPECT_EQ(pixelAt(canvas, 0, y), (Bgra{255, 255, 255, 255}));
        }
    }
}

TEST(PictureHelpersTest, LayerWithAlphaZeroIsInvisible) {
    std::mt19937 random(11);
    Picture layer = keltest::randomPicture(random, 9, -6);
    ASSERT_TRUE(SetBitmapAlpha(layer, 0));
    Picture canvas = keltest::randomPicture(random, 8, 7);
    const std::vector<Bgra> before = keltest::pixelsOf(canvas);
    // The offset also makes the layer overhang: its first column falls left of the canvas and its
    // sixth row, at y = 7, below the last canvas row. Canvas alphas are random and must survive
    // too.
    ASSERT_TRUE(DrawLayer(layer, -1, 2, canvas));
    EXPECT_EQ(keltest::pixelsOf(canvas), before);
}

TEST(PictureHelpersTest, PremultiplyIntoItselfAndRefusals) {
    std::mt19937 random(5);
    Picture picture = keltest::randomPicture(random, 3, 3);
    const Bgra first = pixelAt(picture, 0, 0);
    // Source and target are the same object, so the values to compare with are read beforehand.
    ASSERT_TRUE(PremultiplyInto(picture, picture));
    const Bgra made = pixelAt(picture, 0, 0);
    for (int byte = 0; byte < 3; ++byte) EXPECT_EQ(made[byte], first[byte] * first[3] / 255);

    Picture none, target, packed;
    EXPECT_FALSE(PremultiplyInto(none, target));
    ASSERT_TRUE(packed.create(3, 3, keltest::pixelFormat(16)));
    EXPECT_FALSE(PremultiplyInto(packed, target));
    // By now picture is a valid 32-bit picture, so these two refusals come from the other
    // argument: a layer without a bitmap and a 16-bit canvas.
    EXPECT_FALSE(DrawLayer(none, 0, 0, picture));
    EXPECT_FALSE(DrawLayer(picture, 0, 0, packed));
}

}  // namespace
