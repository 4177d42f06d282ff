// The MIDI resource maker in the registry: acceptance, insertion, the events it adds
// to a generated file (levels converted between synthesizer generations), the import
// of a Kel file's MIDI events, and real songs through the layout into Kel files and back.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "LayoutTestSupport.h"
#include "XmfFixtures.h"
#include "kelforge/DlsNumbering.h"
#include "kelforge/KelDataAudio.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforge/KelResourceMakerVorsyn.h"
#include "kelforge/ModelError.h"
#include "kelforge/ModelReporter.h"
#include "kelforgelevels/MidiLevelConversion.h"
#include "kelmodel/KelChunkDLS.h"
#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelEventMasterVolume.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventTiming.h"
#include "testsupport/DlsWriter.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::forge::test {
namespace {

using kel::model::KelEvent;
using kel::model::KelFile;

// Records what the makers and the layout report, so tests can compare whole message lists. Ids
// from all three calls share one list in call order, but texts come from notify and log alone, so
// the two lists line up only while nothing is asked.
class IdAndTextReporter : public ModelReporter {
public:
    // A question is answered with no, and its text is not kept.
    bool ask(std::uint32_t id, const std::string&) override {
        ids.push_back(id);
        return false;
    }
    void notify(std::uint32_t id, const std::string& text) override {
        ids.push_back(id);
        texts.push_back(text);
    }
    void log(std::uint32_t id, const std::string& text) override {
        ids.push_back(id);
        texts.push_back(text);
    }
    std::vector<std::uint32_t> ids;
    std::vector<std::string> texts;
};

// A layout over a registry with the suite's makers, reporting to a recorder.
struct MakerFixture {
    // The registry gets its reporter before the layout is built on it. The version string has two
    // digits of major and two of minor version, so "0530" is 5.30.
    explicit MakerFixture(const std::string& version = "0300") {
        registry.setReporter(&reporter);
        layout = std::make_unique<KelLayout>(settings, kWorkspaceVersion, registry, &reporter);
        setVersion(version);
    }
    // Changes the version of the file to be generated and leaves resources already in the pool
    // alone, so a test can insert at one version and generate at another. The date is the same on
    // every call, and the other properties are read first and written back unchanged.
    void setVersion(const std::string& version) {
        KelFileProperties properties = layout->getFileProperties();
        properties.version = version;
        properties.day = "5";
        properties.month = "3";
        properties.year = "2004";
        layout->setFileProperties(properties);
    }
    // Inserts by content: the record carries no type, so the makers have to recognise the bytes.
    // An empty name leaves the name flag unset and lets the maker number the resource. Some
    // refusals return no ids and only report a message, others throw KelModelError, which passes
    // through to the test.
    std::vector<std::uint32_t> insert(const Bytes& bytes, const std::string& name = {}) {
        KelPlacementRecord record;
        record.flags = KelPlacementRecord::kDataSet;
        if (!name.empty()) {
            record.flags |= KelPlacementRecord::kNameSet;
            record.name = name;
        }
        record.data = bytes;
        std::vector<std::uint32_t> ids;
        KelLayoutOutputs out;
        layout->insertResources(record, ids, out);
        return ids;
    }
    // Takes the length from the pool entry, so a test that changes the length has to do so before
    // calling this. It returns void because ASSERT_TRUE leaves the function it stands in with a
    // plain return.
    void place(std::uint32_t id, std::uint32_t start) {
        KelLayoutOutputs out;
        ASSERT_TRUE(layout->placeResource({LayoutFixture::at(id, start, layout->findPoolEntry(id).length)},
                                          out, KeepGroup::No, 0));
    }
    // Gives the resource's own data, not a copy, so tests can edit events in place. The cast
    // throws std::bad_cast for an entry that holds another kind of data.
    KelDataVorsyn& song(std::uint32_t id) {
        return dynamic_cast<KelDataVorsyn&>(*layout->findPoolEntry(id).data);
    }

