// One drag step on the layout view's timeline: the pointer moves with the button down over a
// selected entry, the timeline sends the new position to the document, whose hints bring it
// back to the timeline, which renders the old and the new range and moves its labels. A layout
// of 10,000 placed entries against one of 100; drag-compare.sh holds the medians to 1.5x.

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QMouseEvent>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelforge/KelMakerRegistry.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgedoc/QuietDocumentUi.h"
#include "kelforgeviews/CTimelineWnd.h"
#include "kelforgeviews/KelViewLayout.h"

using namespace kel::forge;

namespace {

using QuietUi = doc::QuietDocumentUi;

constexpr std::uint32_t kSpacing = 1000;
constexpr std::uint32_t kLength = 600;

void mouse(QWidget& w, QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
    QMouseEvent event(type, p, w.mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

void dragStep(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    QuietUi ui;
    KelMakerRegistry registry{registerResourceMakers};
    doc::KelMixerDoc document(ui, doc::SettingsProfile(), registry);
    views::KelViewLayout view(document);
    document.addView(view);
    view.resize(1200, 200);
    view.show();
    std::vector<KelPlacementRecord> places;
    for (int i = 0; i < entries; ++i) {
        KelPlacementRecord r;
        r.flags = KelPlacementRecord::kTypeSet | KelPlacementRecord::kDataSet;
        r.type = 3;
        const std::string text = "entry " + std::to_string(i);
        r.data.assign(text.begin(), text.end());
        std::vector<std::uint32_t> ids;
        document.addResources(r, ids);
        KelPlacementRecord p;
        p.flags = KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
        p.id = ids.front();
        p.start = static_cast<std::uint32_t>(i) * kSpacing;
        p.length = kLength;
        places.push_back(p);
    }
    if (!document.placeResources(places, 0)) state.SkipWithError("the entries were not placed");
    views::CTimelineWnd& timeline = view.timeline();
    timeline.setZoom(0.1);
    QApplication::processEvents();
    // The first entry, [0, 600) ms: pressed in its middle, dragged 20 and 40 pixels right in turn.
    const QPoint press(30, timeline.state().rulerHeight() + 4);
    mouse(timeline, QEvent::MouseMove, press, Qt::NoButton);
    mouse(timeline, QEvent::MouseButtonPress, press, Qt::LeftButton);
    std::int64_t k = 0;
    for (auto _ : state) {
        mouse(timeline, QEvent::MouseMove, press + QPoint(k++ % 2 ? 20 : 40, 0), Qt::LeftButton);
        // The step's render waits for the next paint; the renderer carries it out when asked.
        benchmark::DoNotOptimize(timeline.renderer().renderCount());
    }
    mouse(timeline, QEvent::MouseButtonRelease, press, Qt::NoButton);
    document.removeView(view);
    state.counters["placed"] = static_cast<double>(timeline.state().ranges().size());
}

}  // namespace

BENCHMARK(dragStep)->Arg(10000)->Arg(100)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The document reads and writes its settings profile in a folder of its own.
    char folder[] = "/tmp/kelforge-drag-XXXXXX";
    if (mkdtemp(folder)) setenv("XDG_CONFIG_HOME", folder, 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    return 0;
}
