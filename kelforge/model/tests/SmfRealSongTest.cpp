// Real songs against what midicsv reads from them: every note with a key the Kel
// range holds, at its tick with its velocity and gate chain, and a timing event at
// every tempo change.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "kelforge/KelSmfImporter.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventTiming.h"

namespace kel::forge {
namespace {

struct CsvNote {
    std::uint64_t time;
    int track;  // file order of the track, for the stable merge
    // Counts notes over the whole file; it settles ties between notes of one track at one tick.
    int order;
    int channel;
    int key;
    int velocity;  // 0 for a note off
};

struct Song {
    std::vector<CsvNote> notes;
    std::vector<std::uint64_t> tempoTicks;
    // The latest time of any record, not only of notes; a note without an off is taken to last
    // until here.
    std::uint64_t endTime = 0;
};

// midicsv prints one record a line: track, time, kind and then the kind's own fields. If the pipe
// cannot be opened the song comes back empty.
Song readWithMidicsv(const std::filesystem::path& path) {
    Song song;
    const std::string command = "midicsv '" + path.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return song;
    std::array<char, 4096> buffer{};
    int order = 0;
    while (fgets(buffer.data(), buffer.size(), pipe)) {
        std::string line(buffer.data());
        // Spaces in place of commas let the stream operators split the fields.
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream in(line);
        int track = 0;
        std::uint64_t time = 0;
        std::string kind;
        in >> track >> time >> kind;
        song.endTime = std::max(song.endTime, time);
        if (kind == "Note_on_c" || kind == "Note_off_c") {
            CsvNote note{time, track, order++, 0, 0, 0};
            in >> note.channel >> note.key >> note.velocity;
            // A note off may carry a release velocity. Clearing it gives both ways of ending a
            // note, this and a note on with velocity 0, the same form, so later code tests the
            // velocity alone.
            if (kind == "Note_off_c") note.velocity = 0;
            song.notes.push_back(note);
        } else if (kind == "Tempo") {
            song.tempoTicks.push_back(time);
        }
    }
    pclose(pipe);
    return song;
}

using Piece =
    std::tuple<int, int, std::uint64_t, int, int, int, int>;  // track channel tick key shift velocity gate

// The pieces the notes of the song make: each note's end is its channel's next
// note off of the key in time order (tracks merged in file order).
std::vector<Piece> expectedPieces(const Song& song, std::size_t& dropped) {
    std::vector<Piece> pieces;
    std::array<std::vector<CsvNote>, 16> channels;
    for (const CsvNote& note : song.notes) channels[static_cast<std::size_t>(note.channel)].push_back(note);
    for (auto& list : channels) {
        std::stable_sort(list.begin(), list.end(), [](const CsvNote& a, const CsvNote& b) {
            return std::tie(a.time, a.track, a.order) < std::tie(b.time, b.track, b.order);
        });
        for (std::size_t index = 0; index < list.size(); ++index) {
            const CsvNote& on = list[index];
            if (on.velocity == 0) continue;
            // Keys 21 to 119 are what the four octave shifts below can reach; dropped is the
            // caller's running total over all songs.
            if (on.key < 21 || on.key > 119) {
                ++dropped;
                continue;
            }
            std::uint64_t end = song.endTime;
            // Starts after the note itself, so an off earlier in the list at the same tick does
            // not end it. Two notes of one key may share an off: ons at 0 and 10 with an off at 20
            // give gates of 20 and 10.
            for (std::size_t later = index + 1; later < list.size(); ++later) {
                if (list[later].key == on.key && list[later].velocity == 0) {
                    end = list[later].time;
                    break;
                }
            }
            const int shift = on.key <= 32 ? -2 : on.key <= 44 ? -1 : on.key <= 107 ? 0 : 1;
            // Key 60 gives shift 0 and key 15; 21 gives shift -2 and 21 - 45 + 24 = 0; 108 gives
            // shift 1 and 108 - 45 - 12 = 51. The result stays within 0 to 62.
            const int key = on.key - 45 - 12 * shift;
            std::uint64_t start = on.time;
            std::uint64_t gate = end - start;
            // A gate of 255 stays whole and 256 becomes 255 and 4, so the rest is never 0 after a
            // split. Pieces start 252 ticks apart though each is written with 255.
            for (; gate > 255; gate -= 252, start += 252)
                pieces.emplace_back(on.channel / 4, on.channel % 4, start, key, shift, on.velocity / 2, 255);
            pieces.emplace_back(on.channel / 4, on.channel % 4, start, key, shift, on.velocity / 2,
                                static_cast<int>(gate));
        }
    }
    // The test sorts the converted pieces the same way, so the order of events within a track does
    // not enter the comparison.
    std::sort(pieces.begin(), pieces.end());
    return pieces;
}

TEST(SmfRealSongs, NotesAndTempoTicksMatchMidicsv) {
    std::vector<std::filesystem::path> songs;
    for (const char* folder : {"/usr/share/games/openttd/baseset/openmsx", "/usr/share/planetblupi/music"}) {
        if (!std::filesystem::exists(folder)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".mid") songs.push_back(entry.path());
    }
    if (songs.empty() || std::system("midicsv --help >/dev/null 2>&1") == 127)
        GTEST_SKIP() << "no real songs or no midicsv here";
    std::sort(songs.begin(), songs.end());
    std::size_t notes = 0;
    std::size_t dropped = 0;
    for (const auto& path : songs) {
        SCOPED_TRACE(path.filename().string());
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        const Song song = readWithMidicsv(path);
        const std::vector<Piece> expected = expectedPieces(song, dropped);

        KelSmfImporter importer;
        kel::model::KelTrackList tracks;
        std::int32_t beats = -1;
        std::string warnings;
        importer.convert(bytes, beats, tracks, 5, 0, warnings);
        std::vector<Piece> pieces;
        std::vector<std::uint64_t> timingTicks;
        for (std::size_t track = 0; track < tracks.size(); ++track) {
            std::uint64_t tick = 0;
            for (const auto& event : tracks[track]) {
                tick += static_cast<std::uint64_t>(event->getDeltaTime());
                if (const auto* note = dynamic_cast<const kel::model::KelEventNote*>(event.get())) {
                    pieces.emplace_back(static_cast<int>(track), note->getChannel(), tick, note->getKey(),
                                        note->getOctaveShift(), note->getVelocity(), note->getGate());
                } else if (dynamic_cast<const kel::model::KelEventTiming*>(event.get())) {
                    timingTicks.push_back(tick);
                }
            }
        }
        std::sort(pieces.begin(), pieces.end());
        EXPECT_EQ(pieces, expected);
        std::vector<std::uint64_t> tempoTicks = song.tempoTicks;
        // A song without a tempo at tick 0 gets the default timing event there, so it is expected
        // too.
        if (std::find(tempoTicks.begin(), tempoTicks.end(), 0) == tempoTicks.end())
            tempoTicks.insert(tempoTicks.begin(), 0);
        // midicsv lists track by track, so these ticks need sorting. timingTicks is left as read,
        // which makes the comparison check the order of the timing events as well.
        std::sort(tempoTicks.begin(), tempoTicks.end());
        EXPECT_EQ(timingTicks, tempoTicks);
        // Counts every sounding note on, those dropped for their key included.
        for (const CsvNote& note : song.notes) notes += note.velocity > 0 ? 1 : 0;
    }
    RecordProperty("notes", static_cast<int>(notes));
    RecordProperty("dropped", static_cast<int>(dropped));
    std::printf("%zu songs, %zu notes, %zu dropped for their key\n", songs.size(), notes, dropped);
}

}  // namespace
}  // namespace kel::forge
