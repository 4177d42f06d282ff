// Writes a seeded Kel file for repair-linearity.sh: 16 tracks of notes with some chords,
// vibration controls and cue points (the events that want fillers ahead of them), tempo
// changes, and on the first track loops whose starts lack their timing event. A few events
// are written out of order, so that every repair pass of `kelcheck -r` has work to do.
//   kelcheck_make_repair_file EVENTS SEED OUT.jiv

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "kelmodel/KelEventCuePoint.h"
#include "kelmodel/KelEventJump.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventTiming.h"
#include "kelmodel/KelEventVibCtrl.h"
#include "kelmodel/KelFile.h"

using namespace kel::model;

namespace {

constexpr int kTracks = 16;

std::unique_ptr<KelEvent> loopEvent(bool jumpBack) {
    auto jump = std::make_unique<KelEventJump>();
    jump->setJumpBack(jumpBack);
    return jump;
}

KelFile generated(std::int64_t events, std::uint32_t seed) {
    KelFile file;
    file.tracks.resize(kTracks);
    std::mt19937 random(seed);
    const std::int64_t perTrack = events / kTracks;
    for (int track = 0; track < kTracks; ++track) {
        std::uint32_t time = 0;
        for (std::int64_t index = 0; index < perTrack; ++index) {
            if (random() % 4 != 0) time += 10 + random() % 400;
            if (random() % 500 == 0) time += 3000;
            std::unique_ptr<KelEvent> event;
            const std::uint32_t pick = random() % 400;
            if (track == 0 && pick < 8) {
                auto timing = std::make_unique<KelEventTiming>();
                timing->setTimebase(96);
                timing->setTempo(static_cast<int>(80 + random() % 120));
                event = std::move(timing);
            } else if (track == 0 && pick < 12) {
                // A loop of a few hundred ms; its start has no timing event of its own.
                auto start = loopEvent(false);
                start->setTime(time);
                file.tracks[0].push_back(std::move(start));
                time += 100 + random() % 300;
                event = loopEvent(true);
            } else if (pick < 22) {
                event = std::make_unique<KelEventVibCtrl>();
            } else if (pick < 32) {
                auto cue = std::make_unique<KelEventCuePoint>();
                cue->setStart(random() % 2 == 0);
                event = std::move(cue);
            } else {
                auto note = std::make_unique<KelEventNote>();
                note->setChannel(track % 4);
                note->setKey(static_cast<int>(random() % 60));
                note->setGate(static_cast<int>(random() % 200));
                event = std::move(note);
            }
            event->setTime(time);
            file.tracks[static_cast<std::size_t>(track)].push_back(std::move(event));
        }
    }
    KelFile::requantizeDeltaTimes(file.tracks);
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kelcheck_make_repair_file EVENTS SEED OUT.jiv\n");
        return 2;
    }
    const std::int64_t events = std::strtoll(argv[1], nullptr, 10);
    const auto seed = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    if (events < kTracks) {
        std::fprintf(stderr, "kelcheck_make_repair_file: at least %d events\n", kTracks);
        return 2;
    }
    KelFile file = generated(events, seed);
    // Out of order: every 97th event of each track swaps delta times with its successor,
    // which moves it a little while the track stays timed.
    for (KelTrack& track : file.tracks)
        for (std::size_t index = 97; index + 1 < track.size(); index += 97) {
            const int delta = track[index]->getDeltaTime();
            track[index]->setDeltaTime(track[index + 1]->getDeltaTime());
            track[index + 1]->setDeltaTime(delta);
        }
    KelBytes bytes;
    try {
        file.getData(bytes, KelFile::Prepare::No);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kelcheck_make_repair_file: %s\n", error.what());
        return 1;
    }
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "kelcheck_make_repair_file: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
