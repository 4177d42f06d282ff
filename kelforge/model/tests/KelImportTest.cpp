// Kel files and workspaces back into the layout: the repairs of an imported file, the
// questions with their answers, and the placement of what was read.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "MakerLayout.h"
#include "kelforge/KelDataAnimation.h"
#include "kelforge/KelDataAnimationFrame.h"
#include "kelforge/KelDataAudio.h"
#include "kelforge/KelDataLoop.h"
#include "kelforge/KelDataText.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelEventCuePoint.h"
#include "kelmodel/KelEventLedCtrl.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventPictureCtrl.h"
#include "kelmodel/KelEventPicturePkt.h"
#include "kelmodel/KelEventTextCtrl.h"
#include "kelmodel/KelEventTiming.h"
#include "kelmodel/KelEventWavePkt.h"
#include "testsupport/KelFixture.h"

namespace kel::forge::test {
namespace {

using kel::model::KelEvent;
using kel::testsupport::KelFixture;

// Channel change type 2 selects a bank. The channel is the one within the track, and the event
// carries no time of its own: the fixture's eventAt supplies it.
std::unique_ptr<KelEvent> bankChange(int channel, int value) {
    auto bank = std::make_unique<kel::model::KelEventChannelChange>();
    bank->setChannelChangeType(2);
    bank->setChannel(channel);
    bank->setValue(value);
    return bank;
}

std::unique_ptr<KelEvent> songTiming(int timebase, int tempo) {
    auto event = std::make_unique<kel::model::KelEventTiming>();
    event->setTimebase(timebase);
    event->setTempo(tempo);
    return event;
}

// EXPECT is used because ASSERT needs a function returning void. An empty list still stops the
// test, since at(0) throws, and so does data of another class. The reference belongs to the layout
// inside f and is valid only while f lives.
const KelDataVorsyn& onlySong(const MakerLayout& f) {
    const auto songs = f.entriesOf(kMidi);
    EXPECT_EQ(songs.size(), 1u);
    return dynamic_cast<const KelDataVorsyn&>(*songs.at(0)->data);
}

// The values of the bank changes on MIDI channel 10 of a song.
std::vector<int> drumBanks(const KelDataVorsyn& song) {
    // Track 2 begins at MIDI channel 8 counted from zero, so its channel 1 is number 9, which is
    // channel 10 when counted from one. Bank changes on the track's other channels are passed
    // over.
    std::vector<int> values;
    for (const auto& event : song.tracks.at(2))
        if (event->getType() == KelEvent::kTypeChannelChange1 + 1) {
            const auto& bank = static_cast<const kel::model::KelEventChannelChange&>(*event);
            if (bank.getChannel() == 1) values.push_back(bank.getValue());
        }
    return values;
}

// Bank 62 on the drum channel becomes 63 for 3.0 and 5.0 but stays 62 for 5.30. The change is made
// without asking, unlike the deletion of other banks in the next test.
TEST(KelImport, PromotesTheDrumBankOfFilesUpToVersion500Only) {
    const struct {
        int major, minor;
        int expected;
    } cases[] = {{3, 0, 63}, {5, 0, 63}, {5, 30, 62}};
    for (const auto& c : cases) {
        MakerLayout f;
        f.open(KelFixture::placed(c.major, c.minor)
                   .onTrack(2)
                   .eventAt(0, bankChange(1, 62))
                   .noteAt(10, 1, 36, 20)
                   .bytes());
        EXPECT_EQ(drumBanks(onlySong(f)), std::vector<int>{c.expected}) << c.major << "." << c.minor;
        EXPECT_EQ(std::ranges::count(f.reporter.asked, msg::kDrumBankQuestion), 0);
    }
}

// The file selects banks 4 and 2 on the drum channel and bank 6 on its neighbour. Yes replaces the
// two drum channel changes by a single change to 63; no leaves both as they were.
TEST(KelImport, DeletesBankChangesToOtherBanksOnChannel10OnYes) {
    for (const bool yes : {true, false}) {
        MakerLayout f;
        // Must be set before open(), because the questions are asked while the file is imported.
        f.reporter.answer = yes;
        f.open(KelFixture::placed(5, 30)
                   .onTrack(2)
                   .eventAt(0, bankChange(1, 4))
                   .noteAt(10, 1, 36, 20)
                   .eventAt(20, bankChange(1, 2))
                   .eventAt(20, bankChange(0, 6))
                   .noteAt(30, 1, 38, 20)
                   .bytes());
        // One question covers both bank changes. A second question would make the list longer and
        // fail here.
        EXPECT_EQ(f.reporter.asked, std::vector<std::uint32_t>{msg::kDrumBankQuestion});
        // The last deleted bank (2) is no drum bank of the high-quality pool: 63 takes its place.
        EXPECT_EQ(drumBanks(onlySong(f)), (yes ? std::vector<int>{63} : std::vector<int>{4, 2}));
        const auto& song = onlySong(f);
        const auto others = std::ranges::count_if(song.tracks.at(2), [](const auto& e) {
            return e->getType() == KelEvent::kTypeChannelChange1 + 1 &&
                   static_cast<const kel::model::KelEventChannelChange&>(*e).getChannel() == 0;
        });
        EXPECT_EQ(others, 1) << "a bank change on another channel stays";
        // Every note keeps its time.
        std::vector<std::uint32_t> noteTimes;
        // Events are spaced by deltas, so a deleted bank change must pass its delta on to what
        // follows. If the one at 20 took its ticks with it, the note at 30 would come too early.
        for (const auto& e : song.tracks.at(2))
            if (e->getType() == KelEvent::kTypeNote) noteTimes.push_back(e->getTime());
        EXPECT_EQ(noteTimes, (std::vector<std::uint32_t>{10, 30}));
    }
}

// Of four timings one remains. The two at 0 repeat the default of 48 at 125, which is in force
// without them; the one at 500 changes the timing; the one at 600 repeats that change.
TEST(KelImport, RemovesTimingsThatRepeatTheTimingInForce) {
    const Bytes bytes = KelFixture::placed(5, 30)
                            .eventAt(0, songTiming(48, 125))
                            .eventAt(0, songTiming(48, 125))
                            .noteAt(0, 0, 60, 20)
                            .eventAt(500, songTiming(96, 120))
                            .eventAt(600, songTiming(96, 120))
                            .noteAt(700, 0, 62, 20)
                            .bytes();
    // The expected note times are taken from the written file rather than from the numbers above.
    // After 500 a tick lasts about 5.2 ms, so a note asked for at 700 need not fall exactly on
    // 700.
    kel::model::KelFile written;
    written.parse(bytes);
    // Fills in the absolute times from the deltas and the timings on the way; getTime() is read
    // only after this.
    kel::model::KelFile::computeEventTimes(written.tracks);
    std::vector<std::uint32_t> writtenNoteTimes;
    for (const auto& event : written.tracks.at(0))
        if (event->getType() == KelEvent::kTypeNote) writtenNoteTimes.push_back(event->getTime());
    MakerLayout f;
    f.open(bytes);
    std::vector<std::pair<int, int>> timings;
    std::vector<std::uint32_t> noteTimes;
    for (const auto& event : onlySong(f).tracks.at(0)) {
        if (const auto* t = dynamic_cast<const kel::model::KelEventTiming*>(event.get()))
            timings.emplace_back(t->getTimebase(), t->getTempo());
        if (event->getType() == KelEvent::kTypeNote) noteTimes.push_back(event->getTime());
    }
    EXPECT_EQ(timings, (std::vector<std::pair<int, int>>{{96, 120}}));
    EXPECT_EQ(noteTimes, writtenNoteTimes) << "the notes after a removed timing keep their times";
}

TEST(KelImport, ASongsCuePointsAreNormalizedAndOneWithoutThemHasNone) {
    // With a cue, the start at 200 is completed by an end at 700, the time of the last note.
    // Without one the list must stay empty, so the end may not be added on its own.
    for (const bool cued : {true, false}) {
        KelFixture file = KelFixture::placed(5, 30);
        file.noteAt(0, 0, 60, 20);
        if (cued) {
            auto cue = std::make_unique<kel::model::KelEventCuePoint>();
            cue->setStart(true);
            file.eventAt(200, std::move(cue));
        }
        file.noteAt(700, 0, 62, 20);
        MakerLayout f;
        f.open(file.bytes());
        // A start without an end ends at the song's last event.
        EXPECT_EQ(onlySong(f).cueTimes,
                  (cued ? std::vector<std::int32_t>{200, 700} : std::vector<std::int32_t>{}));
    }
}

// The last segment of the tempo map must begin at the time where the timing plays in the file,
// both when the song begins late and when an event before the timing goes to another resource.
TEST(KelImport, TheTempoMapChangesWhereTheSongsTimingsPlay) {
    // A song that starts late, and one whose track also holds an LED control before the
    // timing change: the events the song does not keep take their ticks with them.
    const struct {
        const char* name;
        Bytes file;
        std::uint32_t timingAt;
    } cases[] = {
        {"late song",
         KelFixture::placed(5, 30)
             .eventAt(1000, songTiming(96, 120))
             .noteAt(1000, 0, 60, 20)
             .noteAt(1500, 0, 62, 20)
             .bytes(),
         1000},
        {"LED before the timing",
         KelFixture::placed(5, 30)
             .noteAt(0, 0, 60, 20)
             .ledAt(300, true, 1)
             .eventAt(600, songTiming(96, 120))
             .noteAt(700, 0, 62, 20)
             .bytes(),
         600},
    };
    for (const auto& c : cases) {
        MakerLayout f;
        f.open(c.file);
        const auto& segments = f.layout->tempoMap().segments();
        // Stops the test here if the map is empty, because back() on an empty list is undefined.
        ASSERT_FALSE(segments.empty()) << c.name;
        EXPECT_EQ(segments.back().position, c.timingAt) << c.name;
        // 60000 / 96 / 120 is about 5.208 ms per tick, against 10 ms for the default timing, so a
        // map that missed the change cannot pass.
        EXPECT_DOUBLE_EQ(segments.back().msPerTick, 60000.0 / 96 / 120) << c.name;

        // The workspace keeps the song's times only: read back, the map is the same.
        Bytes workspace;
        // The second layout never sees the Kel file. It has to rebuild the map from the stored
        // song, so this also checks that the workspace keeps enough of the song's times.
        f.layout->writeWorkspace(workspace);
        MakerLayout back;
        BytePtr pos = workspace.data();
        std::vector<std::uint32_t> added, placed;
        std::vector<KelTrackKey> used;
        back.layout->readWorkspace(pos, workspace.data() + workspace.size(), kWorkspaceVersion, added, placed,
                                   used);
        EXPECT_TRUE(back.layout->tempoMap() == f.layout->tempoMap()) << c.name;
    }
}

// Wave format 2 is kept in a file without notes and falls back to 0 as soon as there is one note.
// The log line has to appear in exactly the case where the format is dropped.
TEST(KelImport, DropsTheAacWaveFormatOfAFileWithNotes) {
    for (const bool notes : {true, false}) {
        MakerLayout f;
        KelFixture file = KelFixture::placed(5, 30);
        file.waveFormat(2);
        if (notes) file.noteAt(0, 0, 60, 20);
        f.open(file.bytes());
        // The format is held both in the settings and in the layout's file properties, and the two
        // must agree after the import.
        EXPECT_EQ(f.settings.waveFormat, notes ? 0 : 2);
        EXPECT_EQ(f.layout->getFileProperties().waveFormat, notes ? 0 : 2);
        // The line is found by part of its wording, so a change to the message text has to be made
        // here too.
        const bool logged = std::ranges::any_of(f.reporter.logs, [](const std::string& line) {
            return line.find("AAC wave format was dropped") != std::string::npos;
        });
        EXPECT_EQ(logged, notes);
    }
}

TEST(KelImport, AsksBeforeCorrectingTheGatesOfShortDrumNotes) {
    for (const bool yes : {true, false}) {
        MakerLayout f;
        f.reporter.answer = yes;
        // Two hits of one drum key 100 ms apart: the first gate (200 ms) runs into the second.
        f.open(KelFixture::placed(5, 30).onTrack(2).noteAt(0, 1, 36, 20).noteAt(100, 1, 36, 5).bytes());
        EXPECT_EQ(f.reporter.asked, std::vector<std::uint32_t>{msg::kDrumGateQuestion});
        std::vector<int> gates;
        for (const auto& e : onlySong(f).tracks.at(2))
            if (e->getType() == KelEvent::kTypeNote)
                gates.push_back(static_cast<const kel::model::KelEventNote&>(*e).getGate());
        // Both notes must still be there before the first gate is read by index.
        ASSERT_EQ(gates.size(), 2u);
        // At 10 ms per tick the second hit comes 10 ticks after the first, and the gate must end
        // one tick before it: 10 - 1 = 9. After a no, the 20 ticks of the file remain.
        if (yes)
            EXPECT_EQ(gates[0], 9);
        else
            EXPECT_EQ(gates[0], 20);
    }
}

// Pool entries in workspace form, read back with readWorkspace.
struct StoredPool {
    explicit StoredPool(const std::string& version) { workspace.properties.version = version; }

