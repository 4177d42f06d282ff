/*
 * Gives the tests pictures, file access and second opinions from other decoders. Rgb, three 8-bit
 * samples per pixel from the top left, is the common form: images of ours, ImageMagick's output,
 * djpeg's and libpng's are all turned into it before they are compared. Decoders that fail give an
 * empty optional, so a caller has to check the result before using it.
 */
#include "ImageTestSupport.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "testsupport/ImageTestData.h"
#include "testsupport/Tools.h"

namespace kel::imagecodec::test {

using kel::testsupport::runTool;

namespace {

// The Debian packages' programs, not whatever else PATH offers first.
constexpr const char* kConvert = "/usr/bin/convert";
constexpr const char* kCompare = "/usr/bin/compare";
constexpr const char* kDjpeg = "/usr/bin/djpeg";

}  // namespace

// Draws gradients, hard-edged tiles and noise, the same for the same size and seed, since
// mt19937's sequence is fixed by the C++ standard.
Rgb makePicture(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    // The size_t factor comes first so that the product is not computed in 32 bits.
    Rgb picture{width, height, Bytes(std::size_t{3} * width * height)};
    std::mt19937 random(seed);
    std::uint8_t* out = picture.samples.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Tiles are 7 pixels wide and 5 high, and every third diagonal of them is an edge
            // tile: (7, 10) gives 1 + 2 = 3, remainder 0.
            const bool edge = ((x / 7) + (y / 5)) % 3 == 0;
            // One value from 0 to 31 serves all three channels of a pixel. On edge tiles red is
            // thus 199 to 230 and blue 0 to 31; elsewhere blue is 128 to 159, so no channel
            // overflows.
            const auto noise = static_cast<std::uint8_t>(random() & 0x1F);
            *out++ = static_cast<std::uint8_t>(edge ? 230 - noise : (x * 255) / std::max(1u, width - 1));
            *out++ = static_cast<std::uint8_t>((y * 255) / std::max(1u, height - 1) ^ noise);
            *out++ = static_cast<std::uint8_t>(edge ? noise : 128 + noise);
        }
    }
    return picture;
}

KelImage imageOf(const Rgb& picture) {
    KelImage image(24, picture.width, picture.height);
    auto pixels = image.mutablePixels();
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint8_t* rgb = &picture.samples[3 * i];
        // Packs red into the highest of the three bytes, so samples FF 80 00 become 0xFF8000;
        // rgbOf undoes this.
        pixels[i] = (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
    }
    return image;
}

Rgb rgbOf(const KelImage& image) {
    // Works on a copy, because expandPalette changes the image and the caller's must keep its
    // indices.
    KelImage colours = image;
    colours.expandPalette();
    Rgb picture{colours.width(), colours.height(), {}};
    picture.samples.reserve(colours.pixels().size() * 3);
    for (std::uint32_t colour : colours.pixels()) {
        picture.samples.push_back(static_cast<std::uint8_t>(colour >> 16));
        picture.samples.push_back(static_cast<std::uint8_t>(colour >> 8));
        picture.samples.push_back(static_cast<std::uint8_t>(colour));
    }
    return picture;
}

// Returns the largest difference of any one sample, or -1 if the pictures differ in size and
// cannot be compared.
int maxDifference(const Rgb& a, const Rgb& b) {
    if (a.width != b.width || a.height != b.height || a.samples.size() != b.samples.size()) return -1;
    int most = 0;
    for (std::size_t i = 0; i < a.samples.size(); ++i)
        most = std::max(most, std::abs(a.samples[i] - b.samples[i]));
    return most;
}

// A file that cannot be opened gives an empty vector, not an exception.
Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writePpm(const std::filesystem::path& path, const Rgb& picture) {
    const std::string head =
        "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
    Bytes bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), picture.samples.begin(), picture.samples.end());
    writeFile(path, bytes);
}

// Reads the binary forms only and accepts no comment lines in the header: anything but a digit
// where a number should start gives an empty result.
std::optional<Rgb> parsePpm(std::span<const std::uint8_t> ppm) {
    // "P6" (or "P5", grey), width, height, maximum, each after white space; one white-space byte
    // before the samples.
    std::size_t at = 2;
    std::uint32_t fields[3] = {};
    if (ppm.size() < 2 || ppm[0] != 'P' || (ppm[1] != '6' && ppm[1] != '5')) return std::nullopt;
    const std::size_t channels = ppm[1] == '6' ? 3 : 1;
    for (std::uint32_t& field : fields) {
        while (at < ppm.size() && std::isspace(ppm[at])) ++at;
        if (at >= ppm.size() || !std::isdigit(ppm[at])) return std::nullopt;
        while (at < ppm.size() && std::isdigit(ppm[at])) field = field * 10 + (ppm[at++] - '0');
    }
    // Steps over exactly one byte. Skipping all white space would swallow leading samples whose
    // values happen to be those of spaces or line ends.
    ++at;
    Rgb picture{fields[0], fields[1], {}};
    const std::size_t count = std::size_t{picture.width} * picture.height;
    // Only a maximum of 255 means one byte per sample with no scaling. Bytes beyond the expected
    // count are ignored.
    if (fields[2] != 255 || ppm.size() < at + channels * count) return std::nullopt;
    picture.samples.reserve(3 * count);
    for (std::size_t i = 0; i < count * channels; ++i) {
        // Inserts a colour sample once (4 - 3) and a grey one three times (4 - 1), so grey
        // pictures also end up with three equal channels.
        picture.samples.insert(picture.samples.end(), 4 - channels, ppm[at + i]);
    }
    return picture;
}

