// The Magic Wand's colour select (Ctrl-click) with the selection's rebuild on a 1024 x 768
// two-colour noise picture (about 200,000 runs of the clicked colour), next to
// pixman_region32_init_rects over the same runs. Target: within 2x.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <random>
#include <vector>

#include "PairedRatio.h"
#include "pixedit/CanvasTools.h"
#include "pixedit/PixeditImage.h"

namespace {

using namespace kel;

// One editor holding a black and white noise picture serves all the benchmarks here. The wand side
// scans the layer for runs of the colour at (0, 0), stores them as shapes of the view's selection
// and rebuilds its region; the pixman side builds a region from the same runs, turned into boxes
// before timing. The paired benchmark hands both sides to one call, so its wand time includes the
// colour scan while its pixman time does not.
struct Noise {
    pixedit::PixeditImage image;
    pixedit::CPixeditView* view = nullptr;
    Noise() {
        image.width = 1024;
        image.height = 768;
        image.m_settings.alignCenter = 0;
        view = image.InsertLayerLine(std::make_unique<pixedit::CPixeditView>(&image));
        image.m_pActiveView = view;
        image.InstallNewImage();
        // The fixed seed and the row by row order give the same picture on every run, so the span
        // counts can be compared.
        std::mt19937 random(104);
        for (int y = 0; y < 768; ++y)
            for (int x = 0; x < 1024; ++x)
                raster::setPixelV(*view->m_pLayerBitmap, x, y, (random() & 1) ? 0x000000 : 0xFFFFFF);
        view->m_nZoomShift = 0;
        view->OnSize(1024, 768);
    }
};

Noise& noise() {
    // Built on the first call, ahead of the caller's timing loop, and then shared. It is handed
    // out by reference because view points at a layer inserted into this very image.
    static Noise n;
    return n;
}

void BM_WandColourSelect(benchmark::State& state) {
    Noise& n = noise();
    const raster::Bitmap32& layer = *n.view->m_pLayerBitmap;
    std::size_t shapes = 0;
    for (auto _ : state) {
        // What a Ctrl-click of the wand does before it repaints: the runs of the clicked colour
        // become the selection's shapes, and one rebuild makes its area.
        pixedit::NewSelection(*n.view);
        // Fetched after NewSelection in each pass, so that the reference names the selection that
        // call leaves in the view.
        pixedit::CSelection& selection = *n.view->m_pSelection;
        for (const raster::Span& span : pixedit::ColourSpans(layer, raster::getPixel(layer, 0, 0))) {
            // A span's right end is exclusive and a shape's is inclusive: a run at y 5 from left
            // 10 to right 13 covers x 10 to 12 and becomes {10, 5, 12, 5}.
            selection.m_shapes.push_back({span.left, span.y, span.right - 1, span.y});
            // One flag goes in for each shape, which keeps the two vectors the same length.
            selection.m_shapeFlags.push_back(0);
        }
        pixedit::RebuildSelection(*n.view, true);
        shapes = selection.m_shapes.size();
        benchmark::DoNotOptimize(selection.m_region);
    }
    state.counters["spans"] = static_cast<double>(shapes);
}
BENCHMARK(BM_WandColourSelect)->Unit(benchmark::kMillisecond);

void BM_PixmanInitRects(benchmark::State& state) {
    Noise& n = noise();
    const raster::ColorRef colour = raster::getPixel(*n.view->m_pLayerBitmap, 0, 0);
    std::vector<pixman_box32_t> boxes;
    // Boxes are exclusive on both far sides, so the run at y 5 from 10 to 13 becomes {10, 5, 13,
    // 6}.
    for (const raster::Span& span : pixedit::ColourSpans(*n.view->m_pLayerBitmap, colour))
        boxes.push_back({span.left, span.y, span.right, span.y + 1});
    for (auto _ : state) {
        pixman_region32_t region;
        pixman_region32_init_rects(&region, boxes.data(), static_cast<int>(boxes.size()));
        benchmark::DoNotOptimize(region);
        // Each pass initialises a new region, so its storage has to be released within the pass.
        pixman_region32_fini(&region);
    }
    state.counters["spans"] = static_cast<double>(boxes.size());
}
BENCHMARK(BM_PixmanInitRects)->Unit(benchmark::kMillisecond);

// Both in turns, judged on their processor time.
void BM_PairedSelect(benchmark::State& state) {
    Noise& n = noise();
    const raster::Bitmap32& layer = *n.view->m_pLayerBitmap;
    const raster::ColorRef colour = raster::getPixel(layer, 0, 0);
    std::vector<pixman_box32_t> boxes;
    for (const raster::Span& span : pixedit::ColourSpans(layer, colour))
        boxes.push_back({span.left, span.y, span.right, span.y + 1});
    kel::bench::paired(
        state, 2.0, "pixman",
        [&] {
            pixedit::NewSelection(*n.view);
            pixedit::CSelection& selection = *n.view->m_pSelection;
            for (const raster::Span& span : pixedit::ColourSpans(layer, colour)) {
                selection.m_shapes.push_back({span.left, span.y, span.right - 1, span.y});
                selection.m_shapeFlags.push_back(0);
            }
            pixedit::RebuildSelection(*n.view, true);
            benchmark::DoNotOptimize(selection.m_region);
        },
        [&] {
            pixman_region32_t region;
            pixman_region32_init_rects(&region, boxes.data(), static_cast<int>(boxes.size()));
            benchmark::DoNotOptimize(region);
            pixman_region32_fini(&region);
        });
}
// Each repetition enters the function again and rebuilds the boxes, but the picture stays the one
// noise() made first.
BENCHMARK(BM_PairedSelect)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return kel::bench::runPaired(argc, argv);
}
