// Scrolling the timeline step by step across a layout of 10,000 and of 100 text, LED and
// vibration entries, both showing about 100 at a time: each frame changes the origin, renders
// and paints. Next to it, QGraphicsView (Qt's scene with its BSP index) drawing the same boxes
// and names in the same 1000 x 160 viewport, scrolled by the same steps.
// timeline-compare.sh holds the medians to their bars.

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QScrollBar>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kelforge/KelDataLED.h"
#include "kelforge/KelDataText.h"
#include "kelforge/KelDataVibrate.h"
#include "kelforgeviews/CTimelineWnd.h"
#include "kelforgeviews/TimelineRenderer.h"

using namespace kel::forge;
using namespace kel::forge::views;

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 160;
constexpr int kRows = 3;
constexpr int kPitch = (kHeight - 20) / kRows;
constexpr std::uint32_t kSpacing = 1000;  // ms between starts in a row
constexpr std::uint32_t kLength = 600;
// About 100 entries in view: 33 per row.
constexpr double kZoom = kWidth / (kSpacing * 33.0);
constexpr int kStepPixels = 7;

const int kTypes[kRows] = {3, 5, 6};

struct Layout {
    explicit Layout(int entries) {
        for (int i = 0; i < entries; ++i) {
            auto e = std::make_unique<KelResourceInfo>();
            e->id = static_cast<std::uint32_t>(i + 1);
            e->type = kTypes[i % kRows];
            e->channel = 0;
            e->start = static_cast<std::uint32_t>(i / kRows) * kSpacing;
            e->end = e->start + kLength;
            e->length = kLength;
            e->placed = true;
            e->name = "entry " + std::to_string(i + 1);
            if (e->type == 3) e->data = std::make_unique<KelDataText>();
            if (e->type == 5) e->data = std::make_unique<KelDataLED>();
            if (e->type == 6) e->data = std::make_unique<KelDataVibrate>();
            ids.push_back(e->id);
            pool.emplace(e->id, std::move(e));
        }
        // The layout's length in pixels, and how far it scrolls.
        const double end = static_cast<double>((entries + kRows - 1) / kRows) * kSpacing;
        scrollPixels = std::max(kStepPixels * 2, static_cast<int>(end * kZoom) - kWidth);
    }
    // The origin of frame k in pixels: across the layout and back.
    int frame(std::int64_t k) const {
        const std::int64_t period = 2 * static_cast<std::int64_t>(scrollPixels);
        const std::int64_t x = (k * kStepPixels) % period;
        return static_cast<int>(x < scrollPixels ? x : period - x);
    }
    KelResourcePool pool;
    std::vector<std::uint32_t> ids;
    int scrollPixels = 0;
};

void timelineScroll(benchmark::State& state) {
    const Layout layout(static_cast<int>(state.range(0)));
    CTimelineWnd window;
    window.resize(kWidth, kHeight + window.scrollBar()->sizeHint().height());
    window.show();
    window.setTrackGeometry(23, kPitch);
    window.setTracks({{3, 0, "Text"}, {5, 0, "LED"}, {6, 0, "Vibrate"}});
    window.addItems(layout.pool, layout.ids);
    QApplication::processEvents();
    // Scrolled through the thumb, so that each step is the same number of pixels at both scales.
    window.state().applyTimelineInfo(0, kZoom, false, 5);
    const int unit = window.state().scrollUnit();
    std::int64_t k = 0;
    for (auto _ : state) {
        const int x = layout.frame(k++);
        window.state().scroll(ScrollCode::ThumbTrack, static_cast<int>(x / kZoom / unit));
        window.repaint();
    }
    state.counters["shown"] = static_cast<double>(window.state().itemsToDraw(0, kWidth).size());
}

void sceneScroll(benchmark::State& state) {
    const Layout layout(static_cast<int>(state.range(0)));
    QGraphicsScene scene;
    scene.setItemIndexMethod(QGraphicsScene::BspTreeIndex);
    const QFont font = TimelineRenderer::nameFont();
    for (const auto& [id, e] : layout.pool) {
        const int row = e->type == 3 ? 0 : e->type == 5 ? 1 : 2;
        const double x = e->start * kZoom;
        auto* box = scene.addRect(x, 20 + row * kPitch + 1, std::max(5.0, (e->end - e->start) * kZoom),
                                  kPitch - 1, QPen(QColor(255, 0, 0)), QBrush(QColor(255, 0, 0)));
        auto* name = new QGraphicsSimpleTextItem(QString::fromStdString(e->name), box);
        name->setFont(font);
        name->setBrush(Qt::white);
        name->setPos(x + 8, 20 + row * kPitch + 4);
        box->setFlag(QGraphicsItem::ItemClipsChildrenToShape);
    }
    scene.setSceneRect(0, 0, layout.scrollPixels + kWidth, kHeight);
    scene.setBackgroundBrush(QColor(220, 220, 220));
    QGraphicsView view(&scene);
    view.setFrameShape(QFrame::NoFrame);
    view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(kWidth, kHeight + view.horizontalScrollBar()->sizeHint().height());
    view.show();
    QApplication::processEvents();
    std::int64_t k = 0;
    for (auto _ : state) {
        view.horizontalScrollBar()->setValue(layout.frame(k++));
        view.viewport()->repaint();
    }
    state.counters["shown"] = static_cast<double>(view.items(view.viewport()->rect()).size() / 2);
}

}  // namespace

BENCHMARK(timelineScroll)->Arg(10000)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(sceneScroll)->Arg(10000)->Arg(100)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
