// Gradient and picture paints of the SVG engine next to cairo's on the same rectangle, and the
// engine's data: picture decoding next to plain libpng and libjpeg on the same bytes. Each pair
// runs in one binary so that their times can be set side by side.

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "SvgArena.h"
#include "SvgGradient.h"
#include "SvgPath.h"
#include "SvgPicture.h"
#include "SvgRenderer.h"
#include "SvgSurface.h"

namespace {

using namespace kel::svg;

// Times gradient fills, a scaled bilinear picture, and PNG and JPEG decoding, each as an engine
// case and a library case on equal input. The paint cases build their frame, gradient or picture
// before the benchmark loop, so the loop measures the drawing of one 640 x 480 rectangle. Engine
// objects live in an arena over a block that the case owns, so they must be released before that
// block goes. The decode cases get their bytes from pngBytes and jpegBytes, which encode a
// synthetic picture once, at the first call. pictureWord supplies the pixels for both the picture
// and the decode cases.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// An engine frame of 640 x 480 with a renderer, over a private arena.
struct Frame {
    // 48 MiB counted in 8-byte words: 48 << 20 is 50331648 bytes, and >> 3 makes that 6291456
    // words. Members are initialised in the order they are declared, so block has to stay first:
    // arena is laid over it, and surface and renderer are made from arena.
    std::vector<std::uint64_t> block = std::vector<std::uint64_t>(std::size_t{48} << 20 >> 3);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    SvgSurface* surface = svgSurfaceCreate(arena, kWidth, kHeight, 4, false);
    SvgRenderer* renderer = svgRendererCreate(arena, nullptr, surface);