    // The order of these members matters: they are destroyed in reverse, so the layout goes before
    // the registry, settings and reporter it was built with.
    IdAndTextReporter reporter;
    KelWorkspaceSettings settings;
    KelMakerRegistry registry{registerResourceMakers};
    std::unique_ptr<KelLayout> layout;
};

// A file that can't be opened gives empty bytes rather than an error, so callers check the size or
// emptiness of the result.
Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A standard MIDI file written by csvmidi from its text form; empty without csvmidi.
Bytes midiFromCsv(const std::string& csv) {
    const std::string csvmidi = kel::testsupport::findProgram("csvmidi");
    if (csvmidi.empty()) return {};
    kel::testsupport::ScratchDir dir("midimaker");
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // text is complete on disk before the tool reads it.
    std::ofstream(dir.path() / "song.csv") << csv;
    const auto result = kel::testsupport::runTool(
        {csvmidi, (dir.path() / "song.csv").string(), (dir.path() / "song.mid").string()});
    // A failed run looks the same to the caller as a missing tool: both give empty bytes, on which
    // the tests skip.
    if (result.exitCode != 0) return {};
    return readFile(dir.path() / "song.mid");
}

// Four notes on channels 1 and 10 (a drum key out of the drum range among them).
std::string smallSongCsv(int drumKey = 38) {
    // At 96 ticks and 500000 microseconds per quarter note, 96 ticks last 500 ms, so notes start
    // at 0, 500 and 1000 ms. Channels in the text count from 0, which makes 9 the drum channel.
    // Tests pass a drum key such as 90, above the range that ends at 81, when they want level
    // conversion to warn.
    return "0, 0, Header, 1, 2, 96\n"
           "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
           "2, 0, Start_track\n"
           "2, 0, Program_c, 0, 40\n"
           "2, 0, Note_on_c, 0, 60, 100\n2, 96, Note_off_c, 0, 60, 0\n"
           "2, 96, Note_on_c, 9, " +
           std::to_string(drumKey) + ", 90\n2, 100, Note_off_c, 9, " + std::to_string(drumKey) +
           ", 0\n"
           "2, 192, Note_on_c, 0, 64, 80\n2, 288, Note_off_c, 0, 64, 0\n"
           "2, 288, End_track\n0, 0, End_of_file\n";
}

// Has to stand directly in the test body, because GTEST_SKIP returns from the function that
// contains it.
#define REQUIRE_CSVMIDI(bytes) \
    if ((bytes).empty()) GTEST_SKIP() << "csvmidi is not installed (scripts/setup)"

TEST(MidiMaker, RegistersForItsEventKindsAndTheMidiType) {
    KelMakerRegistry registry(registerResourceMakers);
    std::vector<KelResourceMaker*> byType;
    registry.makersForLayoutType(static_cast<int>(KelLayoutType::Midi), byType);
    // A fatal check, because the next line reads the first element.
    ASSERT_EQ(byType.size(), 1u);
    EXPECT_NE(dynamic_cast<KelResourceMakerVorsyn*>(byType[0]), nullptr);
    // Walks all kinds from 1 to 38 and checks the absent ones too: the maker must appear exactly
    // once for its own kinds and not at all for the others, such as 2 to 4 or 14 to 16.
    for (int kind = 1; kind <= 38; ++kind) {
        std::vector<KelResourceMaker*> byKind;
        registry.makersForEventKind(kind, byKind);
        // Other makers register for their own kinds (the audio maker for 24, 25 and 31).
        const auto midiMakers = std::ranges::count_if(byKind, [](KelResourceMaker* maker) {
            return dynamic_cast<KelResourceMakerVorsyn*>(maker) != nullptr;
        });
        const bool midi = kind == 1 || (kind >= 5 && kind <= 13) || (kind >= 17 && kind <= 23) || kind == 38;
        EXPECT_EQ(midiMakers, midi ? 1 : 0) << "kind " << kind;
    }
}

// Calls accepts directly on a maker over an empty registry. It sees just the record and the
// settings, so copies are judged by their flags and type without looking up the entry they name.
TEST(MidiMaker, AcceptsMidiFilesAndCopiesOfMidiEntries) {
    const Bytes midi = midiFromCsv(smallSongCsv());
    REQUIRE_CSVMIDI(midi);
    KelMakerRegistry registry;
    KelResourceMakerVorsyn maker(registry);
    KelWorkspaceSettings settings;
    // XMF content is taken from 5.30 on, so at this version the bare XMF header is refused for its
    // content and not for the version.
    settings.majorVersion = 5;
    settings.minorVersion = 30;
    const Bytes xmf = {'X', 'M', 'F', '_', '2', '.', '0', '0', 0, 0, 0, 1, 0, 0, 0, 0};
    struct Case {
        const char* name;
        std::uint32_t flags;
        std::int32_t type;
        Bytes data;
        bool accepted;
    };
    using R = KelPlacementRecord;
    // The flags decide which fields count. The first case leaves the type unset, the third sets it
    // to an image type, and that alone turns the same MIDI bytes from accepted to refused.
    const std::vector<Case> cases = {
        {"a MIDI file", R::kDataSet, 0, midi, true},
        {"a MIDI file typed MIDI", R::kDataSet | R::kTypeSet, 0, midi, true},
        {"a MIDI file typed as an image", R::kDataSet | R::kTypeSet, 1, midi, false},
        {"other bytes", R::kDataSet, 0, {1, 2, 3, 4}, false},
        {"an XMF header without a tree", R::kDataSet, 0, xmf, false},
        {"a copy of a MIDI entry", R::kIdSet | R::kTypeSet, 0, {}, true},
        {"a copy of an image entry", R::kIdSet | R::kTypeSet, 1, {}, false},
        {"no data and no copy", 0, 0, {}, false},
    };
    for (const Case& c : cases) {
        KelPlacementRecord record;
        record.flags = c.flags;
        record.type = c.type;
        record.data = c.data;
        EXPECT_EQ(maker.accepts(record, settings), c.accepted) << c.name;
    }
}

TEST(MidiMaker, InsertionNamesConvertsAndCopies) {
    const Bytes midi = midiFromCsv(smallSongCsv());
    REQUIRE_CSVMIDI(midi);
    MakerFixture f("0530");
    // The named song comes first to show that it uses up no number: the next one, without a name,
    // is still "Vorsyn #1".
    const auto named = f.insert(midi, "tune.mid");
    const auto first = f.insert(midi);
    const auto second = f.insert(midi);
    ASSERT_EQ(named.size(), 1u);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(f.layout->findPoolEntry(named[0]).name, "tune.mid");
    EXPECT_EQ(f.layout->findPoolEntry(first[0]).name, "Vorsyn #1");
    EXPECT_EQ(f.layout->findPoolEntry(second[0]).name, "Vorsyn #2");

    const KelResourceInfo& entry = f.layout->findPoolEntry(first[0]);
    EXPECT_EQ(entry.type, 0);
    EXPECT_FALSE(entry.placed);
    // The last note starts at tick 192 of 96 at 120 bpm and plays its gate and 250 ms more, as an
    // import of the Kel file measures it.
    EXPECT_EQ(entry.length, 1346u);
    EXPECT_EQ(f.song(first[0]).majorVersion, 4) << "content from 4.0 on follows the 4.x levels";
    EXPECT_EQ(f.song(first[0]).minorVersion, 0);

    // A copy is asked for by id and type, with no data in the record. The new entry has to hold
    // its own data object with equal bytes, so that editing one song can't change the other.
    KelPlacementRecord copy;
    copy.flags = KelPlacementRecord::kIdSet | KelPlacementRecord::kTypeSet;
    copy.id = first[0];
    std::vector<std::uint32_t> ids;
    KelLayoutOutputs out;
    f.layout->insertResources(copy, ids, out);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_NE(ids[0], first[0]);
    const KelResourceInfo& duplicate = f.layout->findPoolEntry(ids[0]);
    EXPECT_FALSE(duplicate.placed);
    EXPECT_EQ(duplicate.name, entry.name);
    EXPECT_EQ(duplicate.length, entry.length);
    EXPECT_NE(duplicate.data.get(), entry.data.get());
    EXPECT_EQ(f.song(ids[0]).songBytes(), f.song(first[0]).songBytes());

    // A copy request naming an entry of another kind makes nothing.
    f.layout->getResourcePool().emplace(500, std::make_unique<KelResourceInfo>());
    // The entry is put into the pool by hand, past the makers, to give the copy request an id that
    // exists but has the wrong type.
    f.layout->getResourcePool().at(500)->type = static_cast<int>(KelLayoutType::Text);
    copy.id = 500;
    // The list still holds the id of the copy made above. Without clearing it, the check for an
    // empty list after the refusal would fail.
    ids.clear();
    // The refusal has to arrive as an exception. If insertResources returns normally, the next
    // statement records the failure.
    try {
        f.layout->insertResources(copy, ids, out);
        ADD_FAILURE() << "a text entry was copied as a MIDI resource";
    } catch (const KelModelError& error) {
        EXPECT_EQ(error.messageId(), msg::kNoContent);
    }
    EXPECT_TRUE(ids.empty());

    MakerFixture three("0300");
    const auto old = three.insert(midi);
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(three.song(old[0]).majorVersion, 3);
}

TEST(MidiMaker, ConversionWarningsAreShownAndTheResourceStays) {
    // This song serves to find out whether csvmidi works, so that the test skips before it
    // converts the song it is about.
    const Bytes midi = midiFromCsv(smallSongCsv() + "");
    REQUIRE_CSVMIDI(midi);
    // A pitch bend beyond a 12-semitone range saturates before version 4.
    const std::string bent =
        "0, 0, Header, 0, 1, 96\n1, 0, Start_track\n1, 0, Control_c, 0, 101, 0\n"
        "1, 0, Control_c, 0, 100, 0\n1, 0, Control_c, 0, 6, 12\n"
        "1, 0, Pitch_bend_c, 0, 16383\n1, 0, Note_on_c, 0, 60, 100\n"
        "1, 96, Note_off_c, 0, 60, 0\n1, 96, End_track\n0, 0, End_of_file\n";
    // Controllers 101 and 100 at 0 select the pitch bend range and controller 6 sets it to 12
    // semitones, so the bend value 16383 asks for nearly a full octave up.
    MakerFixture f("0300");
    const auto ids = f.insert(midiFromCsv(bent));
    EXPECT_EQ(ids.size(), 1u);
    // Comparing the whole list shows that exactly one message came, and stops the test before the
    // first text is read if there was none.
    ASSERT_EQ(f.reporter.ids, std::vector<std::uint32_t>{msg::kSmfConversionWarnings});
    EXPECT_NE(f.reporter.texts[0].find("Pitch bend saturation"), std::string::npos) << f.reporter.texts[0];
}

TEST(MidiMaker, FewBytesWithAFarEventAreRefusedNotFilledWithMillionsOfFillers) {
    // 107 bytes whose last note sounds 245 million ticks in: about 4 million fillers.
    const Bytes far = readFile(std::filesystem::path(KEL_SOURCE_DIR) /
                               "kelforge/model/fuzz/smf-generate-seeds/far-note.mid");
    // Also stops the test when the file can't be read, since readFile then gives no bytes.
    ASSERT_EQ(far.size(), 107u);
    MakerFixture f("0530");
    try {
        f.insert(far);
        ADD_FAILURE() << "the song was taken";
    } catch (const KelModelError& error) {
        EXPECT_EQ(error.messageId(), msg::kSongTooSparse);
    }
    // The refusal has to come before anything enters the pool, so no half-made entry may be left
    // behind.
    EXPECT_TRUE(f.layout->getResourcePool().empty());
}

// Two separate conditions refuse MIDI with the same message: a wave entry of format 7 already in
// the pool, and a wave format of 2 in the file properties while the pool is empty. Neither throws;
// the insertion returns no ids.
TEST(MidiMaker, AacAudioRefusesMidi) {
    const Bytes midi = midiFromCsv(smallSongCsv());
    REQUIRE_CSVMIDI(midi);
    {
        MakerFixture f("0530");
        auto audio = std::make_unique<KelDataAudio>();
        audio->format = 7;
        f.layout->getResourcePool().emplace(90, std::make_unique<KelResourceInfo>());
        // The entry is built by hand, so its id has to be set to match its key in the pool.
        KelResourceInfo& wave = *f.layout->getResourcePool().at(90);
        wave.id = 90;
        wave.type = static_cast<int>(KelLayoutType::Wave);
        wave.data = std::move(audio);
        EXPECT_TRUE(f.insert(midi).empty());
        EXPECT_EQ(f.reporter.ids, std::vector<std::uint32_t>{msg::kAacAlone});
        // Just the wave put there by hand may remain.
        EXPECT_EQ(f.layout->getResourcePool().size(), 1u);
    }
    {
        MakerFixture f("0530");
        KelFileProperties properties = f.layout->getFileProperties();
        properties.waveFormat = 2;
        f.layout->setFileProperties(properties);
        EXPECT_TRUE(f.insert(midi).empty());
        EXPECT_EQ(f.reporter.ids, std::vector<std::uint32_t>{msg::kAacAlone});
    }
}

// Lists the velocities track by track and in event order within a track, so two lists agree only
// if the notes come in the same order as well. The static cast relies on the type check before it.
std::vector<int> velocitiesOf(const kel::model::KelTrackList& tracks) {
    std::vector<int> out;
    for (const auto& track : tracks)
        for (const auto& event : track)
            if (event->getType() == KelEvent::kTypeNote)
                out.push_back(static_cast<const kel::model::KelEventNote&>(*event).getVelocity());
    return out;
}

TEST(MidiMaker, LevelsConvertBetweenGenerationsOnlyWhereTheyDiffer) {
    const Bytes midi = midiFromCsv(smallSongCsv(90));  // the drum key warns when converted
    REQUIRE_CSVMIDI(midi);
    MakerFixture f("0300");
    const auto ids = f.insert(midi);
    ASSERT_EQ(ids.size(), 1u);
    f.place(ids[0], 0);
    // Taken before any events are made, to show at the end that conversion worked on copies.
    const std::vector<int> original = velocitiesOf(f.song(ids[0]).tracks);

    struct Case {
        const char* version;
        bool converted;
    };
    // The song is inserted once at 3.0 and then made into events for each file version. Of these,
    // 2.0 needs the older levels, while 2.1 and 3.0 share the song's own.
    for (const Case& c : {Case{"0200", true}, Case{"0201", false}, Case{"0300", false}}) {
        f.setVersion(c.version);
        // The reporter keeps collecting over the loop, so the ids of the version before have to
        // go.
        f.reporter.ids.clear();
        std::vector<KelResourceMaker*> makers;
        f.registry.makersForLayoutType(0, makers);
        KelFile file;
        file.tracks.resize(4);
        // Calls the maker directly on an empty model with four tracks, which shows its events
        // before the layout prepares them for writing.
        makers[0]->makeEvents({&f.layout->findPoolEntry(ids[0])}, f.settings, file);
        // The expected tracks are clones, because convertMidiLevels changes velocities in place
        // and would otherwise alter the resource under test.
        kel::model::KelTrackList expected;
        for (const auto& track : f.song(ids[0]).tracks) {
            expected.emplace_back();
            for (const auto& event : track) expected.back().push_back(event->clone());
        }
        std::string warnings;
        // The song follows the 2.x levels and the file wants those of 1.1, so the conversion runs
        // from the newer set to the older. Its warning about key 90 is what the maker must report
        // for this version.
        if (c.converted)
            levels::convertMidiLevels(expected, levels::midiLevelsKel2x(), levels::midiLevelsKel11(),
                                      warnings);
        EXPECT_EQ(velocitiesOf(file.tracks), velocitiesOf(expected)) << c.version;
        EXPECT_EQ(f.reporter.ids, c.converted ? std::vector<std::uint32_t>{msg::kLevelConversionWarnings}
                                              : std::vector<std::uint32_t>{})
            << c.version;
    }
    EXPECT_EQ(velocitiesOf(f.song(ids[0]).tracks), original) << "the resource itself never changes";
}

// A Kel file model of events at the given 10 ms tick deltas on track 0.
KelFile modelOf(std::vector<std::pair<int, std::unique_ptr<KelEvent>>> events) {
    // Takes the events by value and moves each into the file. Each delta counts from the event
    // before it, not from the start, so deltas of 120 and 30 put events at 1200 and 1500 ms.
    KelFile file;
    file.tracks.resize(4);
    for (auto& [delta, event] : events) {
        event->setDeltaTime(delta);
        file.tracks[0].push_back(std::move(event));
    }
    return file;
}

// Key and gate are set because the tests depend on them; channel and velocity keep the event's
// defaults.
std::unique_ptr<KelEvent> noteEvent(int key, int gate) {
    auto note = std::make_unique<kel::model::KelEventNote>(kel::model::KelNoteForm::FourBytes);
    note->setKey(key);
    note->setGate(gate);
    return note;
}

// The resource starts at its first event, and its own times count from there: events at 1200 and
// 1500 ms become a start of 1200 with song times 0 and 300. The end is 1500 + 20 + 250 = 1770,
// which makes the length 570.
TEST(MidiMaker, ImportMakesOneResourceFromItsFirstEvent) {
    MakerFixture f("0300");
    std::vector<std::pair<int, std::unique_ptr<KelEvent>>> events;
    events.emplace_back(120, noteEvent(20, 10));
    events.emplace_back(30, noteEvent(22, 20));
    KelFile file = modelOf(std::move(events));
    const Bytes bank =
        kel::testsupport::writeDlsBank(kel::testsupport::bankOf(kel::testsupport::sineWave(200, 2)));
    file.chunks.push_back(std::make_unique<kel::model::KelChunkDLS>(bank));
    std::map<int, std::uint32_t> unmatched;
    f.registry.importKelEvents(f.layout->getResourcePool(), file, f.settings, unmatched, &f.reporter);

    ASSERT_EQ(f.layout->getResourcePool().size(), 1u);
    const KelResourceInfo& entry = *f.layout->getResourcePool().begin()->second;
    EXPECT_TRUE(entry.placed);
    EXPECT_EQ(entry.name, "Vorsyn #1");
    EXPECT_EQ(entry.start, 1200u);
    EXPECT_EQ(entry.end, 1500u + 20 + 250) << "the last note's end";
    EXPECT_EQ(entry.length, entry.end - entry.start);
    const auto& song = dynamic_cast<const KelDataVorsyn&>(*entry.data);
    ASSERT_EQ(song.tracks.size(), 4u);
    std::vector<std::uint32_t> times;
    for (const auto& event : song.tracks[0]) times.push_back(event->getTime());
    EXPECT_EQ(times, (std::vector<std::uint32_t>{0, 300}));
    // The file's bank chunk goes to the song under a default name, with flag 0 and the same bytes
    // in data and loadedData. Songs from XMF files differ: they get flag 1 and renumbered data.
    ASSERT_EQ(song.dlsEntries.size(), 1u);
    EXPECT_EQ(song.dlsEntries[0]->name, "Default DLS filename #1");
    EXPECT_EQ(song.dlsEntries[0]->flag, 0);
    EXPECT_EQ(song.dlsEntries[0]->presetId, -1);
    EXPECT_EQ(song.dlsEntries[0]->data, bank);
    EXPECT_EQ(song.dlsEntries[0]->loadedData, bank);
}

// Timing and master volume are not enough to make a song, and neither is a bank in the file. The
// pool stays empty and one message says why.
TEST(MidiMaker, ImportWithoutNotesMakesNothing) {
    MakerFixture f("0300");
    std::vector<std::pair<int, std::unique_ptr<KelEvent>>> events;
    events.emplace_back(0, kel::model::KelEventTiming::songDefault().clone());
    events.emplace_back(5, std::make_unique<kel::model::KelEventMasterVolume>());
    KelFile file = modelOf(std::move(events));
    file.chunks.push_back(std::make_unique<kel::model::KelChunkDLS>(
        kel::testsupport::writeDlsBank(kel::testsupport::bankOf(kel::testsupport::sineWave(200, 2)))));
    std::map<int, std::uint32_t> unmatched;
    f.registry.importKelEvents(f.layout->getResourcePool(), file, f.settings, unmatched, &f.reporter);
    EXPECT_TRUE(f.layout->getResourcePool().empty());
    EXPECT_EQ(f.reporter.ids, std::vector<std::uint32_t>{msg::kMidiWithoutNotes});
    EXPECT_EQ(f.reporter.texts, std::vector<std::string>{"MIDI resource created without any note events"});
}

// The longest tick of the file's timings, in ms.
double longestTickMs(const KelFile& file) {
    // The tests use this as their tolerance, since a time written in whole ticks can be off by up
    // to a tick. It starts at 10 ms, the tick without a timing event, so the result is never
    // smaller. A timebase of 48 at tempo 120 gives 60000 / 48 / 120 = 10.4 ms. Dividing in
    // floating point keeps the fraction.
    double longest = 10.0;
    for (const auto& track : file.tracks)
        for (const auto& event : track)
            if (event->getType() == KelEvent::kTypeTiming) {
                const auto& timing = static_cast<const kel::model::KelEventTiming&>(*event);
                longest = std::max(longest, 60000.0 / timing.getTimebase() / timing.getTempo());
            }
    return longest;
}

// Of the two master volumes the later one, 40, has to survive as the first event of the file at
// time 0, although the song itself starts at 1230 ms. Removing or moving an event changes the
// delta times around it, so the notes are checked to be where they were.
TEST(KelFileGeneration, DroppedAndMovedMasterVolumesLeaveTheOtherEventsInPlace) {
    const Bytes midi = midiFromCsv(smallSongCsv());
    REQUIRE_CSVMIDI(midi);
    MakerFixture f("0530");
    const auto ids = f.insert(midi);
    ASSERT_EQ(ids.size(), 1u);
    // Master volumes at 0 and 2000 ms around the song's notes, one more note at 3000 ms.
    KelDataVorsyn& song = f.song(ids[0]);
    for (const auto& [volume, time] : {std::pair{100, 0u}, std::pair{40, 2000u}}) {
        auto event = std::make_unique<kel::model::KelEventMasterVolume>();
        event->setVolume(volume);
        event->setTime(time);
        song.tracks[0].push_back(std::move(event));
    }
    auto last = noteEvent(30, 40);
    last->setTime(3000);
    song.tracks[0].push_back(std::move(last));
    // The new events were appended at the end, so the track has to be put back in time order. A
    // stable sort keeps events of equal time in their order, which leaves the volume at 0 behind
    // the events already there.
    std::ranges::stable_sort(song.tracks[0], {}, [](const auto& e) { return e->getTime(); });
    // Events were added without the layout knowing, so the length is set by hand, before place
    // reads it. The last note ends at 3000 + 40 + 250 = 3290 ms, within 3300.
    f.layout->findPoolEntry(ids[0]).length = 3300;
    f.place(ids[0], 1230);

    Bytes out;
    f.layout->generateKelFile(out);
    KelFile read;
    read.parse(out);
    // The parsed file has delta times; this fills in the absolute times that the checks below
    // read.
    KelFile::computeEventTimes(read.tracks);
    std::vector<std::pair<int, std::uint32_t>> volumes;
    std::vector<std::uint32_t> notes;
    for (const auto& event : read.tracks[0]) {
        if (event->getType() == KelEvent::kTypeMasterVolume)
            volumes.emplace_back(static_cast<const kel::model::KelEventMasterVolume&>(*event).getVolume(),
                                 event->getTime());
        if (event->getType() == KelEvent::kTypeNote) notes.push_back(event->getTime());
    }
    EXPECT_EQ(volumes, (std::vector<std::pair<int, std::uint32_t>>{{40, 0}}));
    EXPECT_EQ(read.tracks[0][0]->getType(), KelEvent::kTypeMasterVolume);
    // Track 0 holds the two melodic notes of the song and the one added above. The drum note is on
    // another track.
    ASSERT_EQ(notes.size(), 3u);
    const double tick = longestTickMs(read) + 1.0;
    EXPECT_NEAR(double(notes[0]), 1230.0, tick);
    EXPECT_NEAR(double(notes[1]), 1230.0 + 1000.0, tick);
    EXPECT_NEAR(double(notes[2]), 1230.0 + 3000.0, tick) << "a note after a dropped master volume moved";
    EXPECT_EQ(f.reporter.ids, std::vector<std::uint32_t>{msg::kMasterVolumesDropped});
}

// A song of notes across a long silence, at a tempo and timebase of choice.
std::string silenceSongCsv(int division, int tempo) {
    // The last note starts 40 quarter notes in, whatever the division. With 960 ticks and 250000
    // microseconds per quarter that is tick 38400, or 10 seconds, at about 0.26 ms a tick. With 96
    // ticks and 500000 it is 20 seconds at about 5.2 ms.
    const std::string d = std::to_string(division);
    return "0, 0, Header, 1, 2, " + d + "\n1, 0, Start_track\n1, 0, Tempo, " + std::to_string(tempo) +
           "\n1, 0, End_track\n2, 0, Start_track\n2, 0, Note_on_c, 0, 60, 100\n2, 7, Note_off_c, 0, 60, 0\n"
           "2, 7, Note_on_c, 9, 38, 90\n2, 8, Note_off_c, 9, 38, 0\n"
           "2, " +
           std::to_string(division * 40) + ", Note_on_c, 1, 64, 80\n2, " + std::to_string(division * 40 + 3) +
           ", Note_off_c, 1, 64, 0\n2, " + std::to_string(division * 40 + 3) +
           ", End_track\n0, 0, End_of_file\n";
}

// A generated file, read back and prepared again from its delta times as a checker does, writes the
// same bytes: ticks of several milliseconds and of a fraction of one, songs at the start and later,
// alone and with a loop.
TEST(KelFileGeneration, GeneratedFilesAreWrittenAsThePassesLeaveThem) {
    struct Case {
        std::string name;
        std::string csv;
        std::uint32_t start;
        bool loop;
    };
    const Case cases[] = {
        {"LongTicks", smallSongCsv(), 0, false},
        {"ShortTicks", silenceSongCsv(960, 250000), 0, false},
        {"ShortTicksLater", silenceSongCsv(960, 250000), 1230, false},
        {"ShortTicksWithLoop", silenceSongCsv(480, 300000), 17, true},
        {"LongSilence", silenceSongCsv(96, 500000), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes midi = midiFromCsv(c.csv);
        REQUIRE_CSVMIDI(midi);
        MakerFixture f("0530");
        const auto ids = f.insert(midi);
        ASSERT_EQ(ids.size(), 1u);
        f.place(ids[0], c.start);
        // The loop is inserted by type and data, then placed at 100 ms for 500 ms, over a song
        // that starts at 17 ms.
        if (c.loop) {
            KelPlacementRecord record;
            record.flags = KelPlacementRecord::kTypeSet | KelPlacementRecord::kDataSet;
            record.type = static_cast<int>(KelLayoutType::Loops);
            record.data = Bytes{0, 0, 0, 2};
            std::vector<std::uint32_t> loop;
            KelLayoutOutputs out;
            f.layout->insertResources(record, loop, out);
            ASSERT_EQ(loop.size(), 1u);
            ASSERT_TRUE(
                f.layout->placeResource({LayoutFixture::at(loop[0], 100, 500)}, out, KeepGroup::No, 0));
        }
        Bytes out;
        f.layout->generateKelFile(out);
        KelFile read;
        read.parse(out);
        Bytes again;
        // Unlike Prepare::No, which the real songs use, this runs the preparation again from the
        // parsed delta times. Equal bytes show that a second preparation finds nothing left to
        // change.
        read.getData(again, KelFile::Prepare::Retimed);
        EXPECT_EQ(again, out);
    }
}

TEST(KelFileGeneration, TheLastFileTakesTheSongsEventsAndIsTheSameFile) {
    // Handed over rather than copied, with and without levels to convert on the way.
    const Bytes midi = midiFromCsv(smallSongCsv(90));
    REQUIRE_CSVMIDI(midi);
    for (const char* version : {"0300", "0200", "0530"}) {
        SCOPED_TRACE(version);
        // The song is inserted at 3.0 for all three versions and the version is switched after
        // placing. At 2.0 the levels then have to be converted on events that are handed over.
        MakerFixture f("0300");
        const auto ids = f.insert(midi);
        ASSERT_EQ(ids.size(), 1u);
        f.place(ids[0], 40);
        f.setVersion(version);
        Bytes copied;
        // The ordinary generation has to come first: it copies the events, while the last one
        // empties the song's tracks and would leave nothing to compare with.
        f.layout->generateKelFile(copied);
        ASSERT_FALSE(f.song(ids[0]).tracks.empty());
        Bytes handedOver;
        f.layout->generateLastKelFile(handedOver);
        EXPECT_EQ(handedOver, copied);
        // The tracks themselves remain, each without events, because the events were moved into
        // the file.
        for (const auto& track : f.song(ids[0]).tracks) EXPECT_TRUE(track.empty());
        // The registry copies again for the next layout.
        EXPECT_FALSE(f.registry.eventsHandedOver());
    }
}

// --- XMF songs --------------------------------------------------------------------

// A bank of instruments on programs first, first + 1, ... of bank MSB 1, each with one short wave.
Bytes bankOfPrograms(int count, std::uint32_t first, int waveBytes = 400, int bits = 16) {
    // The size is given in bytes and turned into samples: 400 bytes at 16 bits are 200 samples,
    // and at 8 bits they would be 400.
    auto spec = kel::testsupport::bankOf(kel::testsupport::sineWave(waveBytes / (bits / 8), 4, bits));
    // Copied before the list is cleared, as it is the pattern for the instruments added below.
    const auto instrument = spec.instruments.front();
    spec.instruments.clear();
    for (int i = 0; i < count; ++i) {
        spec.instruments.push_back(instrument);
        // The bank MSB sits from bit 8 up in this field, so this is MSB 1 with LSB 0.
        spec.instruments.back().bank = 1 << 8;
        spec.instruments.back().program = first + static_cast<std::uint32_t>(i);
    }
    return kel::testsupport::writeDlsBank(spec);
}

// Takes the bank by value, so the caller's bytes stay as they were for comparison. The list is
// shared by reference: a second call with the same list goes on numbering where the first stopped.
Bytes renumbered(Bytes bank, DlsNumberingList& list) {
    renumberDlsInstruments(bank, list);
    return bank;
}

// XMF tests need two tools, so this also skips when XmfWriter can't run, even if the MIDI bytes
// were made.
#define REQUIRE_XMF_TOOLS(bytes) \
    if ((bytes).empty() || !XmfWriter::available()) GTEST_SKIP() << "csvmidi or python3 is missing"

// A song that selects bank MSB 1, program 5 before its notes.
std::string bankSongCsv() {
    // Controller 0 with value 1 is the bank select, and it comes before the program change so that
    // program 5 is looked up in that bank.
    return "0, 0, Header, 1, 2, 96\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
           "2, 0, Start_track\n2, 0, Control_c, 0, 0, 1\n2, 0, Program_c, 0, 5\n"
           "2, 0, Note_on_c, 0, 60, 100\n2, 96, Note_off_c, 0, 60, 0\n2, 96, End_track\n0, 0, End_of_file\n";
}

TEST(MidiMakerXmf, TwoSongsAndOneBankMakeTwoResourcesEachWithTheBank) {
    const Bytes midi = midiFromCsv(smallSongCsv());
    const Bytes banked = midiFromCsv(bankSongCsv());
    REQUIRE_XMF_TOOLS(midi);
    XmfWriter w;
    // Programs 4, 5 and 6, which renumbering turns into 0, 1 and 2. Starting at 4 makes the old
    // and new numbers differ.
    const Bytes bank = bankOfPrograms(3, 4);
    const Bytes file =
        w.make(xmfSpec(xmfFolder({xmfLeaf(w, 0, midi, R"({"4": "one.mid"})"), xmfLeaf(w, 1, banked),
                                  xmfLeaf(w, 2, bank, R"({"1": "piano.dls"})")})));
    MakerFixture f("0530");
    const auto ids = f.insert(file);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(f.layout->findPoolEntry(ids[0]).name, "Vorsyn #1");
    EXPECT_EQ(f.layout->findPoolEntry(ids[1]).name, "Vorsyn #2");
    EXPECT_EQ(f.layout->findPoolEntry(ids[0]).length, 1346u);
    DlsNumberingList list;
    const Bytes expected = renumbered(bank, list);
    // Makes sure that renumbering does change the bytes. Otherwise the checks on data and
    // loadedData below couldn't tell the two apart.
    ASSERT_NE(expected, bank);
    // Both songs are compared with the same expected bytes, so numbering has to start again for
    // each song and not run on from the first to the second.
    for (const std::uint32_t id : ids) {
        const KelDataVorsyn& song = f.song(id);
        ASSERT_EQ(song.dlsEntries.size(), 1u);
        const KelDlsEntry& dls = *song.dlsEntries[0];
        EXPECT_EQ(dls.flag, 1);
        EXPECT_EQ(dls.name, "piano.dls");
        EXPECT_TRUE(dls.loadedData == bank);
        EXPECT_EQ(dls.data, expected);
        EXPECT_EQ(dls.exportable, 1);
        EXPECT_EQ(dls.presetId, -1);
    }
    // Equal content, but an entry object for each song, so the songs don't share one bank object.
    EXPECT_NE(f.song(ids[0]).dlsEntries[0].get(), f.song(ids[1]).dlsEntries[0].get());
    // The second song's bank 1, program 5 is the bank's second instrument, numbered 1: Kel bank 6,
    // program 1 (type 2 the bank, 1 the program).
    std::vector<std::pair<int, int>> changes;
    // Keeps the program and bank changes of channel 0 in event order, which also checks that the
    // bank comes before the program.
    for (const auto& event : f.song(ids[1]).tracks[0])
        if (const auto* change = dynamic_cast<const kel::model::KelEventChannelChange*>(event.get());
            change && change->getChannel() == 0 && change->getChannelChangeType() <= 2)
            changes.emplace_back(change->getChannelChangeType(), change->getValue());
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{2, 6}, {1, 1}}));
    EXPECT_TRUE(f.reporter.ids.empty());

    // A name given names every song.
    const auto named = f.insert(file, "set.xmf");
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(f.layout->findPoolEntry(named[1]).name, "set.xmf");
}

