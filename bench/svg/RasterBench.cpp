// The rasteriser against AGG's scanline rasteriser with its solid renderer (fills), and the
// stroker against cairo_stroke on an image surface (strokes), on the same shapes into frames
// of the same size. Each pair runs in one Google Benchmark run; compare the pairs' times:
// the bars are 1.3x AGG's time for fills and 1.5x cairo's for strokes.

#include <benchmark/benchmark.h>

#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_p.h>
#include <cairo.h>

#include <cmath>
#include <random>
#include <vector>

#include "SvgArena.h"
#include "SvgRaster.h"
#include "SvgRenderer.h"
#include "SvgStroke.h"
#include "SvgSurface.h"

using namespace kel::svg;

namespace {

// Polygons in 24.8 sub-pixel units.
using Shape = std::vector<std::int32_t>;

// Makes 10000 small polygons of 3 to 8 corners, in 24.8 units with x and y alternating. The seed
// is fixed, so both rasterisers get the same shapes in each run. Corners are drawn independently,
// so outlines may cross themselves, and a shape near the border may reach outside the frame.
std::vector<Shape> randomPolygons(int width, int height) {
    std::mt19937 random(7);
    std::vector<Shape> shapes;
    for (int i = 0; i < 10000; ++i) {
        // One pixel is 256 units, so the size runs from 2 to 40 pixels.
        std::uniform_int_distribution<int> cx(0, width * 256), cy(0, height * 256), size(2 * 256, 40 * 256);
        int x = cx(random), y = cy(random), s = size(random);
        Shape shape;
        int n = 3 + static_cast<int>(random() % 6);
        for (int k = 0; k < n; ++k) {
            // Spreads the corner around the centre by half the size either way: for s = 512 the
            // offset runs from -256 to 255. The remainder is unsigned and is cast to int before
            // the subtraction, so that negative offsets come out right.
            shape.push_back(x + static_cast<int>(random() % static_cast<unsigned>(s)) - s / 2);
            shape.push_back(y + static_cast<int>(random() % static_cast<unsigned>(s)) - s / 2);
        }
        shapes.push_back(shape);
    }
    return shapes;
}

// A map-like drawing: blocks of many-sided outlines (coasts, parcels) spread over the frame.
std::vector<Shape> denseMap(int width, int height) {
    std::mt19937 random(11);
    std::vector<Shape> shapes;
    for (int i = 0; i < 600; ++i) {
        double cx = random() % (width * 256), cy = random() % (height * 256);
        // 8 to 67 pixels, in 24.8 units.
        double radius = (8 + random() % 60) * 256.0;
        Shape shape;
        int n = 40 + static_cast<int>(random() % 80);
        for (int k = 0; k < n; ++k) {
            // The angle grows steadily with k, so the outline goes once round its centre. The
            // factor on the radius stays between about 0.4 and 1, because the sine is scaled by
            // 0.3 and by a random share below 1; this gives the ragged edge.
            double angle = k * 2 * M_PI / n,
                   r = radius * (0.7 + 0.3 * std::sin(k * 1.7) * ((random() % 100) / 100.0));
            shape.push_back(static_cast<int>(cx + r * std::cos(angle)));
            shape.push_back(static_cast<int>(cy + r * std::sin(angle)));
        }
        shapes.push_back(shape);
    }
    return shapes;
}

struct Frame {
    std::vector<std::uint64_t> block;
    SvgArena* arena;
    SvgSurface* surface;
    SvgRenderer* renderer;
    // 1 << 20 words of 8 bytes are 8 MiB, of which a 640 x 480 frame at 4 bytes a pixel takes
    // 1228800 bytes. The block is initialised before the body runs, so the arena can be laid over
    // it there.
    Frame(int width, int height) : block(1 << 20) {
        arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
        surface = svgSurfaceCreate(arena, width, height, 4, false);
        renderer = svgRendererCreate(arena, nullptr, surface);
        // Opaque 0x20, 0x40, 0x80, the colour that fillAgg gives to AGG's solid renderer and that
        // strokeCairo gives as fractions.
        renderer->paintColour = 0xFF204080u;
        renderer->paintOpacity = 255;
    }
};

// Fills the shapes one at a time, with a rasteriser created and destroyed for each, so that setup
// is part of the time. The frame is not cleared between iterations, and neither is AGG's.
void fillOurs(benchmark::State& state, const std::vector<Shape>& shapes, int width, int height) {
    Frame frame(width, height);
    for (auto _ : state) {
        for (const auto& shape : shapes) {
            SvgRasterizer* raster = svgRasterCreate(frame.arena, frame.renderer);
            for (std::size_t i = 0; i < shape.size(); i += 2) {
                // From 24.8 to 16.16: 1.5 pixels are 384 in the shape and 384 << 8 = 98304 = 1.5 *
                // 65536 here.
                SvgFixed x = shape[i] << 8, y = shape[i + 1] << 8;
                if (i == 0) {
                    svgRasterMoveTo(raster, x, y);
                } else {
                    svgRasterLineTo(raster, x, y);
                }
            }
            svgRasterFinish(raster, kPaintSolid);
            svgRasterDestroy(raster);
        }
        benchmark::DoNotOptimize(frame.surface->pixels[0]);
    }
}

// The AGG side of the fills. One rasteriser and one scanline container serve the whole run, and
// reset drops the previous shape's outline before the next is added.
void fillAgg(benchmark::State& state, const std::vector<Shape>& shapes, int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    agg::rendering_buffer buffer(pixels.data(), width, height, width * 4);
    agg::pixfmt_bgra32 format(buffer);
    agg::renderer_base<agg::pixfmt_bgra32> base(format);
    agg::renderer_scanline_aa_solid<agg::renderer_base<agg::pixfmt_bgra32>> solid(base);
    solid.color(agg::rgba8(0x20, 0x40, 0x80, 0xFF));
    agg::rasterizer_scanline_aa<> ras;
    ras.clip_box(0, 0, width, height);
    agg::scanline_p8 sl;
    for (auto _ : state) {
        for (const auto& shape : shapes) {
            ras.reset();
            for (std::size_t i = 0; i < shape.size(); i += 2) {
                if (i == 0) {
                    // AGG's integer coordinates are 24.8 as well, so the shape values go in
                    // without a shift. As in fillOurs, no line back to the first corner is added.
                    ras.move_to(shape[i], shape[i + 1]);
                } else {
                    ras.line_to(shape[i], shape[i + 1]);
                }
            }
            agg::render_scanlines(ras, sl, solid);
        }
        benchmark::DoNotOptimize(pixels[0]);
    }
}

// The sets are static so that both sides fill the same polygons and building them stays outside
// the timed loops. Both are built at the first call, whichever size is asked for. The choice rests
// on the width: 240 gets the small set and any other width the 640 x 480 one, so a further size
// would need a set of its own.
const std::vector<Shape>& polygons(int width, int height) {
    static const auto small = randomPolygons(240, 320);
    static const auto large = randomPolygons(640, 480);
    return width == 240 ? small : large;
}

const std::vector<Shape>& maps(int width, int height) {
    static const auto small = denseMap(240, 320);
    static const auto large = denseMap(640, 480);
    return width == 240 ? small : large;
}

void BM_FillPolygonsOurs(benchmark::State& state) {
    // Width and height arrive as the two numbers of an Args entry in the registrations below.
    int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    fillOurs(state, polygons(w, h), w, h);
}
void BM_FillPolygonsAgg(benchmark::State& state) {
    int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    fillAgg(state, polygons(w, h), w, h);
}
void BM_FillMapOurs(benchmark::State& state) {
    int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    fillOurs(state, maps(w, h), w, h);
}
void BM_FillMapAgg(benchmark::State& state) {
    int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    fillAgg(state, maps(w, h), w, h);
}
BENCHMARK(BM_FillPolygonsOurs)->Args({240, 320})->Args({640, 480})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPolygonsAgg)->Args({240, 320})->Args({640, 480})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillMapOurs)->Args({240, 320})->Args({640, 480})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillMapAgg)->Args({240, 320})->Args({640, 480})->Unit(benchmark::kMillisecond);

