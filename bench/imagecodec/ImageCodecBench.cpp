// Decoding a 320 x 320 and a 1280 x 1024 picture, PNG and JPEG, through KelImage and through the
// plain library calls (rows of RGB bytes) on the same bytes. Each decode makes a new picture, as
// KelImage does; the plain calls also run into a buffer kept from the last run (".../reused"), which
// leaves out the cost of fresh memory. Encoding the same pictures: PNG at libpng's default
// compression and filters, JPEG at quality 50 baseline, both from the same rows; TIFF both ways,
// next to plain libtiff over the same memory procedures (uncompressed RGB strips of libtiff's
// default size into a vector kept between rounds, as KelImage's is; and its RGBA reader). The
// target is within 1.3 times the plain library's processor time: the Paired benchmarks run both in
// turns, and the program exits non-zero when a median ratio is above it.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <benchmark/benchmark.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "PairedRatio.h"
#include "imagecodec/KelImage.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using kel::imagecodec::KelImage;
using kel::imagecodec::KelImageCodec;

// A photograph-like picture: smooth gradients, a few hard edges and noise.
Bytes makeRgb(std::uint32_t width, std::uint32_t height) {
    // The std::size_t factor comes first so that the whole product is computed in that type: 1280
    // x 1024 gives 3,932,160 bytes.
    Bytes rgb(std::size_t{3} * width * height);
    // The seed is fixed and the standard defines this generator's output, so every run times the
    // same picture. The noise uses a plain remainder, because the results of the standard
    // distributions differ between libraries.
    std::mt19937 random(1);
    std::uint8_t* out = rgb.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Cells of 40 x 30 pixels, one diagonal in four being bright: at (80, 60) the sum is 2
            // + 2 = 4, an edge; at (40, 0) it is 1, none.
            const bool edge = ((x / 40) + (y / 30)) % 4 == 0;
            // From -4 to 4. The two gradients need the clamp: at x = 1279 of 1280 the red value is
            // 254, and noise of 4 would make it 258. The third channel stays within 52 to 68 off
            // the edges and needs none.
            const auto noise = static_cast<int>(random() % 9) - 4;
            *out++ = static_cast<std::uint8_t>(std::clamp(static_cast<int>(x * 255 / width) + noise, 0, 255));
            *out++ =
                static_cast<std::uint8_t>(std::clamp(static_cast<int>(y * 255 / height) + noise, 0, 255));
            *out++ = static_cast<std::uint8_t>(edge ? 200 : 60 + noise * 2);
        }
    }
    return rgb;
}