// The version and the content both have to fit: a file with a song is refused at 5.20 and 3.0, and
// a file with only a bank is refused even at 5.30.
TEST(MidiMakerXmf, XmfIsTakenFrom530WithSongsOnly) {
    const Bytes midi = midiFromCsv(smallSongCsv());
    REQUIRE_XMF_TOOLS(midi);
    XmfWriter w;
    const Bytes song = w.make(xmfSpec(xmfFolder({xmfLeaf(w, 0, midi)})));
    const Bytes bankOnly = w.make(xmfSpec(xmfFolder({xmfLeaf(w, 2, bankOfPrograms(1, 0))})));
    struct Case {
        const char* version;
        const Bytes* file;
        bool made;
    };
    for (const Case& c : {Case{"0530", &song, true}, Case{"0600", &song, true}, Case{"0520", &song, false},
                          Case{"0300", &song, false}, Case{"0530", &bankOnly, false}}) {
        SCOPED_TRACE(c.version);
        MakerFixture f(c.version);
        // Both outcomes are checked on both paths: a refused case that returns normally fails on
        // the check after the insertion, and a case that should be made fails in the handler if it
        // throws.
        try {
            EXPECT_EQ(f.insert(*c.file).size(), c.made ? 1u : 0u);
            EXPECT_TRUE(c.made) << "refused content made no error";
        } catch (const KelModelError& error) {
            EXPECT_FALSE(c.made);
            EXPECT_EQ(error.messageId(), msg::kNoContent);
        }
    }
}

