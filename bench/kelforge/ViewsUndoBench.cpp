// 1,000 undo and 1,000 redo steps through the document with the workspace's views attached
// (the frames' views of the program, shown offscreen and painted after each run), next to the
// same 2,000 edits made through the document: 1,000 moves and 1,000 moves back. Each step moves
// another entry, so no two steps merge.

#include <QApplication>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PairedRatio.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgedoc/QuietDocumentUi.h"
#include "kelforgeviews/KelViewLayout.h"

using namespace kel::forge;
using namespace kel::forge::doc;

namespace {

// An editor keeps its heap while a person works (as PlacementBench.cpp explains).
[[maybe_unused]] const bool kHeapKept = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

constexpr std::uint32_t kSteps = 1000;
constexpr std::uint32_t kSpacing = 10000;  // ms between the texts' starts
constexpr std::uint32_t kMove = 3000;

using QuietUi = QuietDocumentUi;

KelPlacementRecord at(std::uint32_t id, std::uint32_t start, std::uint32_t length) {
    KelPlacementRecord record;
    record.flags =
        KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
    record.id = id;
    record.start = start;
    record.length = length;
    return record;
}

// A document of kSteps placed texts with the three frames' views, shown and painted.
struct Workspace {
    Workspace() : doc(ui, SettingsProfile(), registry) {
        for (int index = 0; index < 3; ++index) {
            views.emplace_back(views::makeWorkspaceView(index, doc));
            if (auto* view = dynamic_cast<View*>(views.back().get())) doc.addView(*view);
            views.back()->resize(1000, 300);
            views.back()->show();
        }
        for (std::uint32_t i = 0; i < kSteps; ++i) {
            KelPlacementRecord record;
            record.flags = KelPlacementRecord::kTypeSet | KelPlacementRecord::kDataSet;
            record.type = static_cast<int>(KelLayoutType::Text);
            const std::string text = "text " + std::to_string(i);
            record.data.assign(text.begin(), text.end());
            std::vector<std::uint32_t> newIds;
            doc.addResources(record, newIds);
            ids.insert(ids.end(), newIds.begin(), newIds.end());
        }
        for (std::uint32_t i = 0; i < ids.size(); ++i) move(i, i * kSpacing, false);
        doc.layout().clearHistory();
        QApplication::processEvents();
    }
    ~Workspace() {
        for (auto& widget : views)
            if (auto* view = dynamic_cast<View*>(widget.get())) doc.removeView(*view);
    }
    void move(std::uint32_t i, std::uint32_t start, bool placed = true) {
        const auto record = at(ids[i], start, doc.layout().findPoolEntry(ids[i]).length);
        if (placed)
            doc.moveResources({record});
        else
            doc.placeResources({record}, 0);
    }

    KelMakerRegistry registry{registerResourceMakers};
    QuietUi ui;
    KelMixerDoc doc;
    std::vector<std::unique_ptr<QWidget>> views;
    std::vector<std::uint32_t> ids;
};

void BM_ViewsUndoRedo(benchmark::State& state) {
    Workspace w;
    for (std::uint32_t i = 0; i < kSteps; ++i) w.move(i, i * kSpacing + kMove);
    if (w.doc.layout().undoHistory().size() != kSteps) state.SkipWithError("the moves merged");
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kSteps; ++i) w.doc.undo();
        for (std::uint32_t i = 0; i < kSteps; ++i) w.doc.redo();
        QApplication::processEvents();
    }
}

void BM_ViewsEdits(benchmark::State& state) {
    Workspace w;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kSteps; ++i) w.move(i, i * kSpacing + kMove);
        for (std::uint32_t i = 0; i < kSteps; ++i) w.move(i, i * kSpacing);
        QApplication::processEvents();
        state.PauseTiming();
        w.doc.layout().clearHistory();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_ViewsUndoRedo)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ViewsEdits)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The document reads and writes its settings profile in a folder of its own.
    char folder[] = "/tmp/kelforge-views-undo-XXXXXX";
    if (mkdtemp(folder)) setenv("XDG_CONFIG_HOME", folder, 1);
    QApplication app(argc, argv);
    // The two sides each paint the views through the event loop, so they run one after the
    // other: undo and redo within 1.2x the edits' median processor time.
    kel::bench::MedianReporter reporter;
    const int status = kel::bench::runPaired(argc, argv, &reporter);
    const bool within = reporter.judge("BM_ViewsUndoRedo", "BM_ViewsEdits", 1.2);
    std::filesystem::remove_all(folder);
    return status != 0 || !within ? 1 : 0;
}
