/*
 * Checks how a song resource is normalized, analysed and stored. Small helpers build single events
 * and one sample song; the storage tests turn songs into bytes and read them back through
 * KelData::construct, casting to KelDataVorsyn where they need to look inside. Reading takes the
 * version the bytes were stored under, since that decides which fields are expected. The tests
 * that write, read and write again compare bytes, so the writer has to reach a stable form with
 * its first pass.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "StoredBytes.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforge/MidiNames.h"
#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelEventCuePoint.h"
#include "kelmodel/KelEventNote.h"
#include "testsupport/DlsWriter.h"
#include "testsupport/Tools.h"

namespace kel::forge::test {
namespace {

using namespace kel::model;

// Velocity and gate are fixed at 40 and 20, so callers choose just the channel, key and time. The
// caller owns the event until it moves it into a track.
std::unique_ptr<KelEvent> noteAt(int channel, int key, std::uint32_t time) {
    auto e = std::make_unique<KelEventNote>(KelNoteForm::FourBytes);
    e->setChannel(channel);
    e->setKey(key);
    e->setVelocity(40);
    e->setGate(20);
    e->setTime(time);
    return e;
}

std::unique_ptr<KelEvent> cue(bool start, std::uint32_t time) {
    auto e = std::make_unique<KelEventCuePoint>();
    e->setStart(start);
    e->setTime(time);
    return e;
}

// The type decides how the value is read: the analysis test gets type 2 back as a bank and type 1
// as a program. No time is set here, so changes in one track are told apart by their order.
std::unique_ptr<KelEvent> change(int type, int channel, int value) {
    auto e = std::make_unique<KelEventChannelChange>();
    e->setChannelChangeType(type);
    e->setChannel(channel);
    e->setValue(value);
    return e;
}

// Gives (is start, time) pairs in track order, so a comparison also notices cue points that are
// out of order. The type check has to come before the cast, because static_cast does not check the
// class itself.
std::vector<std::pair<bool, std::uint32_t>> cues(const KelTrack& track) {
    std::vector<std::pair<bool, std::uint32_t>> out;
    for (const auto& e : track)
        if (e->getType() == KelEvent::kTypeCuePoint)
            out.emplace_back(static_cast<const KelEventCuePoint&>(*e).isStart(), e->getTime());
    return out;
}

TEST(MidiResource, CuePointsAreNormalized) {
    KelDataVorsyn song;
    // The start at 100 survives. The second start at 300, the end at 50, which lies before the
    // start, and the cue in track 2 all go.
    song.tracks[0].push_back(cue(true, 100));
    song.tracks[0].push_back(noteAt(0, 10, 120));
    song.tracks[0].push_back(cue(true, 300));
    song.tracks[0].push_back(cue(false, 50));
    song.tracks[0].push_back(noteAt(0, 12, 700));
    song.tracks[2].push_back(cue(true, 0));
    song.normalizeCuePoints();
    // The missing end is taken from the time of the last note, 700. Its gate of 20 is not added,
    // which would have given 720.
    EXPECT_EQ(song.cueTimes, (std::vector<std::int32_t>{100, 700}));
    EXPECT_EQ(cues(song.tracks[0]), (std::vector<std::pair<bool, std::uint32_t>>{{true, 100}, {false, 700}}));
    EXPECT_TRUE(cues(song.tracks[2]).empty());

    // With an end but no start, the start becomes 0 and the given end of 900 is kept, although the
    // only note is at 0.
    KelDataVorsyn endOnly;
    endOnly.tracks[0].push_back(noteAt(0, 10, 0));
    endOnly.tracks[0].push_back(cue(false, 900));
    endOnly.normalizeCuePoints();
    EXPECT_EQ(endOnly.cueTimes, (std::vector<std::int32_t>{0, 900}));
    std::vector<int> contents;
    endOnly.getContents(contents);
    EXPECT_EQ(contents, (std::vector<int>{0, 900}));
}

TEST(MidiResource, ChannelAnalysisAndNames) {
    KelDataVorsyn song;
    // Track 1 with its channel 1 counts as channel 5, which fits four channels to a track: 1 * 4 +
    // 1.
    song.tracks[1].push_back(change(2, 1, 2));  // MIDI channel 5
    song.tracks[1].push_back(change(2, 1, 3));
    song.tracks[1].push_back(change(1, 1, 63));
    song.tracks[1].push_back(noteAt(1, 5, 0));
    // Of the two bank changes, 2 and then 3, the first one counts.
    EXPECT_EQ(song.getChannelBank(5), 2);
    EXPECT_EQ(song.getChannelProgram(5), 63);
    EXPECT_EQ(song.getChannelNoteCount(5), 1);
    // -1 and 16 lie just outside the sixteen MIDI channels. The bank query answers -1 there and
    // the name query a fixed text, so neither needs a range check by the caller.
    EXPECT_EQ(song.getChannelBank(-1), -1);
    EXPECT_EQ(song.getChannelBank(16), -1);
    EXPECT_EQ(song.getChannelInstrumentName(5), "SynthBrass 2");
    EXPECT_EQ(song.getChannelInstrumentName(16), "Not Available");

    // Programs count from 0 to 63 within a bank: bank 2 with program 63 gave "SynthBrass 2" above,
    // while 64 gives an empty name instead of running on into the next bank.
    EXPECT_EQ(getInstrumentName(2, 0), "Acoustic Grand Piano");
    EXPECT_EQ(getInstrumentName(5, 63), "Gunshot");
    EXPECT_EQ(getInstrumentName(2, 64), "");
    EXPECT_EQ(getInstrumentName(1, 0), "");
    EXPECT_EQ(getInstrumentName(7, 99), "DLS Instrument Bank");
    EXPECT_EQ(getBankName(1), "");
    EXPECT_EQ(getBankName(63), "General MIDI Drum Bank");
    EXPECT_EQ(getBankName(4), "General MIDI Instrument Bank");
}

// Notes at 0, 250 and 500 are spread over two tracks and three channels, so a round trip that
// loses a track or a time shows up. Three beats and one bank differ from what a version 14 read
// leaves, -1 and none. Only loadedData is filled for the bank.
KelDataVorsyn sampleSong() {
    KelDataVorsyn song;
    song.majorVersion = 5;
    song.minorVersion = 20;
    song.tracks[0].push_back(change(1, 0, 4));
    song.tracks[0].push_back(noteAt(0, 10, 0));
    song.tracks[0].push_back(noteAt(1, 14, 250));
    song.tracks[1].push_back(noteAt(2, 20, 500));
    song.beatsPerMeasure = 3;
    auto entry = std::make_unique<KelDlsEntry>();
    entry->flag = 1;
    entry->name = "bank";
    entry->loadedData =
        kel::testsupport::writeDlsBank(kel::testsupport::bankOf(kel::testsupport::sineWave(200, 2), 70));
    entry->presetId = 12;
    song.dlsEntries.push_back(std::move(entry));
    return song;
}

TEST(MidiResource, StoredFormsOverVersions) {
    const KelDataVorsyn song = sampleSong();
    Bytes current;
    song.writeContents(current);
    BytePtr pos = current.data();
    auto read = KelData::construct(pos, current.data() + current.size(), kWorkspaceVersion);
    // A cast to a reference throws std::bad_cast if construct built another class, so the test
    // fails here and not on a wrong field later.
    auto& midi = dynamic_cast<KelDataVorsyn&>(*read);
    EXPECT_EQ(midi.beatsPerMeasure, 3);
    EXPECT_EQ(std::make_pair(midi.majorVersion, midi.minorVersion), std::make_pair(5, 20));
    ASSERT_EQ(midi.dlsEntries.size(), 1u);
    EXPECT_EQ(midi.dlsEntries[0]->flag, 1);
    EXPECT_EQ(midi.dlsEntries[0]->presetId, 12);
    EXPECT_NE(midi.dlsEntries[0]->data, midi.dlsEntries[0]->loadedData) << "the written bank is numbered";
    // The song comes back with its events at their times (the writer adds its timing event).
    std::vector<std::pair<int, std::uint32_t>> events;
    for (const auto& track : midi.tracks)
        for (const auto& e : track)
            if (e->getType() != KelEvent::kTypeTiming) events.emplace_back(e->getType(), e->getTime());
    // The entries with type 1 are the notes. The program change at 0 has to stay ahead of the note
    // at 0, or that note would sound with the wrong instrument.
    EXPECT_EQ(events, (std::vector<std::pair<int, std::uint32_t>>{
                          {KelEvent::kTypeChannelChange1, 0}, {1, 0}, {1, 250}, {1, 500}}));
    Bytes again;
    midi.writeContents(again);
    // Equal bytes also mean that a bank that was numbered by the first write is not altered by the
    // second.
    EXPECT_EQ(again, current);
}

// Songs without a timing event of their own: the first write gives them the default
// timing, and what reads back writes the same bytes again.
TEST(MidiResource, UntimedSongsWriteTheSameBytesTwice) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::unique_ptr<KelEvent>>> events;
    };
    // The events hold unique_ptr, which cannot be copied out of an initializer list, so the cases
    // are added one by one and filled in place.
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.emplace_back(Case{"start cue at 0", {}});
    cases.back().events.emplace_back(0, cue(true, 0));
    cases.back().events.emplace_back(0, cue(false, 400));
    cases.emplace_back(Case{"a short note in the second track", {}});
    cases.back().events.emplace_back(1, noteAt(2, 20, 0));
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        KelDataVorsyn song;
        // Moves the events out of the case, which is why the loop takes the cases by non-const
        // reference and uses each of them once.
        for (auto& [track, event] : c.events) song.tracks[track].push_back(std::move(event));
        Bytes once;
        song.writeContents(once);
        BytePtr pos = once.data();
        auto read = KelData::construct(pos, once.data() + once.size(), kWorkspaceVersion);
        Bytes twice;
        read->writeContents(twice);
        EXPECT_EQ(twice, once);
    }
}

// A stored song whose track ends in a filler after its note, without an end marker:
// the filler is the writer's business, so what reads back writes the same bytes again.
TEST(MidiResource, StoredFillerDoesNotOutliveTheFirstWrite) {
    const Bytes song{'l', 'u', 'd', 'o', 0, 0, 0, 0x44, 0, 0x2e, 0, 1, 1, 'v', 'e', 'r', 's', 0, 4, '0', '3',
                     '0', '0', 'n', 'o', 't', 'e', 0, 2, 0, 1, 'e', 'x', 's', 't', 0, 2, 0, 0, 'p', 'c', 'p',
                     'i', 0, 1, 0, 'c', 'n', 't', 's', 0, 4, 'S', 'O', 'N', 'G', 't', 'r', 'a', 'c', 0, 0, 0,
                     0x0c,
                     // timing, a note, a filler 27 ticks later
                     0x00, 0xff, 0xc3, 0x7d, 0x00, 0x0a, 0x14, 0xa0, 0x1b, 0xff, 0xde, 0x00};
    const Bytes stored = StoredBytes().i32(4).raw(song).get();
    // Reads under the given version but writes the current form, so the output must be read with
    // kWorkspaceVersion.
    const auto rewrite = [](const Bytes& bytes, std::uint32_t version) {
        BytePtr pos = bytes.data();
        auto read = KelData::construct(pos, bytes.data() + bytes.size(), version);
        Bytes out;
        read->writeContents(out);
        return out;
    };
    // The first pass may change the bytes, as it drops the filler and leaves the version 14 form.
    // So its result is compared with a second pass and not with the stored input.
    const Bytes once = rewrite(stored, v1(14));
    EXPECT_EQ(rewrite(once, kWorkspaceVersion), once);
}

TEST(MidiResource, OlderFormsHaveFewerFields) {
    const Bytes songBytes = sampleSong().songBytes();
    // The leading 4 makes construct build a KelDataVorsyn. Version 14 ends after the song bytes,
    // so the sample's bank and its 3 beats are lost and the defaults remain.
    const Bytes v14 = StoredBytes().i32(4).raw(songBytes).get();
    BytePtr pos = v14.data();
    auto read14 = KelData::construct(pos, v14.data() + v14.size(), v1(14));
    auto& m14 = dynamic_cast<KelDataVorsyn&>(*read14);
    EXPECT_TRUE(m14.dlsEntries.empty());
    EXPECT_EQ(m14.beatsPerMeasure, -1);

    // Version 15 adds a count and the bank entries. The bank's bytes land in data, and loadedData
    // stays empty because this form has no second copy.
    const Bytes v15 = StoredBytes().i32(4).raw(songBytes).i32(1).byte(0).str("b").raw({1, 2, 3}).get();
    pos = v15.data();
    auto read15 = KelData::construct(pos, v15.data() + v15.size(), v1(15));
    auto& m15 = dynamic_cast<KelDataVorsyn&>(*read15);
    ASSERT_EQ(m15.dlsEntries.size(), 1u);
    EXPECT_EQ(m15.dlsEntries[0]->data, (Bytes{1, 2, 3}));
    EXPECT_TRUE(m15.dlsEntries[0]->loadedData.empty());
}

TEST(MidiResource, StoredSongPassesKelcheck) {
    const auto kelcheck = std::filesystem::path(KEL_BINARY_DIR) / "bin" / "kelcheck";
    if (!std::filesystem::exists(kelcheck)) GTEST_SKIP() << "kelcheck is not part of this build";
    const Bytes song = sampleSong().songBytes();
    const auto path = std::filesystem::path(KEL_BINARY_DIR) / "kelforgemodel-tests" / "song.jiv";
    // An ofstream does not create folders, so this has to come before the file is opened.
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of the statement, so the whole file is on
    // disk before the tool opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
    const auto result = kel::testsupport::runTool({kelcheck.string(), "-r", path.string()});
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    // The output is searched as well, so a message fails the test even when the exit code is 0.
    EXPECT_EQ(result.output.find("ERROR"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("WARNING"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace kel::forge::test