TEST(MidiMakerXmf, ABankWithATooLongWaveInsertsNothing) {
    const Bytes midi = midiFromCsv(smallSongCsv());
    REQUIRE_XMF_TOOLS(midi);
    XmfWriter w;
    struct Case {
        int bytes;
        int bits;
        bool inserted;
    };
    // The limit is 16374 samples, not a number of bytes. At 8 bits that is 16374 bytes and at 16
    // bits 32748, and one sample more, 16375 or 32750 bytes, is refused.
    for (const Case& c :
         {Case{16374, 8, true}, Case{16375, 8, false}, Case{32748, 16, true}, Case{32750, 16, false}}) {
        SCOPED_TRACE(c.bytes);
        // The long wave is in the second bank, which no song takes: every bank of the file counts.
        const Bytes file =
            w.make(xmfSpec(xmfFolder({xmfFolder({xmfLeaf(w, 0, midi), xmfLeaf(w, 2, bankOfPrograms(1, 0))}),
                                      xmfFolder({xmfLeaf(w, 5, bankOfPrograms(1, 0, c.bytes, c.bits))})})));
        MakerFixture f("0530");
        EXPECT_EQ(f.insert(file).size(), c.inserted ? 1u : 0u);
        // The refusal is a message and an empty result, not an exception, and no song of the file
        // reaches the pool.
        EXPECT_EQ(f.reporter.ids, c.inserted ? std::vector<std::uint32_t>{}
                                             : std::vector<std::uint32_t>{msg::kDlsWaveTooLong});
        EXPECT_EQ(f.layout->getResourcePool().size(), c.inserted ? 1u : 0u);
    }
}

