// The Magic Wand's regions and the shape tools' fills next to pixman and cairo:
// - the union of the colour runs of a 1024 x 768 two-colour noise picture (about 200,000 spans)
//   against pixman_region32_init_rects over the same rectangles (target: within 1.5x);
// - 1,000 random 8-vertex polygons filled into a 1024 x 1024 bitmap against cairo's aliased fill of
//   the same paths into an image of the same size (target: within 2x).

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>

#include <random>
#include <vector>

#include "PairedRatio.h"
#include "kelraster/DeviceContext.h"
#include "kelraster/Region.h"

namespace {

using namespace kel::raster;

const std::vector<Span>& noiseRuns() {
    static const std::vector<Span> runs = [] {
        std::vector<Span> spans;
        std::mt19937 random(104);
        for (int y = 0; y < 768; ++y) {
            int start = -1;
            for (int x = 0; x <= 1024; ++x) {
                const bool set = x < 1024 && (random() & 1) != 0;
                if (set && start < 0) start = x;
                if (!set && start >= 0) {
                    spans.push_back({y, start, x});
                    start = -1;
                }
            }
        }
        return spans;
    }();
    return runs;
}

void BM_RegionFromSpans(benchmark::State& state) {
    const std::vector<Span>& spans = noiseRuns();
    for (auto _ : state) {
        Region region = Region::fromSpans(spans);
        benchmark::DoNotOptimize(region);
    }
    state.counters["spans"] = static_cast<double>(spans.size());
}
BENCHMARK(BM_RegionFromSpans)->Unit(benchmark::kMillisecond);

void BM_PixmanInitRects(benchmark::State& state) {
    std::vector<pixman_box32_t> boxes;
    for (const Span& span : noiseRuns()) boxes.push_back({span.left, span.y, span.right, span.y + 1});
    for (auto _ : state) {
        pixman_region32_t region;
        pixman_region32_init_rects(&region, boxes.data(), static_cast<int>(boxes.size()));
        benchmark::DoNotOptimize(region);
        pixman_region32_fini(&region);
    }
}
BENCHMARK(BM_PixmanInitRects)->Unit(benchmark::kMillisecond);

std::vector<std::vector<Point>> randomPolygons() {
    std::vector<std::vector<Point>> polygons;
    std::mt19937 random(7);
    for (int i = 0; i < 1000; ++i) {
        std::vector<Point> polygon;
        for (int v = 0; v < 8; ++v)
            polygon.push_back({static_cast<int>(random() % 1024), static_cast<int>(random() % 1024)});
        polygons.push_back(std::move(polygon));
    }
    return polygons;
}

void BM_PolygonFill(benchmark::State& state) {
    const auto polygons = randomPolygons();
    Bitmap32 bitmap;
    createBitmap32(bitmap, 1024, 1024);
    DeviceContext dc(&bitmap);
    dc.SelectObject(CreatePen(kPsNull, 0, 0));
    dc.SelectObject(CreateSolidBrush(0x336699));
    for (auto _ : state) {
        for (const auto& polygon : polygons) dc.Polygon(polygon);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PolygonFill)->Unit(benchmark::kMillisecond);

void BM_CairoFill(benchmark::State& state) {
    const auto polygons = randomPolygons();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1024, 1024);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_source_rgb(cr, 0.6, 0.4, 0.2);
    for (auto _ : state) {
        for (const auto& polygon : polygons) {
            cairo_move_to(cr, polygon[0].x + 0.5, polygon[0].y + 0.5);
            for (std::size_t i = 1; i < polygon.size(); ++i)
                cairo_line_to(cr, polygon[i].x + 0.5, polygon[i].y + 0.5);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoFill)->Unit(benchmark::kMillisecond);

// The same two comparisons with both sides in turns, judged on their processor time.
void BM_PairedRegion(benchmark::State& state) {
    const std::vector<Span>& spans = noiseRuns();
    std::vector<pixman_box32_t> boxes;
    for (const Span& span : spans) boxes.push_back({span.left, span.y, span.right, span.y + 1});
    kel::bench::paired(
        state, 1.5, "pixman",
        [&] {
            Region region = Region::fromSpans(spans);
            benchmark::DoNotOptimize(region);
        },
        [&] {
            pixman_region32_t region;
            pixman_region32_init_rects(&region, boxes.data(), static_cast<int>(boxes.size()));
            benchmark::DoNotOptimize(region);
            pixman_region32_fini(&region);
        });
}
BENCHMARK(BM_PairedRegion)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_PairedPolygonFill(benchmark::State& state) {
    const auto polygons = randomPolygons();
    Bitmap32 bitmap;
    createBitmap32(bitmap, 1024, 1024);
    DeviceContext dc(&bitmap);
    dc.SelectObject(CreatePen(kPsNull, 0, 0));
    dc.SelectObject(CreateSolidBrush(0x336699));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1024, 1024);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_source_rgb(cr, 0.6, 0.4, 0.2);
    kel::bench::paired(
        state, 2.0, "cairo",
        [&] {
            for (const auto& polygon : polygons) dc.Polygon(polygon);
            benchmark::ClobberMemory();
        },
        [&] {
            for (const auto& polygon : polygons) {
                cairo_move_to(cr, polygon[0].x + 0.5, polygon[0].y + 0.5);
                for (std::size_t i = 1; i < polygon.size(); ++i)
                    cairo_line_to(cr, polygon[i].x + 0.5, polygon[i].y + 0.5);
                cairo_close_path(cr);
                cairo_fill(cr);
            }
            cairo_surface_flush(surface);
            benchmark::ClobberMemory();
        });
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_PairedPolygonFill)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return kel::bench::runPaired(argc, argv);
}
