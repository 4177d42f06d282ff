// Placing entries one at a time on a growing layout, and moving the song of a full
// layout, which re-places everything else on the song's tick grid.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>

#include "kelforge/KelDataAudio.h"
#include "kelforge/KelDataLED.h"
#include "kelforge/KelDataLoop.h"
#include "kelforge/KelDataText.h"
#include "kelforge/KelDataVibrate.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforge/KelLayout.h"
#include "kelmodel/KelEventTiming.h"

using namespace kel::forge;

namespace {

// An editor keeps its heap while a person works on a layout. Without this the C library
// hands the large runs' lists back to the system between iterations, and every iteration
// pays to fault the same pages in again, a cost that grows with the run's size and that
// the person never sees.
[[maybe_unused]] const bool kHeapKept = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

struct Layout {
    Layout() : layout(settings, kWorkspaceVersion, registry) {}

    std::uint32_t insert(int type, int channel, std::uint32_t length, std::unique_ptr<KelData> data) {
        KelResourceInfo info;
        info.type = type;
        info.channel = channel;
        info.start = 0;
        info.end = length;
        info.length = length;
        info.data = std::move(data);
        Bytes stored;
        info.writeContents(stored);
        KelPlacementRecord record;
        record.flags = KelPlacementRecord::kPoolEntry;
        record.data = std::move(stored);
        std::vector<std::uint32_t> ids;
        KelLayoutOutputs out;
        layout.insertResources(record, ids, out);
        return ids.back();
    }

    // Texts, LEDs, vibrations and waves on all four channels, each type in its own lane.
    std::vector<std::uint32_t> fill(std::size_t count) {
        std::vector<std::uint32_t> ids;
        for (std::size_t i = 0; i < count; ++i) {
            switch (i % 4) {
                case 0:
                    ids.push_back(insert(3, 0, 200, std::make_unique<KelDataText>()));
                    break;
                case 1:
                    ids.push_back(insert(5, 0, 150, std::make_unique<KelDataLED>()));
                    break;
                case 2:
                    ids.push_back(insert(6, 0, 120, std::make_unique<KelDataVibrate>()));
                    break;
                default:
                    ids.push_back(
                        insert(2, static_cast<int>(i / 4 % 4), 300, std::make_unique<KelDataAudio>()));
                    break;
            }
        }
        layout.clearHistory();
        return ids;
    }

    bool place(std::uint32_t id, std::uint32_t start) {
        KelPlacementRecord record;
        record.flags =
            KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
        record.id = id;
        record.start = start;
        record.length = layout.findPoolEntry(id).length;
        KelLayoutOutputs out;
        return layout.placeResource({record}, out, KeepGroup::No, 0);
    }

    KelWorkspaceSettings settings;
    KelMakerRegistry registry;
    KelLayout layout;
};

// Each entry dropped a little after the previous one: most land where they are dropped,
// some are pushed past the one before.
void BM_PlaceOneAtATime(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto layout = std::make_unique<Layout>();
        const std::vector<std::uint32_t> ids = layout->fill(count);
        state.ResumeTiming();
        for (std::size_t i = 0; i < ids.size(); ++i)
            benchmark::DoNotOptimize(layout->place(ids[i], static_cast<std::uint32_t>(i * 57 + 13)));
        state.PauseTiming();
        layout.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_PlaceOneAtATime)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_MoveSongOfAFullLayout(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    Layout layout;
    const std::vector<std::uint32_t> ids = layout.fill(count);
    auto song = std::make_unique<KelDataVorsyn>();
    auto timing = std::make_unique<kel::model::KelEventTiming>();
    timing->setTimebase(96);
    timing->setTempo(120);
    song->tracks[0].push_back(std::move(timing));
    const std::uint32_t midi = layout.insert(0, 0, 5000, std::move(song));
    for (std::size_t i = 0; i < ids.size(); ++i)
        layout.place(ids[i], static_cast<std::uint32_t>(i * 57 + 13));
    layout.place(midi, 0);
    std::uint32_t start = 0;
    for (auto _ : state) {
        start = start == 0 ? 1000 : 0;  // 1000 ms is off the song's grid: everything moves
        KelPlacementRecord record;
        record.flags =
            KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kEndSet;
        record.id = midi;
        record.start = start;
        record.end = start + 5000;
        std::vector<std::uint32_t> changed;
        KelLayoutOutputs out;
        layout.layout.moveResources({record}, changed, out, false);
        layout.layout.clearHistory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_MoveSongOfAFullLayout)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
