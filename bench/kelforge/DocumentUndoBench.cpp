// 1,000 undo and 1,000 redo steps through the document, with a view that records every
// hint, next to the layout's own undo and redo of the same history. Each step of the
// history moves another entry, so no two steps merge.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PairedRatio.h"
#include "kelforge/KelLayout.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgedoc/QuietDocumentUi.h"

using namespace kel::forge;
using namespace kel::forge::doc;

namespace {

// An editor keeps its heap while a person works (as PlacementBench.cpp explains): without
// this, pages handed back between iterations are faulted in again and blur the comparison.
[[maybe_unused]] const bool kHeapKept = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

constexpr std::uint32_t kSteps = 1000;
constexpr std::uint32_t kSpacing = 10000;  // ms between the texts' starts

using QuietUi = doc::QuietDocumentUi;

// Keeps a copy of every hint's ids, as a view that updates its lists would read them.
class RecordingView : public View {
public:
    void onUpdate(View*, HintCode code, KelHint* hint) override {
        if (const auto* update = dynamic_cast<const KelHintMediaUpdate*>(hint))
            ids.insert(ids.end(), update->ids->begin(), update->ids->end());
        codes.push_back(code);
    }
    std::vector<HintCode> codes;
    std::vector<std::uint32_t> ids;
};

KelPlacementRecord textRecord(std::uint32_t i) {
    KelPlacementRecord record;
    record.flags = KelPlacementRecord::kTypeSet | KelPlacementRecord::kDataSet;
    record.type = static_cast<int>(KelLayoutType::Text);
    const std::string text = "text " + std::to_string(i);
    record.data.assign(text.begin(), text.end());
    return record;
}

KelPlacementRecord at(std::uint32_t id, std::uint32_t start, std::uint32_t length) {
    KelPlacementRecord record;
    record.flags =
        KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
    record.id = id;
    record.start = start;
    record.length = length;
    return record;
}

// The history both benchmarks replay: kSteps texts placed, then each moved once, with the
// placements cleared from the history so that only the moves are undone and redone.
void buildHistory(KelLayout& layout) {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < kSteps; ++i) {
        KelLayoutOutputs out;
        layout.insertResources(textRecord(i), ids, out);
    }
    for (std::uint32_t i = 0; i < kSteps; ++i) {
        KelLayoutOutputs out;
        layout.placeResource({at(ids[i], i * kSpacing, layout.findPoolEntry(ids[i]).length)}, out,
                             KeepGroup::No, 0);
    }
    layout.clearHistory();
    for (std::uint32_t i = 0; i < kSteps; ++i) {
        KelLayoutOutputs out;
        std::vector<std::uint32_t> changed;
        layout.moveResources({at(ids[i], i * kSpacing + 3000, layout.findPoolEntry(ids[i]).length)}, changed,
                             out, false);
    }
}

// The document with a recording view, its history built.
struct RecordedDocument {
    explicit RecordedDocument(KelMakerRegistry& registry)
        : doc(ui, SettingsProfile("/nonexistent/kelforge-bench.ini"), registry) {
        doc.addView(view);
        buildHistory(doc.layout());
    }
    void undoRedo() {
        for (std::uint32_t i = 0; i < kSteps; ++i) doc.undo();
        for (std::uint32_t i = 0; i < kSteps; ++i) doc.redo();
    }
    void clearView() {
        view.codes.clear();
        view.ids.clear();
    }
    QuietUi ui;
    KelMixerDoc doc;
    RecordingView view;
};

void layoutUndoRedo(KelLayout& layout) {
    for (std::uint32_t i = 0; i < kSteps; ++i) {
        KelLayoutOutputs out;
        layout.undo(1, out);
        benchmark::DoNotOptimize(out);
    }
    for (std::uint32_t i = 0; i < kSteps; ++i) {
        KelLayoutOutputs out;
        layout.redo(1, out);
        benchmark::DoNotOptimize(out);
    }
}

void BM_DocumentUndoRedo(benchmark::State& state) {
    KelMakerRegistry registry{registerResourceMakers};
    RecordedDocument document(registry);
    if (document.doc.layout().undoHistory().size() != kSteps) state.SkipWithError("the moves merged");
    for (auto _ : state) {
        document.undoRedo();
        state.PauseTiming();
        document.clearView();
        state.ResumeTiming();
    }
}

void BM_LayoutUndoRedo(benchmark::State& state) {
    KelMakerRegistry registry{registerResourceMakers};
    KelWorkspaceSettings settings;
    KelLayout layout(settings, KelMixerDoc::kContentVersion, registry);
    buildHistory(layout);
    if (layout.undoHistory().size() != kSteps) state.SkipWithError("the moves merged");
    for (auto _ : state) layoutUndoRedo(layout);
}

// Both histories in turns, judged on processor time.
void BM_PairedUndoRedo(benchmark::State& state) {
    KelMakerRegistry registry{registerResourceMakers};
    RecordedDocument document(registry);
    KelWorkspaceSettings settings;
    KelLayout layout(settings, KelMixerDoc::kContentVersion, registry);
    buildHistory(layout);
    if (document.doc.layout().undoHistory().size() != kSteps || layout.undoHistory().size() != kSteps)
        state.SkipWithError("the moves merged");
    kel::bench::paired(
        state, 1.2, "layout",
        [&] {
            document.undoRedo();
            document.clearView();
        },
        [&] { layoutUndoRedo(layout); });
}

}  // namespace

BENCHMARK(BM_PairedUndoRedo)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_DocumentUndoRedo)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_LayoutUndoRedo)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    return kel::bench::runPaired(argc, argv);
}