    Frame() {
        // Corners in 16.16 fixed point, named by the first and last pixel: the right edge is 639
        // << 16, not 640 << 16.
        const SvgFixed clip[4] = {0, 0, (kWidth - 1) << 16, (kHeight - 1) << 16};
        svgRendererSetClip(renderer, clip);
        svgMatrixIdentity(&renderer->transform);
        renderer->fillOpacity = 255;
    }
    ~Frame() {
        // The reverse of the order of creation, since the renderer was made over the surface. The
        // block itself is freed after this body has run, so the arena is still there for both
        // calls.
        svgRendererDestroy(renderer);
        svgSurfaceDestroy(arena, surface);
    }
};

// Builds the engine's form of the gradient that cairoGradient describes through cairo's calls; a
// change to the geometry or stops of one has to be made in the other. The paint comes from the
// arena and the caller gives it back with svgArenaFree.
SvgGradientPaint* gradient(SvgArena* arena, bool radial) {
    auto* paint = static_cast<SvgGradientPaint*>(svgArenaCalloc(arena, sizeof(SvgGradientPaint)));
    // Offsets are 16.16: 0, 0x8000 and 0x10000 are 0, 0.5 and 1, the same three stops that cairo
    // gets as doubles, in red, green and blue.
    const SvgGradientStop given[3] = {{0, 0xFF0000, 255}, {0x8000, 0x00FF00, 255}, {0x10000, 0x0000FF, 255}};
    SvgGradientStops stops{};
    svgGradientStopsBuild(given, 3, &stops);
    svgGradientRampFill(paint, &stops);
    paint->ia = paint->id = 1;
    if (radial) {
        // Centre (320, 240), radius 100, focus moved to (280, 220), reflected.
        paint->kind = kPaintRadial;
        paint->spread = kSpreadReflect;
        paint->fx = 280;
        paint->fy = 220;
        // The centre is stored relative to the focus: 320 - 280 = 40 and 240 - 220 = 20. The focus
        // lies about 44.7 from the centre, well inside the radius of 100.
        paint->cx = 40;
        paint->cy = 20;
        paint->r = 100;
    } else {
        // From (40, 0) to (600, 160).
        paint->kind = kPaintLinear;
        // The position along the line is t = x * lu + y * lv + l0, a projection on the direction
        // (560, 160) divided by its squared length, 339200. At (40, 0) that gives (22400 - 22400)
        // / 339200 = 0, and at (600, 160) it gives (336000 + 25600 - 22400) / 339200 = 1. l0 needs
        // no y term because the line starts at y = 0.
        const double dx = 560, dy = 160, squared = dx * dx + dy * dy;
        paint->lu = dx / squared;
        paint->lv = dy / squared;
        paint->l0 = -(40 * dx) / squared;
    }
    return paint;
}

void engineGradient(benchmark::State& state, bool radial) {
    Frame frame;
    SvgGradientPaint* paint = gradient(frame.arena, radial);
    for (auto _ : state) {
        // The paint is set again in each iteration, as cairo_set_source is in the cairo loop, so
        // both sides pay for choosing the source. The stroke is switched off so that the rectangle
        // is only filled.
        svgRendererSetFillPaint(frame.renderer, paint->kind);
        frame.renderer->fillPaint = paint;
        frame.renderer->strokeKind = kPaintNone;
        svgDrawRect(frame.renderer, 0, 0, kWidth << 16, kHeight << 16);
        benchmark::DoNotOptimize(frame.surface->pixels[1000]);
    }
    // The paint lies in the frame's arena, so it is freed here, before frame is destroyed at the
    // end of the function.
    svgArenaFree(frame.arena, paint);
}

void cairoGradient(benchmark::State& state, bool radial) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    // cairo takes a radial gradient as two circles: a start circle of radius 0 at the focus (280,
    // 220) and an end circle of radius 100 at (320, 240). Both are absolute points, unlike the
    // engine's centre, which is an offset from the focus.
    cairo_pattern_t* pattern = radial ? cairo_pattern_create_radial(280, 220, 0, 320, 240, 100)
                                      : cairo_pattern_create_linear(40, 0, 600, 160);
    cairo_pattern_add_color_stop_rgb(pattern, 0, 1, 0, 0);
    cairo_pattern_add_color_stop_rgb(pattern, 0.5, 0, 1, 0);
    cairo_pattern_add_color_stop_rgb(pattern, 1, 0, 0, 1);
    cairo_pattern_set_extend(pattern, radial ? CAIRO_EXTEND_REFLECT : CAIRO_EXTEND_PAD);
    for (auto _ : state) {
        cairo_set_source(cr, pattern);
        cairo_rectangle(cr, 0, 0, kWidth, kHeight);
        cairo_fill(cr);
        // Finishes any drawing cairo still holds back, so that its cost falls inside the timed
        // loop and the pixels can be read directly. Byte 4000 is word 1000, the index the engine
        // loop reads.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface)[4000]);
    }
    cairo_pattern_destroy(pattern);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void BM_LinearGradientEngine(benchmark::State& state) {
    engineGradient(state, false);
}
void BM_LinearGradientCairo(benchmark::State& state) {
    cairoGradient(state, false);
}
void BM_RadialGradientEngine(benchmark::State& state) {
    engineGradient(state, true);
}
void BM_RadialGradientCairo(benchmark::State& state) {
    cairoGradient(state, true);
}
// Benchmarks are reported in the order they are registered, so the engine and the cairo case of a
// pair come out next to each other.
BENCHMARK(BM_LinearGradientEngine);
BENCHMARK(BM_LinearGradientCairo);
BENCHMARK(BM_RadialGradientEngine);
BENCHMARK(BM_RadialGradientCairo);

// A 1024 x 1024 picture of smooth colours with detail.
std::uint32_t pictureWord(int x, int y) {
    // x and y must lie in 0..1023: the scaling then ends at exactly 255 and no channel spills into
    // its neighbour. For (100, 50), red is 25500 / 1023 = 24, green is 12750 / 1023 = 12, and blue
    // is (86 * 7) & 255 = 90, which gives 0xFF180C5A.
    const std::uint32_t r = static_cast<std::uint32_t>((x * 255) / 1023);
    const std::uint32_t g = static_cast<std::uint32_t>((y * 255) / 1023);
    const std::uint32_t b = static_cast<std::uint32_t>(((x ^ y) * 7) & 255);
    return 0xFF000000u | r << 16 | g << 8 | b;
}

void BM_PictureBilinearEngine(benchmark::State& state) {
    Frame frame;
    // The source picture shares the frame's arena, so it is destroyed at the end of the function
    // while the frame still exists. Its rows are addressed through pixelsPerStride, which may
    // differ from the width of 1024.
    SvgSurface* picture = svgSurfaceCreate(frame.arena, 1024, 1024, 4, false);
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x) picture->pixels[y * picture->pixelsPerStride + x] = pictureWord(x, y);
    for (auto _ : state) {
        svgDrawImage(frame.renderer, picture, 0, 0, kWidth << 16, kHeight << 16, kSampleBilinear);
        benchmark::DoNotOptimize(frame.surface->pixels[1000]);
    }
    svgSurfaceDestroy(frame.arena, picture);
}

