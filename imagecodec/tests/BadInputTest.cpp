// One damaged file per fault: each fails with its text, and (under ASan) reads nothing past the
// data, which every case hands over in a buffer of exactly its size.

#include <gtest/gtest.h>
#include <zlib.h>

#include <stdexcept>

#include "DibBuilder.h"
#include "ImageTestSupport.h"
#include "imagecodec/KelImage.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::imagecodec {
namespace {

using test::Bytes;
using test::DibSpec;
using test::makeBmp;
using test::makeDib;

// One row of the case table. `codec` says which decoder gets `data`, and `text` has to equal the
// thrown message in full, not just a part of it. `name` only labels failures. Each row owns its
// bytes, so a case can damage a fixture without changing it for the next one.
struct BadInput {
    std::string name;
    KelImageCodec codec;
    Bytes data;
    std::string text;
};

// Stores the most significant byte first, the order PNG uses: 65535 becomes 00 00 FF FF. It
// overwrites and does not grow `out`, so `at + 4` must not exceed the size.
void putBig32(Bytes& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// Builds length, type, data and checksum in that order. `type` must have four characters, as it
// fills bytes 4 to 7 of the 8-byte prefix. The length counts the data alone, so an IEND without
// data has length 0 and takes 12 bytes in all.
Bytes pngChunk(const std::string& type, const Bytes& data) {
    Bytes chunk(8);
    putBig32(chunk, 0, static_cast<std::uint32_t>(data.size()));
    std::copy(type.begin(), type.end(), chunk.begin() + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The checksum covers type and data but not the length field, hence the start at byte 4. It
    // has to be taken before the chunk grows by the four bytes that will hold it.
    const std::uint32_t crc = crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
    chunk.resize(chunk.size() + 4);
    putBig32(chunk, chunk.size() - 4, crc);
    return chunk;
}

// A 2 x 2 RGB PNG with the given IHDR size; its one row set is valid only for 2 x 2.
Bytes smallPng(std::uint32_t width, std::uint32_t height) {
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // IHDR is 13 bytes: width, height, bit depth, colour type, then compression, filter and
    // interlace methods. The last three stay 0, which means deflate, the standard filters and no
    // interlacing.
    Bytes header(13, 0);
    putBig32(header, 0, width);
    putBig32(header, 4, height);
    header[8] = 8;
    // Colour type 2 is RGB, so with 8 bits a sample a pixel takes three bytes.
    header[9] = 2;
    // Each row is one filter byte and two pixels of three samples, 7 bytes. The filter bytes sit
    // at 0 and 7; the other samples stay 0x40, so the good picture is 0x404040 throughout.
    Bytes raw(2 * 7, 0x40);
    raw[0] = raw[7] = 0;  // filter type None
    Bytes packed(compressBound(static_cast<uLong>(raw.size())));
    // `packedSize` goes into `compress` as the room available and comes back as the length used.
    // The resize below drops the rest, so that IDAT holds the stream and no spare bytes.
    uLongf packedSize = static_cast<uLongf>(packed.size());
    compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(packedSize);
    // The checksums are worked out for whatever size was asked for. A PNG with a false width or
    // height thus has intact chunks, and the size or the missing rows are what make it fail.
    for (const Bytes& chunk : {pngChunk("IHDR", header), pngChunk("IDAT", packed), pngChunk("IEND", {})})
        png.insert(png.end(), chunk.begin(), chunk.end());
    return png;
}

// Encodes a 40 x 24 picture with the installed `cjpeg`, afresh on each call and in a directory of
// its own. An `ASSERT` cannot be used in a function that returns a value, so a failed run is
// recorded and the function goes on to read the output.
Bytes smallJpeg() {
    testsupport::ScratchDir dir("imagecodec");
    test::writePpm(dir.path() / "in.ppm", test::makePicture(40, 24));
    const auto result = testsupport::runTool(
        {"/usr/bin/cjpeg", "-outfile", (dir.path() / "out.jpg").string(), (dir.path() / "in.ppm").string()});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    return test::readFile(dir.path() / "out.jpg");
}

// The frame header's height and width (SOF0 at its marker).
Bytes withJpegSize(Bytes jpeg, std::uint16_t width, std::uint16_t height) {
    // After the marker FF C0 come two length bytes and one precision byte, so the height starts at
    // offset 5 and the width at 7, both high byte first: 65500 is stored as FF DC. The bound keeps
    // `i + 8`, the last byte written, inside the data. The search ends at the first match.
    for (std::size_t i = 0; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = height >> 8;
            jpeg[i + 6] = height & 0xFF;
            jpeg[i + 7] = width >> 8;
            jpeg[i + 8] = width & 0xFF;
            return jpeg;
        }
    }
    // Without this a JPEG that has no such marker would come back unchanged and be taken for a
    // damaged one.
    ADD_FAILURE() << "no SOF0";
    return jpeg;
}

// Takes the bytes by value, so the caller's fixture keeps its length. `size` should not exceed the
// current length, because `resize` would then append zeros instead of cutting.
Bytes cut(Bytes data, std::size_t size) {
    data.resize(size);
    return data;
}

// Names the texts that several cases share, builds one good file per format, and derives the
// damaged ones from copies. The JPEG fixture runs an outside tool, so it is made once here and
// reused.
std::vector<BadInput> badInputs() {
    const std::string dibSize = "DIB size is invalid or larger than this software is capable of handling";
    const std::string dibTruncated = "DIB colour table or pixels run past the end of the data";
    const std::string runLength = "DIB run-length data run past a row or the picture";
    // A run-length DIB of the given depth and code with a full colour table.
    auto rle = [](std::uint16_t bits, std::uint32_t compression, std::int32_t width, std::int32_t height,
                  Bytes rows) {
        // A colour table entry takes 4 bytes and there are 2 to the power of `bits` of them: 1024
        // bytes at 8 bits, 64 at 4. With the table complete, a truncation error in these cases
        // comes from the run-length rows and not from the table.
        return makeDib({.width = width,
                        .height = height,
                        .bits = bits,
                        .compression = compression,
                        .table = Bytes(4u << bits, 0),
                        .rows = std::move(rows)});
    };
    const std::string tooLarge = "Picture size is larger than this software is capable of handling";
    const std::string png = "PNG Encoder: critical failure of the C engine";
    const std::string jpeg = "JPEG codec: Critical engine error";
    // A row of two 24-bit pixels is 6 bytes, padded to 8, so two rows need the 16 bytes given.
    const Bytes goodBmp = makeBmp({.width = 2, .height = 2, .bits = 24, .rows = Bytes(16, 0x55)});
    const Bytes goodPng = smallPng(2, 2);
    const Bytes goodJpeg = smallJpeg();
    const std::filesystem::path go = test::imageTestdataDir() / "testdata";

    // Most numbers sit just past a limit. 8192 x 4096 is 2 to the 25th pixels. 0xFFFFFFFF table
    // entries of 4 bytes plus the 40-byte header come to 36 in 32-bit arithmetic, which would look
    // small enough. A cut at 44 leaves one of the three masks. A 4 x 4 picture at 24 bits needs 48
    // bytes of rows and gets 24.
    std::vector<BadInput> cases = {
        {"DibShorterThanHeader", KelImageCodec::Dib, Bytes(39, 0),
         "Input data too small even for DIB header"},
        {"DibWiderThan65535", KelImageCodec::Dib, makeDib({.width = 65536, .height = 1}), dibSize},
        {"DibNegativeWidth", KelImageCodec::Dib, makeDib({.width = -1, .height = 1}), dibSize},
        {"DibMoreThan2To24Pixels", KelImageCodec::Dib, makeDib({.width = 8192, .height = -4096, .bits = 1}),
         dibSize},
        {"DibTableRunsPastData", KelImageCodec::Dib,
         makeDib({.width = 1, .bits = 8, .coloursUsed = 256, .table = Bytes(100, 0)}), dibTruncated},
        {"DibTableSizeWraps", KelImageCodec::Dib,
         makeDib({.width = 1, .bits = 24, .coloursUsed = 0xFFFFFFFF}), dibTruncated},
        {"DibRowsRunPastData", KelImageCodec::Dib,
         makeDib({.width = 4, .height = 4, .bits = 24, .rows = Bytes(24, 0)}), dibTruncated},
        {"DibMasksRunPastData", KelImageCodec::Dib,
         cut(makeDib({.width = 1, .bits = 16, .compression = 3}), 44), dibTruncated},
        {"DibRunLengthAt24Bits", KelImageCodec::Dib,
         makeDib({.width = 1, .bits = 24, .compression = 1, .rows = Bytes{0, 1}}),
         "DIB compression is not supported"},
        {"DibRle4At8Bits", KelImageCodec::Dib, rle(8, 2, 2, 2, {0, 1}), "DIB compression is not supported"},
        {"DibRunLengthTopDown", KelImageCodec::Dib, rle(8, 1, 2, -2, {0, 1}),
         "DIB compression is not supported"},
        {"DibRunLengthWithoutEnd", KelImageCodec::Dib, rle(8, 1, 2, 2, {2, 1, 0, 0, 2, 1}), dibTruncated},
        {"DibRunLengthOddByte", KelImageCodec::Dib, rle(8, 1, 2, 2, {2, 1, 0}), dibTruncated},
        // A 2-pixel row of 8 bits is padded to 4 pixels: runs may reach that far, not past it.
        {"DibRunPastTheRow", KelImageCodec::Dib, rle(8, 1, 2, 2, {5, 1, 0, 1}), runLength},
        {"DibRle4RunPastTheRow", KelImageCodec::Dib, rle(4, 2, 3, 1, {9, 0x11, 0, 1}), runLength},
        {"DibAbsoluteRunPastTheRow", KelImageCodec::Dib, rle(8, 1, 2, 2, {1, 1, 0, 4, 1, 2, 3, 4, 0, 1}),
         runLength},
        {"DibAbsoluteRunPastData", KelImageCodec::Dib, rle(8, 1, 4, 2, {0, 4, 1, 2}), dibTruncated},
        {"DibRle4AbsoluteRunPastData", KelImageCodec::Dib, rle(4, 2, 6, 1, {0, 5, 0x12, 0x34}), dibTruncated},
        {"DibRunAbovePicture", KelImageCodec::Dib, rle(8, 1, 2, 2, {0, 0, 0, 0, 1, 1, 0, 1}), runLength},
        {"DibDeltaPastTheRow", KelImageCodec::Dib, rle(8, 1, 2, 2, {1, 1, 0, 2, 4, 0, 0, 1}), runLength},
        {"DibDeltaAbovePicture", KelImageCodec::Dib, rle(8, 1, 2, 2, {0, 2, 0, 2, 0, 1}), runLength},
        {"DibDeltaCut", KelImageCodec::Dib, rle(8, 1, 2, 2, {0, 2, 1}), dibTruncated},
        {"DibBitfieldsAt24Bits", KelImageCodec::Dib,
         makeDib({.width = 1, .bits = 24, .compression = 3, .masks = {1, 2, 4}, .rows = Bytes(4, 0)}),
         "DIB compression is not supported"},
        {"DibCoreHeader", KelImageCodec::Dib, makeDib({.headerSize = 12}),
         "DIB header size is not supported"},
        {"DibBitCountZero", KelImageCodec::Dib, makeDib({.width = 1, .bits = 0}),
         "DIB bit count is not supported"},
        {"BmpShorterThanFileHeader", KelImageCodec::Bmp, Bytes{'B', 'M', 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "Input data too small even for BMP header"},
        {"BmpSizeFieldPastData", KelImageCodec::Bmp, cut(goodBmp, goodBmp.size() - 1),
         "BMP file header contains bad size field"},
        {"BmpWrongMagic", KelImageCodec::Bmp,
         [&] {
             // Changes the second magic byte alone. The size field still agrees with the data, so
             // the magic is the one thing left to reject.
             Bytes b = goodBmp;
             b[1] = 'A';
             return b;
         }(),
         "Given data is not a BMP file"},
        {"BmpPixelOffsetInsideFileHeader", KelImageCodec::Bmp,
         makeBmp({.width = 2, .height = 2, .bits = 24, .rows = Bytes(16, 0)}, 10),
         "BMP file header contains bad pixel offset"},
        {"BmpPixelOffsetInsideInfoHeader", KelImageCodec::Bmp,
         makeBmp({.width = 2, .height = 2, .bits = 24, .rows = Bytes(16, 0)}, 30),
         "BMP file header contains bad pixel offset"},
        {"BmpPixelOffsetPastData", KelImageCodec::Bmp,
         makeBmp({.width = 2, .height = 2, .bits = 24, .rows = Bytes(16, 0)}, 60), dibTruncated},
        {"PngTruncated", KelImageCodec::Png, cut(goodPng, goodPng.size() - 20), png},
        {"PngBadChecksum", KelImageCodec::Png,
         [&] {
             Bytes b = goodPng;
             // The signature takes 8 bytes, then IHDR has 4 of length, 4 of type and 13 of data.
             // Its checksum is therefore bytes 29 to 32, and flipping a bit of byte 30 damages the
             // checksum while the header fields stay valid.
             b[30] ^= 1;
             return b;
         }(),
         png},
        {"PngNotAPng", KelImageCodec::Png, Bytes(64, 0x42), png},
        {"PngHeaderOf65535Squared", KelImageCodec::Png, smallPng(65535, 65535), tooLarge},
        // A fuzzer finding: libpng allocated and cleared the gigabyte before it found the data short.
        {"PngTextChunkClaimsAGigabyte", KelImageCodec::Png,
         [&] {
             Bytes b = goodPng;
             // The length field 0x3C5A0046 claims 1012531270 bytes of text, and five follow before
             // the next real chunk.
             const Bytes text = {0x3C, 0x5A, 0x00, 0x46, 't', 'E', 'X', 't', 'R', 'a', 'w', ' ', 'p'};
             // Offset 33 is the end of the signature (8) and the IHDR chunk (25), so the false
             // chunk is met before the pixel data.
             b.insert(b.begin() + 33, text.begin(), text.end());
             return b;
         }(),
         png},
        {"PngRowsShorterThanHeader", KelImageCodec::Png, smallPng(2, 3), png},
        {"JpegTruncated", KelImageCodec::Jpeg, cut(goodJpeg, goodJpeg.size() / 2),
         "JPEG codec: data end before the picture is complete"},
        {"JpegHeaderOnly", KelImageCodec::Jpeg, cut(goodJpeg, 20),
         "JPEG codec: data end before the picture is complete"},
        {"JpegProgressiveCut", KelImageCodec::Jpeg,
         cut(test::readFile(go / "video-001.progressive.jpeg"), 12000),
         "JPEG codec: data end before the picture is complete"},
        {"JpegCmyk", KelImageCodec::Jpeg, test::readFile(go / "video-001.cmyk.jpeg"),
         "JPEG codec: CMYK pictures are not supported"},
        {"JpegHeaderOf65500Squared", KelImageCodec::Jpeg, withJpegSize(goodJpeg, 65500, 65500), tooLarge},
        {"JpegNotAJpeg", KelImageCodec::Jpeg, Bytes(64, 0x42), jpeg},
        {"JpegZeroWidth", KelImageCodec::Jpeg, withJpegSize(goodJpeg, 0, 24), jpeg},
    };
    return cases;
}

// Loads each damaged file into an image that already holds a picture, and checks both the message
// and that the failed load left that picture alone.
TEST(KelImageBadInput, EachFailsWithItsText) {
    for (const BadInput& bad : badInputs()) {
        // Empty data for a format other than DIB is treated as a missing fixture and ends the
        // whole test, so that it is not mistaken for a decoder fault.
        ASSERT_FALSE(bad.data.empty() && bad.codec != KelImageCodec::Dib) << bad.name << ": fixture missing";
        // An exactly sized copy, so that ASan sees any read past the end.
        const auto exact = std::make_unique<std::uint8_t[]>(bad.data.size());
        std::copy(bad.data.begin(), bad.data.end(), exact.get());
        // Three pixels in one row with a marker colour in the last: the state that has to survive
        // the failed load.
        KelImage image(24, 3, 1);
        image.setPixel(2, 0, 0x010203);
        try {
            image.load(bad.codec, std::span<const std::uint8_t>(exact.get(), bad.data.size()));
            ADD_FAILURE() << bad.name << ": decoded";
        } catch (const std::runtime_error& error) {
            // `text` is a `std::string`, so this compares characters and not pointers. An
            // exception of another type is not caught here and fails the test.
            EXPECT_EQ(error.what(), bad.text) << bad.name;
        }
        // The width alone would not show a replaced picture in every case: `DibRle4RunPastTheRow`
        // is itself 3 x 1. The marker pixel covers that.
        EXPECT_EQ(image.width(), 3u) << bad.name;
        EXPECT_EQ(image.pixel(2, 0), 0x010203u) << bad.name;
    }
}

// Loads the three formats one after the other into the same image, so each load also has to
// replace the picture of the one before.
TEST(KelImageBadInput, TheGoodFixturesDecode) {
    // The damaged files above are cut from these, so that each fails for its own fault.
    KelImage image(24, 1, 1);
    EXPECT_NO_THROW(image.load(KelImageCodec::Bmp,
                               makeBmp({.width = 2, .height = 2, .bits = 24, .rows = Bytes(16, 0x55)})));
    EXPECT_NO_THROW(image.load(KelImageCodec::Png, smallPng(2, 2)));
    // The last pixel of the last row, so both rows of the PNG must have been unpacked.
    EXPECT_EQ(image.pixel(1, 1), 0x404040u);
    EXPECT_NO_THROW(image.load(KelImageCodec::Jpeg, smallJpeg()));
    // JPEG coding is lossy, so the width is compared here and not a colour.
    EXPECT_EQ(image.width(), 40u);
}

}  // namespace
}  // namespace kel::imagecodec