// Strokes: 200 random polylines of 12 points at 320 x 240, by kind.
enum StrokeKind { kRoundJoins, kMiters, kDashes, kTinyDashes };

std::vector<std::vector<double>> strokeLines() {
    std::mt19937 random(5);
    std::vector<std::vector<double>> lines;
    for (int i = 0; i < 200; ++i) {
        std::vector<double> line;
        double x = random() % 320, y = random() % 240;
        for (int k = 0; k < 12; ++k) {
            // A step of -30 to 30 pixels. The remainder is unsigned, so it becomes a double before
            // 30 is taken off; otherwise small values would wrap to huge ones. The line may wander
            // out of the frame.
            x += static_cast<double>(random() % 61) - 30;
            y += static_cast<double>(random() % 61) - 30;
            line.push_back(x);
            line.push_back(y);
        }
        lines.push_back(line);
    }
    return lines;
}

void strokeOurs(benchmark::State& state) {
    // The range argument is the enumerator's value, so the order of StrokeKind decides what the
    // numbers 0 to 3 in the report mean.
    auto kind = static_cast<StrokeKind>(state.range(0));
    static const auto lines = strokeLines();
    Frame frame(320, 240);
    SvgRenderer* r = frame.renderer;
    r->strokeWidth = 6 << 16;
    r->lineJoin = kind == kRoundJoins ? kJoinRound : kJoinMiter;
    r->lineCap = kind == kRoundJoins ? kCapRound : kCapButt;
    // Lengths are 16.16: 5 << 16 is 5 pixels, and 1 << 14 is 16384 / 65536 = 0.25 pixel, matching
    // the 5 and 0.25 given to cairo. The renderer is handed this local array, which therefore has
    // to last until the loop is done.
    SvgFixed dashes[2] = {5 << 16, 5 << 16};
    if (kind == kTinyDashes) dashes[0] = dashes[1] = 1 << 14;
    if (kind == kDashes || kind == kTinyDashes) {
        r->dashes = dashes;
        r->dashCount = 2;
    }
    r->paintKind = kPaintSolid;
    std::vector<std::vector<SvgFixed>> fixed;
    for (const auto& line : lines) {
        std::vector<SvgFixed> f;
        // Converted ahead of the timed loop, so that the conversion is not charged to the stroker.
        // The coordinates are whole numbers, so the cast loses nothing.
        for (double v : line) f.push_back(static_cast<SvgFixed>(v * 65536));
        fixed.push_back(f);
    }
    for (auto _ : state) {
        for (const auto& line : fixed) {
            SvgRasterizer* raster = svgRasterCreate(frame.arena, r);
            // The line holds x and y alternately, so its 24 numbers make 12 points.
            svgStrokeSubpath(r, raster, line.data(), static_cast<std::uint32_t>(line.size() / 2), false);
            svgRasterDestroy(raster);
        }
        benchmark::DoNotOptimize(frame.surface->pixels[0]);
    }
}