    // Stores one entry and returns its id for later lookups. Entries are placed unless stated
    // otherwise, and linkedId names the entry this one belongs to, as a frame does its animation.
    std::uint32_t add(int type, std::unique_ptr<KelData> data, std::uint32_t start, std::uint32_t length,
                      bool placed = true, std::uint32_t linkedId = 0) {
        auto entry = std::make_unique<KelResourceInfo>();
        // Ids count up from 1. They stay unique because entries are only added to this pool, never
        // removed.
        entry->id = static_cast<std::uint32_t>(workspace.pool.size() + 1);
        entry->type = type;
        entry->channel = 0;
        entry->start = start;
        entry->length = length;
        entry->end = start + length;
        entry->placed = placed;
        entry->linkedId = linkedId;
        entry->name = "entry " + std::to_string(entry->id);
        entry->data = std::move(data);
        // Read before the entry is moved into the pool; afterwards the local pointer is empty.
        const std::uint32_t id = entry->id;
        workspace.pool.emplace(id, std::move(entry));
        return id;
    }
    // An animation of the given decoding time and its frames at the given starts.
    std::vector<std::uint32_t> animation(int decodeMs, const std::vector<std::uint32_t>& starts) {
        auto data = std::make_unique<KelDataAnimation>();
        data->decodeTimeMs = decodeMs;
        // The animation itself is stored unplaced; only its frames have a place in the layout.
        // They refer to it by this id, which is how they share its decoding time.
        const std::uint32_t animationId = add(kAnimation, std::move(data), 0, 1000, false);
        std::vector<std::uint32_t> ids;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            auto frame = std::make_unique<KelDataAnimationFrame>();
            frame->number = static_cast<std::int32_t>(i);
            ids.push_back(add(kFrame, std::move(frame), starts[i], 100, true, animationId));
        }
        // Only the ids of the frames are returned, in the order of their starts, because the tests
        // look up nothing but the frames.
        return ids;
    }
    Bytes bytes() const { return KelWorkspaceFile::write(workspace); }

