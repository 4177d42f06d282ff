// The picture handle, the DIB and BMP codecs on hand-made fixtures, and encode/decode round trips.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>

#include "DibBuilder.h"
#include "imagecodec/KelImage.h"

namespace kel::imagecodec {
namespace {

using test::DibSpec;
using test::makeBmp;
using test::makeDib;
using Bytes = std::vector<std::uint8_t>;

// Checks the picture handle and the raw, DIB and BMP codecs against bytes and pixels worked out by
// hand, then by writing pictures and reading them back. The input comes from makeDib and makeBmp
// or from the encoders themselves, and the decoded picture is judged by its depth, palette, pixels
// and the count of bytes used. Refused input shows as a std::runtime_error whose text is often
// compared too. The helper here returns that text, or "(decoded)" when nothing is thrown, so one
// string comparison covers both outcomes.
std::string failureOf(KelImageCodec code, const Bytes& data) {
    KelImage image(24, 1, 1);
    try {
        image.load(code, data);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(decoded)";
}

TEST(KelImageHandle, NewPictureIsZeroedWithQuality50) {
    const KelImage image(8, 3, 2);
    EXPECT_EQ(image.bitsPerPixel(), 8u);
    EXPECT_EQ(image.width(), 3u);
    EXPECT_EQ(image.height(), 2u);
    // One element per pixel, 3 x 2, with no padding at the row ends.
    EXPECT_EQ(image.pixels().size(), 6u);
    EXPECT_EQ(std::count(image.pixels().begin(), image.pixels().end(), 0u), 6);
    EXPECT_EQ(image.paletteEntryCount(), 0u);
    EXPECT_EQ(image.jpegQuality(), 50);
}

TEST(KelImageHandle, CopiesShareUntilOneChanges) {
    KelImage first(4, 2, 1);
    first.setPalette({0x112233, 0x445566});
    first.setPixel(1, 0, 1);
    KelImage copy = first;
    // Equal addresses show that the storage itself is shared, which equal pixel values would not.
    EXPECT_EQ(copy.pixels().data(), first.pixels().data());

    // Expanding rewrites pixels and palette, so the copy must first get storage of its own. The
    // original keeps index 1 and its two entries, while the copy holds the colour looked up for
    // that index.
    copy.expandPalette();
    EXPECT_NE(copy.pixels().data(), first.pixels().data());
    EXPECT_EQ(first.bitsPerPixel(), 4u);
    EXPECT_EQ(first.paletteEntryCount(), 2u);
    EXPECT_EQ(first.pixel(1, 0), 1u);
    EXPECT_EQ(copy.pixel(1, 0), 0x445566u);

    KelImage assigned(24, 1, 1);
    assigned = first;
    // Assigning a handle to itself must not release the picture it holds. The handle still shares
    // with first afterwards, so the write that follows has to separate the two.
    KelImage& same = assigned;
    assigned = same;
    assigned.setPixel(0, 0, 1);
    EXPECT_EQ(first.pixel(0, 0), 0u);
    EXPECT_EQ(assigned.pixel(0, 0), 1u);
}

TEST(KelImageHandle, DecodingGivesOnlyThisHandleTheNewPicture) {
    KelImage first(24, 1, 1);
    first.setPixel(0, 0, 0x123456);
    KelImage second = first;
    Bytes bmp;
    KelImage(24, 5, 4).save(KelImageCodec::Bmp, bmp);
    // Both handles share one picture at this point. The load must give second a new one and not
    // write into the shared one, or first would change its size and lose its pixel.
    second.load(KelImageCodec::Bmp, bmp);
    EXPECT_EQ(second.width(), 5u);
    EXPECT_EQ(first.width(), 1u);
    EXPECT_EQ(first.pixel(0, 0), 0x123456u);
}

TEST(KelImageHandle, ExpandPaletteTurnsStrayIndicesBlack) {
    KelImage image(8, 3, 1);
    image.setPalette({0x0000FF, 0x00FF00});
    image.setPixel(0, 0, 1);
    // Index 2 is the first one past the two entries. The largest 32-bit value also catches a
    // bounds check that adds one to the index and wraps to 0, or that reads it as a signed -1.
    image.setPixel(1, 0, 2);
    image.setPixel(2, 0, 0xFFFFFFFF);
    image.expandPalette();
    EXPECT_EQ(image.bitsPerPixel(), 24u);
    EXPECT_EQ(image.paletteEntryCount(), 0u);
    EXPECT_EQ(std::vector<std::uint32_t>(image.pixels().begin(), image.pixels().end()),
              (std::vector<std::uint32_t>{0x00FF00, 0, 0}));
}

TEST(KelImageHandle, CodesOutsideTheTableDoNothing) {
    KelImage image(24, 2, 2);
    image.setPixel(1, 1, 7);
    Bytes out{1, 2, 3};
    // An unknown code is told by the return value alone: 0 bytes used for load, 41 for save, and
    // no exception. Picture and output buffer must both stay as they were.
    EXPECT_EQ(image.load(static_cast<KelImageCodec>(42), Bytes{0x42, 0x4D}), 0u);
    EXPECT_EQ(image.save(static_cast<KelImageCodec>(42), out), 41);
    // Code 0 is outside the table as well, and empty input must not turn that into an exception.
    EXPECT_EQ(image.load(static_cast<KelImageCodec>(0), Bytes{}), 0u);
    EXPECT_EQ(out, (Bytes{1, 2, 3}));
    EXPECT_EQ(image.width(), 2u);
    EXPECT_EQ(image.pixel(1, 1), 7u);
}

TEST(KelImageRaw, ParametersThatCannotDescribeTheLayoutAreRefusedByName) {
    struct Case {
        KelImageCodec code;
        std::uint32_t bits, width, height;
        KelImageCodecParameters parameters;
        const char* name;
    };
    const KelImageCodecParameters rgb565{.redBits = 5, .greenBits = 6, .blueBits = 5};
    // The parameters are taken by value, so each case changes its own copy and the base layouts
    // stay valid for the next one.
    auto with = [](KelImageCodecParameters p, auto change) {
        change(p);
        return p;
    };
    const KelImageCodecParameters yuv420{.chromaHorizontal = 2, .chromaVertical = 2};
    // Each case names the parameter that the message must blame. Channel widths of 0 and 17 are
    // refused. Widths of 16, 16 and 1 pass one by one but make 33 bits together, which is blamed
    // on paddingBits. Chroma steps must divide the picture: 6 columns do not divide by 4, nor 3
    // rows by 2. A packed 4:2:2 layout cannot have a vertical step of 2.
    const std::vector<Case> cases = {
        {KelImageCodec::PackedRgb, 24, 4, 4, {}, "redBits"},
        {KelImageCodec::PackedRgb, 24, 4, 4, with(rgb565, [](auto& p) { p.greenBits = 0; }), "greenBits"},
        {KelImageCodec::PackedRgb, 24, 4, 4, with(rgb565, [](auto& p) { p.blueBits = 17; }), "blueBits"},
        {KelImageCodec::PackedRgb, 24, 4, 4, with(rgb565, [](auto& p) { p.paddingBits = 17; }),
         "paddingBits"},
        {KelImageCodec::PackedRgb, 24, 4, 4, {.redBits = 16, .greenBits = 16, .blueBits = 1}, "paddingBits"},
        {KelImageCodec::Gray, 24, 4, 4, {}, "grayBits"},
        {KelImageCodec::Gray, 24, 4, 4, {.grayBits = 17}, "grayBits"},
        {KelImageCodec::Yuv, 24, 4, 4, {}, "chromaHorizontal"},
        {KelImageCodec::Yuv, 24, 4, 4, {.chromaHorizontal = 2}, "chromaVertical"},
        {KelImageCodec::Yuv, 24, 6, 4, {.chromaHorizontal = 4, .chromaVertical = 1}, "chromaHorizontal"},
        {KelImageCodec::Yuv, 24, 4, 3, yuv420, "chromaVertical"},
        {KelImageCodec::Yuv, 24, 4, 4, with(yuv420, [](auto& p) { p.yuvLayout = KelYuvLayout::Packed422; }),
         "chromaVertical"},
        {KelImageCodec::Yuv, 24, 4, 4,
         with(yuv420, [](auto& p) { p.yuvLayout = static_cast<KelYuvLayout>(4); }), "yuvLayout"},
        {KelImageCodec::PackedIndex, 24, 4, 4, {}, "bitsPerPixel"},
        {KelImageCodec::PackedIndex, 3, 4, 4, {}, "bitsPerPixel"},
    };
    for (const Case& c : cases) {
        const std::string expected = std::string("Raw layout parameter is invalid: ") + c.name;
        KelImage image(c.bits, c.width, c.height);
        image.setPixel(1, 1, 3);
        // Far more bytes than a picture this small needs, so that a lack of data cannot be the
        // reason for the failure.
        const Bytes data(4096, 0x55);
        try {
            image.decode(c.code, data, c.parameters);
            ADD_FAILURE() << c.name << ": decoded";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), expected);
        }
        // The check has to come before any pixel is written, so the marker set above survives the
        // refusal.
        EXPECT_EQ(image.pixel(1, 1), 3u) << c.name;
        // Encoding must refuse the same parameters with the same text, so that no layout can be
        // written that could not be read back.
        Bytes out{1, 2};
        try {
            image.encode(c.code, out, c.parameters);
            ADD_FAILURE() << c.name << ": encoded";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), expected);
        }
    }
}

