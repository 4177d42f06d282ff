// Importing standard MIDI files and generating Kel files from a layout holding them, against
// the Kel file model's own write of the generated model. The files come from make_smf.py
// (smf-compare.sh makes them): KEL_BENCH_SMF_DIR/song-<minutes>.mid with 10,000 events a minute.

#include <benchmark/benchmark.h>

#include "kelforge/KelSmfImporter.h"

#include "BenchLayout.h"

using namespace kel::forge;
using kel::forge::bench::BenchLayout;
using kel::forge::bench::songOf;
using kel::forge::bench::WithWaves;

namespace {

void BM_Import(benchmark::State& state) {
    const Bytes song = songOf(state.range(0));
    if (song.empty()) return state.SkipWithError("no song; run smf-compare.sh");
    std::size_t events = 0;
    for (auto _ : state) {
        KelSmfImporter importer;
        kel::model::KelTrackList tracks;
        std::int32_t beats = 0;
        std::string warnings;
        importer.convert(song, beats, tracks, 5, 30, warnings);
        events = 0;
        for (const auto& track : tracks) events += track.size();
        benchmark::DoNotOptimize(tracks.data());
    }
    state.counters["kel_events"] = static_cast<double>(events);
}

void BM_Generate(benchmark::State& state) {
    const Bytes song = songOf(state.range(0));
    if (song.empty()) return state.SkipWithError("no song; run smf-compare.sh");
    BenchLayout placed(song, state.range(0), WithWaves::No);
    if (!placed.placed) return state.SkipWithError("the song could not be placed");
    Bytes out;
    for (auto _ : state) {
        placed.layout->generateKelFile(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
}

// The model's own write with its passes, of the model generation made.
void BM_ModelWrite(benchmark::State& state) {
    const Bytes song = songOf(state.range(0));
    if (song.empty()) return state.SkipWithError("no song; run smf-compare.sh");
    BenchLayout placed(song, state.range(0), WithWaves::No);
    Bytes generated;
    placed.layout->generateKelFile(generated);
    kel::model::KelFile model;
    model.parse(generated);
    kel::model::KelFile::computeEventTimes(model.tracks);
    Bytes out;
    for (auto _ : state) {
        state.PauseTiming();
        kel::model::KelFile copy(model);
        state.ResumeTiming();
        copy.getData(out, kel::model::KelFile::Prepare::Yes);
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

BENCHMARK(BM_Import)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelWrite)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
