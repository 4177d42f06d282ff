// Importing a generated Kel file into a layout (openKelFile: the parse, the repairs, the
// makers and the placement) beside the Kel file model's own parse of the same bytes. The
// file is generated from the benchmark layout: a song of 10,000 events a minute
// (KEL_BENCH_SMF_DIR/song-<minutes>.mid from make_smf.py) and a 5 s ADPCM wave a minute.

#include <benchmark/benchmark.h>

#include <map>

#include "kelmodel/KelFile.h"

#include "BenchLayout.h"

using namespace kel::forge;
using kel::forge::bench::BenchLayout;
using kel::forge::bench::songOf;
using kel::forge::bench::WithWaves;

namespace {

Bytes generatedFile(benchmark::State& state) {
    const Bytes song = songOf(state.range(0));
    if (song.empty()) {
        state.SkipWithError("no song; run import-compare.sh");
        return {};
    }
    BenchLayout source(song, state.range(0), WithWaves::Yes);
    if (!source.placed) {
        state.SkipWithError("the layout could not be placed");
        return {};
    }
    Bytes bytes;
    source.layout->generateKelFile(bytes);
    return bytes;
}

void BM_OpenKelFile(benchmark::State& state) {
    const Bytes bytes = generatedFile(state);
    if (bytes.empty()) return;
    std::size_t entries = 0;
    // One registry serves every import, as the application's does; a new layout resets its counters.
    KelMakerRegistry registry(registerResourceMakers);
    for (auto _ : state) {
        KelWorkspaceSettings settings;
        KelLayout layout(settings, kWorkspaceVersion, registry);
        std::vector<std::uint32_t> added, placed;
        std::vector<KelTrackKey> used;
        std::map<int, std::uint32_t> unhandled;
        layout.openKelFile(bytes, added, placed, used, unhandled);
        entries = placed.size();
        benchmark::DoNotOptimize(layout.getResourcePool().size());
    }
    state.counters["placed"] = static_cast<double>(entries);
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

void BM_ModelParse(benchmark::State& state) {
    const Bytes bytes = generatedFile(state);
    if (bytes.empty()) return;
    for (auto _ : state) {
        kel::model::KelFile file;
        file.parse(bytes);
        benchmark::DoNotOptimize(file.tracks.data());
    }
}

}  // namespace

BENCHMARK(BM_OpenKelFile)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelParse)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