TEST(KelImageRaw, DataOneByteShortIsRefused) {
    struct Case {
        const char* name;
        KelImageCodec code;
        std::uint32_t bits;
        KelImageCodecParameters parameters;
    };
    const std::vector<Case> cases = {
        {"bayer", KelImageCodec::Bayer, 24, {.bayerRowPhase = true}},
        {"rgb565 swapped",
         KelImageCodec::PackedRgb,
         24,
         {.redBits = 5, .greenBits = 6, .blueBits = 5, .wordSwap = true}},
        {"rgb444", KelImageCodec::PackedRgb, 24, {.redBits = 4, .greenBits = 4, .blueBits = 4}},
        {"0rgb",
         KelImageCodec::PackedRgb,
         24,
         {.redBits = 8, .greenBits = 8, .blueBits = 8, .paddingBits = 8}},
        {"yuv420p", KelImageCodec::Yuv, 24, {.chromaHorizontal = 2, .chromaVertical = 2}},
        {"nv21",
         KelImageCodec::Yuv,
         24,
         {.chromaHorizontal = 2,
          .chromaVertical = 2,
          .yuvLayout = KelYuvLayout::SemiPlanar,
          .chromaVFirst = true}},
        {"uyvy",
         KelImageCodec::Yuv,
         24,
         {.chromaHorizontal = 2, .chromaVertical = 1, .yuvLayout = KelYuvLayout::Packed422ChromaFirst}},
        {"index 2 bits", KelImageCodec::PackedIndex, 2, {}},
        {"index 4 bits whole bytes", KelImageCodec::PackedIndex, 4, {.wholeBytes = true}},
        {"grey 1 bit", KelImageCodec::Gray, 24, {.grayBits = 1}},
        {"grey 12 bits", KelImageCodec::Gray, 24, {.grayBits = 12}},
    };
    for (const Case& c : cases) {
        // Both sides are even, so chroma halved in both directions fits. Six 1-bit greys or six
        // 2-bit indices do not fill whole bytes, which brings the rounding of the row size into
        // the test.
        KelImage image(c.bits, 6, 4);
        // A full palette, 4 entries at 2 bits and 16 at 4 bits, makes the pixel value 1 a valid
        // index.
        if (c.bits <= 8) image.setPalette(std::vector<std::uint32_t>(1u << c.bits, 0x123456));
        for (auto& value : image.mutablePixels()) value = 1;
        Bytes encoded;
        image.encode(c.code, encoded, c.parameters);
        ASSERT_FALSE(encoded.empty()) << c.name;
        KelImage copy = image;
        // The complete data must decode and be used to its last byte. That shows that the refusal
        // below comes from the one missing byte and not from the layout.
        EXPECT_EQ(copy.decode(c.code, encoded, c.parameters), encoded.size()) << c.name;
        encoded.pop_back();
        // An exactly sized copy, so that a read past the end is seen.
        const auto exact = std::make_unique<std::uint8_t[]>(encoded.size());
        std::copy(encoded.begin(), encoded.end(), exact.get());
        try {
            copy.decode(c.code, std::span<const std::uint8_t>(exact.get(), encoded.size()), c.parameters);
            ADD_FAILURE() << c.name << ": decoded";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Not enough input data to decode whole image") << c.name;
        }
    }
}