std::optional<Rgb> imageMagickRgb(const std::filesystem::path& file, std::uint32_t width,
                                  std::uint32_t height) {
    const auto result = runTool({kConvert, file.string(), "-depth", "8", "rgb:-"});
    // Raw RGB output carries no dimensions, so the caller states them and the byte count is the
    // check: 37 x 23 needs 2553 bytes.
    if (result.exitCode != 0 || result.output.size() != std::size_t{3} * width * height) return std::nullopt;
    return Rgb{width, height, Bytes(result.output.begin(), result.output.end())};
}

bool convert(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{kConvert};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto result = runTool(argv);
    // Records the tool's own message here; the returned flag lets the caller stop before it reads
    // a file that was not written.
    if (result.exitCode != 0) ADD_FAILURE() << "convert failed: " << result.errors;
    return result.exitCode == 0;
}

long compareAe(const std::filesystem::path& a, const std::filesystem::path& b) {
    // compare exits 1 when the pictures differ and prints the count on standard error.
    const auto result = runTool({kCompare, "-metric", "AE", a.string(), b.string(), "null:"});
    // Any other exit code means that no comparison took place, which -1 keeps apart from a count.
    if (result.exitCode != 0 && result.exitCode != 1) return -1;
    return std::strtol(result.errors.c_str(), nullptr, 10);
}

std::optional<Rgb> djpeg(const std::filesystem::path& jpeg) {
    const auto result = runTool({kDjpeg, "-ppm", jpeg.string()});
    if (result.exitCode != 0) return std::nullopt;
    return parsePpm(
        std::span(reinterpret_cast<const std::uint8_t*>(result.output.data()), result.output.size()));
}

namespace {

// Read position in a PNG held in memory, handed to libpng as its I/O pointer.
struct Source {
    std::span<const std::uint8_t> data;
    std::size_t position = 0;
};

void readSource(png_structp png, png_bytep target, png_size_t count) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    // position never exceeds the size, so the subtraction cannot wrap. png_error does not return,
    // so a short file never reaches the copy.
    if (count > source->data.size() - source->position) png_error(png, "short");
    std::copy_n(source->data.data() + source->position, count, target);
    source->position += count;
}

void quietError(png_structp png, png_const_charp) {
    // libpng requires that an error handler does not return. This jumps back to the setjmp in
    // readReference, which then cleans up and reports false.
    png_longjmp(png, 1);
}
void quietWarning(png_structp, png_const_charp) {}

// The reference keeps every libpng call in this one frame, which holds only plain data.
bool readReference(std::span<const std::uint8_t> png, Rgb& picture, Bytes& buffer,
                   std::vector<png_bytep>& rows) {
    png_structp read = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    png_infop info = png_create_info_struct(read);
    Source source{png, 0};
    // The first pass returns 0 and goes on; a later png_error lands here with 1. The vectors
    // belong to the caller, so the jump skips no destructors of theirs.
    if (setjmp(png_jmpbuf(read))) {
        png_destroy_read_struct(&read, &info, nullptr);
        return false;
    }
    png_set_read_fn(read, &source, readSource);
    png_read_info(read, info);
    // These transformations bring palette, grey, 16-bit and alpha files to 8-bit RGB. They must be
    // set before png_read_update_info, which makes the row size below reflect them.
    png_set_palette_to_rgb(read);
    png_set_expand_gray_1_2_4_to_8(read);
    png_set_strip_16(read);
    png_set_strip_alpha(read);
    png_set_gray_to_rgb(read);
    png_set_interlace_handling(read);
    png_read_update_info(read, info);
    picture.width = png_get_image_width(read, info);
    picture.height = png_get_image_height(read, info);
    // Checked before any row is read, because the row pointers below are spaced for exactly three
    // bytes per pixel.
    if (png_get_rowbytes(read, info) != std::size_t{3} * picture.width) png_error(read, "not RGB");
    buffer.resize(std::size_t{3} * picture.width * picture.height);
    rows.resize(picture.height);
    for (std::uint32_t y = 0; y < picture.height; ++y)
        rows[y] = buffer.data() + std::size_t{3} * picture.width * y;
    png_read_image(read, rows.data());
    // Reads on to the end of the file, so damage after the pixel data is also noticed.
    png_read_end(read, nullptr);
    png_destroy_read_struct(&read, &info, nullptr);
    return true;
}

}  // namespace

// Owns the buffers that readReference fills, so they are released normally after an error, and a
// partly read picture is dropped.
std::optional<Rgb> libpngRgb(std::span<const std::uint8_t> png) {
    Rgb picture;
    Bytes buffer;
    std::vector<png_bytep> rows;
    if (!readReference(png, picture, buffer, rows)) return std::nullopt;
    picture.samples = std::move(buffer);
    return picture;
}

std::filesystem::path imageTestdataDir() {
    try {
        return kel::testsupport::imageTestData();
    } catch (const std::runtime_error& missing) {
        // Marks the test as failed but does not stop it; the caller still receives a path, though
        // the data may not be there.
        ADD_FAILURE() << missing.what();
        return kel::testsupport::imageTestDataRoot() / "image";
    }
}

}  // namespace kel::imagecodec::test