// The wave format of the file properties refuses an XMF file in the same way as a plain MIDI file,
// although its content would be accepted at this version.
TEST(MidiMakerXmf, AacWorkspacesRefuseXmfToo) {
    const Bytes midi = midiFromCsv(smallSongCsv());
    REQUIRE_XMF_TOOLS(midi);
    XmfWriter w;
    const Bytes file = w.make(xmfSpec(xmfFolder({xmfLeaf(w, 0, midi), xmfLeaf(w, 2, bankOfPrograms(1, 0))})));
    MakerFixture f("0530");
    KelFileProperties properties = f.layout->getFileProperties();
    properties.waveFormat = 2;
    f.layout->setFileProperties(properties);
    EXPECT_TRUE(f.insert(file).empty());
    EXPECT_EQ(f.reporter.ids, std::vector<std::uint32_t>{msg::kAacAlone});
    EXPECT_TRUE(f.layout->getResourcePool().empty());
}

TEST(MidiMakerXmf, BanksOfOneSongAreNumberedTogetherUpTo127) {
    const Bytes midi = midiFromCsv(smallSongCsv());
    REQUIRE_XMF_TOOLS(midi);
    XmfWriter w;
    // Short waves of 40 bytes, 20 samples each, keep a file of 130 instruments small.
    const Bytes first = bankOfPrograms(100, 0, 40);
    const Bytes second = bankOfPrograms(30, 0, 40);
    const Bytes file =
        w.make(xmfSpec(xmfFolder({xmfLeaf(w, 0, midi), xmfLeaf(w, 2, first, R"({"4": "a.dls"})"),
                                  xmfLeaf(w, 3, second, R"({"4": "b.dls"})")})));
    MakerFixture f("0530");
    const auto ids = f.insert(file);
    ASSERT_EQ(ids.size(), 1u);
    // One list for both banks, used in file order, reproduces the shared numbering: the first bank
    // takes 0 to 99 and the second goes on from 100. The 130 instruments are more than the numbers
    // available.
    DlsNumberingList list;
    const Bytes one = renumbered(first, list);
    const Bytes two = renumbered(second, list);
    const auto& entries = f.song(ids[0]).dlsEntries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->data, one);
    EXPECT_EQ(entries[1]->data, two) << "the second bank is numbered on from 100";
    // Running out of numbers is only a warning. The song and both banks stay, and the one message
    // names the second bank, where the numbers ran out.
    EXPECT_EQ(f.reporter.ids, std::vector<std::uint32_t>{msg::kDlsNotNumbered});
    ASSERT_EQ(f.reporter.texts.size(), 1u);
    EXPECT_NE(f.reporter.texts[0].find("b.dls"), std::string::npos);
}