TEST(KelImageDib, SixteenBitPixelsWidenFiveBitChannels) {
    // 0x7FFF (bit 15 ignored either way), then 1 in each channel, then the top bit set.
    const Bytes dib = makeDib({.width = 3, .bits = 16, .rows = {0xFF, 0x7F, 0x21, 0x04, 0xFF, 0xFF, 0, 0}});
    KelImage image(24, 1, 1);
    EXPECT_EQ(image.load(KelImageCodec::Dib, dib), dib.size());
    EXPECT_EQ(image.bitsPerPixel(), 16u);
    EXPECT_EQ(image.pixel(0, 0), 0xFFFFFFu);
    // The word 0x0421 has 1 in each five-bit channel, and 1 * 255 / 31 is 8 with the fraction
    // dropped. White above must reach 255; a plain shift by three would stop at 248.
    EXPECT_EQ(image.pixel(1, 0), 0x080808u);
    EXPECT_EQ(image.pixel(2, 0), 0xFFFFFFu);

    KelImage white(16, 1, 1);
    white.setPixel(0, 0, 0xFFFFFF);
    Bytes out;
    white.save(KelImageCodec::Dib, out);
    // A header of 40 bytes and one row, whose single 2-byte pixel is padded to 4 bytes.
    ASSERT_EQ(out.size(), 44u);
    // White is stored as the word 0x7FFF, low byte first, and the unused top bit stays clear.
    EXPECT_EQ(out[40], 0xFF);
    EXPECT_EQ(out[41], 0x7F);
}

