// Pictures: the type table, PNG decoding against libpng's own rows, JPEG decoding against djpeg,
// pictures drawn 1:1 through image elements with data: URIs, and malformed pictures.

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "RenderBench.h"
#include "SvgArena.h"
#include "SvgPicture.h"
#include "SvgSurface.h"
#include "svg/SvgPlayer.h"
#include "testsupport/ImageTestData.h"

namespace kel::svg::svg_picture_test {
namespace {

namespace fs = std::filesystem;

// The image test data; a test that reads it fails when it is missing.
fs::path imageData() {
    return kel::testsupport::imageTestData();
}

std::vector<std::uint8_t> readFile(const fs::path& path) {
    // A file that cannot be opened gives an empty vector rather than an error, so callers that
    // depend on the data check for empty.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs of fewer than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
    }
    // One or two bytes remain here, padded with zero bits and then with '='. A lone 0x4D gives the
    // indices 19 and 16 and so "TQ==". With a length divisible by three nothing is added.
    if (i < bytes.size()) {
        std::uint32_t v = bytes[i] << 16;
        if (i + 1 < bytes.size()) v |= bytes[i + 1] << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// A document drawing the picture 1:1 at (0, 0) over white.
std::string pictureDocument(const std::vector<std::uint8_t>& bytes, int width, int height, const char* mime,
                            const char* extra = "") {
    // The white rectangle gives transparent pixels a known colour to blend with, and lets the
    // tests recognise an undrawn picture by pixels that are all 0xFFFFFF. The extra text is placed
    // among the image element's attributes.
    const std::string w = std::to_string(width), h = std::to_string(height);
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='" + w +
           "' height='" + h + "'><rect width='" + w + "' height='" + h + "' fill='white'/><image width='" +
           w + "' height='" + h + "' " + extra + " xlink:href='data:" + mime + ";base64," + base64(bytes) +
           "'/></svg>";
}

// The reference: libpng's rows as 8-bit RGBA (16-bit samples cut to their high byte).
struct Rgba {
    int width = 0, height = 0;
    // True when the file itself can hold transparency; it decides how exact the comparison has to
    // be.
    bool alpha = false;
    std::vector<std::uint8_t> pixels;
};

// Decodes from memory with libpng and asks it to convert every colour type to four 8-bit channels,
// so callers can index the result the same way for all files.
bool libpngRows(const std::vector<std::uint8_t>& bytes, Rgba* out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    struct Cursor {
        const std::vector<std::uint8_t>* bytes;
        std::size_t at;
    } cursor{&bytes, 0};
    // A libpng error jumps back to this point, including the one raised by the read callback
    // below. The structures are then destroyed and the caller gets false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &cursor, [](png_structp p, png_bytep data, png_size_t n) {
        auto* c = static_cast<Cursor*>(png_get_io_ptr(p));
        // Compares with what is left rather than adding to the position, so a request for more
        // than the remaining bytes ends in an error and never reads past the buffer.
        if (n > c->bytes->size() - c->at) png_error(p, "short");
        std::memcpy(data, c->bytes->data() + c->at, n);
        c->at += n;
    });
    png_read_info(png, info);
    const int type = png_get_color_type(png, info);
    // This must be read before the info is updated below: once an alpha channel is added to the
    // output, every picture would report one.
    out->alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // These steps together guarantee four bytes per pixel. Palettes and low bit depths are
    // expanded, transparent colours become alpha, grey becomes RGB, and pictures without alpha get
    // 0xFF. The size of the buffer below relies on it.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // Lets interlaced files be merged into whole rows, so the caller sees no difference between
    // them and plain ones.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out->width = static_cast<int>(png_get_image_width(png, info));
    out->height = static_cast<int>(png_get_image_height(png, info));
    out->pixels.assign(static_cast<std::size_t>(out->width) * out->height * 4, 0);
    std::vector<png_bytep> rows(static_cast<std::size_t>(out->height));
    for (int y = 0; y < out->height; ++y)
        rows[y] = out->pixels.data() + static_cast<std::size_t>(y) * out->width * 4;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

std::vector<fs::path> files(const fs::path& folder, const std::string& suffix) {
    std::vector<fs::path> found;
    // A missing folder gives an empty list, which the callers either assert against or simply loop
    // over.
    if (!fs::is_directory(folder)) return found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == suffix) found.push_back(entry.path());
    // Directory order is unspecified; sorting keeps the order of the runs and of their failure
    // messages stable.
    std::sort(found.begin(), found.end());
    return found;
}

TEST(SvgPictureType, NamesAndMimeTypesFollowTheTable) {
    struct Case {
        const char* name;
        const char* mime;
        std::uint32_t type;
    };
    // Names match in any case but MIME types do not: "Png" is found and "IMAGE/PNG" is not. The
    // two columns also differ in spelling, as "jpeg" is not a known name although "image/jpg" is a
    // known type.
    const Case cases[] = {
        {"JPG", nullptr, SVG_IMAGE_JPEG},       {"jpeg", nullptr, SVG_IMAGE_NONE},
        {"Png", nullptr, SVG_IMAGE_PNG},        {"wbmp", nullptr, SVG_IMAGE_WBMP},
        {nullptr, "image/jpg", SVG_IMAGE_JPEG}, {nullptr, "IMAGE/PNG", SVG_IMAGE_NONE},
        {nullptr, "image/gif", SVG_IMAGE_GIF},  {"ab", nullptr, SVG_IMAGE_NONE},
        {nullptr, nullptr, SVG_IMAGE_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(svgImageTypeFromName(c.name, c.mime), c.type)
            << (c.name ? c.name : "") << (c.mime ? c.mime : "");
    // Six of the eight signature bytes are enough to recognise a PNG. For a JPEG the two bytes of
    // the start marker alone are too few, as the last check here shows.
    const std::uint8_t png[] = {0x89, 'P', 'N', 'G', 13, 10};
    const std::uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0};
    EXPECT_EQ(svgImageTypeOfBytes(png, sizeof png), SVG_IMAGE_PNG);
    EXPECT_EQ(svgImageTypeOfBytes(jpeg, sizeof jpeg), SVG_IMAGE_JPEG);
    EXPECT_EQ(svgImageTypeOfBytes(jpeg, 2), SVG_IMAGE_NONE);
}

TEST(SvgPictureDecode, UnsupportedTypesAndMissingDataAreRefusedWithoutACompletion) {
    // 64-bit elements give the arena an aligned block. The 65536 elements make 512 KiB, and the
    // arena is told the size in bytes, hence the factor of 8.
    std::vector<std::uint64_t> block(1 << 16);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    SvgPixelFormat format;
    svgPixelFormatInit(&format);
    int calls = 0;
    // The callback captures nothing so that it can be passed as a plain function pointer; the
    // counter reaches it through the user pointer instead.
    SvgImageLoader loader{arena, &format,
                          [](void* user, SvgNode*, void*, SvgSurface*) { ++*static_cast<int*>(user); },
                          &calls, 0};
    const std::uint8_t bytes[] = {1, 2, 3};
    EXPECT_EQ(svgImageDecode(SVG_IMAGE_GIF, &loader, nullptr, nullptr, bytes, 3), kPictureUnsupported);
    EXPECT_EQ(svgImageDecode(SVG_IMAGE_PNG, &loader, nullptr, nullptr, nullptr, 0), kPictureUndecodable);
    // Checked before the next two calls so that a completion from a refused request cannot be
    // mistaken for one of theirs.
    EXPECT_EQ(calls, 0);
    // A decode that starts always completes, with no picture when it fails.
    EXPECT_EQ(svgImageDecode(SVG_IMAGE_PNG, &loader, nullptr, nullptr, bytes, 3), kPictureUndecodable);
    EXPECT_EQ(svgImageDecode(SVG_IMAGE_JPEG, &loader, nullptr, nullptr, bytes, 3), kPictureUndecodable);
    EXPECT_EQ(calls, 1 + 0 + 1);
}

// Draws each picture 1:1 and compares: opaque pictures exactly, pictures with alpha as the
// reference flattened on white, within 2 per channel.
TEST(SvgPictureDraw, PngSuiteEqualsLibpngRows) {
    const auto suite = files(imageData() / "png/testdata/pngsuite", ".png");
    // An empty folder would let the loop pass without comparing anything.
    ASSERT_FALSE(suite.empty());
    int compared = 0;
    for (const fs::path& path : suite) {
        const auto bytes = readFile(path);
        Rgba reference;
        ASSERT_TRUE(libpngRows(bytes, &reference)) << path;
        // A PNG named as a JPEG is still a PNG: the signature decides.
        RenderBench bench(pictureDocument(bytes, reference.width, reference.height, "image/jpeg"),
                          reference.width, reference.height);
        ASSERT_EQ(bench.loaded(), SVG_OK) << path;
        ASSERT_EQ(bench.render(), SVG_OK) << path;
        int worst = 0;
        for (int y = 0; y < reference.height; ++y) {
            for (int x = 0; x < reference.width; ++x) {
                const std::uint8_t* p =
                    &reference.pixels[(static_cast<std::size_t>(y) * reference.width + x) * 4];
                const std::uint32_t ours = bench.pixel(x, y);
                for (int k = 0; k < 3; ++k) {
                    // Flattens on white with rounding: a sample of 100 at alpha 128 gives (12800 +
                    // 32385 + 127) / 255 = 177. At alpha 255 the formula returns the sample
                    // unchanged, so opaque pictures can be compared exactly.
                    const int expected = (p[k] * p[3] + 255 * (255 - p[3]) + 127) / 255;
                    // The shifts of 16, 8 and 0 pick red, green and blue in the order in which the
                    // reference stores them.
                    const int got = static_cast<int>((ours >> (16 - 8 * k)) & 0xFF);
                    worst = std::max(worst, std::abs(expected - got));
                }
            }
        }
        EXPECT_LE(worst, reference.alpha ? 2 : 0) << path;
        ++compared;
    }
    EXPECT_GT(compared, 30);
}

struct Ppm {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

// Runs the external decoder and parses the binary PPM it writes. A failed command, a header that
// does not parse or a size that does not fit gives false, which the caller takes as having no
// reference for that file.
bool djpeg(const fs::path& path, Ppm* out) {
    // The process id keeps test processes that run at the same time from overwriting each other's
    // output.
    const fs::path target = fs::temp_directory_path() / ("svgpicture-" + std::to_string(::getpid()) + ".ppm");
    const std::string command =
        "djpeg -dct int -ppm -outfile '" + target.string() + "' '" + path.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return false;
    const auto bytes = readFile(target);
    fs::remove(target);
    // The end position stored by %n is not counted in the return value, so three conversions mean
    // a complete header. A maximum of 255 means one byte per sample.
    int maxval = 0, consumed = 0;
    if (std::sscanf(reinterpret_cast<const char*>(bytes.data()), "P6 %d %d %d%n", &out->width, &out->height,
                    &maxval, &consumed) != 3 ||
        maxval != 255)
        return false;
    // Exactly one whitespace byte separates the header from the samples. Skipping more would be
    // wrong, since a sample may itself have the value of a space or newline.
    out->rgb.assign(bytes.begin() + consumed + 1, bytes.end());
    return out->rgb.size() == static_cast<std::size_t>(out->width) * out->height * 3;
}

TEST(SvgPictureDraw, JpegsEqualDjpeg) {
    const auto jpegs = files(imageData() / "testdata", ".jpeg");
    ASSERT_FALSE(jpegs.empty());
    // The tool is optional, so its absence skips the test, while missing pictures have already
    // failed it above.
    if (std::system("djpeg -version </dev/null >/dev/null 2>&1") != 0) GTEST_SKIP() << "djpeg is missing";
    int compared = 0;
    for (const fs::path& path : jpegs) {
        Ppm reference;
        if (!djpeg(path, &reference)) continue;  // CMYK has no PPM form
        const auto bytes = readFile(path);
        // The picture type comes from the bytes, whatever the MIME type says.
        RenderBench bench(pictureDocument(bytes, reference.width, reference.height, "image/png"),
                          reference.width, reference.height);
        ASSERT_EQ(bench.render(), SVG_OK) << path;
        int differing = 0;
        for (int y = 0; y < reference.height; ++y)
            for (int x = 0; x < reference.width; ++x) {
                const std::uint8_t* p =
                    &reference.rgb[(static_cast<std::size_t>(y) * reference.width + x) * 3];
                const std::uint32_t expected = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
                differing += bench.pixel(x, y) != expected;
            }
        EXPECT_EQ(differing, 0) << path;
        ++compared;
    }
    // Files without a reference are passed over, so this keeps the test from succeeding when
    // nearly all of them were.
    EXPECT_GE(compared, 20);
}

TEST(SvgPictureDraw, StretchedPicturesSampleNearestOrBilinear) {
    // A 2 x 1 picture, black then white, over 8 x 2 pixels: nearest gives two halves, bilinear a ramp.
    const auto bytes = readFile(imageData() / "png/testdata/pngsuite/basn0g01.png");
    if (bytes.empty()) GTEST_SKIP() << "no PngSuite";
    std::vector<std::uint8_t> twoPixels;
    {
        // Made here: an 8-bit grey PNG of two pixels.
        std::vector<std::uint8_t> raw = {0, 0, 255};
        // The bound sizes the buffer for the worst case; compress then stores the real length, and
        // the buffer is cut to it so that no spare bytes end up in the chunk.
        uLongf packedSize = compressBound(3);
        std::vector<std::uint8_t> packed(packedSize);
        compress(packed.data(), &packedSize, raw.data(), 3);
        packed.resize(packedSize);
        // Appends one chunk: big-endian length, type, data and checksum. The length counts the
        // data alone, while the checksum covers the type as well.
        auto chunk = [&](const char* type, std::vector<std::uint8_t> data) {
            const std::uint32_t n = static_cast<std::uint32_t>(data.size());
            for (int s = 24; s >= 0; s -= 8) twoPixels.push_back(static_cast<std::uint8_t>(n >> s));
            std::vector<std::uint8_t> body(type, type + 4);
            body.insert(body.end(), data.begin(), data.end());
            twoPixels.insert(twoPixels.end(), body.begin(), body.end());
            const std::uint32_t crc =
                static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
            for (int s = 24; s >= 0; s -= 8) twoPixels.push_back(static_cast<std::uint8_t>(crc >> s));
        };
        // This assignment replaces the contents, so it must come before the chunk calls, which
        // append to the same vector.
        twoPixels = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
        // Width 2, height 1, 8 bits per sample and colour type 0 for grey; the last three bytes
        // select the standard compression and filtering and no interlacing.
        chunk("IHDR", {0, 0, 0, 2, 0, 0, 0, 1, 8, 0, 0, 0, 0});
        chunk("IDAT", packed);
        chunk("IEND", {});
    }
    for (const char* rendering : {"optimizeSpeed", "optimizeQuality"}) {
        // Without preserveAspectRatio='none' the 2:1 picture would be fitted into the 8 x 2 box as
        // 4 x 2 pixels with white on both sides, and the expected rows would not hold.
        const std::string extra =
            std::string("image-rendering='") + rendering + "' preserveAspectRatio='none'";
        std::string doc = pictureDocument(twoPixels, 8, 2, "image/png", extra.c_str());
        RenderBench bench(doc, 8, 2);
        ASSERT_EQ(bench.render(), SVG_OK);
        std::vector<int> row;
        for (int x = 0; x < 8; ++x) row.push_back(static_cast<int>(bench.pixel(x, 1) & 0xFF));
        if (std::string(rendering) == "optimizeSpeed") {
            EXPECT_EQ(row, (std::vector<int>{0, 0, 0, 0, 255, 255, 255, 255}));
        } else {
            EXPECT_EQ(row.front(), 0);
            EXPECT_EQ(row.back(), 255);
            for (int x = 1; x < 8; ++x) EXPECT_GE(row[x], row[x - 1]);
            // The two middle pixels must differ and lie strictly between black and white, which a
            // nearest-sample result of 0 and 255 fails.
            EXPECT_GT(row[4], row[3]);
            EXPECT_GT(row[3], 0);
            EXPECT_LT(row[4], 255);
        }
    }
}

// A PNG of only a header claiming the given size.
std::vector<std::uint8_t> pngHeader(std::uint32_t width, std::uint32_t height) {
    // The checksum is computed properly so that an oversized picture is judged by its size and not
    // rejected for a damaged header. The length field of 13 covers the two sizes and the five
    // bytes after them.
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13};
    std::vector<std::uint8_t> body = {'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8) body.push_back(static_cast<std::uint8_t>(v >> s));
    body.insert(body.end(), {8, 2, 0, 0, 0});
    out.insert(out.end(), body.begin(), body.end());
    const auto crc = static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(crc >> s));
    return out;
}

// A JPEG whose first Huffman table claims more codes than there are.
std::vector<std::uint8_t> corruptHuffman() {
    auto bytes = readFile(imageData() / "testdata/video-001.jpeg");
    // Finds the first table marker, 0xFF 0xC4. Two length bytes and one table id follow it, so the
    // sixteen counts start at offset 5. Setting each to 255 claims 255 codes of one bit, where
    // only two can exist. The loop's bound keeps the last write, at i + 20, inside the file.
    for (std::size_t i = 0; i + 21 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC4) {
            for (std::size_t k = 0; k < 16; ++k) bytes[i + 5 + k] = 0xFF;
            break;
        }
    }
    return bytes;
}

TEST(SvgPictureDraw, BadPicturesLeaveTheDocumentLoadedAndUndrawn) {
    struct Case {
        std::string what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"40000 x 10", pngHeader(40000, 10)},
        {"10^6 x 10^6", pngHeader(1000000, 1000000)},
        {"4096 x 4097 over the pixel cap", pngHeader(4096, 4097)},
        {"header only", pngHeader(16, 16)},
        {"corrupt Huffman table", corruptHuffman()},
        {"JPEG without a frame", {0xFF, 0xD8, 0xFF, 0xD9}},
    };
    for (const fs::path& path : files(imageData() / "png/testdata/pngsuite", ".png"))
        if (path.filename().string()[0] == 'x') cases.push_back({path.filename().string(), readFile(path)});
    for (const fs::path& path : files(imageData() / "png/testdata", ".png"))
        if (path.filename().string().rfind("invalid", 0) == 0)
            cases.push_back({path.filename().string(), readFile(path)});
    for (const Case& c : cases) {
        // A picture file that could not be read came back empty and has nothing to test.
        if (c.bytes.empty()) continue;
        RenderBench bench(pictureDocument(c.bytes, 16, 16, "image/png"), 16, 16);
        // A bad picture must not become an error of the document: loading and rendering both still
        // report success.
        ASSERT_EQ(bench.loaded(), SVG_OK) << c.what;
        ASSERT_EQ(bench.render(), SVG_OK) << c.what;
        int drawn = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) drawn += bench.pixel(x, y) != 0xFFFFFFu;
        // Truncated data may still give part of a picture; a refused one gives nothing.
        if (c.what.find('x') != std::string::npos && c.what.find(".png") == std::string::npos) {
            EXPECT_EQ(drawn, 0) << c.what;
        }
    }
}