// Programs 7 and 8 of the first bank get numbers 0 and 1, then program 7 of the second gets 2. The
// map holds one number for a locale, so the later bank wins: 7 leads to 2 and 8 to 1. In its keys
// the bank MSB sits from bit 16 up.
TEST(MidiMakerXmf, FindInstrumentListMapsEveryLocaleToItsNumber) {
    KelResourceMakerVorsyn::RenumberMap map;
    Bytes first = bankOfPrograms(2, 7);
    Bytes second = bankOfPrograms(1, 7);  // the same locale as the first bank's first instrument
    EXPECT_TRUE(KelResourceMakerVorsyn::findInstrumentList(first, map));
    EXPECT_TRUE(KelResourceMakerVorsyn::findInstrumentList(second, map));
    ASSERT_EQ(map.numbering.entries.size(), 3u);
    EXPECT_EQ(map.numbering.entries[2].number, 2) << "a locale met again gets a number of its own";
    EXPECT_EQ(map.instruments, (KelSmfImporter::InstrumentMap{{1u << 16 | 7, 2}, {1u << 16 | 8, 1}}));
    Bytes notDls = {1, 2, 3};
    EXPECT_FALSE(KelResourceMakerVorsyn::findInstrumentList(notDls, map));
    // Bytes that are no bank are refused and left untouched, although they are passed by reference
    // and a real bank is renumbered in place.
    EXPECT_EQ(notDls, (Bytes{1, 2, 3}));
}

