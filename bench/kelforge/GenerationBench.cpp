// Importing standard MIDI files and generating Kel files from a layout holding them, against
// the Kel file model's own write of the generated model. The files come from make_smf.py
// (smf-compare.sh makes them): KEL_BENCH_SMF_DIR/song-<minutes>.mid with 10,000 events a minute.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "kelforgemodel/KelLayout.h"
#include "kelforgemodel/KelSmfImporter.h"

using namespace kel::forge;

namespace {

Bytes songOf(std::int64_t minutes) {
    const char* dir = std::getenv("KEL_BENCH_SMF_DIR");
    const auto path = std::filesystem::path(dir ? dir : ".") / ("song-" + std::to_string(minutes) + ".mid");
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A layout with the song placed at 0.
struct PlacedSong {
    explicit PlacedSong(const Bytes& song) {
        layout = std::make_unique<KelLayout>(settings, kWorkspaceVersion, registry);
        KelFileProperties properties = layout->getFileProperties();
        properties.version = "0530";
        layout->setFileProperties(properties);
        KelPlacementRecord record;
        record.flags = KelPlacementRecord::kDataSet;
        record.data = song;
        std::vector<std::uint32_t> ids;
        KelLayoutOutputs out;
        layout->insertResources(record, ids, out);
        KelPlacementRecord place;
        place.flags =
            KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
        place.id = ids.at(0);
        place.length = layout->findPoolEntry(place.id).length;
        placed = layout->placeResource({place}, out, KeepGroup::No, 0);
    }
    KelWorkspaceSettings settings;
    KelMakerRegistry registry{registerResourceMakers};
    std::unique_ptr<KelLayout> layout;
    bool placed = false;
};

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
    PlacedSong placed(song);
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
    PlacedSong placed(song);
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
