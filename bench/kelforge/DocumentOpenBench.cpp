// Opening a workspace of 1,000 placed resources (a song, 100 waves, 600 texts, 100 LED and
// 100 vibration controls, 99 loops, written by `kelforge-cli build --workspace`) through the
// document with three recording views, next to the model's own read of the same file
// (`readHead`, then `KelLayout::readWorkspace`). Medians within 1.2x. The read with the content's
// length worked out as well shows what a view that asks for it at once adds.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "PairedRatio.h"
#include "ThousandResources.h"
#include "base/SharedBytes.h"
#include "kelforge/KelFieldIo.h"
#include "kelforge/KelLayout.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforge/KelWorkspaceFile.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgedoc/QuietDocumentUi.h"

using namespace kel::forge;
using namespace kel::forge::doc;

namespace {

namespace fs = std::filesystem;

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

// The workspace, written once per run.
const fs::path& workspace() {
    static const fs::path path = bench::writeThousandResources("kelforge-document-open-bench");
    return path;
}

// The document with three recording views, its settings beside the workspace.
struct ViewedDocument {
    ViewedDocument()
        : document(ui, SettingsProfile((workspace().parent_path() / "profile.ini").string()), registry) {
        for (RecordingView& view : views) document.addView(view);
    }
    void clearViews() {
        for (RecordingView& view : views) {
            view.codes.clear();
            view.ids.clear();
        }
    }
    QuietUi ui;
    KelMakerRegistry registry{registerResourceMakers};
    KelMixerDoc document;
    RecordingView views[3];
};

void readLayout(KelMakerRegistry& registry) {
    bench::readModelLayout(workspace(), registry, [&](KelLayout& layout) {
        benchmark::DoNotOptimize(layout.getResourcePool().size());
    });
}

void BM_OpenThroughTheDocument(benchmark::State& state) {
    ViewedDocument doc;
    for (auto _ : state) {
        if (!doc.document.openDocument(workspace().string()))
            state.SkipWithError("the workspace did not open");
        benchmark::DoNotOptimize(doc.document.getResourcePool().size());
        doc.clearViews();
    }
    state.counters["resources"] = static_cast<double>(doc.document.getResourcePool().size());
}

void BM_ReadHeadAndLayout(benchmark::State& state) {
    KelMakerRegistry registry{registerResourceMakers};
    for (auto _ : state) readLayout(registry);
}

// What the document adds on top of the read: the content's end, worked out by generating.
void BM_ReadAndContentLength(benchmark::State& state) {
    KelMakerRegistry registry{registerResourceMakers};
    for (auto _ : state) {
        bench::readModelLayout(workspace(), registry, [&](KelLayout& layout) {
            benchmark::DoNotOptimize(layout.computeLengthMs());
        });
    }
}

// The open through the document and the model's read in turns, judged on processor time.
void BM_PairedOpen(benchmark::State& state) {
    ViewedDocument doc;
    bool opened = true;
    kel::bench::paired(
        state, 1.2, "read",
        [&] {
            opened = opened && doc.document.openDocument(workspace().string());
            benchmark::DoNotOptimize(doc.document.getResourcePool().size());
            doc.clearViews();
        },
        [&] { readLayout(doc.registry); });
    if (!opened) state.SkipWithError("the workspace did not open");
}

}  // namespace

BENCHMARK(BM_PairedOpen)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadAndContentLength)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenThroughTheDocument)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadHeadAndLayout)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    return kel::bench::runPaired(argc, argv);
}