TEST(KelImageDib, TopDownRowsAndTheCountOfBytesUsed) {
    // Three pixels take 9 bytes, padded to 12, so the second row starts at byte 12. Byte 14 is the
    // third of its first pixel, and the order is blue, green, red.
    Bytes rows(24, 0);
    rows[0] = 1;   // top-left blue
    rows[14] = 2;  // bottom row, first pixel's red
    // A negative height says that the top row is stored first. Read bottom-up, the two marked
    // pixels would change places.
    Bytes dib = makeDib({.width = 3, .height = -2, .bits = 24, .rows = rows});
    dib.resize(dib.size() + 10, 0xEE);  // trailing bytes are not used
    KelImage image(24, 1, 1);
    // The 40-byte header and 24 bytes of rows; the ten bytes added at the end must not be counted.
    EXPECT_EQ(image.load(KelImageCodec::Dib, dib), 64u);
    EXPECT_EQ(image.pixel(0, 0), 0x000001u);
    EXPECT_EQ(image.pixel(0, 1), 0x020000u);
}

TEST(KelImageDib, ColourTableSizes) {
    struct Case {
        std::uint16_t bits;
        std::uint32_t used;
        std::size_t entries;  // stored table
        std::size_t palette;  // palette of the picture
    };
    // A used count of 0 stands for the full table at low depths, 16 entries at 4 bits, and for no
    // table at 24 bits. With 24 or 32 bits a stored table has to be stepped over, and the picture
    // gets no palette.
    for (const Case& c : {Case{4, 0, 16, 16}, Case{1, 0, 2, 2}, Case{8, 3, 3, 3}, Case{24, 0, 0, 0},
                          Case{24, 2, 2, 0}, Case{32, 1, 1, 0}}) {
        Bytes table(4 * c.entries);
        // Entries are stored as blue, green, red and a spare byte, so this sets red to the entry's
        // number counted from 1. The last of 16 entries then reads 0x100000, the size shifted into
        // red.
        for (std::size_t i = 0; i < c.entries; ++i) table[4 * i + 2] = static_cast<std::uint8_t>(i + 1);
        // Rows are padded to 4 bytes. Two pixels of 24 bits take 6 bytes: 6 + 3 is 9, and clearing
        // the low two bits leaves 8.
        const std::size_t stride = c.bits < 8 ? 4 : ((2 * c.bits / 8 + 3) & ~3u);
        const Bytes dib = makeDib({.width = 2,
                                   .height = 2,
                                   .bits = c.bits,
                                   .coloursUsed = c.used,
                                   .table = table,
                                   .rows = Bytes(2 * stride, 0)});
        KelImage image(24, 1, 1);
        // The count includes the table, so one that was not stepped over at 24 or 32 bits would
        // show as too few bytes used.
        EXPECT_EQ(image.load(KelImageCodec::Dib, dib), dib.size()) << c.bits;
        ASSERT_EQ(image.paletteEntryCount(), c.palette) << c.bits;
        if (c.palette > 0) {
            EXPECT_EQ(image.palette().back(), (c.palette << 16)) << c.bits;
        }
        if (c.bits >= 16) {
            EXPECT_EQ(image.pixel(0, 0), 0u);
        }
    }
}