    KelWorkspace workspace;
};

std::vector<std::uint32_t> startsOf(const MakerLayout& f, const std::vector<std::uint32_t>& ids) {
    std::vector<std::uint32_t> starts;
    for (const std::uint32_t id : ids) starts.push_back(f.layout->findPoolEntry(id).start);
    return starts;
}

// Two whole blocks of 256 bytes. The content is arbitrary; the tests need only the format and the
// duration that follows from it.
std::unique_ptr<KelDataAudio> adpcm() {
    auto audio = std::make_unique<KelDataAudio>();
    audio->format = KelDataAudio::kFormatAdpcm;
    audio->rate = 8000;
    audio->blockAlign = 256;
    audio->encoded = Bytes(512, 0x11);
    return audio;
}

// A wave stored at 0 lies within the first tick of 10 ms and is moved to 10. This is reported as a
// notice and not asked, so no answer is set.
TEST(KelImport, MovesAWaveThatStartsWithinTheFirstTickWithANotice) {
    StoredPool pool("0400");
    pool.workspace.properties.waveFormat = 1;
    // Measured on a separate copy of the wave, because add() takes over the one that is stored.
    const std::uint32_t length = static_cast<std::uint32_t>(adpcm()->getDurationMs());
    const std::uint32_t wave = pool.add(kWave, adpcm(), 0, length);
    MakerLayout f("0400");
    f.openWorkspace(pool.bytes());
    EXPECT_EQ(f.layout->findPoolEntry(wave).start, 10u);
    EXPECT_EQ(std::ranges::count(f.reporter.notices, msg::kAudioOffsetByTick), 1);
}

// The animation needs 400 ms to decode, but its first frame starts at 0. Yes moves both frames by
// 400, to 400 and 900, so their distance of 500 is kept. No leaves them where they were stored.
TEST(KelImport, ShiftsTheFramesOfAnAnimationWithoutDecodingTimeOnYes) {
    for (const bool yes : {true, false}) {
        StoredPool pool("0400");
        const auto frames = pool.animation(400, {0, 500});
        MakerLayout f("0400");
        f.reporter.answer = yes;
        f.openWorkspace(pool.bytes());
        EXPECT_EQ(f.reporter.asked, std::vector<std::uint32_t>{msg::kAnimationDecodeQuestion});
        EXPECT_EQ(startsOf(f, frames),
                  yes ? (std::vector<std::uint32_t>{400, 900}) : (std::vector<std::uint32_t>{0, 500}));
        for (const std::uint32_t id : frames) {
            // Whatever the answer, the frames must stay placed, and their stored length of 100
            // becomes the frame time of 250.
            EXPECT_TRUE(f.layout->findPoolEntry(id).placed);
            EXPECT_EQ(f.layout->findPoolEntry(id).length, 250u);
        }
    }
}

// Frames need 250 ms each, so starts of 0, 100 and 200 become 0, 250 and 500 after a yes. The
// decoding time is 0 here, which keeps the question about decoding out of the list.
TEST(KelImport, SpacesOutFramesCloserThanTheFrameTimeOnYes) {
    for (const bool yes : {true, false}) {
        StoredPool pool("0400");
        const auto frames = pool.animation(0, {0, 100, 200});
        MakerLayout f("0400");
        f.reporter.answer = yes;
        f.openWorkspace(pool.bytes());
        EXPECT_EQ(f.reporter.asked, std::vector<std::uint32_t>{msg::kFramesTooCloseQuestion});
        EXPECT_EQ(startsOf(f, frames), yes ? (std::vector<std::uint32_t>{0, 250, 500})
                                           : (std::vector<std::uint32_t>{0, 100, 200}));
    }
}

// The wave starts 5 ms after the loop, which is less than a tick of 10 ms. A yes moves the loop
// one tick earlier, from 1000 to 990; a no leaves it in place.
TEST(KelImport, MovesALoopThatStartsWithinATickBeforeAWaveOnYes) {
    for (const bool yes : {true, false}) {
        StoredPool pool("0400");
        pool.workspace.properties.waveFormat = 1;
        auto loop = std::make_unique<KelDataLoop>();
        loop->count = 2;
        const std::uint32_t loopId = pool.add(kLoops, std::move(loop), 1000, 1000);
        const std::uint32_t length = static_cast<std::uint32_t>(adpcm()->getDurationMs());
        const std::uint32_t waveId = pool.add(kWave, adpcm(), 1005, length);
        MakerLayout f("0400");
        f.reporter.answer = yes;
        f.openWorkspace(pool.bytes());
        EXPECT_EQ(f.reporter.asked, std::vector<std::uint32_t>{msg::kAudioDelayQuestion});
        EXPECT_EQ(f.layout->findPoolEntry(loopId).start, yes ? 990u : 1000u);
        // Off the 10 ms grid the placement rules put the wave on it, whatever the answer.
        EXPECT_EQ(f.layout->findPoolEntry(waveId).start, 1010u);
        // Moving either entry must not push the other out of the layout, so both have to be placed
        // for both answers.
        EXPECT_TRUE(f.layout->findPoolEntry(loopId).placed);
        EXPECT_TRUE(f.layout->findPoolEntry(waveId).placed);
    }
}

}  // namespace
}  // namespace kel::forge::test

