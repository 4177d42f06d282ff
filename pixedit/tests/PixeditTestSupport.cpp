/*
 * Makes the pictures and files the image tests start from and turns results into plain lists that
 * can be compared. Bitmaps and the output of outside programs both end as colours in row order,
 * the latter by way of run and coloursOfRgb. BMP bytes are put together by bmpFile through the
 * putU16 and putU32 writers, and u16At and u32At read such fields back. A helper that fails
 * records a test failure and returns to its caller, which goes on running.
 */
#include "PixeditTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "testsupport/Tools.h"

namespace kel::pixedit::test {

// The same seed gives the same picture, since mt19937 has a fixed sequence. A draw is made for
// blue even when a palette then replaces the colour, so removing it would change the palette
// pictures too.
Bitmap32 makeComposite(std::int32_t width, std::int32_t height, std::uint32_t seed,
                       const std::vector<ColorRef>& palette) {
    Bitmap32 bitmap;
    EXPECT_TRUE(kel::raster::createBitmap32(bitmap, width, height));
    std::mt19937 random(seed);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            ColorRef colour = kel::raster::rgb(static_cast<std::uint8_t>(x * 255 / width),
                                               static_cast<std::uint8_t>(y * 255 / height),
                                               static_cast<std::uint8_t>(random()));
            // Gives diagonal bands of cells 3 wide and 2 high, blurred by the random step. At x =
            // 7, y = 3 with 16 colours the index is 2 + 1 plus 0 to 2, so 3, 4 or 5.
            if (!palette.empty()) colour = palette[(x / 3 + y / 2 + random() % 3) % palette.size()];
            kel::raster::setPixelV(bitmap, x, y, colour);
        }
    }
    return bitmap;
}

// Pixel (x, y) ends up at index y * width + x.
std::vector<ColorRef> coloursOf(const Bitmap32& bitmap) {
    std::vector<ColorRef> colours;
    for (std::int32_t y = 0; y < bitmap.height(); ++y)
        for (std::int32_t x = 0; x < bitmap.width(); ++x)
            colours.push_back(kel::raster::getPixel(bitmap, x, y));
    return colours;
}

// A file that cannot be opened gives no bytes and no failure, so callers check the size before
// reading fields.
Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

void writePpm(const std::filesystem::path& path, const Bitmap32& bitmap) {
    const std::string head =
        "P6\n" + std::to_string(bitmap.width()) + " " + std::to_string(bitmap.height()) + "\n255\n";
    Bytes bytes(head.begin(), head.end());
    for (ColorRef colour : coloursOf(bitmap)) {
        bytes.push_back(kel::raster::redOf(colour));
        bytes.push_back(kel::raster::greenOf(colour));
        bytes.push_back(kel::raster::blueOf(colour));
    }
    writeFile(path, bytes);
}

std::string run(const std::vector<std::string>& argv) {
    const testsupport::ToolResult result = testsupport::runTool(argv);
    if (result.exitCode != 0) {
        ADD_FAILURE() << argv[0] << " failed (" << result.exitCode << "): " << result.errors;
        return {};
    }
    return result.output;
}

namespace {

std::vector<ColorRef> coloursOfRgb(const std::string& rgb) {
    std::vector<ColorRef> colours;
    // Written as a sum because size() - 2 would wrap round for an empty string. An incomplete last
    // triple is dropped: 7 bytes give 2 colours.
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        colours.push_back(kel::raster::rgb(static_cast<std::uint8_t>(rgb[i]),
                                           static_cast<std::uint8_t>(rgb[i + 1]),
                                           static_cast<std::uint8_t>(rgb[i + 2])));
    return colours;
}

}  // namespace

std::vector<ColorRef> imageMagickColours(const std::filesystem::path& file) {
    // Depth 8 fixes one byte per channel, which the split into triples relies on.
    return coloursOfRgb(run({"/usr/bin/convert", file.string(), "-depth", "8", "rgb:-"}));
}

std::vector<ColorRef> pilColours(const std::filesystem::path& file) {
    return coloursOfRgb(run({"/usr/bin/python3", "-c",
                             "import sys\nfrom PIL import Image\n"
                             "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGB').tobytes())",
                             file.string()}));
}

std::uint32_t u16At(std::span<const std::uint8_t> bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8;
}
// The halves are unsigned, so shifting a high half of 0x8000 or more does not overflow a signed
// int.
std::uint32_t u32At(std::span<const std::uint8_t> bytes, std::size_t at) {
    return u16At(bytes, at) | u16At(bytes, at + 2) << 16;
}
// Overwrites bytes in place and never grows the vector, so at + 1 must already be inside it.
void putU16(Bytes& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
void putU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    putU16(bytes, at, value & 0xFFFF);
    putU16(bytes, at + 2, value >> 16);
}

Bytes bmpFile(std::int32_t width, std::int32_t height, std::uint32_t bitCount, std::uint32_t compression,
              std::uint32_t tableEntries, std::span<const std::uint8_t> bits) {
    // With 200 entries the pixels start at 54 + 800 = 854. Header fields not set below stay 0.
    const std::size_t offset = 54 + 4 * std::size_t{tableEntries};
    Bytes bytes(offset, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    putU32(bytes, 10, static_cast<std::uint32_t>(offset));
    putU32(bytes, 14, 40);
    putU32(bytes, 18, static_cast<std::uint32_t>(width));
    putU32(bytes, 22, static_cast<std::uint32_t>(height));
    putU16(bytes, 26, 1);
    putU16(bytes, 28, bitCount);
    putU32(bytes, 30, compression);
    putU32(bytes, 34, static_cast<std::uint32_t>(bits.size()));
    putU32(bytes, 46, tableEntries);
    for (std::uint32_t i = 0; i < tableEntries; ++i) {
        // The multiplication wraps at 256: entry 7 gives 259, stored as 3, so its bytes are 3,
        // 252, 7, 0. The index in the third byte keeps up to 256 entries distinct.
        const auto grey = static_cast<std::uint8_t>(i * 37);
        bytes[54 + 4 * i] = grey;
        bytes[55 + 4 * i] = static_cast<std::uint8_t>(255 - grey);
        bytes[56 + 4 * i] = static_cast<std::uint8_t>(i);
    }
    bytes.insert(bytes.end(), bits.begin(), bits.end());
    // Set last, because the size is final only once the pixels are appended.
    putU32(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

}  // namespace kel::pixedit::test
