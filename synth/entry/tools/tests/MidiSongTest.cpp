// The standard MIDI file reader: timing through tempo changes and running status across
// tracks, and the errors of files it cannot play.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "MidiSong.h"

namespace kel::synth::tools {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes chunk(const char* id, const Bytes& body) {
    Bytes out(id, id + 4);
    const auto n = static_cast<std::uint32_t>(body.size());
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(n >> s));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes file(std::uint16_t format, const std::vector<Bytes>& tracks, std::uint16_t division = 96) {
    Bytes out =
        chunk("MThd", {0, static_cast<std::uint8_t>(format), 0, static_cast<std::uint8_t>(tracks.size()),
                       static_cast<std::uint8_t>(division >> 8), static_cast<std::uint8_t>(division)});
    for (const Bytes& t : tracks) {
        const Bytes c = chunk("MTrk", t);
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

TEST(MidiSong, MergesTracksInTimeThroughTempoChangesAndRunningStatus) {
    // Track 0: tempo 500000 at 0, 250000 (twice as fast) at beat 1, end at beat 3.
    const Bytes tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x60, 0xFF, 0x51,
                         0x03, 0x03, 0xD0, 0x90, 0x81, 0x40, 0xFF, 0x2F, 0x00};
    // Track 1: note on at 0, a second note by running status at beat 2 (delta 0x81 0x40 = 192),
    // a program change with one data byte, a system exclusive, then the note off.
    const Bytes notes = {0x00, 0x99, 36,   100,  0x81, 0x40, 38, 90,   0x00, 0xC1, 5,    0x00,
                         0xF0, 0x02, 0x7E, 0xF7, 0x10, 0x89, 36, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    const MidiSong song = MidiSong::parse(file(1, {tempo, notes}));
    const std::vector<SongMessage>& m = song.messages();
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].status, 0x99);
    EXPECT_DOUBLE_EQ(m[0].seconds, 0.0);
    // Beat 1 at 0.5 s, then 0.25 s a beat.
    EXPECT_EQ(m[1].data1, 38);
    EXPECT_DOUBLE_EQ(m[1].seconds, 0.75);
    EXPECT_EQ(m[2].status, 0xC1);
    EXPECT_EQ(m[2].data1, 5);
    EXPECT_EQ(m[3].status, 0x89);
    EXPECT_NEAR(m[3].seconds, 0.75 + 16 * 0.25 / 96, 1e-12);
    EXPECT_DOUBLE_EQ(song.endSeconds(), 1.0);
}

TEST(MidiSong, RefusesWhatItCannotPlay) {
    const Bytes endOfTrack = {0x00, 0xFF, 0x2F, 0x00};
    Bytes truncated = file(0, {{0x00, 0x90, 60}});
    Bytes cutChunk = file(0, {endOfTrack});
    cutChunk.resize(cutChunk.size() - 2);
    const struct {
        const char* name;
        Bytes bytes;
        const char* text;
    } cases[] = {
        {"not a MIDI file", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96},
         "not a standard MIDI file"},
        {"empty", {}, "not a standard MIDI file"},
        {"format 2", file(2, {endOfTrack}), "format 2 is not played"},
        {"SMPTE division", file(0, {endOfTrack}, 0xE728), "SMPTE time division is not played"},
        {"event cut short", truncated, "unexpected end of data"},
        {"chunk cut short", cutChunk, "unexpected end of data"},
        {"no running status", file(0, {{0x00, 60, 100}}), "data byte without a running status"},
        {"endless length", file(0, {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F}}),
         "variable-length quantity longer than four bytes"},
    };
    for (const auto& c : cases) {
        try {
            MidiSong::parse(c.bytes);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("MidiSong::parse - ") + c.text) << c.name;
        }
    }
}

}  // namespace
}  // namespace kel::synth::tools