namespace kel::forge::test {
namespace {

// A song of a few notes with its own timing.
std::unique_ptr<KelDataVorsyn> shortSong() {
    // At 96 and 120 a tick lasts about 5.2 ms, which differs from the default timing. A tempo lost
    // on the way through the file would therefore show.
    auto song = timedSong(96, 120);
    for (int i = 0; i < 4; ++i) {
        auto note = std::make_unique<kel::model::KelEventNote>(kel::model::KelNoteForm::FourBytes);
        note->setKey(20 + i);
        note->setVelocity(40);
        note->setGate(40);
        // The notes are 48 ticks apart, which is 250 ms at this timing. The gate of 40 ends before
        // the next note begins.
        note->setDeltaTime(i == 0 ? 0 : 48);
        song->tracks[0].push_back(std::move(note));
    }
    // Must come after the last note is added, because the times are worked out from the deltas.
    kel::model::KelFile::computeEventTimes(song->tracks);
    return song;
}

// Fills a layout with a song and other resources, generates a file, imports it into an empty
// layout of the same version and generates again. Equal bytes mean that the import kept everything
// the generator's output depends on.
TEST(KelImport, FilesTheGeneratorWroteComeBackToTheSameBytes) {
    for (const char* version : {"0300", "0400", "0530"}) {
        MakerLayout f(version);
        // The ADPCM wave and its wave format are used for the later two versions only. Inside this
        // loop the name hides the adpcm() helper, so the audio is built by hand below.
        const bool adpcm = std::string(version) != "0300";
        if (adpcm) {
            KelFileProperties properties = f.layout->getFileProperties();
            properties.waveFormat = 1;
            f.layout->setFileProperties(properties);
        }
        std::vector<std::uint32_t> ids;
        KelLayoutOutputs out;
        // The new entry's id is appended to ids, so ids.back() is the one just inserted. The same
        // list is used again for the wave.
        f.layout->insertResources(storedEntry(kMidi, 0, 1000, 0, shortSong()), ids, out);
        f.layout->placeResource(
            {LayoutFixture::at(ids.back(), 0, f.layout->findPoolEntry(ids.back()).length)}, out,
            KeepGroup::No, 0);
        if (adpcm) {
            auto audio = std::make_unique<KelDataAudio>();
            audio->format = KelDataAudio::kFormatAdpcm;
            audio->rate = 8000;
            audio->blockAlign = 256;
            audio->encoded = Bytes(2048, 0x21);
            audio->volume = 40;
            audio->balance = 32;
            // Taken before the audio is moved into the entry on the next line.
            const std::uint32_t length = static_cast<std::uint32_t>(audio->getDurationMs());
            f.layout->insertResources(storedEntry(kWave, 1, length, 0, std::move(audio)), ids, out);
            EXPECT_TRUE(f.layout->placeResource({LayoutFixture::at(ids.back(), 4000, length)}, out,
                                                KeepGroup::No, 0));
        }
        f.put(3, Bytes{'H', 'i'}, 100, 900);
        // The id is kept so that the flag can be set on the stored data afterwards. This text is
        // cleared at its end, the one before it is not, so both forms go through the round trip.
        const std::uint32_t cleared = f.put(3, Bytes{'b', 'y', 'e'}, 1500, 500);
        f.data<KelDataText>(cleared).clearAtEnd = true;
        f.put(4, word(3), 2500, 0);
        f.put(5, word(4), 0, 1000);
        f.put(5, word(12), 1050, 500);
        f.put(6, word(2), 200, 800);
        f.put(9, word(3), 3000, 2000);
        Bytes first;
        f.layout->generateKelFile(first);

        MakerLayout back(version);
        back.open(first);
        // A copy, so that the map as the import left it can be compared with the one rebuilt from
        // the placed resources.
        const CTrackChanges_MsPerTick imported = back.layout->tempoMap();
        back.layout->rebuildTempoList();
        EXPECT_TRUE(imported == back.layout->tempoMap()) << version;
        EXPECT_TRUE(back.unhandled.size() <= 2) << "only fillers and track ends are left out";
        Bytes again;
        back.layout->generateKelFile(again);
        EXPECT_EQ(again, first) << version;
    }
}

// One line per event of the kinds some maker handles, as the file model reads it: its time,
// kind and bytes after the delta, sorted (the order within a time is the writer's choice).
// Where the writer may choose another form for the same content, the line holds the content:
// the fields of a note (the short form is the long form at the middle velocity), an LED
// control's state when it is off (the colour field of an off control means nothing), and
// the head fields and audio of a wave with the packets chained to it (the writer chooses the
// packet sizes). Display on and off controls (text control actions 1 and 2) belong to no
// resource type: the text maker passes over them.
std::vector<std::string> handledEvents(const kel::model::KelFile& file, const KelMakerRegistry& registry) {
    std::vector<std::string> lines;
    kel::model::KelBytes bytes;
    for (const auto& track : file.tracks) {
        // Begun anew for each track, so a packet cannot be joined to a wave of another track. It
        // holds the index of a line and not a pointer, because the list may move its strings as it
        // grows.
        std::map<int, std::size_t> openWaves;  // channel -> line
        for (const auto& event : track) {
            std::vector<KelResourceMaker*> makers;
            registry.makersForEventKind(event->getType(), makers);
            // Kinds that no maker handles are left out on both sides, since the import is not
            // expected to bring them back.
            if (makers.empty()) continue;
            std::ostringstream line;
            line << event->getTime() << " kind " << event->getType() << ":";
            if (const auto* note = dynamic_cast<const kel::model::KelEventNote*>(event.get())) {
                // Named fields in place of bytes, so the short and the long form of one note give
                // the same line.
                line << " channel " << note->getChannel() << " key " << note->getKey() << " gate "
                     << note->getGate() << " velocity " << note->getVelocity() << " octave "
                     << note->getOctaveShift();
            } else if (const auto* led = dynamic_cast<const kel::model::KelEventLedCtrl*>(event.get());
                       led && !led->isOn()) {
                line << " off";
            } else if (const auto* text = dynamic_cast<const kel::model::KelEventTextCtrl*>(event.get());
                       text && (text->getAction() == 1 || text->getAction() == 2)) {
                // Leaves the event out entirely. A text control with another action fails the
                // condition and goes on down the chain to the comparison by bytes, as does an LED
                // control that is on.
                continue;
            } else if (dynamic_cast<const kel::model::KelEventPictureCtrl*>(event.get())) {
                // The image maker clears the screen at the start of every file and reads only
                // clears back.
                continue;
            } else if (const auto* picture =
                           dynamic_cast<const kel::model::KelEventPicturePkt*>(event.get())) {
                // Pictures are stored again in the encoding of the file's version (the picture
                // tests compare their pixels); their places are kept.
                line << " picture align " << picture->getHorizAlign() << " " << picture->getVertAlign()
                     << " position " << picture->getHorizPosition() << " " << picture->getVertPosition();
            } else if (const auto* wave = dynamic_cast<const kel::model::KelEventWavePkt*>(event.get())) {
                wave->getAudioData(bytes);
                std::ostringstream audio;
                for (const std::uint8_t byte : bytes) audio << " " << static_cast<int>(byte);
                const auto open = openWaves.find(wave->getChannel());
                // A chained packet adds its audio to the line of the open wave on its channel and
                // gets no line of its own, so neither its time nor its size is compared. Without
                // an open wave it begins a line like a first packet.
                if (wave->isChained() && open != openWaves.end()) {
                    lines[open->second] += audio.str();
                    continue;
                }
                line << " channel " << wave->getChannel() << " id " << wave->getWaveId() << " operation "
                     << wave->getOperation() << " format " << wave->getFormat() << " rate "
                     << wave->getSamplingRate() << " block " << wave->getBlockSize() << " audio"
                     << audio.str();
                // The index this line will have once it is pushed below, so it must be taken
                // before the push. A new wave on the same channel replaces the earlier one here.
                openWaves[wave->getChannel()] = lines.size();
            } else {
                event->getData(bytes);
                for (std::size_t i = 1; i < bytes.size(); ++i) line << " " << static_cast<int>(bytes[i]);
            }
            lines.push_back(line.str());
        }
    }
    // The lines are sorted as text, so a time of 1000 stands before 200. That does no harm:
    // set_difference needs only the same order on both sides.
    std::ranges::sort(lines);
    return lines;
}

// Imports each example, generates it again and compares the two event lists in both directions, so
// that an event that vanished and one that was invented are shown separately.
TEST(KelImport, BundledExamplesGenerateAgainWithTheEventsOfEveryKindAMakerHandles) {
    int seen = 0;
    for (const auto& example :
         std::filesystem::directory_iterator(std::filesystem::path(KEL_SOURCE_DIR) / "examples")) {
        if (example.path().extension() != ".jiv") continue;
        ++seen;
        // Binary mode keeps the bytes as they are on platforms that would translate line ends.
        std::ifstream in(example.path(), std::ios::binary);
        // The extra parentheses around the first argument are needed: without them the line would
        // declare a function instead of a vector.
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        kel::model::KelFile original;
        original.parse(bytes);
        kel::model::KelFile::computeEventTimes(original.tracks);

        MakerLayout f;
        f.open(bytes);
        // The import keeps the song's timings between its placement steps; a fresh pass agrees.
        const CTrackChanges_MsPerTick imported = f.layout->tempoMap();
        f.layout->rebuildTempoList();
        EXPECT_TRUE(imported == f.layout->tempoMap()) << example.path();
        const kel::model::KelFile generated = f.generate();
        const auto before = handledEvents(original, f.registry);
        // Two empty lists would also be equal, so an example without handled events must fail
        // here.
        EXPECT_FALSE(before.empty()) << example.path();
        const auto after = handledEvents(generated, f.registry);
        std::vector<std::string> lost, added;
        // Repeated lines are counted: two equal lines before and one after leave one in lost.
        std::ranges::set_difference(before, after, std::back_inserter(lost));
        std::ranges::set_difference(after, before, std::back_inserter(added));
        EXPECT_EQ(lost, std::vector<std::string>{}) << example.path();
        EXPECT_EQ(added, std::vector<std::string>{}) << example.path();
    }
    // Without this the test would pass without checking anything if the folder held no matching
    // file.
    EXPECT_GE(seen, 1);
}

}  // namespace
}  // namespace kel::forge::test
