// Decoding a 320 x 320 and a 1280 x 1024 picture, PNG and JPEG, through KelImage and through the
// plain library calls (rows of RGB bytes) on the same bytes. Each decode makes a new picture, as
// KelImage does; the plain calls also run into a buffer kept from the last run (".../reused"), which
// leaves out the cost of fresh memory. The target is within 1.3 times the plain library.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <vector>

#include "imagecodec/KelImage.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using kel::imagecodec::KelImage;
using kel::imagecodec::KelImageCodec;

// A photograph-like picture: smooth gradients, a few hard edges and noise.
Bytes makeRgb(std::uint32_t width, std::uint32_t height) {
    Bytes rgb(std::size_t{3} * width * height);
    std::mt19937 random(1);
    std::uint8_t* out = rgb.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const bool edge = ((x / 40) + (y / 30)) % 4 == 0;
            const auto noise = static_cast<int>(random() % 9) - 4;
            *out++ = static_cast<std::uint8_t>(std::clamp(static_cast<int>(x * 255 / width) + noise, 0, 255));
            *out++ =
                static_cast<std::uint8_t>(std::clamp(static_cast<int>(y * 255 / height) + noise, 0, 255));
            *out++ = static_cast<std::uint8_t>(edge ? 200 : 60 + noise * 2);
        }
    }
    return rgb;
}

void appendBytes(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

Bytes encodePng(std::uint32_t width, std::uint32_t height) {
    Bytes rgb = makeRgb(width, height);
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png encoding failed");
    png_set_write_fn(png, &out, appendBytes, nullptr);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, rgb.data() + std::size_t{3} * width * y);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes encodeJpeg(std::uint32_t width, std::uint32_t height) {
    Bytes rgb = makeRgb(width, height);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < height) {
        JSAMPROW row = rgb.data() + std::size_t{3} * width * info.next_scanline;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

const Bytes& fixture(KelImageCodec code, std::uint32_t width) {
    static std::map<std::pair<KelImageCodec, std::uint32_t>, Bytes> made;
    auto& bytes = made[{code, width}];
    if (bytes.empty()) {
        const std::uint32_t height = width == 320 ? 320 : 1024;
        bytes = code == KelImageCodec::Png ? encodePng(width, height) : encodeJpeg(width, height);
    }
    return bytes;
}

struct Source {
    const Bytes* data;
    std::size_t position;
};

void readSource(png_structp png, png_bytep target, png_size_t count) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (count > source->data->size() - source->position) png_error(png, "short");
    std::copy_n(source->data->data() + source->position, count, target);
    source->position += count;
}

// libpng alone, with the transforms KelImage sets.
bool plainPng(const Bytes& bytes, Bytes& pixels, std::vector<png_bytep>& rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Source source{&bytes, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, readSource);
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    const std::uint32_t height = png_get_image_height(png, info);
    pixels.resize(rowBytes * height);
    rows.resize(height);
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
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const std::size_t stride = std::size_t{3} * info.output_width;
    pixels.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

void BM_KelImagePng(benchmark::State& state) {
    const Bytes& png = fixture(KelImageCodec::Png, static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        KelImage image(24, 1, 1);
        image.load(KelImageCodec::Png, png);
        benchmark::DoNotOptimize(image.pixels().data());
    }
}

void BM_LibpngPng(benchmark::State& state) {
    const Bytes& png = fixture(KelImageCodec::Png, static_cast<std::uint32_t>(state.range(0)));
    const bool reuse = state.range(1) != 0;
    Bytes kept;
    std::vector<png_bytep> rows;
    for (auto _ : state) {
        Bytes fresh;
        Bytes& pixels = reuse ? kept : fresh;
        if (!plainPng(png, pixels, rows)) state.SkipWithError("libpng failed");
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BM_KelImageJpeg(benchmark::State& state) {
    const Bytes& jpeg = fixture(KelImageCodec::Jpeg, static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        KelImage image(24, 1, 1);
        image.load(KelImageCodec::Jpeg, jpeg);
        benchmark::DoNotOptimize(image.pixels().data());
    }
}

void BM_LibjpegJpeg(benchmark::State& state) {
    const Bytes& jpeg = fixture(KelImageCodec::Jpeg, static_cast<std::uint32_t>(state.range(0)));
    const bool reuse = state.range(1) != 0;
    Bytes kept;
    for (auto _ : state) {
        Bytes fresh;
        Bytes& pixels = reuse ? kept : fresh;
        plainJpeg(jpeg, pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
}

}  // namespace

BENCHMARK(BM_KelImagePng)->Arg(320)->Arg(1280)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngPng)
    ->ArgsProduct({{320, 1280}, {0, 1}})
    ->ArgNames({"", "reused"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KelImageJpeg)->Arg(320)->Arg(1280)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegJpeg)
    ->ArgsProduct({{320, 1280}, {0, 1}})
    ->ArgNames({"", "reused"})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