TEST(KelImageDib, BitfieldsAndLargerHeaders) {
    // 565 masks after a 40-byte header; 32-bit masks in a 108- and a 124-byte header.
    const Bytes dib565 = makeDib({.width = 2,
                                  .bits = 16,
                                  .compression = 3,
                                  .masks = {0xF800, 0x07E0, 0x001F},
                                  .rows = {0xFF, 0xFF, 0x20, 0x00}});
    KelImage image(24, 1, 1);
    EXPECT_EQ(image.load(KelImageCodec::Dib, dib565), dib565.size());
    EXPECT_EQ(image.pixel(0, 0), 0xFFFFFFu);
    // Read with five-bit channels, the word 0x0020 would give green 8. The value 4, from 255 / 63,
    // shows that the masks were applied.
    EXPECT_EQ(image.pixel(1, 0), 0x000400u);  // green 1 of 63

    for (std::uint32_t header : {108u, 124u}) {
        // The four bytes form the word 0x33221180, low byte first. The masks pick 0x11 as red,
        // 0x22 as green and 0x33 as blue; the 0x80 lies outside all three and must not reach the
        // colour.
        const Bytes dib = makeDib({.headerSize = header,
                                   .width = 1,
                                   .bits = 32,
                                   .compression = 3,
                                   .masks = {0x0000FF00, 0x00FF0000, 0xFF000000},
                                   .rows = {0x80, 0x11, 0x22, 0x33}});
        EXPECT_EQ(image.load(KelImageCodec::Dib, dib), dib.size());
        EXPECT_EQ(image.pixel(0, 0), 0x112233u) << header;
        EXPECT_EQ(image.bitsPerPixel(), 32u);
    }
}

