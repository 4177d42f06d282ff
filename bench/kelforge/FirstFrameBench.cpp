// Opening a workspace of 1,000 placed resources (ThousandResources.h) through the document until
// each of the frames' three views (the resource pool, the properties and the layout with its
// timeline, shown offscreen at 1000 x 300) has painted its first frame, next to the model's own
// share of that work in the same process: `readHead`, `KelLayout::readWorkspace` and the
// decoding of each wave the first frame of the timeline shows. Medians within 2x; the program
// exits 1 above that. Both count the processor time of the benchmark's thread (Google
// Benchmark's CPU time): work Qt hands to its thread pool is not counted, the hand-off and the
// wait for it are.

#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QWidget>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "PairedRatio.h"
#include "ThousandResources.h"
#include "base/SharedBytes.h"
#include "kelforge/KelDataAudio.h"
#include "kelforge/KelFieldIo.h"
#include "kelforge/KelLayout.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforge/KelWorkspaceFile.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgedoc/QuietDocumentUi.h"
#include "kelforgeviews/KelViewLayout.h"

using namespace kel::forge;
using namespace kel::forge::doc;

namespace {

namespace fs = std::filesystem;

// An editor keeps its heap while a person works (as PlacementBench.cpp explains).
[[maybe_unused]] const bool kHeapKept = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

const fs::path& workspace() {
    static const fs::path path = bench::writeThousandResources("kelforge-first-frame-bench");
    return path;
}

// Notes a paint of each view or of any widget inside it.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(const std::vector<QWidget*>& views) : m_views(views), m_painted(views.size()) {
        qApp->installEventFilter(this);
    }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    void reset() { std::fill(m_painted.begin(), m_painted.end(), false); }
    bool allPainted() const {
        return std::all_of(m_painted.begin(), m_painted.end(), [](bool painted) { return painted; });
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            for (std::size_t i = 0; i < m_views.size(); ++i)
                if (widget == m_views[i] || m_views[i]->isAncestorOf(widget)) m_painted[i] = true;
        }
        return false;
    }

private:
    std::vector<QWidget*> m_views;
    std::vector<bool> m_painted;
};

// The document with the frames' three views, shown offscreen.
struct Desk {
    Desk() : document(ui, SettingsProfile((workspace().parent_path() / "profile.ini").string()), registry) {
        for (int index = 0; index < 3; ++index) {
            widgets.emplace_back(views::makeWorkspaceView(index, document));
            if (auto* view = dynamic_cast<View*>(widgets.back().get())) document.addView(*view);
            widgets.back()->resize(1000, 300);
            widgets.back()->show();
        }
        QApplication::processEvents();
    }
    ~Desk() {
        for (auto& widget : widgets)
            if (auto* view = dynamic_cast<View*>(widget.get())) document.removeView(*view);
    }
    std::vector<QWidget*> views() const {
        std::vector<QWidget*> out;
        for (const auto& widget : widgets) out.push_back(widget.get());
        return out;
    }
    // Opens the workspace and returns once every view has painted since; false if it did not
    // open or a view stayed unpainted for 10 s.
    bool openToFirstFrame(PaintWatch& watch) {
        watch.reset();
        if (!document.openDocument(workspace().string())) return false;
        // Each open reads the same file, so a view may find nothing changed since the last: it
        // is painted all the same, as the frames are after an open of another workspace.
        for (const auto& widget : widgets) widget->update();
        const QDeadlineTimer deadline(10000);
        while (!watch.allPainted() && !deadline.hasExpired()) QApplication::processEvents();
        return watch.allPainted();
    }

    doc::QuietDocumentUi ui;
    KelMakerRegistry registry{registerResourceMakers};
    KelMixerDoc document;
    std::vector<std::unique_ptr<QWidget>> widgets;
};

// Page faults and waits (voluntary context switches) of the calling thread, per iteration: the
// processor time that instructions do not show.
class ThreadWaits {
public:
    ThreadWaits() { getrusage(RUSAGE_THREAD, &m_start); }
    void report(benchmark::State& state) const {
        rusage now{};
        getrusage(RUSAGE_THREAD, &now);
        const auto n = static_cast<double>(state.iterations());
        state.counters["page faults"] = static_cast<double>(now.ru_minflt - m_start.ru_minflt) / n;
        state.counters["waits"] = static_cast<double>(now.ru_nvcsw - m_start.ru_nvcsw) / n;
    }

private:
    rusage m_start{};
};

// The waves the first frame decoded, by id.
std::set<std::uint32_t> decodedWaves(const KelResourcePool& pool) {
    std::set<std::uint32_t> ids;
    for (const auto& [id, entry] : pool)
        if (const auto* audio = dynamic_cast<const KelDataAudio*>(entry->data.get()); audio && audio->hasPcm)
            ids.insert(id);
    return ids;
}

std::set<std::uint32_t> shownWaves() {
    static const std::set<std::uint32_t> ids = [] {
        Desk desk;
        PaintWatch watch(desk.views());
        if (!desk.openToFirstFrame(watch)) return std::set<std::uint32_t>{};
        return decodedWaves(desk.document.getResourcePool());
    }();
    return ids;
}

void BM_OpenToFirstFrame(benchmark::State& state) {
    Desk desk;
    PaintWatch watch(desk.views());
    const ThreadWaits waits;
    for (auto _ : state)
        if (!desk.openToFirstFrame(watch)) state.SkipWithError("the workspace did not open or paint");
    waits.report(state);
    state.counters["resources"] = static_cast<double>(desk.document.getResourcePool().size());
    state.counters["waves decoded"] =
        static_cast<double>(decodedWaves(desk.document.getResourcePool()).size());
}

void BM_ModelShare(benchmark::State& state) {
    const std::set<std::uint32_t> shown = shownWaves();
    if (shown.empty()) state.SkipWithError("the first frame shows no wave");
    KelMakerRegistry registry{registerResourceMakers};
    const ThreadWaits waits;
    for (auto _ : state) {
        bench::readModelLayout(workspace(), registry, [&](KelLayout& layout) {
            for (const std::uint32_t id : shown)
                if (auto* audio = dynamic_cast<KelDataAudio*>(layout.findPoolEntry(id).data.get()))
                    audio->decodeToPcm();
            benchmark::DoNotOptimize(layout.getResourcePool().size());
        });
    }
    waits.report(state);
    state.counters["waves decoded"] = static_cast<double>(shown.size());
}

}  // namespace

BENCHMARK(BM_OpenToFirstFrame)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ModelShare)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The document reads and writes its settings profile in a folder of its own.
    char folder[] = "/tmp/kelforge-first-frame-XXXXXX";
    if (mkdtemp(folder)) setenv("XDG_CONFIG_HOME", folder, 1);
    QApplication app(argc, argv);
    // The pointer away from the views, as after the dialog that chose the workspace: none of them
    // is drawn hovered.
    QCursor::setPos(-1000, -1000);
    // Each side runs through the process's event loop alone: the open within 2x the model's
    // share, medians of processor time.
    kel::bench::MedianReporter reporter;
    const int status = kel::bench::runPaired(argc, argv, &reporter);
    const bool within = reporter.judge("BM_OpenToFirstFrame", "BM_ModelShare", 2.0);
    std::filesystem::remove_all(folder);
    return status != 0 || !within ? 1 : 0;
}