void BM_PictureBilinearCairo(benchmark::State& state) {
    cairo_surface_t* source = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1024, 1024);
    auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(source));
    // cairo gives the stride in bytes, while data is indexed in 32-bit words.
    const int stride = cairo_image_surface_get_stride(source) / 4;
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x) data[y * stride + x] = pictureWord(x, y);
    // The pixels were written behind cairo's back; this call tells it to drop anything it may have
    // cached about the surface.
    cairo_surface_mark_dirty(source);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    for (auto _ : state) {
        // cairo_scale multiplies the current matrix, so without save and restore the second
        // iteration would draw at 0.625 * 0.625 = 0.39 of the width. The scale maps the 1024 x
        // 1024 source to 640 x 480, the size the engine gets as its target rectangle.
        cairo_save(cr);
        cairo_scale(cr, kWidth / 1024.0, kHeight / 1024.0);
        cairo_set_source_surface(cr, source, 0, 0);
        // The filter belongs to the pattern, and cairo_set_source_surface makes a new pattern each
        // time, so it has to be set after that call and in each iteration.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_rectangle(cr, 0, 0, 1024, 1024);
        cairo_fill(cr);
        cairo_restore(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface)[4000]);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_surface_destroy(source);
}
BENCHMARK(BM_PictureBilinearEngine);
BENCHMARK(BM_PictureBilinearCairo);