TEST(SvgPictureDraw, ThePlayersPixelCapDropsLargerPictures) {
    const std::vector<std::uint8_t> bytes = readFile(imageData() / "png/testdata/pngsuite/basn2c08.png");
    ASSERT_FALSE(bytes.empty());
    const std::string text = pictureDocument(bytes, 32, 32, "image/png");
    // The picture has 32 * 32 = 1024 pixels, so the two caps lie just below and exactly at its
    // size and show that the limit itself is still allowed.
    for (const std::uint64_t cap : {std::uint64_t{1023}, std::uint64_t{1024}}) {
        SvgPlayerSettings settings;
        settings.maxPicturePixels = cap;
        CSvgPlayer player(settings);
        ASSERT_TRUE(player.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), 0,
                                          32, 32));
        const std::uint8_t* frame = nullptr;
        int width = 0, height = 0;
        ASSERT_TRUE(player.RenderFrame(0, &frame, &width, &height));
        int drawn = 0;
        // The frame holds four bytes per pixel. A pixel counts as drawn when one of its first
        // three bytes is not 0xFF; the fourth is ignored.
        for (int i = 0; i < width * height; ++i)
            drawn += frame[i * 4] != 0xFF || frame[i * 4 + 1] != 0xFF || frame[i * 4 + 2] != 0xFF;
        if (cap < 32 * 32) {
            EXPECT_EQ(drawn, 0) << "a 32 x 32 picture over a cap of " << cap;
        } else {
            // Only half the pixels are required, since the picture may contain white ones that
            // look undrawn.
            EXPECT_GT(drawn, 32 * 32 / 2) << "a 32 x 32 picture within a cap of " << cap;
        }
    }
}

}  // namespace
}  // namespace kel::svg::svg_picture_test

