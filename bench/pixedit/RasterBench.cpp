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

void ourRegion(const std::vector<Span>& spans) {
    Region region = Region::fromSpans(spans);
    benchmark::DoNotOptimize(region);
}

// The runs as pixman's boxes, made before the timing.
std::vector<pixman_box32_t> noiseBoxes() {
    std::vector<pixman_box32_t> boxes;
    for (const Span& span : noiseRuns()) boxes.push_back({span.left, span.y, span.right, span.y + 1});
    return boxes;
}

void pixmanRegion(const std::vector<pixman_box32_t>& boxes) {
    pixman_region32_t region;
    pixman_region32_init_rects(&region, boxes.data(), static_cast<int>(boxes.size()));
    benchmark::DoNotOptimize(region);
    pixman_region32_fini(&region);
}

void BM_RegionFromSpans(benchmark::State& state) {
    const std::vector<Span>& spans = noiseRuns();
    for (auto _ : state) ourRegion(spans);
    state.counters["spans"] = static_cast<double>(spans.size());
}
BENCHMARK(BM_RegionFromSpans)->Unit(benchmark::kMillisecond);

void BM_PixmanInitRects(benchmark::State& state) {
    const std::vector<pixman_box32_t> boxes = noiseBoxes();
    for (auto _ : state) pixmanRegion(boxes);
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

Bitmap32 blankBitmap() {
    Bitmap32 bitmap;
    createBitmap32(bitmap, 1024, 1024);
    return bitmap;
}

// The shape tools' fill: no pen, a solid brush, into a 1024 x 1024 bitmap.
struct OurFill {
    OurFill() {
        dc.SelectObject(CreatePen(kPsNull, 0, 0));
        dc.SelectObject(CreateSolidBrush(0x336699));
    }
    void fill(const std::vector<std::vector<Point>>& polygons) {
        for (const auto& polygon : polygons) dc.Polygon(polygon);
        benchmark::ClobberMemory();
    }
    Bitmap32 bitmap = blankBitmap();
    DeviceContext dc{&bitmap};
};

// cairo's aliased even-odd fill of the same paths into an image of the same size.
class CairoFill {
public:
    CairoFill()
        : m_surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1024, 1024)),
          m_cr(cairo_create(m_surface)) {
        cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_set_source_rgb(m_cr, 0.6, 0.4, 0.2);
    }
    ~CairoFill() {
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
    }
    CairoFill(const CairoFill&) = delete;
    CairoFill& operator=(const CairoFill&) = delete;
    void fill(const std::vector<std::vector<Point>>& polygons) {
        for (const auto& polygon : polygons) {
            cairo_move_to(m_cr, polygon[0].x + 0.5, polygon[0].y + 0.5);
            for (std::size_t i = 1; i < polygon.size(); ++i)
                cairo_line_to(m_cr, polygon[i].x + 0.5, polygon[i].y + 0.5);
            cairo_close_path(m_cr);
            cairo_fill(m_cr);
        }
        cairo_surface_flush(m_surface);
        benchmark::ClobberMemory();
    }

private:
    cairo_surface_t* m_surface;
    cairo_t* m_cr;
};

void BM_PolygonFill(benchmark::State& state) {
    const auto polygons = randomPolygons();
    OurFill ours;
    for (auto _ : state) ours.fill(polygons);
}
BENCHMARK(BM_PolygonFill)->Unit(benchmark::kMillisecond);

void BM_CairoFill(benchmark::State& state) {
    const auto polygons = randomPolygons();
    CairoFill cairo;
    for (auto _ : state) cairo.fill(polygons);
}
BENCHMARK(BM_CairoFill)->Unit(benchmark::kMillisecond);

// The same two comparisons with both sides in turns, judged on their processor time.
void BM_PairedRegion(benchmark::State& state) {
    const std::vector<Span>& spans = noiseRuns();
    const std::vector<pixman_box32_t> boxes = noiseBoxes();
    kel::bench::paired(
        state, 1.5, "pixman", [&] { ourRegion(spans); }, [&] { pixmanRegion(boxes); });
}
BENCHMARK(BM_PairedRegion)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_PairedPolygonFill(benchmark::State& state) {
    const auto polygons = randomPolygons();
    OurFill ours;
    CairoFill cairo;
    kel::bench::paired(
        state, 2.0, "cairo", [&] { ours.fill(polygons); }, [&] { cairo.fill(polygons); });
}
BENCHMARK(BM_PairedPolygonFill)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return kel::bench::runPaired(argc, argv);
}
