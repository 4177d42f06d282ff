// POINTER_QUERY on a document of 1000 paths against cairo_in_fill on the same paths and points,
// in one Google Benchmark run. One iteration answers one point: the engine's query walks every
// path (the topmost hit wins), cairo is asked about every path in turn. The bar: the engine
// within 2x cairo's time, for the document on show (drawn: elements whose boxes miss the point
// are passed over); BM_PointerQuery/0 asks before any frame is drawn (every path is drawn in
// hit mode at the point).

#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "SvgArena.h"
#include "SvgContext.h"
#include "SvgEngineStart.h"

using namespace kel::svg;

namespace {

constexpr int kWidth = 320, kHeight = 240, kPaths = 1000, kPoints = 1000;

struct Scene {
    std::vector<std::vector<double>> paths;  // x, y pairs of closed polygons with some curves
    std::vector<std::vector<char>> commands;
    std::vector<std::pair<int, int>> points;
    std::string document;
};

const Scene& scene() {
    static const Scene built = [] {
        Scene s;
        std::mt19937 random(70);
        std::uniform_real_distribution<double> cx(0, kWidth), cy(0, kHeight), offset(-25, 25);
        s.document = "<svg xmlns='http://www.w3.org/2000/svg' width='320' height='240'>";
        char buffer[64];
        for (int i = 0; i < kPaths; ++i) {
            const double x = cx(random), y = cy(random);
            std::vector<double> pts;
            std::vector<char> cmds;
            std::string d;
            const int n = 3 + static_cast<int>(random() % 6);
            for (int k = 0; k < n; ++k) {
                const char c = k == 0 ? 'M' : (random() % 5 == 0 ? 'C' : 'L');
                cmds.push_back(c);
                d += c;
                for (int j = 0; j < (c == 'C' ? 3 : 1); ++j) {
                    const double px = x + offset(random), py = y + offset(random);
                    pts.push_back(px);
                    pts.push_back(py);
                    std::snprintf(buffer, sizeof buffer, " %.1f %.1f", px, py);
                    d += buffer;
                }
                d += ' ';
            }
            s.document += "<path d='" + d + "Z'/>";
            s.paths.push_back(pts);
            s.commands.push_back(cmds);
        }
        s.document += "</svg>";
        for (int i = 0; i < kPoints; ++i)
            s.points.emplace_back(static_cast<int>(random() % kWidth), static_cast<int>(random() % kHeight));
        return s;
    }();
    return built;
}

void BM_PointerQuery(benchmark::State& state) {
    const Scene& s = scene();
    std::vector<std::uint64_t> block(1 << 20);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    std::vector<std::uint32_t> pixels(std::size_t{kWidth} * kHeight);
    SvgContext* context = svgContextCreate(kWidth, kHeight, 90, nullptr, arena, nullptr);
    SvgFrameBufferParam frame{pixels.data(), kWidth, kHeight, static_cast<std::uint32_t>(pixels.size() * 4),
                              nullptr,       nullptr};
    svgSendMessage(context, SVG_MSG_SET_FRAME_BUFFER, &frame);
    SvgParseRequest request{};
    request.uri = "bench.svg";
    request.data = reinterpret_cast<const std::uint8_t*>(s.document.data());
    request.length = static_cast<std::uint32_t>(s.document.size());
    if (svgSendMessage(context, SVG_MSG_PARSE_ALL, &request) != SVG_OK) {
        state.SkipWithError("the document did not load");
        return;
    }
    if (state.range(0) != 0) svgSendMessage(context, SVG_MSG_RENDER, nullptr);
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        SvgPointerParam p{};
        p.x = static_cast<std::int16_t>(s.points[i].first);
        p.y = static_cast<std::int16_t>(s.points[i].second);
        svgSendMessage(context, SVG_MSG_POINTER_QUERY, &p);
        hits += p.hit;
        i = (i + 1) % s.points.size();
    }
    state.counters["hit share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
    svgContextDestroy(context);
}
BENCHMARK(BM_PointerQuery)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_CairoInFill(benchmark::State& state) {
    const Scene& s = scene();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    // The paths built once, as the engine's document holds them.
    std::vector<cairo_path_t*> paths;
    for (std::size_t k = 0; k < s.paths.size(); ++k) {
        cairo_new_path(cr);
        std::size_t at = 0;
        for (char c : s.commands[k]) {
            const double* v = &s.paths[k][at];
            if (c == 'M') cairo_move_to(cr, v[0], v[1]);
            if (c == 'L') cairo_line_to(cr, v[0], v[1]);
            if (c == 'C') cairo_curve_to(cr, v[0], v[1], v[2], v[3], v[4], v[5]);
            at += c == 'C' ? 6 : 2;
        }
        cairo_close_path(cr);
        paths.push_back(cairo_copy_path(cr));
    }
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        const double x = s.points[i].first + 0.5, y = s.points[i].second + 0.5;
        int top = -1;
        for (std::size_t k = 0; k < paths.size(); ++k) {
            cairo_new_path(cr);
            cairo_append_path(cr, paths[k]);
            if (cairo_in_fill(cr, x, y)) top = static_cast<int>(k);
        }
        hits += top >= 0 ? 1 : 0;
        benchmark::DoNotOptimize(top);
        i = (i + 1) % s.points.size();
    }
    state.counters["hit share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
    for (cairo_path_t* path : paths) cairo_path_destroy(path);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoInFill)->Unit(benchmark::kMicrosecond);

}  // namespace
