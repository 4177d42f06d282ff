// Throughput of the Kel file model on a 16-track file: parse, the three track
// passes that prepare a file for writing, and the write. Run with 10,000 and
// 100,000 events; the passes' fitted complexity should be N log N.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>

#include "kelmodel/KelEventCuePoint.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventTiming.h"
#include "kelmodel/KelEventVibCtrl.h"
#include "kelmodel/KelFile.h"

using namespace kel::model;

namespace {

// Generates a repeatable song in memory, serializes it once per benchmark and times parsing,
// preparing and writing separately. Each benchmark starts from the same written bytes, so the
// three measure one song at a given size; making it falls outside the timed loops. Events are
// split evenly over this many tracks: 10,000 gives 625 per track.
constexpr int kTracks = 16;

// Notes with some chords, vibration targets and cue points, placed at times
// in milliseconds and requantized as an authoring tool does.
KelFile generated(std::int64_t events) {
    KelFile file;
    file.tracks.resize(kTracks);
    auto timing = std::make_unique<KelEventTiming>();
    timing->setTimebase(96);
    timing->setTempo(125);
    file.tracks[0].push_back(std::move(timing));
    // The fixed seed and the order of the draws decide the song, so adding, removing or reordering
    // a random() call changes the input and makes earlier timings incomparable.
    std::mt19937 random(1);
    for (int track = 0; track < kTracks; ++track) {
        std::uint32_t time = 0;
        for (std::int64_t index = 0; index < events / kTracks; ++index) {
            // One draw in four leaves the time unchanged, which stacks events into chords; the
            // others advance it by 10 to 409 ms.
            if (random() % 4 != 0) time += 10 + random() % 400;
            if (random() % 500 == 0) time += 3000;
            std::unique_ptr<KelEvent> event;
            // Of 40 values, 0 gives a vibration event, 1 a cue point and the other 38 notes, so
            // about 95% are notes.
            switch (random() % 40) {
                case 0:
                    event = std::make_unique<KelEventVibCtrl>();
                    break;
                case 1: {
                    auto cue = std::make_unique<KelEventCuePoint>();
                    cue->setStart(random() % 2 == 0);
                    event = std::move(cue);
                    break;
                }
                default: {
                    auto note = std::make_unique<KelEventNote>();
                    note->setChannel(track % 4);
                    note->setKey(static_cast<int>(random() % 60));
                    note->setGate(static_cast<int>(random() % 200));
                    event = std::move(note);
                    break;
                }
            }
            event->setTime(time);
            file.tracks[track].push_back(std::move(event));
        }
    }
    KelFile::requantizeDeltaTimes(file.tracks);
    return file;
}

// Prepare::No is enough here because generated() has already requantized the delta times.
KelBytes writtenBytes(std::int64_t events) {
    KelFile file = generated(events);
    KelBytes bytes;
    file.getData(bytes, KelFile::Prepare::No);
    return bytes;
}

void BM_Parse(benchmark::State& state) {
    const KelBytes bytes = writtenBytes(state.range(0));
    for (auto _ : state) {
        // A fresh file per iteration keeps parses independent, but its construction and
        // destruction count towards the time.
        KelFile file;
        file.parse(bytes);
        benchmark::DoNotOptimize(file.tracks.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Prepare(benchmark::State& state) {
    KelFile source;
    source.parse(writtenBytes(state.range(0)));
    std::size_t size = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The passes change the tracks in place, so each iteration refills them from source while
        // the clock is stopped.
        KelTrackList tracks;
        source.getTracks(tracks);
        state.ResumeTiming();
        KelFile::placeNopMarkers(tracks);
        KelFile::computeEventTimes(tracks);
        KelFile::requantizeDeltaTimes(tracks);
        benchmark::DoNotOptimize(tracks.data());
        state.PauseTiming();
        // Reset each time, so events_after reports one iteration's count and not a running sum.
        size = 0;
        for (const KelTrack& track : tracks) size += track.size();
        // Cleared while still paused, so that freeing the events isn't timed when tracks leaves
        // scope.
        tracks.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
    state.counters["events_after"] = static_cast<double>(size);
}

void BM_Write(benchmark::State& state) {
    KelFile file;
    file.parse(writtenBytes(state.range(0)));
    // Kept across iterations; its final size stands for every write in the throughput figure.
    KelBytes bytes;
    for (auto _ : state) {
        file.getData(bytes, KelFile::Prepare::No);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_Parse)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Prepare)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);
BENCHMARK(BM_Write)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
