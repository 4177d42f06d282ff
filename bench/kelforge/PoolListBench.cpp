// Hint 4 with 1,000 new Wave resources reaching the resource pool view, which lists them on its
// Wave tab, next to QTreeWidget::addTopLevelItems of 1,000 items with the same two columns;
// pool-compare.sh holds the medians to 1.5x.

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QTreeWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelforge/KelMakerRegistry.h"
#include "kelforgedoc/KelHints.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgedoc/QuietDocumentUi.h"
#include "kelforgeviews/KelViewResPool.h"

using namespace kel::forge;

namespace {

using QuietUi = doc::QuietDocumentUi;

constexpr int kEntries = 1000;

std::string nameOf(int i) {
    return "/home/author/sounds/take " + std::to_string(i) + ".wav";
}

// The pool and its ids are built once before the loop. Each pass empties the view off the clock,
// then times making the hint and the view's handling of it.
void poolHint(benchmark::State& state) {
    QuietUi ui;
    KelMakerRegistry registry{registerResourceMakers};
    doc::KelMixerDoc document(ui, doc::SettingsProfile(), registry);
    views::KelViewResPool view(document);
    view.resize(400, 300);
    view.show();
    // Handles the events queued by show() now, so they do not fall into the first timed pass.
    QApplication::processEvents();
    KelResourcePool pool;
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < kEntries; ++i) {
        auto e = std::make_unique<KelResourceInfo>();
        e->id = static_cast<std::uint32_t>(i + 1);
        e->type = 2;
        e->name = nameOf(i);
        // The id must be copied before the next line moves the entry into the pool and leaves e
        // null.
        ids.push_back(e->id);
        pool[e->id] = std::move(e);
    }
    for (auto _ : state) {
        state.PauseTiming();
        view.onUpdate(nullptr, doc::HintCode::HINT_CONTENTS_CLEARED, nullptr);
        state.ResumeTiming();
        doc::KelHintMediaUpdate added(pool, ids, 0);
        view.onUpdate(nullptr, doc::HintCode::HINT_RESOURCES_ADDED, &added);
    }
    // Checked once, after the last pass: page 2 matches the type given to the entries, and a null
    // page counts as a failure.
    if (!view.page(2) || view.page(2)->list()->topLevelItemCount() != kEntries)
        state.SkipWithError("the Wave tab does not list every entry");
}

void treeWidget(benchmark::State& state) {
    QTreeWidget tree;
    tree.setColumnCount(2);
    tree.setHeaderLabels({QStringLiteral("ID"), QStringLiteral("Filename")});
    tree.resize(400, 300);
    tree.show();
    QApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        tree.clear();
        state.ResumeTiming();
        QList<QTreeWidgetItem*> rows;
        for (int i = 0; i < kEntries; ++i) {
            // Made without a parent, so the row joins the tree only in the bulk call below. The
            // tree then owns it, and clear() deletes it in the untimed part of the next pass.
            auto* row = new QTreeWidgetItem;
            row->setText(0, QString::number(i + 1));
            row->setText(1, QString::fromStdString(nameOf(i)));
            row->setData(0, Qt::UserRole, i + 1);
            rows.append(row);
        }
        tree.addTopLevelItems(rows);
    }
}

}  // namespace

BENCHMARK(poolHint)->Unit(benchmark::kMicrosecond);
BENCHMARK(treeWidget)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    // Qt needs the application object before any widget is made, and it takes its own options out
    // of argv before the benchmark library parses the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
