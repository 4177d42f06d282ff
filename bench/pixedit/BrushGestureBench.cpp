// A Brush gesture through the view core next to the bare trace: a press, 10,000 moves (a random
// walk over a 1024 x 1024 layer, nib of half-length 3), the release, and the next press that merges
// the stroke, against drawing the same CBrushEx straight into a layer (target: within 1.5x); and the
// same gesture without the merge; and the gesture and the bare trace in turns. The view has been
// painted once, as a shown view has.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "PairedRatio.h"
#include "kelraster/Bitmap32.h"
#include "kelraster/DeviceContext.h"
#include "pixedit/PixeditImage.h"
#include "pixedit/ToolDispatch.h"
#include "pixeditmodel/BrushEx.h"

namespace {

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

// Nib item 5: horizontal (items 3 to 5), half-length 3, as the bare trace has it.
constexpr std::int32_t kNibItem = 5;

// An image of one 1024 x 1024 layer with its view ready for the Brush, painted once: the window
// paints a view before any press can reach it.
struct Editor {
    Editor() {
        image.width = 1024;
        image.height = 1024;
        image.m_pActiveView = image.InsertLayerLine(std::make_unique<kel::pixedit::CPixeditView>(&image));
        image.InstallNewImage();
        view = image.m_pActiveView;
        view->m_nZoomShift = 0;
        view->OnSize(1024, 1024);
        panels.brush.Select(kel::pixedit::kListNib, kNibItem);
        view->m_pOptionPanels = &panels;
        view->m_crLeft = 0x204060;
        view->SelectTool(kel::pixedit::ID_TOOL_BRUSH);
        view->RenderView({0, 0, 1024, 1024});
    }
    kel::pixedit::PixeditImage image;
    kel::pixedit::ToolOptionPanels panels;
    kel::pixedit::CPixeditView* view = nullptr;
};

// The gesture; with merge, through the next press that merges the stroke into the layer.
void gesture(kel::pixedit::CPixeditView& view, bool merge) {
    const std::vector<Point>& points = walk();
    view.OnButtonDown(0, kel::pixedit::MK_LBUTTON, points[0]);
    for (std::size_t i = 1; i < points.size(); ++i) view.OnMouseMove(kel::pixedit::MK_LBUTTON, points[i]);
    view.OnButtonUp(0, 0, points.back());
    if (merge) view.OnButtonDown(0, kel::pixedit::MK_LBUTTON, {0, 0});
    benchmark::DoNotOptimize(view.m_pLayerBitmap->row(0));
}

void runGesture(benchmark::State& state, bool merge) {
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = std::make_unique<Editor>();
        state.ResumeTiming();
        gesture(*editor->view, merge);
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}
void BM_BrushGesture(benchmark::State& state) {
    runGesture(state, true);
}
// The moves alone: the gesture's own work without the drawing of the merge.
void BM_BrushGestureUnmerged(benchmark::State& state) {
    runGesture(state, false);
}
BENCHMARK(BM_BrushGestureUnmerged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrushGesture)->Unit(benchmark::kMillisecond);

kel::pixedit::CBrushEx bareBrush() {
    kel::pixedit::CBrushEx brush;
    brush.m_colour = 0x204060;
    brush.m_nibShape = kel::pixedit::kNibHorizontal;
    brush.m_nibHalfLength = 3;
    brush.m_points = walk();
    brush.RecalcBounds(nullptr);
    return brush;
}

void BM_BareTrace(benchmark::State& state) {
    const kel::pixedit::CBrushEx brush = bareBrush();
    kel::raster::Bitmap32 layer;
    kel::raster::createBitmap32(layer, 1024, 1024, 0xFFFFFF);
    kel::raster::DeviceContext dc(&layer);
    for (auto _ : state) {
        brush.Draw(&dc, nullptr);
        benchmark::DoNotOptimize(layer.row(0));
    }
}
BENCHMARK(BM_BareTrace)->Unit(benchmark::kMillisecond);

// The gesture with its merge and the bare trace in turns within each round, so that both see the
// same machine load: the counters are each side's mean processor time and their ratio (the bar
// applies to it). Each gesture has an editor of its own, made before the round.
void BM_PairedGesture(benchmark::State& state) {
    const kel::pixedit::CBrushEx brush = bareBrush();
    kel::raster::Bitmap32 layer;
    kel::raster::createBitmap32(layer, 1024, 1024, 0xFFFFFF);
    kel::raster::DeviceContext dc(&layer);
    std::unique_ptr<Editor> editor;
    kel::bench::pairedPrepared(
        state, 1.5, "bare",
        [&] {
            editor.reset();
            editor = std::make_unique<Editor>();
        },
        [&] { gesture(*editor->view, true); },
        [&] {
            brush.Draw(&dc, nullptr);
            benchmark::DoNotOptimize(layer.row(0));
        });
}
BENCHMARK(BM_PairedGesture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
