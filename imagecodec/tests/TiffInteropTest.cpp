// Code 5 against tiffinfo, tiffcp and ImageMagick, and on damaged files.

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ImageCodecs.h"
#include "ImageTestSupport.h"
#include "imagecodec/KelImage.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::imagecodec {
namespace {

using test::Bytes;
using test::Rgb;

// Checks TIFF saving and loading against libtiff's tools, ImageMagick and a plain encoder, and
// then with input that must be refused. The fixture writes one picture to source.ppm before each
// test; it is saved by our encoder, or turned into TIFF variants by the tools, and the results are
// compared as RGB. randomTiffPicture supplies pictures for the byte-for-byte comparison of the two
// encoders. handMadeTiff builds small files whose directory can claim sizes and offsets that the
// data doesn't bear out. Failures are expected as std::runtime_error with a known text.
constexpr std::uint32_t kTiffWidth = 83;
// Neither side is a multiple of 16, so 16 x 16 tiles are cut at the right and at the bottom, and
// strips of 32 rows leave a second one of 29.
constexpr std::uint32_t kTiffHeight = 61;

// A little-endian TIFF of one strip of 8-bit RGB written by hand, for damaged fields: the strip
// table's count and offset, the size.
Bytes handMadeTiff(std::uint32_t width, std::uint32_t height, std::uint32_t stripCount,
                   std::uint32_t stripOffset, std::uint32_t rowsPerStrip) {
    // The header: little-endian mark, the number 42 and the offset of the directory, which follows
    // directly at byte 8.
    Bytes out{'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put = [&](std::uint32_t value, int bytes) {
        // Lowest byte first whatever the host's own order: 273 in two bytes becomes 0x11, 0x01.
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    // A strip holds no more rows than the picture has, so a large rowsPerStrip still gives the
    // true size: 48 bytes for 4 x 4.
    const std::uint32_t pixelBytes = 3 * width * std::min(height, rowsPerStrip);
    // TIFF wants the entries in ascending order of their tags. With a stripCount of 1 the offset
    // and size sit in the entry itself; with more, a reader takes that field as the position of a
    // table, which is how a huge table can be claimed without writing one. A 16-bit value fills
    // the low bytes of the field, so four little-endian bytes suit both types.
    const std::vector<Entry> entries = {
        {256, 4, 1, width},
        {257, 4, 1, height},
        {258, 3, 1, 8},
        {259, 3, 1, 1},
        {262, 3, 1, 2},
        {273, 4, stripCount, stripOffset},
        {277, 3, 1, 3},
        {278, 4, 1, rowsPerStrip},
        {279, 4, stripCount, pixelBytes},
    };
    put(static_cast<std::uint32_t>(entries.size()), 2);
    for (const Entry& e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(e.count, 4);
        put(e.value, 4);
    }
    // No further directory follows. The pixels start right after this, at 8 + 2 + 9 * 12 + 4 =
    // 122.
    put(0, 4);
    // Capped at 4096 bytes, so a file that claims a huge picture stays small.
    out.resize(out.size() + std::min<std::uint32_t>(pixelBytes, 4096), 0x80);
    return out;
}

class TiffInterop : public ::testing::Test {
protected:
    // Must stay declared before m_source, whose initialiser uses it: members are initialised in
    // the order of their declaration.
    testsupport::ScratchDir m_dir{"imagecodec"};
    std::filesystem::path m_source = m_dir.path() / "source.ppm";
    Rgb m_picture = test::makePicture(kTiffWidth, kTiffHeight, 3);

    void SetUp() override { test::writePpm(m_source, m_picture); }
    std::filesystem::path path(const std::string& name) const { return m_dir.path() / name; }
};

TEST_F(TiffInterop, OursListsItsTagsCopiesCleanlyAndReadsBack) {
    Bytes tiff;
    ASSERT_EQ(test::imageOf(m_picture).save(KelImageCodec::Tiff, tiff), 0);
    const auto file = path("ours.tif");
    test::writeFile(file, tiff);

    // libtiff's default strip of 8 KiB holds 32 rows of 83 x 3 bytes.
    const auto info = testsupport::runTool({"/usr/bin/tiffinfo", file.string()});
    ASSERT_EQ(info.exitCode, 0) << info.errors;
    // libtiff's tools print warnings to the error stream and may still exit with 0, so an empty
    // stream is checked as well.
    EXPECT_EQ(info.errors, "");
    // The software line stops after the major version, so any libtiff 4 passes.
    for (const std::string line :
         {"Image Width: 83 Image Length: 61", "Bits/Sample: 8", "Compression Scheme: None",
          "Photometric Interpretation: RGB color", "Orientation: row 0 top, col 0 lhs", "Samples/Pixel: 3",
          "Planar Configuration: single image plane", "Software: LIBTIFF, Version 4.", "Rows/Strip: 32"})
        EXPECT_NE(info.output.find(line), std::string::npos) << line << "\n" << info.output;

    const auto copied = path("copied.tif");
    const auto copy = testsupport::runTool({"/usr/bin/tiffcp", file.string(), copied.string()});
    EXPECT_EQ(copy.exitCode, 0);
    EXPECT_EQ(copy.errors, "");
    EXPECT_EQ(copy.output, "");
    // The pixel comparison uses our own file, not the copy; tiffcp serves to show that libtiff
    // reads each strip without complaint.
    EXPECT_EQ(test::compareAe(file, m_source), 0);

    // Starts with another depth and size, so load has to replace both.
    KelImage reread(8, 1, 1);
    EXPECT_EQ(reread.load(KelImageCodec::Tiff, tiff), tiff.size());
    EXPECT_EQ(reread.bitsPerPixel(), 24u);
    EXPECT_EQ(test::rgbOf(reread), m_picture);

    // A palette picture is written through its colours.
    KelImage indexed(2, 3, 2);
    indexed.setPalette({0x102030, 0xFFEEDD, 0x00FF00});
    indexed.setPixel(1, 1, 2);
    indexed.setPixel(2, 0, 1);
    // `tiff` still holds the larger first file, so the equal count below also shows that nothing
    // of it is left at the end.
    ASSERT_EQ(indexed.save(KelImageCodec::Tiff, tiff), 0);
    EXPECT_EQ(reread.load(KelImageCodec::Tiff, tiff), tiff.size());
    EXPECT_EQ(test::rgbOf(reread), test::rgbOf(indexed));
}

// A picture of random pixels: 24-bit colours, 32-bit colours whose top bytes (alpha as a DIB
// holds it) are set too, or palette indices, some past the palette.
enum class PixelKind { Colours, TopBytesSet, Palette };

KelImage randomTiffPicture(std::uint32_t width, std::uint32_t height, PixelKind kind, std::uint32_t seed) {
    std::mt19937 random(seed);
    KelImage picture(kind == PixelKind::Palette       ? 8
                     : kind == PixelKind::TopBytesSet ? 32
                                                      : 24,
                     width, height);
    if (kind == PixelKind::Palette) {
        // 200 colours for indices of 0 to 255, so 200 to 255 have no palette entry and both
        // encoders must treat them alike.
        std::vector<std::uint32_t> palette(200);
        for (std::uint32_t& colour : palette) colour = static_cast<std::uint32_t>(random()) & 0xFFFFFF;
        picture.setPalette(std::move(palette));
    }
    for (std::uint32_t& pixel : picture.mutablePixels()) {
        const auto value = static_cast<std::uint32_t>(random());
        pixel = kind == PixelKind::Palette   ? value & 0xFF
                : kind == PixelKind::Colours ? value & 0xFFFFFF
                                             : value;
    }
    return picture;
}

// The encoder makes each strip where it lands in the output (a palette picture's colours looked up
// a strip at a time) and keeps the output's memory between files; the plain form looks the whole
// picture up first and makes each strip a pixel at a time in a buffer of its own, into an emptied
// vector. Both give the same bytes, also into a vector that holds a larger earlier file or other
// bytes, over widths around the rounds of the row conversion and heights around the strips'.
TEST_F(TiffInterop, StripsMadeInPlaceMatchThePlainWrite) {
    KelImage indexed(8, 7, 100);
    indexed.setPalette({0x102030, 0xFFEEDD, 0x00FF00});
    for (std::uint32_t y = 0; y < 100; ++y) indexed.setPixel(y % 7, y, y % 4);  // 3: past the palette
    std::vector<KelImage> pictures = {test::imageOf(m_picture), test::imageOf(test::makePicture(1, 1, 5)),
                                      test::imageOf(test::makePicture(2000, 5, 6)), indexed};
    // libtiff's default strip is 8 KiB of rows, one at least: 2730 rows of 1 pixel, 910 of 3, 170 of
    // 16, 160 of 17, 32 of 83, a row each of 2000 and of 2731 (8193 bytes).
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
        {1, 1},  {1, 2731}, {3, 911}, {5, 7},   {15, 3},  {16, 171}, {17, 160}, {17, 161},
        {31, 9}, {33, 2},   {83, 31}, {83, 32}, {83, 33}, {83, 65},  {2000, 3}, {2731, 2},
    };
    std::uint32_t seed = 1;
    // Each picture gets its own seed. The 16 sizes in three kinds and the four pictures above make
    // 52. At width 83 the heights 31, 32, 33 and 65 give a short strip, a full one, one row more
    // and two full strips with one row more.
    for (const auto& [width, height] : sizes)
        for (const PixelKind kind : {PixelKind::Colours, PixelKind::TopBytesSet, PixelKind::Palette})
            pictures.push_back(randomTiffPicture(width, height, kind, seed++));
    // 300 x 200 pixels are 180000 bytes, more than any of the pictures compared below needs.
    Bytes larger;
    ASSERT_EQ(test::imageOf(test::makePicture(300, 200, 7)).save(KelImageCodec::Tiff, larger), 0);
    for (const KelImage& picture : pictures) {
        SCOPED_TRACE(std::to_string(picture.width()) + " x " + std::to_string(picture.height()) + " at " +
                     std::to_string(picture.bitsPerPixel()) + " bits");
        Bytes plain;
        // The plain encoder's result is the reference for the three saves that follow.
        detail::encodeTiffPlain(picture.pixelInfo(), plain);
        Bytes fresh;
        ASSERT_EQ(picture.save(KelImageCodec::Tiff, fresh), 0);
        EXPECT_EQ(fresh, plain);
        Bytes reused = larger;
        ASSERT_EQ(picture.save(KelImageCodec::Tiff, reused), 0);
        EXPECT_EQ(reused, plain);
        // Bytes that save failed to write would keep 0xEE and differ from the reference, and the
        // extra 4096 would remain if the vector weren't cut to size.
        Bytes filled(plain.size() + 4096, 0xEE);
        ASSERT_EQ(picture.save(KelImageCodec::Tiff, filled), 0);
        EXPECT_EQ(filled, plain);
    }
}

TEST_F(TiffInterop, OtherWritersFilesDecodeAsImageMagickReadsThem) {
    struct Case {
        std::string name;
        std::vector<std::string> convertOptions;  // ImageMagick from the source
        std::vector<std::string> tiffcpOptions;   // then tiffcp, when given
        // The reference is ImageMagick's reading of the same file, so what JPEG or the reduction
        // to 50 colours loses doesn't count. Only JPEG gets a margin, since two decoders may round
        // differently.
        int tolerance;
    };
    const std::vector<Case> cases = {
        {"none", {"-compress", "None"}, {}, 0},
        {"lzw", {"-compress", "LZW"}, {}, 0},
        {"packbits", {"-compress", "RLE"}, {}, 0},
        {"deflate", {"-compress", "Zip"}, {}, 0},
        {"jpeg", {"-compress", "JPEG", "-quality", "80"}, {}, 2},
        {"palette", {"-colors", "50", "-type", "Palette"}, {}, 0},
        {"grey", {"-colorspace", "Gray", "-type", "Grayscale"}, {}, 0},
        {"sixteen", {"-depth", "16"}, {}, 0},
        {"alpha", {"-alpha", "set", "-channel", "A", "-evaluate", "set", "100%", "+channel"}, {}, 0},
        {"tiled", {"-compress", "None"}, {"-t", "-w", "16", "-l", "16"}, 0},
        {"strips", {"-compress", "None"}, {"-r", "5"}, 0},
        {"planes", {"-compress", "None"}, {"-p", "separate"}, 0},
        {"tiled-planes", {"-compress", "None"}, {"-p", "separate", "-t", "-w", "16", "-l", "16"}, 0},
        {"big-endian", {"-compress", "None"}, {"-B", "-c", "lzw"}, 0},
        {"little-endian", {"-define", "tiff:endian=msb"}, {"-L", "-c", "zip"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = path(c.name + ".tif");
        std::vector<std::string> arguments{m_source.string()};
        arguments.insert(arguments.end(), c.convertOptions.begin(), c.convertOptions.end());
        arguments.push_back("TIFF:" + file.string());
        ASSERT_TRUE(test::convert(arguments));
        if (!c.tiffcpOptions.empty()) {
            const auto copied = path(c.name + "-copied.tif");
            std::vector<std::string> argv{"/usr/bin/tiffcp"};
            argv.insert(argv.end(), c.tiffcpOptions.begin(), c.tiffcpOptions.end());
            argv.insert(argv.end(), {file.string(), copied.string()});
            const auto result = testsupport::runTool(argv);
            ASSERT_EQ(result.exitCode, 0) << result.errors;
            // From here on both our decoder and ImageMagick read the copy, so the reference always
            // belongs to the file under test.
            file = copied;
        }
        const Bytes tiff = test::readFile(file);
        KelImage image(24, 1, 1);
        // An exception is recorded as a failure of this case, and the loop goes on to the next
        // format.
        try {
            EXPECT_EQ(image.load(KelImageCodec::Tiff, tiff), tiff.size());
        } catch (const std::runtime_error& error) {
            ADD_FAILURE() << error.what();
            continue;
        }
        const auto reference = test::imageMagickRgb(file, kTiffWidth, kTiffHeight);
        ASSERT_TRUE(reference);
        EXPECT_LE(test::maxDifference(test::rgbOf(image), *reference), c.tolerance);
    }
}

TEST_F(TiffInterop, APictureWithoutPixelsIsNotWritten) {
    for (const auto& [width, height] : {std::pair{0u, 5u}, std::pair{5u, 0u}, std::pair{0u, 0u}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const KelImage empty(24, width, height);
        // Filled beforehand, so the check at the end shows that a failed save empties the vector
        // instead of leaving old bytes that could pass for a file.
        Bytes out = {1, 2, 3};
        try {
            // save must throw here; the next line is reached only if it returns.
            empty.save(KelImageCodec::Tiff, out);
            ADD_FAILURE() << "written";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Error writing image to TIFF file");
        }
        EXPECT_TRUE(out.empty());
    }
}

TEST_F(TiffInterop, DamagedFilesFailWithTheirText) {
    Bytes good;
    ASSERT_EQ(test::imageOf(m_picture).save(KelImageCodec::Tiff, good), 0);
    const std::string prefix = "ERROR: TIFF encoder: ";
    const std::vector<std::string> texts = {
        "Error opening TIFF client interface for reading", "Error reading TIFF image width",
        "Error reading TIFF image height", "Error reading TIFF image pixels",
        "Picture size is larger than this software is capable of handling"};
    struct Case {
        std::string name;
        Bytes data;
        std::string text;  // empty: any of the texts above or libtiff's message
    };
    std::vector<Case> cases;
    // Cut at every 64th byte (the directory is at the end).
    for (std::size_t size = 0; size < good.size(); size += 64)
        cases.push_back({"cut at " + std::to_string(size), Bytes(good.begin(), good.begin() + size), ""});
    // The file is 122 + 48 = 170 bytes long, so the strip's offset of 100000 lies far outside it.
    cases.push_back({"strip past the end", handMadeTiff(4, 4, 1, 100000, 4), ""});
    // One row to a strip makes the count agree with the height. A table of 2^31 four-byte entries
    // would take 8 GiB, while the file has under 200 bytes.
    cases.push_back({"strip table of 2^31 entries", handMadeTiff(1, 0x80000000u, 0x80000000u, 8, 1), ""});
    cases.push_back({"100000 x 100000", handMadeTiff(100000, 100000, 1, 200, 100000), texts.back()});
    cases.push_back({"not a TIFF", Bytes(64, 0x42), ""});

    // The hand-made writer itself makes files that decode.
    KelImage image(24, 1, 1);
    // 122 is where handMadeTiff puts its pixels. This success shows that the damaged variants fail
    // because of their changed fields, not because of the writer.
    ASSERT_NO_THROW(image.load(KelImageCodec::Tiff, handMadeTiff(4, 4, 1, 8 + 2 + 9 * 12 + 4, 4)));
    EXPECT_EQ(image.pixel(3, 3), 0x808080u);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto exact = std::make_unique<std::uint8_t[]>(c.data.size() + 1);
        std::copy(c.data.begin(), c.data.end(), exact.get());
        // A marked pixel in a 3 x 1 picture shows whether a failed load leaves the target alone:
        // size and pixel are checked after each case.
        KelImage target(24, 3, 1);
        target.setPixel(2, 0, 0x010203);
        try {
            target.load(KelImageCodec::Tiff, std::span<const std::uint8_t>(exact.get(), c.data.size()));
            ADD_FAILURE() << "decoded";
        } catch (const std::runtime_error& error) {
            const std::string what = error.what();
            if (!c.text.empty()) {
                EXPECT_EQ(what, c.text);
            } else {
                // rfind with position 0 can match only at the start, so this tests for the prefix
                // without searching the rest of the text.
                EXPECT_TRUE(what.rfind(prefix, 0) == 0 ||
                            std::find(texts.begin(), texts.end(), what) != texts.end())
                    << what;
            }
        }
        EXPECT_EQ(target.width(), 3u);
        EXPECT_EQ(target.pixel(2, 0), 0x010203u);
    }
}

}  // namespace
}  // namespace kel::imagecodec
