// A build of one song alone is written from the song's stream where its events come in one plain
// order, and through the layout otherwise: both give the same file, the same words and the same
// errors.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kelforgecli/KelForgeCli.h"
#include "testsupport/ScratchDir.h"

#include "CliRun.h"

namespace kel::forge::cli {
namespace {

// One MIDI track as it is written: events with their ticks from the track's start.
class SmfTrack {
public:
    // Ticks count from the track's start and must not go down from call to call: the unsigned
    // difference to m_last would wrap to a huge delta. The event carries its own status byte, as
    // running status is not used.
    void at(std::uint32_t tick, std::vector<std::uint8_t> event) {
        std::uint32_t delta = tick - m_last;
        m_last = tick;
        // Variable-length delta: the lowest seven bits go in last with the top bit clear, and each
        // higher group is put before them with the top bit set. A delta of 3000 is 23 * 128 + 56,
        // so it becomes 0x97 0x38. A delta of 0 still gives one byte.
        std::vector<std::uint8_t> varLen{static_cast<std::uint8_t>(delta & 0x7F)};
        while (delta >>= 7) varLen.insert(varLen.begin(), static_cast<std::uint8_t>(0x80 | (delta & 0x7F)));
        m_bytes.insert(m_bytes.end(), varLen.begin(), varLen.end());
        m_bytes.insert(m_bytes.end(), event.begin(), event.end());
    }
    // Leaves m_last at the note's end, so the next event has to start there or later. Overlapping
    // notes in one track cannot be written with two calls of this.
    void note(int channel, std::uint32_t tick, int key, std::uint32_t length) {
        at(tick, {static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(key), 100});
        at(tick + length, {static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(key), 0});
    }
    // The length is written as a single byte, so the text has to stay below 128 bytes to be a
    // valid variable-length number.
    void text(std::uint32_t tick, std::uint8_t type, const std::string& text) {
        std::vector<std::uint8_t> event{0xFF, type, static_cast<std::uint8_t>(text.size())};
        event.insert(event.end(), text.begin(), text.end());
        at(tick, event);
    }
    std::uint32_t last() const { return m_last; }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::uint32_t m_last = 0;
    std::vector<std::uint8_t> m_bytes;
};

// Takes the tracks by value because it closes each one itself; callers pass them without an End of
// Track event. One track makes a format 0 file, more make format 1. The track count fills only the
// low byte, and a division such as 960 is split into 0x03 0xC0.
Bytes smfFile(int division, std::vector<SmfTrack> tracks) {
    Bytes file{'M',
               'T',
               'h',
               'd',
               0,
               0,
               0,
               6,
               0,
               static_cast<std::uint8_t>(tracks.size() > 1 ? 1 : 0),
               0,
               static_cast<std::uint8_t>(tracks.size()),
               static_cast<std::uint8_t>(division >> 8),
               static_cast<std::uint8_t>(division & 0xFF)};
    for (SmfTrack& track : tracks) {
        // End of Track goes at the tick of the last event and has to be added before the size is
        // taken, as the chunk length covers it.
        track.at(track.last(), {0xFF, 0x2F, 0x00});
        const auto size = static_cast<std::uint32_t>(track.bytes().size());
        file.insert(file.end(), {'M', 'T', 'r', 'k', static_cast<std::uint8_t>(size >> 24),
                                 static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 8),
                                 static_cast<std::uint8_t>(size)});
        file.insert(file.end(), track.bytes().begin(), track.bytes().end());
    }
    return file;
}

// The benchmark's song: a track for each channel (or all in one), a program change each, notes
// 30-120 ticks long with rests between some, a volume change every 50 events; then what edit
// does to each track.
Bytes benchSong(int events, bool oneTrack, int division = 480,
                const std::function<void(int, SmfTrack&)>& edit = {}) {
    // A fixed seed and a fixed order of draws give the same song on each run. The channels are
    // generated one after another before any track is written, so the one-track and four-track
    // forms hold the same events.
    std::uint32_t seed = 59;
    const auto random = [&seed](std::uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        // The low eight bits are dropped because in a generator that wraps at a power of two they
        // repeat after short periods.
        return (seed >> 8) % below;
    };
    std::vector<SmfTrack> tracks(oneTrack ? 1 : 4);
    std::vector<std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>> channels(4);
    for (int channel = 0; channel < 4; ++channel) {
        auto& list = channels[static_cast<std::size_t>(channel)];
        const auto status = [channel](int kind) { return static_cast<std::uint8_t>(kind | channel); };
        list.push_back({0, {status(0xC0), static_cast<std::uint8_t>(random(128))}});
        std::uint32_t tick = 0;
        // The program change already counts as one event and a note adds two, so a channel can end
        // one event past its quarter of the total.
        for (int written = 1; written < events / 4;) {
            if (written % 50 == 0) {
                list.push_back({tick, {status(0xB0), 7, static_cast<std::uint8_t>(40 + random(88))}});
                ++written;
                continue;
            }
            const auto key = static_cast<std::uint8_t>(36 + random(60));
            list.push_back({tick, {status(0x90), key, static_cast<std::uint8_t>(40 + random(88))}});
            // Length 30 to 120 ticks, then at times a rest of up to 60. The next note never starts
            // before this one ends, which keeps the ticks of a channel in rising order.
            tick += 30 + random(91);
            list.push_back({tick, {status(0x80), key, 0}});
            written += 2;
            if (random(4) == 0) tick += random(61);
        }
    }
    if (oneTrack) {
        // Format 0: the channels' events merged by tick, channel by channel at one tick.
        std::vector<std::size_t> next(4, 0);
        while (true) {
            int first = -1;
            for (int channel = 0; channel < 4; ++channel) {
                const auto& list = channels[static_cast<std::size_t>(channel)];
                const std::size_t at = next[static_cast<std::size_t>(channel)];
                // The strict comparison keeps the lower channel when ticks are equal. Each list is
                // taken from its front, so a note's end stays ahead of the next note's start at
                // the same tick.
                if (at < list.size() &&
                    (first < 0 ||
                     list[at].first <
                         channels[static_cast<std::size_t>(first)][next[static_cast<std::size_t>(first)]]
                             .first))
                    first = channel;
            }
            if (first < 0) break;
            const auto& [tick, event] =
                channels[static_cast<std::size_t>(first)][next[static_cast<std::size_t>(first)]++];
            tracks[0].at(tick, event);
        }
    } else {
        for (std::size_t channel = 0; channel < 4; ++channel)
            for (const auto& [tick, event] : channels[channel]) tracks[channel].at(tick, event);
    }
    // Runs once the tracks are filled, so last() inside edit is the tick where that track's music
    // ends, and what it adds is still covered by the End of Track that follows.
    if (edit)
        for (std::size_t track = 0; track < tracks.size(); ++track)
            edit(static_cast<int>(track), tracks[track]);
    return smfFile(division, std::move(tracks));
}

// A few notes on channel 0 and whatever more lead adds first.
Bytes fewNotes(const std::function<void(SmfTrack&)>& lead, int division = 480) {
    // The five notes begin at the tick where lead stopped: after a marker at 300 they start at
    // 300, 420 and so on, each 100 ticks long with a gap of 20.
    SmfTrack track;
    if (lead) lead(track);
    std::uint32_t tick = track.last();
    for (int key : {60, 62, 64, 65, 67}) {
        track.note(0, tick, key, 100);
        tick += 120;
    }
    return smfFile(division, {track});
}

// What one build left behind; file stays empty when no output was written.
struct Built {
    CliRun run;
    Bytes file;
    bool streamed = false;
};

// The words of a build after its output, SONG standing for the song's file.
Built buildSong(const std::filesystem::path& dir, const Bytes& song, const std::vector<std::string>& words,
                bool whole) {
    // Both builds of a case use the same paths, so a path in a message cannot make their words
    // differ.
    const auto mid = dir / "song.mid";
    const auto jiv = dir / "song.jiv";
    // Without this, a failed build would seem to have written the file left by the build before
    // it.
    std::filesystem::remove(jiv);
    writeFile(mid, song);
    std::vector<std::string> args{"build", jiv.string()};
    for (const std::string& word : words)
        args.push_back(word == "SONG" ? mid.string() : word == "WS" ? (dir / "song.kfp").string() : word);
    makeSongsWholeForTesting(whole);
    // Braced initializers are evaluated from left to right, so the build has run before the flag
    // about the last song is read.
    Built built{run(args), {}, lastSongStreamedForTesting()};
    makeSongsWholeForTesting(false);
    if (std::filesystem::exists(jiv)) built.file = readFile(jiv);
    return built;
}

// Each case is built twice, once with the whole layout forced and once with the choice left to the
// builder. The expected streamed flag matters: a song that silently went through the layout would
// be compared with itself and pass.
TEST(StreamedSong, WritesWhatTheLayoutWritesAndStreamsOnlyThePlainSongs) {
    kel::testsupport::ScratchDir dir("cli");
    const std::vector<std::string> kSong{"midi", "SONG"};
    // The 0x07 counts the seven bytes after it, the closing 0xF7 included. The volume is the high
    // half of a 14-bit value whose low half is 0.
    const auto master = [](std::uint8_t volume) {
        return std::vector<std::uint8_t>{0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x00, volume, 0xF7};
    };
    // A bend range (its data entry) set on channel 0, then a bend there.
    const auto bend = [](SmfTrack& t, std::uint8_t range, std::uint8_t high) {
        // Controllers 101 and 100 at 0 select the pitch bend range, and controller 6 sets it in
        // semitones. A high byte of 0x40 is the centre, so range 4 with 0x48 bends by 8/64 of 4,
        // half a semitone.
        for (const std::uint8_t controller : {101, 100}) t.at(0, {0xB0, controller, 0});
        t.at(0, {0xB0, 6, range});
        t.at(10, {0xE0, 0, high});
    };
    struct Case {
        const char* name;
        Bytes song;
        std::vector<std::string> words;
        bool streamed;
        const char* error = "";  // the start of the error both give; none where empty
    };
    const Case cases[] = {
        {"bench shape", benchSong(2000, false), kSong, true},
        {"bench shape in one track", benchSong(2000, true), kSong, true},
        {"long silences bridged",
         benchSong(400, false, 480,
                   [](int track, SmfTrack& smf) {
                       // With 480 ticks a beat and MIDI's default 120 bpm a tick is about 1.04 ms,
                       // so this silence lasts 3125 ms. At the 960 of a later case a tick is only
                       // 0.52 ms.
                       if (track == 1) smf.note(1, smf.last() + 3000, 70, 90);
                       if (track == 2) smf.note(2, smf.last() + 700, 50, 255);
                   }),
         kSong, true},
        {"a marker that is no cue point", fewNotes([](SmfTrack& t) { t.text(0, 6, "intro"); }), kSong, true},
        {"pitch bends within their range", fewNotes([&](SmfTrack& t) { bend(t, 4, 0x48); }), kSong, true},
        {"a note with no key of its own", fewNotes([](SmfTrack& t) { t.note(0, 0, 10, 50); }), kSong, true},
        {"cue markers", fewNotes([](SmfTrack& t) {
             t.text(0, 6, "Q00");
             t.text(300, 6, "Q0F");
         }),
         kSong, false},
        {"drums on channel 9", fewNotes([](SmfTrack& t) { t.note(9, 0, 38, 20); }), kSong, false},
        {"a drum bank on channel 0", fewNotes([](SmfTrack& t) {
             t.at(0, {0xB0, 0, 120});
             t.at(0, {0xC0, 5});
         }),
         kSong, false},
        {"a master volume", fewNotes([&](SmfTrack& t) { t.at(50, master(90)); }), kSong, false},
        {"more than four channels", fewNotes([](SmfTrack& t) { t.note(5, 0, 60, 40); }), kSong, false},
        {"a channel in two tracks",
         benchSong(400, false, 480,
                   [](int track, SmfTrack& smf) {
                       if (track == 3) smf.note(0, smf.last() + 10, 60, 20);
                   }),
         kSong, false},
        {"ticks of under a millisecond", benchSong(400, false, 960), kSong, false},
        {"a tempo", fewNotes([](SmfTrack& t) {
             // 0x07A120 is 500000 microseconds a beat, MIDI's default, so the event alone decides
             // the path although it changes no timing.
             t.at(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
         }),
         kSong, false},
        {"a pitch bend past its range", fewNotes([&](SmfTrack& t) { bend(t, 24, 0x7F); }), kSong, false},
        {"a note longer than one piece", fewNotes([](SmfTrack& t) { t.note(1, 0, 60, 600); }), kSong, false},
        {"a note never ended", fewNotes([](SmfTrack& t) {
             t.at(0, {0x91, 60, 100});
         }),
         kSong, false},
        {"another version",
         fewNotes([&](SmfTrack& t) { bend(t, 4, 0x48); }),
         {"--version", "0530", "midi", "SONG"},
         false},
        {"the first version", benchSong(400, false), {"--version", "0300", "midi", "SONG"}, true},
        {"a song placed later", benchSong(400, false), {"midi", "SONG", "at", "100"}, false},
        {"a song on a chosen row", benchSong(400, false), {"midi", "SONG", "channel", "0"}, false},
        {"a song with a workspace", benchSong(400, false), {"--workspace", "WS", "midi", "SONG"}, false},
        {"too sparse", fewNotes([](SmfTrack& t) { t.note(0, 0x0FFFFFF0, 60, 20); }), kSong, false, "ERROR: "},
        {"too many events", fewNotes([](SmfTrack& t) { t.note(0, 0, 60, 0x01FFFFFF); }), kSong, false,
         "ERROR: "},
        {"a track cut short",
         [] {
             // The six bytes are the End of Track event (four) and the key and velocity of the
             // last note-off, while the chunk header still states the full length.
             Bytes song = fewNotes({});
             song.resize(song.size() - 6);
             return song;
         }(),
         kSong, false, "ERROR: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Built whole = buildSong(dir.path(), c.song, c.words, true);
        const Built streamed = buildSong(dir.path(), c.song, c.words, false);
        // Proves that the switch really forced the layout, without which the comparison below
        // means nothing.
        EXPECT_FALSE(whole.streamed);
        EXPECT_EQ(streamed.streamed, c.streamed);
        EXPECT_EQ(streamed.run.exitCode, whole.run.exitCode);
        EXPECT_EQ(streamed.run.out, whole.run.out);
        EXPECT_EQ(streamed.run.err, whole.run.err);
        EXPECT_TRUE(streamed.file == whole.file);
        // The checks in both branches look at the whole build only; the comparisons above carry
        // them over to the other one. A failing song must leave no output file, and a good one
        // must give more than two equal but empty results.
        if (*c.error) {
            EXPECT_EQ(whole.run.err.rfind(c.error, 0), 0u) << whole.run.err;
            EXPECT_TRUE(whole.file.empty());
        } else {
            EXPECT_EQ(whole.run.exitCode, 0) << whole.run.err;
            EXPECT_GT(whole.file.size(), 100u);
        }
    }
}

}  // namespace
}  // namespace kel::forge::cli