namespace kel::svg::svg_picture_test {
namespace {

TEST(SvgPictureDraw, FillPropertiesAndHiddenVisibility) {
    const auto bytes = readFile(imageData() / "png/testdata/pngsuite/basn2c08.png");
    if (bytes.empty()) GTEST_SKIP() << "no PngSuite";
    Rgba reference;
    ASSERT_TRUE(libpngRows(bytes, &reference));
    const std::string shown = pictureDocument(bytes, 32, 32, "image/png", "fill='none' fill-opacity='0.2'");
    RenderBench bench(shown, 32, 32);
    ASSERT_EQ(bench.render(), SVG_OK);
    // Neither fill='none' nor a fill opacity of 0.2 may affect an image, so the pixel has to equal
    // the decoded sample exactly. Row 5, column 5 starts at byte (5 * 32 + 5) * 4 = 660.
    EXPECT_EQ(bench.pixel(5, 5), std::uint32_t{reference.pixels[(5 * 32 + 5) * 4]} << 16 |
                                     std::uint32_t{reference.pixels[(5 * 32 + 5) * 4 + 1]} << 8 |
                                     reference.pixels[(5 * 32 + 5) * 4 + 2]);
    RenderBench hidden(pictureDocument(bytes, 32, 32, "image/png", "visibility='hidden'"), 32, 32);
    ASSERT_EQ(hidden.render(), SVG_OK);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(hidden.pixel(x, y), 0xFFFFFFu);
}

}  // namespace
}  // namespace kel::svg::svg_picture_test

