// A Brush tool trace next to cairo: a CBrushEx of 10,000 samples (a random walk over 1024 x 1024,
// horizontal nib of half-length 3) drawn into a 1024 x 1024 layer, against cairo stroking the same
// polyline 7 pixels wide without antialiasing into an image of the same size (target: within 2x).

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <random>
#include <vector>

#include "kelraster/Bitmap32.h"
#include "kelraster/DeviceContext.h"
#include "pixeditmodel/BrushEx.h"

namespace {

using kel::pixedit::CBrushEx;
using kel::raster::Point;

const std::vector<Point>& walk() {
    static const std::vector<Point> points = [] {
        std::vector<Point> samples;
        std::mt19937 random(105);
        std::uniform_int_distribution<int> step(-6, 6);
        Point p{512, 512};
        for (int i = 0; i < 10000; ++i) {
            p = {std::clamp(p.x + step(random), 0, 1023), std::clamp(p.y + step(random), 0, 1023)};
            samples.push_back(p);
        }
        return samples;
    }();
    return points;
}

void BM_BrushTrace(benchmark::State& state) {
    CBrushEx brush;
    brush.m_colour = 0x204060;
    brush.m_nibShape = kel::pixedit::kNibHorizontal;
    brush.m_nibHalfLength = 3;
    brush.m_points = walk();
    brush.RecalcBounds(nullptr);
    kel::raster::Bitmap32 layer;
    kel::raster::createBitmap32(layer, 1024, 1024, 0xFFFFFF);
    kel::raster::DeviceContext dc(&layer);
    for (auto _ : state) {
        brush.Draw(&dc, nullptr);
        benchmark::DoNotOptimize(layer.row(0));
    }
}
BENCHMARK(BM_BrushTrace)->Unit(benchmark::kMillisecond);

void BM_CairoStroke(benchmark::State& state) {
    const std::vector<Point>& points = walk();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1024, 1024);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 7);
    cairo_set_source_rgb(cr, 0.4, 0.25, 0.125);
    for (auto _ : state) {
        cairo_move_to(cr, points[0].x + 0.5, points[0].y + 0.5);
        for (std::size_t i = 1; i < points.size(); ++i)
            cairo_line_to(cr, points[i].x + 0.5, points[i].y + 0.5);
        cairo_stroke(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoStroke)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