// About 2 MB of PNG: 1024 x 768 RGB with noise in the low bits.
const std::vector<std::uint8_t>& pngBytes() {
    // A function-local static is built once, at the first call. Both PNG cases make that call
    // before their loop, so encoding is not timed and both decode the same bytes.
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(
            png, &out,
            [](png_structp p, png_bytep data, png_size_t n) {
                auto* o = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
                o->insert(o->end(), data, data + n);
            },
            nullptr);
        png_set_IHDR(png, info, 1024, 768, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<std::uint8_t> row(1024 * 3);
        std::uint32_t seed = 1;
        for (int y = 0; y < 768; ++y) {
            for (int x = 0; x < 1024; ++x) {
                // A linear congruential step with unsigned wrap-around, so the noise is the same
                // in each run. From seed 1 the first value is 0x41C67EA6; its bits 16-19, 20-23
                // and 24-27 are 6, 12 and 1. The pixel at (0, 0) is black, so its bytes become 6,
                // 12, 1. At most the low four bits of a channel change, which keeps the smooth
                // picture but makes it hard to compress.
                seed = seed * 1103515245u + 12345u;
                const std::uint32_t w = pictureWord(x, y);
                row[x * 3] = static_cast<std::uint8_t>((w >> 16) ^ ((seed >> 16) & 15));
                row[x * 3 + 1] = static_cast<std::uint8_t>((w >> 8) ^ ((seed >> 20) & 15));
                row[x * 3 + 2] = static_cast<std::uint8_t>(w ^ ((seed >> 24) & 15));
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return out;
    }();
    return bytes;
}

// About 2 MB of JPEG: 2048 x 1536 at quality 95.
const std::vector<std::uint8_t>& jpegBytes() {
    static const std::vector<std::uint8_t> bytes = [] {
        jpeg_compress_struct cinfo{};
        jpeg_error_mgr error{};
        cinfo.err = jpeg_std_error(&error);
        jpeg_create_compress(&cinfo);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        // With a null buffer and size 0, libjpeg allocates the output with malloc and replaces it
        // as it grows. The pointer and size are final only after jpeg_finish_compress, so the copy
        // into out comes after that call, and the buffer is then ours to free.
        jpeg_mem_dest(&cinfo, &buffer, &size);
        cinfo.image_width = 2048;
        cinfo.image_height = 1536;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        // The defaults are derived from in_color_space, so that must be set first; they would also
        // overwrite the quality, so that comes after.
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 95, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        std::vector<std::uint8_t> row(2048 * 3);
        std::uint32_t seed = 7;
        while (cinfo.next_scanline < cinfo.image_height) {
            const int y = static_cast<int>(cinfo.next_scanline);
            for (int x = 0; x < 2048; ++x) {
                seed = seed * 1103515245u + 12345u;
                // Halving maps 2048 x 1536 onto 0..1023 and 0..767, the range pictureWord accepts.
                // Noise goes into the low three bits of red alone.
                const std::uint32_t w = pictureWord(x / 2, y / 2);
                row[x * 3] = static_cast<std::uint8_t>((w >> 16) ^ ((seed >> 16) & 7));
                row[x * 3 + 1] = static_cast<std::uint8_t>(w >> 8);
                row[x * 3 + 2] = static_cast<std::uint8_t>(w);
            }
            JSAMPROW rows[1] = {row.data()};
            jpeg_write_scanlines(&cinfo, rows, 1);
        }
        jpeg_finish_compress(&cinfo);
        std::vector<std::uint8_t> out(buffer, buffer + size);
        std::free(buffer);
        jpeg_destroy_compress(&cinfo);
        return out;
    }();
    return bytes;
}

// Decodes bytes over and over into an arena of its own; type picks the format. The decoder hands
// its surface over through a callback, which stores it in the local picture by way of the user
// pointer. The surface then belongs to this loop.
void engineDecode(benchmark::State& state, std::uint32_t type, const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint64_t> block(std::size_t{64} << 20 >> 3);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    SvgPixelFormat format;
    svgPixelFormatInit(&format);
    for (auto _ : state) {
        SvgSurface* picture = nullptr;
        const SvgImageLoader loader{arena, &format,
                                    [](void* user, SvgNode*, void*, SvgSurface* decoded) {
                                        *static_cast<SvgSurface**>(user) = decoded;
                                    },
                                    &picture, 0};
        if (svgImageDecode(type, &loader, nullptr, nullptr, bytes.data(), bytes.size()) != kPictureOk)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(picture);
        // Gives the surface back in each iteration; otherwise the decoded pictures would pile up
        // in the 64 MiB block. This release is part of the measured time.
        svgSurfaceDestroy(arena, picture);
    }
    // Throughput counts compressed input bytes, not pixels. The library cases count the same way,
    // so the rates of a pair can be compared.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_DecodePngEngine(benchmark::State& state) {
    engineDecode(state, SVG_IMAGE_PNG, pngBytes());
}

// Plain libpng: the same transformations into one malloc'd buffer, rows read whole.
void BM_DecodePngLibpng(benchmark::State& state) {
    const auto& bytes = pngBytes();
    for (auto _ : state) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        struct Cursor {
            const std::vector<std::uint8_t>* bytes;
            std::size_t at;
        } cursor{&bytes, 0};
        png_set_read_fn(png, &cursor, [](png_structp p, png_bytep data, png_size_t n) {
            auto* c = static_cast<Cursor*>(png_get_io_ptr(p));
            std::memcpy(data, c->bytes->data() + c->at, n);
            c->at += n;
        });
        png_read_info(png, info);
        // The source is 8-bit RGB, so the expansion has nothing to change here. Swapping to BGR
        // and adding 0xFF after it yields four bytes per pixel: blue, green, red, 0xFF.
        png_set_expand(png);
        png_set_bgr(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        // Must follow the transformations and precede the reading of rows, because it makes them
        // take effect in the row layout that libpng writes.
        png_read_update_info(png, info);
        const std::size_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
        std::vector<std::uint8_t> pixels(width * height * 4);
        std::vector<png_bytep> rows(height);
        // png_read_image wants one pointer per row; they step through the single buffer by 1024 *
        // 4 = 4096 bytes.
        for (std::size_t y = 0; y < height; ++y) rows[y] = pixels.data() + y * width * 4;
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_DecodeJpegEngine(benchmark::State& state) {
    engineDecode(state, SVG_IMAGE_JPEG, jpegBytes());
}

// Plain libjpeg: RGB rows into one buffer.
void BM_DecodeJpegLibjpeg(benchmark::State& state) {
    const auto& bytes = jpegBytes();
    for (auto _ : state) {
        jpeg_decompress_struct cinfo{};
        jpeg_error_mgr error{};
        cinfo.err = jpeg_std_error(&error);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&cinfo, TRUE);
        // jpeg_read_header fills in default output settings and jpeg_start_decompress fixes them,
        // so the colour space can only be chosen between the two. output_width and output_height
        // are valid after the start call.
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        std::vector<std::uint8_t> pixels(std::size_t{cinfo.output_width} * cinfo.output_height * 3);
        while (cinfo.output_scanline < cinfo.output_height) {
            // jpeg_read_scanlines moves output_scanline on, so the target row follows from it and
            // the loop needs no counter. For 2048 x 1536 the buffer is 9437184 bytes.
            JSAMPROW rows[1] = {pixels.data() + std::size_t{cinfo.output_scanline} * cinfo.output_width * 3};
            jpeg_read_scanlines(&cinfo, rows, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodePngEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePngLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpegEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpegLibjpeg)->Unit(benchmark::kMillisecond);

}  // namespace