#include "DrawFixture.h"
#include "SvgImageRows.h"
#include "base/CpuFeatures.h"

namespace kel::svg::svg_picture_test {
namespace {

// Draws the same noise picture twice for each placement, once through the row functions under test
// and once through the plain bilinear sampler, and allows no differing pixel.
TEST(SvgPictureDraw, FastBilinearRowsEqualThePlainPath) {
    test::DrawFixture source(37, 23);
    SvgSurface* picture = svgSurfaceCreate(source.arena, 37, 23, 4, false);
    std::uint32_t seed = 5;
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            // A fixed seed and wrapping unsigned arithmetic give the same noise on every run.
            // Neighbouring pixels have unrelated values, so a wrong sample position or weight is
            // likely to show.
            seed = seed * 1103515245u + 12345u;
            // Rows are stepped by the surface's stride, which need not equal its width.
            picture->pixels[y * picture->pixelsPerStride + x] = 0xFF000000u | (seed >> 8);
        }
    struct Placement {
        SvgFixed x, y, w, h;
    };
    // Positions and sizes are 16.16. The second placement starts at (1.5, 1.75), off the pixel
    // grid. The third starts 5 pixels left of the frame, so its rows begin part way into the
    // picture.
    const Placement placements[] = {{0, 0, 90 << 16, 61 << 16},
                                    {3 << 15, 7 << 14, 50 << 16, 70 << 16},
                                    {-(5 << 16), 2 << 16, 20 << 16, 10 << 16},
                                    // Squeezed: far more picture columns than frame pixels a row.
                                    {1 << 16, 1 << 16, 9 << 16, 40 << 16}};
    // Each build of the fast row against the plain path: the portable one always, the vector one
    // where this processor can run it.
    std::vector<std::pair<const char*, const SvgImageRows*>> builds{{"portable", &svgImageRowsPortable()}};
    // Both conditions are needed: the processor has to support the instructions, and the vector
    // functions have to be present in this build.
    if (base::cpuFeatures().avx2 && svgImageRowsVector() != nullptr)
        builds.emplace_back("vector", svgImageRowsVector());
    for (const auto& [name, rows] : builds)
        for (const Placement& at : placements) {
            // Both frames are new for each placement, so nothing drawn earlier can hide or cause a
            // difference.
            test::DrawFixture fast(96, 72), plain(96, 72);
            fast.renderer->imageRows = rows;
            for (test::DrawFixture* f : {&fast, &plain}) {
                // The clip names the last column and row, 95 and 71, for a frame of 96 x 72.
                const SvgFixed clip[4] = {0, 0, 95 << 16, 71 << 16};
                svgRendererSetClip(f->renderer, clip);
                svgMatrixIdentity(&f->renderer->transform);
                f->renderer->fillOpacity = 255;
                svgDrawImage(f->renderer, picture, at.x, at.y, at.w, at.h,
                             f == &fast ? kSampleBilinear : kSampleBilinearPlain);
            }
            int differing = 0, drawn = 0;
            for (int y = 0; y < 72; ++y)
                for (int x = 0; x < 96; ++x) {
                    differing += fast.pixel(x, y) != plain.pixel(x, y);
                    drawn += fast.pixel(x, y) != 0xFF000000u;
                }
            EXPECT_EQ(differing, 0) << name << " row, at " << at.x << " " << at.y;
            // Two empty frames would also be equal. The smallest visible area is the third
            // placement, 15 columns by 10 rows, so 150 pixels are available there against the 100
            // required.
            EXPECT_GT(drawn, 100) << name;
        }
    // The picture lives in the source fixture's arena, so it is given back to that arena while the
    // fixture still exists.
    svgSurfaceDestroy(source.arena, picture);
}

}  // namespace
}  // namespace kel::svg::svg_picture_test