TEST(KelImageDib, RunLengthRowsEveryCode) {
    // 5 x 3, bottom row first: encoded runs, an absolute run with its padding byte, end of line,
    // a delta that skips pixels (index 0) and rows, then end of bitmap. Trailing bytes are not used.
    struct Case {
        const char* name;
        std::uint32_t compression;
        std::uint16_t bits;
        Bytes rows;
        std::vector<std::uint32_t> pixels;  // top row first
    };
    // In rle4 a count of 2 with 0x12 gives the pixels 1 and 2. The delta counts from the current
    // place: from column 2 of the bottom row, one right and one up leads to column 3 of the middle
    // row. Five absolute indices need three bytes, and a fourth pads them to an even count.
    const std::vector<Case> cases = {
        {"rle8",
         1,
         8,
         {3, 7, 0, 0,                // bottom row: 7 7 7, end of line
          0, 3, 1, 2, 3,   0, 2, 4,  // middle: absolute 1 2 3 (padded), 4 4
          0, 0, 0, 2, 1,   0,        // end of line, delta one pixel right
          1, 9, 0, 1, 0xEE},         // 9, end of bitmap; the last byte is not used
         {0, 9, 0, 0, 0, /**/ 1, 2, 3, 4, 4, /**/ 7, 7, 7, 0, 0}},
        {"rle4",
         2,
         4,
         {2, 0x12,                       // bottom row: 1 2
          0, 2, 1, 1,                    // delta one right and one up: the skipped pixels are 0
          2, 0xAA, 0, 0,                 // middle: A A, end of line
          0, 5, 0x34, 0x5B, 0xC0, 0x00,  // top: absolute 3 4 5 B C (padded)
          0, 1},
         {3, 4, 5, 0xB, 0xC, /**/ 0, 0, 0, 0xA, 0xA, /**/ 1, 2, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The colours may all be black, since the test compares indices and only the size of the
        // palette.
        const Bytes table(4 * (1u << c.bits), 0);
        const Bytes dib = makeDib({.width = 5,
                                   .height = 3,
                                   .bits = c.bits,
                                   .compression = c.compression,
                                   .table = table,
                                   .rows = c.rows});
        KelImage image(24, 1, 1);
        const std::size_t used = image.load(KelImageCodec::Dib, dib);
        EXPECT_EQ(image.bitsPerPixel(), c.bits) << c.name;
        EXPECT_EQ(std::vector<std::uint32_t>(image.pixels().begin(), image.pixels().end()), c.pixels)
            << c.name;
        EXPECT_EQ(image.paletteEntryCount(), 1u << c.bits) << c.name;
        // Decoding stops at the end-of-bitmap code. The rle8 rows have one byte after it, which is
        // left out of the count; the rle4 rows end with it.
        EXPECT_EQ(used, dib.size() - (c.compression == 1 ? 1 : 0)) << c.name;
    }
}

TEST(KelImageBmp, PixelOffsetPlacesTheRows) {
    DibSpec spec{
        .width = 1, .bits = 8, .coloursUsed = 2, .table = {1, 0, 0, 0, 2, 0, 0, 0}, .rows = {1, 0, 0, 0}};
    // Eight bytes of gap between the table and the rows.
    Bytes bmp = makeBmp(spec, 14 + 40 + 8 + 8);
    // The gap has a value of its own: rows read straight after the table would give index 0xAA
    // instead of 1.
    bmp.insert(bmp.begin() + 14 + 40 + 8, 8, 0xAA);
    // The inserted bytes made the file longer, so the size field has to follow. The total is 14 +
    // 40 + 8 + 8 + 4 = 74, which fits its lowest byte.
    bmp[2] = static_cast<std::uint8_t>(bmp.size());
    KelImage image(24, 1, 1);
    EXPECT_EQ(image.load(KelImageCodec::Bmp, bmp), bmp.size());
    EXPECT_EQ(image.pixel(0, 0), 1u);
    EXPECT_EQ(image.palette()[1], 0x000002u);

    // A table that claims more entries than fit before the rows keeps those that fit.
    spec.coloursUsed = 200;
    const Bytes clipped = makeBmp(spec);
    EXPECT_EQ(image.load(KelImageCodec::Bmp, clipped), clipped.size());
    // Only 8 bytes lie between the headers and the rows, room for two entries of four bytes.
    // Taking 200 would read pixels as colours and run past the end of the file.
    EXPECT_EQ(image.paletteEntryCount(), 2u);
}

TEST(KelImageBmp, SizeFieldIsCheckedBeforeTheMagic) {
    Bytes bmp = makeBmp({.width = 1, .bits = 24, .rows = Bytes(4, 0)});
    // Magic and size are wrong at the same time, so the message tells which check runs first. The
    // size byte claims 255 for a file of 58 bytes.
    bmp[0] = 'X';
    bmp[2] = 0xFF;
    EXPECT_EQ(failureOf(KelImageCodec::Bmp, bmp), "BMP file header contains bad size field");
}

// Pictures of every depth with values that the depth holds exactly.
KelImage randomPicture(std::uint32_t bits, std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    // This generator gives the same sequence for the same seed on every platform, so a failing
    // picture can be made again.
    std::mt19937 random(seed);
    KelImage image(bits, width, height);
    if (bits <= 8) {
        // At 8 bits the palette has 200 entries instead of 256, so that a table shorter than the
        // depth allows is written and read back too. Lower depths get a full table.
        std::vector<std::uint32_t> palette((1u << bits) - (bits == 8 ? 56 : 0));
        for (auto& colour : palette) colour = random() & 0xFFFFFF;
        image.setPalette(palette);
        // The remainder keeps each index inside the palette, also when that has only 200 entries.
        for (auto& value : image.mutablePixels()) value = random() % palette.size();
    } else {
        for (auto& value : image.mutablePixels()) {
            value = random() & 0xFFFFFF;
            if (bits == 16) {
                // A 16-bit picture can hold just 32 levels per channel. The top five bits of each
                // channel are taken and widened the way decoding does: 17 becomes 17 * 255 / 31 =
                // 139. Other values would come back changed and fail the exact comparison.
                const auto widen = [](std::uint32_t c) { return c * 255 / 31; };
                value = widen(value >> 19 & 31) << 16 | widen(value >> 11 & 31) << 8 | widen(value >> 3 & 31);
            }
        }
    }
    return image;
}

TEST(KelImageRoundTrip, EveryDepthOrientationAndCode) {
    for (std::uint32_t bits : {1u, 2u, 4u, 8u, 16u, 24u, 32u}) {
        for (bool topDown : {false, true}) {
            for (auto codec : {KelImageCodec::Dib, KelImageCodec::Bmp}) {
                // Widths that end rows at every bit position.
                for (std::uint32_t width : {1u, 7u, 13u}) {
                    const KelImage original = randomPicture(bits, width, 5, bits * 100 + width);
                    // The two old bytes show that encode replaces the contents. If it appended,
                    // they would stand where the header belongs and the load could not succeed.
                    Bytes out{9, 9};
                    EXPECT_EQ(original.encode(codec, out, {.topDown = topDown}), 0);
                    KelImage back(24, 1, 1);
                    EXPECT_EQ(back.load(codec, out), out.size());
                    const auto where = ::testing::Message()
                                       << bits << " bits, width " << width << ", top-down " << topDown
                                       << ", code " << static_cast<int>(codec);
                    EXPECT_EQ(back.pixelInfo().bitsPerPixel, bits) << where;
                    EXPECT_EQ(back.width(), width) << where;
                    EXPECT_EQ(back.height(), 5u) << where;
                    EXPECT_EQ(back.pixelInfo().palette, original.pixelInfo().palette) << where;
                    EXPECT_EQ(back.pixelInfo().pixels, original.pixelInfo().pixels) << where;
                }
            }
        }
    }
}

TEST(KelImageRoundTrip, BmpIsTheDibBehindAFileHeader) {
    const KelImage image = randomPicture(4, 9, 3, 5);
    Bytes dib, bmp;
    image.save(KelImageCodec::Dib, dib);
    image.save(KelImageCodec::Bmp, bmp);
    ASSERT_EQ(bmp.size(), dib.size() + 14);
    EXPECT_TRUE(std::equal(dib.begin(), dib.end(), bmp.begin() + 14));
    // The rows start after 14 + 40 bytes of headers and 16 palette entries of 4 bytes, at 118.
    EXPECT_EQ(bmp[10], 54 + 4 * 16);
    // Nine 4-bit pixels take 5 bytes, padded to 8. Three such rows after offset 118 make 142
    // bytes, so the two low bytes of the field are enough.
    EXPECT_EQ(bmp[2] | bmp[3] << 8, static_cast<int>(bmp.size()));
}

TEST(KelImageRoundTrip, PictureWithoutPaletteAtLowDepthIsWrittenAsColours) {
    // A grey PNG gives depth 8 and colours: the DIB holds 24-bit colours, not indices without a table.
    KelImage grey(8, 2, 1);
    grey.setPixel(0, 0, 0x808080);
    grey.setPixel(1, 0, 0xFFFFFF);
    Bytes out;
    grey.save(KelImageCodec::Dib, out);
    // Byte 14 of the DIB header is the low byte of the bits per pixel.
    EXPECT_EQ(out[14], 24);
    KelImage back(24, 1, 1);
    back.load(KelImageCodec::Dib, out);
    EXPECT_EQ(back.pixel(0, 0), 0x808080u);
    EXPECT_EQ(back.pixel(1, 0), 0xFFFFFFu);
}

TEST(KelImageRoundTrip, FailedDecodeLeavesThePicture) {
    KelImage image(24, 2, 1);
    image.setPixel(1, 0, 0xABCDEF);
    Bytes bmp;
    image.save(KelImageCodec::Bmp, bmp);
    // The byte removed is only padding, as two pixels fill 6 of the row's 8 bytes. The load must
    // refuse the file even so.
    bmp.resize(bmp.size() - 1);
    // The size field is set to the shortened length, so that the failure comes from the missing
    // row data and not from a wrong size.
    bmp[2] = static_cast<std::uint8_t>(bmp.size());
    EXPECT_THROW(image.load(KelImageCodec::Bmp, bmp), std::runtime_error);
    // Width and pixel are still the old ones, so a decoder may replace the picture only once it
    // has succeeded.
    EXPECT_EQ(image.width(), 2u);
    EXPECT_EQ(image.pixel(1, 0), 0xABCDEFu);
}

}  // namespace
}  // namespace kel::imagecodec