// --- Real songs through the layout into Kel files ----------------------------------

std::vector<std::filesystem::path> realSongs() {
    std::vector<std::filesystem::path> songs;
    for (const char* folder : {"/usr/share/games/openttd/baseset/openmsx", "/usr/share/planetblupi/music"}) {
        // With an error code passed in, a folder that doesn't exist gives an empty range instead
        // of an exception.
        std::error_code error;
        for (const auto& item : std::filesystem::directory_iterator(folder, error))
            if (item.path().extension() == ".mid") songs.push_back(item.path());
    }
    // Directory order is unspecified, so sorting makes the tests run in the same order each time.
    std::ranges::sort(songs);
    return songs;
}

// These events come from writing the file and not from the song, so comparisons and length
// measurements leave them out.
bool isMarker(const KelEvent& event) {
    return event.getType() == KelEvent::kTypeEndOfTrack || event.getType() == KelEvent::kTypeFiller;
}

// Every event of the resource is in the generated file at its start plus its time (to
// within a tick), with the same bytes; only short drum gates may have been corrected.
void expectSameEvents(const KelDataVorsyn& song, std::uint32_t start, const KelFile& generated,
                      const std::string& name) {
    const double tolerance = longestTickMs(generated) + 1.0;
    std::size_t notes = 0;
    for (std::size_t t = 0; t < song.tracks.size(); ++t) {
        // The writer leaves out empty tracks at the end.
        std::vector<const KelEvent*> written;
        // For a track the file doesn't have, the list stays empty, and the size check below then
        // passes only if the song's track is empty too.
        if (t < generated.tracks.size())
            for (const auto& event : generated.tracks[t])
                if (!isMarker(*event)) written.push_back(event.get());
        // A fatal check, since the loop below uses one index for both lists.
        ASSERT_EQ(written.size(), song.tracks[t].size()) << name << " track " << t;
        for (std::size_t i = 0; i < written.size(); ++i) {
            const KelEvent& want = *song.tracks[t][i];
            const KelEvent& got = *written[i];
            // Also fatal: the note casts below depend on both events being of the type found in
            // the song.
            ASSERT_EQ(got.getType(), want.getType()) << name << " track " << t << " event " << i;
            EXPECT_NEAR(double(got.getTime()), double(start + want.getTime()), tolerance)
                << name << " track " << t << " event " << i;
            Bytes a, b;
            want.getData(a);
            got.getData(b);
            // The first byte of each serialised event is left out of the comparison, so both must
            // have at least one.
            a.erase(a.begin());
            b.erase(b.begin());
            // Other events have to match in all remaining bytes. A note's gate may have been
            // corrected, so notes are compared field by field instead.
            if (want.getType() != KelEvent::kTypeNote) {
                EXPECT_EQ(b, a) << name << " track " << t << " event " << i;
                continue;
            }
            ++notes;
            const auto& n = static_cast<const kel::model::KelEventNote&>(want);
            const auto& m = static_cast<const kel::model::KelEventNote&>(got);
            EXPECT_EQ(std::tuple(m.getChannel(), m.getKey(), m.getVelocity(), m.getOctaveShift()),
                      std::tuple(n.getChannel(), n.getKey(), n.getVelocity(), n.getOctaveShift()))
                << name << " track " << t << " event " << i;
            if (m.getGate() != n.getGate()) {
                EXPECT_TRUE(n.getGate() <= 50 && m.getGate() <= 50)
                    << name << " only short drum gates change: " << n.getGate() << " -> " << m.getGate();
            }
        }
    }
    // Guards against a comparison that passes because there was nothing to compare.
    EXPECT_GT(notes, 0u) << name;
}