// libpng's write callback: appends each piece of the file to the vector that png_set_write_fn was
// given as its I/O pointer.
void appendBytes(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// libpng alone: RGB rows at its default compression and filters.
bool plainPngEncode(const Bytes& rgb, std::uint32_t width, std::uint32_t height, Bytes& out) {
    // Empties the vector but keeps its capacity, so a caller that passes the same one again does
    // not pay for growth.
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, where setjmp then returns non-zero. The
    // structs are created before this point and not reassigned after it, so they can still be
    // destroyed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, appendBytes, nullptr);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, rgb.data() + std::size_t{3} * width * y);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// libjpeg alone: baseline at the quality from RGB rows, one scanline at a time.
void plainJpegEncode(const Bytes& rgb, std::uint32_t width, std::uint32_t height, int quality, Bytes& out) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager must be in place before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on a fatal error, which is why this function
    // returns no status.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 libjpeg allocates the memory itself and enlarges it as needed.
    // Both variables hold the final values only after jpeg_finish_compress, and the buffer is then
    // the caller's to free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first. They also reset the
    // quantization tables, so the quality has to follow; its TRUE limits the table entries to 255,
    // as baseline requires.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // jpeg_write_scanlines moves next_scanline on, so the row pointer is worked out anew each
        // time. The cast is there only because the interface takes non-const rows.
        JSAMPROW row = const_cast<std::uint8_t*>(rgb.data()) + std::size_t{3} * width * info.next_scanline;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The copy into the caller's vector belongs to the timed work, as does the allocation of
    // libjpeg's buffer in each call.
    out.assign(buffer, buffer + size);
    std::free(buffer);
}

// The quality of the JPEG encodes timed (the fixtures are made at 85).
constexpr int kJpegQuality = 50;

// Makes the PNG file for the decoding runs with plain libpng, so that KelImage and the library
// read bytes that KelImage had no part in.
Bytes encodePng(std::uint32_t width, std::uint32_t height) {
    Bytes out;
    if (!plainPngEncode(makeRgb(width, height), width, height, out))
        throw std::runtime_error("png encoding failed");
    return out;
}

Bytes encodeJpeg(std::uint32_t width, std::uint32_t height) {
    Bytes out;
    plainJpegEncode(makeRgb(width, height), width, height, 85, out);
    return out;
}

// Encodes a file on the first request and returns the same one afterwards; an empty entry means
// not made yet. The reference stays valid while others are added, since std::map does not move its
// elements. Callers ask for it before their timed loops, so the encoding is not measured.
const Bytes& fixture(KelImageCodec code, std::uint32_t width) {
    static std::map<std::pair<KelImageCodec, std::uint32_t>, Bytes> made;
    auto& bytes = made[{code, width}];
    if (bytes.empty()) {
        const std::uint32_t height = width == 320 ? 320 : 1024;
        bytes = code == KelImageCodec::Png ? encodePng(width, height) : encodeJpeg(width, height);
    }
    return bytes;
}

// A read position in a file held in memory. The bytes are not owned and must outlive the decode.
struct Source {
    const Bytes* data;
    std::size_t position;
};

void readSource(png_structp png, png_bytep target, png_size_t count) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    // Compares with what is left instead of adding to the position, so a huge count cannot wrap.
    // With 100 bytes and position 96, a request for 8 exceeds the 4 left. png_error does not
    // return: it jumps to the setjmp in plainPng.
    if (count > source->data->size() - source->position) png_error(png, "short");
    std::copy_n(source->data->data() + source->position, count, target);
    source->position += count;
}

// libpng alone, with the transforms KelImage sets.
bool plainPng(const Bytes& bytes, Bytes& pixels, std::vector<png_bytep>& rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Declared before setjmp and at function level, because libpng keeps its address for the
    // callbacks until the read struct is destroyed.
    Source source{&bytes, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, readSource);
    png_read_info(png, info);
    // Transforms must be requested before png_read_update_info, which works out the row size they
    // lead to. The 8-bit RGB fixtures pass through these unchanged: a row of 320 pixels is 960
    // bytes.
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    const std::uint32_t height = png_get_image_height(png, info);
    // A fresh vector allocates and zeroes its memory here; one kept from an equal picture has the
    // size already, which is the difference the reused runs show.
    pixels.resize(rowBytes * height);
    rows.resize(height);
    // Row pointers are set after the resize, which may have moved the pixels.
    for (std::uint32_t y = 0; y < height; ++y) rows[y] = pixels.data() + rowBytes * y;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// libjpeg-turbo alone: RGB rows one scanline at a time.
void plainJpeg(const Bytes& bytes, Bytes& pixels) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), bytes.size());
    jpeg_read_header(&info, TRUE);
    // Reading the header sets a default output colour space, so the choice is made after it and
    // before decompression starts.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // The output dimensions are used only after jpeg_start_decompress, which settles them.
    const std::size_t stride = std::size_t{3} * info.output_width;
    pixels.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    // Requires that all scanlines have been read, as the loop ensures; stopping early would need
    // jpeg_abort_decompress instead.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

// KelImage decoding file into a new picture.
void kelImageLoad(KelImageCodec codec, const Bytes& file) {
    // Constructed in each call, at 1 x 1, so that a round pays for a new picture's memory and its
    // release.
    KelImage image(24, 1, 1);
    image.load(codec, file);
    benchmark::DoNotOptimize(image.pixels().data());
}

void kelImageDecode(benchmark::State& state, KelImageCodec codec, const Bytes& file) {
    // The caller prepares the file beforehand; only the load and the picture's lifetime fall
    // within the loop.
    for (auto _ : state) kelImageLoad(codec, file);
}

void BM_KelImagePng(benchmark::State& state) {
    const Bytes& png = fixture(KelImageCodec::Png, static_cast<std::uint32_t>(state.range(0)));
    kelImageDecode(state, KelImageCodec::Png, png);
}