void strokeCairo(benchmark::State& state) {
    auto kind = static_cast<StrokeKind>(state.range(0));
    static const auto lines = strokeLines();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 240);
    cairo_t* cr = cairo_create(surface);
    // 0.125, 0.25 and 0.5 of 255 round to 0x20, 0x40 and 0x80, the engine's paint colour.
    cairo_set_source_rgb(cr, 0.125, 0.25, 0.5);
    cairo_set_line_width(cr, 6);
    cairo_set_line_join(cr, kind == kRoundJoins ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
    cairo_set_line_cap(cr, kind == kRoundJoins ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    double dashes[2] = {5, 5};
    if (kind == kTinyDashes) dashes[0] = dashes[1] = 0.25;
    if (kind == kDashes || kind == kTinyDashes) cairo_set_dash(cr, dashes, 2, 0);
    for (auto _ : state) {
        for (const auto& line : lines) {
            cairo_move_to(cr, line[0], line[1]);
            for (std::size_t i = 2; i < line.size(); i += 2) cairo_line_to(cr, line[i], line[i + 1]);
            // cairo_stroke also clears the current path, so the next polyline starts afresh and
            // each is stroked on its own, as in strokeOurs.
            cairo_stroke(cr);
        }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface)[0]);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void BM_StrokeOurs(benchmark::State& state) {
    strokeOurs(state);
}
void BM_StrokeCairo(benchmark::State& state) {
    strokeCairo(state);
}
// 0 round joins and caps, 1 miters, 2 dashes (5, 5), 3 tiny dashes (0.25, 0.25).
BENCHMARK(BM_StrokeOurs)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokeCairo)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