TEST(KelFileGeneration, RealSongsRoundTripThroughTheLayout) {
    const auto songs = realSongs();
    if (songs.empty()) GTEST_SKIP() << "openttd-openmsx and planetblupi-music-midi are not installed";
    for (const std::string version : {"0300", "0530"}) {
        for (const auto& path : songs) {
            const std::string name = path.filename().string() + " at " + version;
            MakerFixture f(version);
            const auto ids = f.insert(readFile(path));
            ASSERT_EQ(ids.size(), 1u) << name;
            f.place(ids[0], 1230);
            // Kept to show after two generations that the song in the pool was not changed.
            const Bytes before = f.song(ids[0]).songBytes();

            Bytes out;
            f.layout->generateKelFile(out);
            KelFile read;
            read.parse(out);
            Bytes again;
            // Writes the model as it was parsed, with no preparation, so equal bytes show that
            // parsing lost nothing.
            read.getData(again, KelFile::Prepare::No);
            EXPECT_EQ(again, out) << name << ": kelmodel writes the file back differently";
            EXPECT_EQ(
                read.context.versionMajor * 100 + read.context.versionMinor,
                static_cast<unsigned>(std::stoi(version.substr(0, 2)) * 100 + std::stoi(version.substr(2))))
                << name;
            // Has to run before the comparison, which reads absolute times from the generated
            // events.
            KelFile::computeEventTimes(read.tracks);
            expectSameEvents(f.song(ids[0]), 1230, read, name);

            // Length and a second generation leave the layout as it was.
            std::uint32_t last = 0;
            // Finds the latest end of the real events, start plus duration. The layout's own
            // length has to agree with it to within a tick.
            for (const auto& track : read.tracks)
                for (const auto& event : track)
                    if (!isMarker(*event)) last = std::max(last, event->getTime() + event->getDuration());
            EXPECT_NEAR(double(f.layout->computeLengthMs()), double(last), longestTickMs(read) + 1.0) << name;
            EXPECT_EQ(f.song(ids[0]).songBytes(), before) << name;
            Bytes second;
            f.layout->generateKelFile(second);
            // Generation copies the events, so a second run from the same layout must give the
            // same bytes.
            EXPECT_EQ(second, out) << name;
        }
    }
}

}  // namespace
}  // namespace kel::forge::test