void BM_LibpngPng(benchmark::State& state) {
    const Bytes& png = fixture(KelImageCodec::Png, static_cast<std::uint32_t>(state.range(0)));
    // The second argument selects the buffer: 0 decodes into new memory each round, 1 into the
    // kept vector.
    const bool reuse = state.range(1) != 0;
    Bytes kept;
    // The row pointers are kept in both modes, so the modes differ only in the pixel memory.
    std::vector<png_bytep> rows;
    for (auto _ : state) {
        // Ends with the round, so fresh mode also times the release. In reused mode it stays empty
        // and allocates nothing.
        Bytes fresh;
        Bytes& pixels = reuse ? kept : fresh;
        if (!plainPng(png, pixels, rows)) state.SkipWithError("libpng failed");
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BM_KelImageJpeg(benchmark::State& state) {
    const Bytes& jpeg = fixture(KelImageCodec::Jpeg, static_cast<std::uint32_t>(state.range(0)));
    kelImageDecode(state, KelImageCodec::Jpeg, jpeg);
}

void BM_LibjpegJpeg(benchmark::State& state) {
    const Bytes& jpeg = fixture(KelImageCodec::Jpeg, static_cast<std::uint32_t>(state.range(0)));
    const bool reuse = state.range(1) != 0;
    Bytes kept;
    for (auto _ : state) {
        // The same choice as in BM_LibpngPng: new pixel memory each round, or the vector kept
        // outside the loop.
        Bytes fresh;
        Bytes& pixels = reuse ? kept : fresh;
        plainJpeg(jpeg, pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
}

// The picture of the fixtures as a KelImage and as rows of RGB bytes.
struct Picture {
    // A 1 x 1 stand-by until picture() assigns the full-size one; an empty rgb marks an entry not
    // filled yet.
    KelImage image{24, 1, 1};
    Bytes rgb;
};

// Builds both forms of the picture once per width, from the same bytes, so that KelImage and the
// plain libraries encode equal content. Benchmarks call it before their loops, and the returned
// reference stays valid as the map grows.
const Picture& picture(std::uint32_t width) {
    static std::map<std::uint32_t, Picture> made;
    Picture& p = made[width];
    if (p.rgb.empty()) {
        const std::uint32_t height = width == 320 ? 320 : 1024;
        p.rgb = makeRgb(width, height);
        p.image = KelImage(24, width, height);
        auto pixels = p.image.mutablePixels();
        // Packs three bytes into one 32-bit pixel with red highest: 200, 100, 50 become
        // 0x00C86432. The index relies on there being one pixel for every three bytes of rgb.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] =
                std::uint32_t{p.rgb[3 * i]} << 16 | std::uint32_t{p.rgb[3 * i + 1]} << 8 | p.rgb[3 * i + 2];
    }
    return p;
}

// Gives 320 for width 320 and 1024 for any other width. fixture() and picture() apply the same
// rule on their own, so a new size has to be added in all three places.
std::uint32_t heightOf(std::uint32_t width) {
    return width == 320 ? 320 : 1024;
}

// The picture of the width state.range(0) encoded by KelImage.
void kelImageEncode(benchmark::State& state, KelImageCodec codec) {
    const Picture& p = picture(static_cast<std::uint32_t>(state.range(0)));
    // Kept across the rounds, so save gets a vector that already has memory from the second round
    // on.
    Bytes out;
    for (auto _ : state) {
        p.image.save(codec, out);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_KelImagePngEncode(benchmark::State& state) {
    kelImageEncode(state, KelImageCodec::Png);
}

void BM_LibpngPngEncode(benchmark::State& state) {
    const auto width = static_cast<std::uint32_t>(state.range(0));
    const Picture& p = picture(width);
    for (auto _ : state) {
        // Made anew each round, so growth from empty is timed here, unlike in BM_PairedPngEncode,
        // whose vector stays.
        Bytes out;
        if (!plainPngEncode(p.rgb, width, heightOf(width), out)) {
            state.SkipWithError("libpng failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_KelImageJpegEncode(benchmark::State& state) {
    kelImageEncode(state, KelImageCodec::Jpeg);
}

void BM_LibjpegJpegEncode(benchmark::State& state) {
    const auto width = static_cast<std::uint32_t>(state.range(0));
    const Picture& p = picture(width);
    // Outside the loop, so only libjpeg's own output buffer is allocated again each round.
    Bytes out;
    for (auto _ : state) {
        plainJpegEncode(p.rgb, width, heightOf(width), kJpegQuality, out);
        benchmark::DoNotOptimize(out.data());
    }
}

// Plain libtiff over memory: the same procedures KelImage gives it.
struct Memory {
    // Not owned. libtiff gets a pointer to this struct as its handle, so both the struct and the
    // vector must live until TIFFClose returns.
    Bytes* bytes;
    std::uint64_t position = 0;
};

tmsize_t memoryRead(thandle_t handle, void* target, tmsize_t count) {
    auto* m = static_cast<Memory*>(handle);
    // A seek may leave the position past the end; the inner min then makes this 0 and nothing is
    // read. With 100 bytes and position 80, a request for 50 returns 20.
    const auto left =
        static_cast<tmsize_t>(m->bytes->size() - std::min<std::uint64_t>(m->position, m->bytes->size()));
    const tmsize_t taken = std::min(count, left);
    std::memcpy(target, m->bytes->data() + m->position, static_cast<std::size_t>(taken));
    m->position += static_cast<std::uint64_t>(taken);
    return taken;
}

tmsize_t memoryWrite(thandle_t handle, void* source, tmsize_t count) {
    auto* m = static_cast<Memory*>(handle);
    const auto* bytes = static_cast<const std::uint8_t*>(source);
    // At the end, insert grows the vector without zeroing the new bytes first. Elsewhere the data
    // overwrites what is there, as when libtiff goes back to patch an offset, and the vector grows
    // if needed: size 8, position 4 and count 8 make it 12.
    if (m->position == m->bytes->size()) {
        m->bytes->insert(m->bytes->end(), bytes, bytes + count);  // appending, as KelImage does
    } else {
        if (m->position + count > m->bytes->size()) m->bytes->resize(m->position + count);
        std::memcpy(m->bytes->data() + m->position, source, static_cast<std::size_t>(count));
    }
    m->position += static_cast<std::uint64_t>(count);
    return count;
}

toff_t memorySeek(thandle_t handle, toff_t offset, int whence) {
    auto* m = static_cast<Memory*>(handle);
    // Offsets are unsigned, yet a step back works: -4 arrives as 2^64 - 4, and the sum wraps to
    // the position minus 4. A position past the end is allowed; a later write fills the gap with
    // zeros through resize.
    if (whence == SEEK_SET) m->position = offset;
    if (whence == SEEK_CUR) m->position += offset;
    if (whence == SEEK_END) m->position = m->bytes->size() + offset;
    return m->position;
}

// Nothing to release, since the vector belongs to the caller; 0 reports success.
int memoryClose(thandle_t) {
    return 0;
}

toff_t memorySize(thandle_t handle) {
    return static_cast<Memory*>(handle)->bytes->size();
}

// Lets libtiff read straight from the vector instead of copying through memoryRead. The pointer
// holds only while the vector is not resized, so this is given to the decoder alone.
int memoryMap(thandle_t handle, void** base, toff_t* size) {
    auto* m = static_cast<Memory*>(handle);
    *base = m->bytes->data();
    *size = m->bytes->size();
    return 1;
}

// Returning 0 tells libtiff that no mapping is available. The encoder uses it because its vector
// moves as it grows.
int noMap(thandle_t, void**, toff_t*) {
    return 0;
}

// The mapped memory is the vector's own, so there is nothing to undo.
void memoryUnmap(thandle_t, void*, toff_t) {}

// Into out, whose memory is kept from the last call (KelImage::save is given the same vector each
// round of the benchmark, too).
void plainTiffEncode(const Bytes& rgb, std::uint32_t width, std::uint32_t height, Bytes& out) {
    out.clear();
    Memory memory{&out};
    // The "m" in the mode turns memory mapping off, in line with noMap.
    TIFF* tiff = TIFFClientOpen("", "wm", &memory, memoryRead, memoryWrite, memorySeek, memoryClose,
                                memorySize, noMap, memoryUnmap);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Comes after the width, sample and layout fields, because the default is derived from the
    // size of a row. UINT32_MAX asks for that default rather than a given number of rows.
    const std::uint32_t rows = TIFFDefaultStripSize(tiff, UINT32_MAX);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows);
    for (std::uint32_t first = 0, strip = 0; first < height; first += rows, ++strip) {
        // The last strip may be shorter: with 10 rows a strip and height 1024, strip 102 starts at
        // row 1020 and has 4 rows.
        const std::uint32_t count = std::min(rows, height - first);
        // Writes the bytes as they are, without encoding. This fits only because compression is
        // off and 8-bit samples need no byte swapping.
        TIFFWriteRawStrip(tiff, strip, const_cast<std::uint8_t*>(rgb.data()) + std::size_t{3} * width * first,
                          static_cast<tmsize_t>(std::size_t{3} * width * count));
    }
    // Writes the directory and the remaining header data through the callbacks, so out is a
    // complete file only after this, and memory must still exist.
    TIFFClose(tiff);
}

Bytes plainTiffFile(const Bytes& rgb, std::uint32_t width, std::uint32_t height) {
    Bytes out;
    plainTiffEncode(rgb, width, height, out);
    return out;
}

void BM_KelImageTiffEncode(benchmark::State& state) {
    kelImageEncode(state, KelImageCodec::Tiff);
}

void BM_LibtiffTiffEncode(benchmark::State& state) {
    const auto width = static_cast<std::uint32_t>(state.range(0));
    const Picture& p = picture(width);
    Bytes out;
    for (auto _ : state) {
        plainTiffEncode(p.rgb, width, heightOf(width), out);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_KelImageTiffDecode(benchmark::State& state) {
    const auto width = static_cast<std::uint32_t>(state.range(0));
    // Both TIFF decoders are given a file written by plain libtiff, made before the loop.
    const Bytes tiff = plainTiffFile(picture(width).rgb, width, heightOf(width));
    kelImageDecode(state, KelImageCodec::Tiff, tiff);
}

// libtiff alone: its RGBA reader over the memory of a file of the picture of the width.
void plainTiffDecode(Bytes& tiff, std::uint32_t width) {
    Memory memory{&tiff};
    TIFF* file = TIFFClientOpen("", "r", &memory, memoryRead, memoryWrite, memorySeek, memoryClose,
                                memorySize, memoryMap, memoryUnmap);
    // Allocated and zeroed in each call, so the peer pays for fresh pixel memory as KelImage does.
    std::vector<std::uint32_t> raster(std::size_t{width} * heightOf(width));
    // Top-left orientation puts row 0 first; the function without this argument starts at the
    // bottom-left. The final 0 lets the reader carry on after a decoding error.
    TIFFReadRGBAImageOriented(file, width, heightOf(width), raster.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(file);
    benchmark::DoNotOptimize(raster.data());
}

void BM_LibtiffTiffDecode(benchmark::State& state) {
    const auto width = static_cast<std::uint32_t>(state.range(0));
    // Not const, because Memory holds a pointer to a mutable vector; decoding only reads it.
    Bytes tiff = plainTiffFile(picture(width).rgb, width, heightOf(width));
    for (auto _ : state) plainTiffDecode(tiff, width);
}

// Ours and the plain library in turns within each round, so that both see the same machine load:
// the counters are each side's thread processor time and their ratio, held to kBar.
constexpr double kBar = 1.3;

template <class Ours, class Peer>
void paired(benchmark::State& state, const char* peerName, Ours ours, Peer peer) {
    // Each callable takes no arguments and does one complete encode or decode, so that the ratio
    // compares equal work.
    kel::bench::paired(state, kBar, peerName, ours, peer);
}

// KelImage encoding the picture of the width state.range(0) next to plainEncode(rgb, width, height,
// out) of the same rows, each into memory kept between rounds.
template <class PlainEncode>
void pairedEncode(benchmark::State& state, KelImageCodec codec, const char* peerName,
                  PlainEncode plainEncode) {
    const auto width = static_cast<std::uint32_t>(state.range(0));
    // Fetched before the pairing starts, so making the picture counts for neither side.
    const Picture& p = picture(width);
    Bytes oursOut;
    Bytes peerOut;
    paired(
        state, peerName, [&] { p.image.save(codec, oursOut); },
        [&] { plainEncode(p.rgb, width, heightOf(width), peerOut); });
}

void BM_PairedTiffEncode(benchmark::State& state) {
    pairedEncode(state, KelImageCodec::Tiff, "libtiff", plainTiffEncode);
}

void BM_PairedTiffDecode(benchmark::State& state) {
    const auto width = static_cast<std::uint32_t>(state.range(0));
    // One file serves both sides; the lambdas refer to it, so it must outlive the call below.
    Bytes tiff = plainTiffFile(picture(width).rgb, width, heightOf(width));
    paired(
        state, "libtiff", [&] { kelImageLoad(KelImageCodec::Tiff, tiff); },
        [&] { plainTiffDecode(tiff, width); });
}

// PNG and JPEG the same way: the plain calls decode into fresh memory, as KelImage does.
void BM_PairedPngEncode(benchmark::State& state) {
    pairedEncode(state, KelImageCodec::Png, "libpng", plainPngEncode);
}

void BM_PairedJpegEncode(benchmark::State& state) {
    pairedEncode(state, KelImageCodec::Jpeg, "libjpeg",
                 [](const Bytes& rgb, std::uint32_t width, std::uint32_t height, Bytes& out) {
                     // Fixes the quality, which gives the function the four parameters that
                     // pairedEncode calls it with.
                     plainJpegEncode(rgb, width, height, kJpegQuality, out);
                 });
}

void BM_PairedPngDecode(benchmark::State& state) {
    const Bytes& png = fixture(KelImageCodec::Png, static_cast<std::uint32_t>(state.range(0)));
    // Only the row pointers stay between rounds; the pixels are new in each, to match the new
    // picture on KelImage's side.
    std::vector<png_bytep> rows;
    paired(
        state, "libpng", [&] { kelImageLoad(KelImageCodec::Png, png); },
        [&] {
            Bytes pixels;
            plainPng(png, pixels, rows);
            benchmark::DoNotOptimize(pixels.data());
        });
}

void BM_PairedJpegDecode(benchmark::State& state) {
    const Bytes& jpeg = fixture(KelImageCodec::Jpeg, static_cast<std::uint32_t>(state.range(0)));
    paired(
        state, "libjpeg", [&] { kelImageLoad(KelImageCodec::Jpeg, jpeg); },
        [&] {
            // Local to the lambda, so its allocation and release are both charged to libjpeg.
            Bytes pixels;
            plainJpeg(jpeg, pixels);
            benchmark::DoNotOptimize(pixels.data());
        });
}

}  // namespace

// The argument is the width; the height follows from it, giving 320 x 320 and 1280 x 1024. The
// paired benchmarks repeat five times to provide a median, while the single-sided ones below run
// once for absolute times.
BENCHMARK(BM_PairedPngEncode)->Arg(320)->Arg(1280)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairedPngDecode)->Arg(320)->Arg(1280)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairedJpegEncode)->Arg(320)->Arg(1280)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairedJpegDecode)->Arg(320)->Arg(1280)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairedTiffEncode)->Arg(320)->Arg(1280)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairedTiffDecode)->Arg(320)->Arg(1280)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KelImagePngEncode)->Arg(320)->Arg(1280)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngPngEncode)->Arg(320)->Arg(1280)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KelImageJpegEncode)->Arg(320)->Arg(1280)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegJpegEncode)->Arg(320)->Arg(1280)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KelImageTiffEncode)->Arg(320)->Arg(1280)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffTiffEncode)->Arg(320)->Arg(1280)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KelImageTiffDecode)->Arg(320)->Arg(1280)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffTiffDecode)->Arg(320)->Arg(1280)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KelImagePng)->Arg(320)->Arg(1280)->Unit(benchmark::kMillisecond);
// The product gives four runs: each width with fresh memory (0) and with the reused buffer (1).
// The width's name is empty, so only the second argument is labelled.
BENCHMARK(BM_LibpngPng)
    ->ArgsProduct({{320, 1280}, {0, 1}})
    ->ArgNames({"", "reused"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KelImageJpeg)->Arg(320)->Arg(1280)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegJpeg)
    ->ArgsProduct({{320, 1280}, {0, 1}})
    ->ArgNames({"", "reused"})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return kel::bench::runPaired(argc, argv);
}
