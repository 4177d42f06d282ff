// The passes over a generated file and the header the layout's properties make.

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "LayoutTestSupport.h"
#include "kelforge/KelGenerationPasses.h"
#include "kelforge/ModelError.h"
#include "kelforge/ModelReporter.h"
#include "kelmodel/KelEventAnimPkt.h"
#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelEventJump.h"
#include "kelmodel/KelEventMasterVolume.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventPicturePkt.h"
#include "kelmodel/KelEventTiming.h"
#include "kelmodel/KelHeaderDate.h"
#include "kelmodel/KelHeaderPoly.h"
#include "kelmodel/KelHeaderString.h"

namespace kel::forge::test {
namespace {

using kel::model::KelEvent;
using kel::model::KelFile;
using kel::model::KelTrack;
using kel::model::KelTrackList;

// Stamps an absolute time on a new event and hands ownership straight back, so an event can be
// built inside an argument list. The concrete type is kept in the result; the conversion to
// KelEvent happens only when the event enters a list.
template <typename Event>
std::unique_ptr<Event> at(std::uint32_t time, std::unique_ptr<Event> event) {
    event->setTime(time);
    return event;
}

// Packet type 1 comes back from getType() as kAnim1 and packet type 2 as kAnim2, which is how the
// expected lists below tell the two apart.
std::unique_ptr<kel::model::KelEventAnimPkt> animation(int packetType, std::uint32_t time) {
    auto event = std::make_unique<kel::model::KelEventAnimPkt>();
    event->setPacketType(packetType);
    return at(time, std::move(event));
}

// Timebase comes before tempo here. A tick lasts 60000 / timebase / tempo milliseconds, so
// timing(48, 125, t) gives ticks of 10 ms.
std::unique_ptr<kel::model::KelEventTiming> timing(int timebase, int tempo, std::uint32_t time) {
    auto event = std::make_unique<kel::model::KelEventTiming>();
    event->setTempo(tempo);
    event->setTimebase(timebase);
    return at(time, std::move(event));
}

// With back false the event is a loop start, with back true the jump that returns to it. The
// timing pass treats the two differently.
std::unique_ptr<kel::model::KelEventJump> jump(bool back, std::uint32_t time) {
    auto event = std::make_unique<kel::model::KelEventJump>();
    event->setJumpBack(back);
    return at(time, std::move(event));
}

// Kind and time of every event of the first track.
std::vector<std::pair<int, std::uint32_t>> kindsAndTimes(const KelFile& file) {
    std::vector<std::pair<int, std::uint32_t>> out;
    for (const auto& event : file.tracks.front()) out.emplace_back(event->getType(), event->getTime());
    return out;
}

// Puts the events on the first track in exactly the order given, without sorting by time. The
// order tests depend on that, since some of them build a track whose times run backwards.
KelFile oneTrack(std::vector<std::unique_ptr<KelEvent>> events) {
    KelFile file;
    file.tracks.resize(4);
    for (auto& event : events) file.tracks.front().push_back(std::move(event));
    return file;
}

// Takes the events as separate arguments because an initializer list can only copy its elements
// and a unique_ptr cannot be copied. The fold over the comma operator pushes them from left to
// right, so the argument order is the track order.
template <typename... Events>
KelFile oneTrackOf(Events... events) {
    std::vector<std::unique_ptr<KelEvent>> list;
    (list.push_back(std::move(events)), ...);
    return oneTrack(std::move(list));
}

constexpr int kAnim1 = KelEvent::kTypeAnimPkt1;
constexpr int kAnim2 = KelEvent::kTypeAnimPkt1 + 1;
constexpr int kPicture = KelEvent::kTypePicturePkt;

// The type-1 packet has to end up directly behind the picture and no earlier than it, while the
// type-2 packet keeps its place and time. Both halves reach the same result, one from equal times
// and one from an earlier packet.
TEST(GenerationPasses, TypeOneAnimationPacketMovesBehindThePicture) {
    KelFile file = oneTrackOf(animation(1, 100), at(100, std::make_unique<kel::model::KelEventPicturePkt>()),
                              animation(2, 300));
    // The return value tells that the track was changed; the settled track in the next test has to
    // give false.
    EXPECT_TRUE(orderAnimationPackets(file));
    EXPECT_EQ(kindsAndTimes(file),
              (std::vector<std::pair<int, std::uint32_t>>{{kPicture, 100}, {kAnim1, 100}, {kAnim2, 300}}));

    // Earlier in time it takes the picture's time.
    KelFile early = oneTrackOf(animation(1, 40), at(100, std::make_unique<kel::model::KelEventPicturePkt>()),
                               animation(2, 300));
    // Here the packet moves from 40 to 100. Keeping 40 behind a picture at 100 would leave the
    // track with times that run backwards.
    orderAnimationPackets(early);
    EXPECT_EQ(kindsAndTimes(early),
              (std::vector<std::pair<int, std::uint32_t>>{{kPicture, 100}, {kAnim1, 100}, {kAnim2, 300}}));
}

// Covers the two cases in which the pass must leave the track as it is: a type-2 packet that comes
// before the picture in time, and a type-1 packet that already stands behind the picture.
TEST(GenerationPasses, AnimationPacketsOutOfTimeOrderOrAlreadyBehindStay) {
    // The type-2 packet before the picture in time: nothing moves.
    KelFile late = oneTrackOf(animation(1, 100), at(300, std::make_unique<kel::model::KelEventPicturePkt>()),
                              animation(2, 200));
    orderAnimationPackets(late);
    EXPECT_EQ(kindsAndTimes(late),
              (std::vector<std::pair<int, std::uint32_t>>{{kAnim1, 100}, {kPicture, 300}, {kAnim2, 200}}));

    // A second type-1 packet behind the picture (the state a move leaves) must not swap
    // back and forth with it.
    KelFile settled = oneTrackOf(at(100, std::make_unique<kel::model::KelEventPicturePkt>()),
                                 animation(1, 100), animation(1, 100), animation(2, 300));
    // Both the return value and the list are checked, because two equal type-1 packets that
    // changed places would give the same list of kinds and times.
    EXPECT_FALSE(orderAnimationPackets(settled));
    EXPECT_EQ(kindsAndTimes(settled), (std::vector<std::pair<int, std::uint32_t>>{
                                          {kPicture, 100}, {kAnim1, 100}, {kAnim1, 100}, {kAnim2, 300}}));
}

// A loop start needs a timing at its own time, directly behind it. One that already stands there
// is enough: the third row ends with two timings, not three. A jump back gets none, so the second
// row stays as built.
TEST(GenerationPasses, TimingIsRestatedBehindLoopStartsOnly) {
    struct Case {
        const char* name;
        bool jumpBack;
        bool timingAtJump;
        bool earlierTiming;
        std::vector<std::pair<int, std::uint32_t>> expected;
    };
    constexpr int kTiming = KelEvent::kTypeTiming;
    constexpr int kJump = KelEvent::kTypeJump;
    const std::vector<Case> cases = {
        {"loop start", false, false, true, {{kTiming, 0}, {kJump, 500}, {kTiming, 500}}},
        {"jump back", true, false, true, {{kTiming, 0}, {kJump, 500}}},
        {"loop start with its timing", false, true, true, {{kTiming, 0}, {kJump, 500}, {kTiming, 500}}},
        {"loop start before any timing", false, false, false, {{kJump, 500}, {kTiming, 500}}},
    };
    for (const Case& c : cases) {
        // The row's flags are turned into events in time order: the timing at 0, the jump at 500,
        // then the jump's own timing at 500. The last two share a time, so their order comes from
        // the order of these pushes.
        std::vector<std::unique_ptr<KelEvent>> events;
        if (c.earlierTiming) events.push_back(timing(96, 120, 0));
        events.push_back(jump(c.jumpBack, 500));
        if (c.timingAtJump) events.push_back(timing(192, 60, 500));
        KelFile file = oneTrack(std::move(events));
        restateTimingAfterJumps(file);
        EXPECT_EQ(kindsAndTimes(file), c.expected) << c.name;
        const auto& last = file.tracks.front().back();
        // In the jump back row the last event is the jump itself, and the cast below would be
        // wrong for it. The check on the kind also protects the cast when the pass failed to add a
        // timing.
        if (c.jumpBack || last->getType() != kTiming) continue;
        const auto& restated = static_cast<const kel::model::KelEventTiming&>(*last);
        // The jump's own timing wins, then the earlier one, then the default of 48 at 125.
        // Timebase and tempo are compared separately because 96 at 120 and 192 at 60 give the same
        // tick length, so the length alone could not show which of them was used.
        const int timebase = c.timingAtJump ? 192 : c.earlierTiming ? 96 : 48;
        const int tempo = c.timingAtJump ? 60 : c.earlierTiming ? 120 : 125;
        EXPECT_EQ(restated.getTimebase(), timebase) << c.name;
        EXPECT_EQ(restated.getTempo(), tempo) << c.name;
    }
}

// Random first tracks of loop starts, jumps back, timings and notes, several at one time:
// the pass gives what the plain scan gives, restated timings and all.
TEST(GenerationPasses, RestatedTimingsEqualThoseOfThePlainScan) {
    // The fixed seed makes the sequence of rounds repeatable, so the round number in a failure
    // message can be found again.
    std::mt19937 random(82);
    for (int round = 0; round < 300; ++round) {
        // Builds a track from a seed alone. The events are held by unique_ptr and cannot simply be
        // copied, so calling this twice with one seed is how both passes get equal input that they
        // may change independently.
        const auto make = [](std::uint32_t seed) {
            std::mt19937 events(seed);
            std::vector<std::unique_ptr<KelEvent>> list;
            // Gives 0 to 39 events, so an empty track is among the possible inputs.
            const int count = static_cast<int>(events() % 40);
            std::uint32_t time = 0;
            for (int index = 0; index < count; ++index) {
                // Steps of 0, 100 or 200. A step of 0 puts several events at one time, where the
                // order of jump and timing decides whether a restated timing is needed.
                time += events() % 3 * 100;
                switch (events() % 4) {
                    case 0:
                        list.push_back(timing(48 * static_cast<int>(1 + events() % 4),
                                              60 + static_cast<int>(events() % 100), time));
                        break;
                    // Two of the four draws make a jump, and a third of those are jumps back, so
                    // loop starts are the most frequent jumps and the pass has work to do.
                    case 1:
                    case 2:
                        list.push_back(jump(events() % 3 == 0, time));
                        break;
                    default:
                        list.push_back(at(time, std::make_unique<kel::model::KelEventNote>()));
                        break;
                }
            }
            return oneTrack(std::move(list));
        };
        const std::uint32_t seed = random();
        KelFile looked = make(seed);
        KelFile scanned = make(seed);
        restateTimingAfterJumps(looked);
        restateTimingAfterJumpsByScan(scanned);
        // This must be an ASSERT: equal lists also mean equal lengths, and the loop below uses one
        // index for both tracks.
        ASSERT_EQ(kindsAndTimes(looked), kindsAndTimes(scanned)) << "round " << round;
        kel::model::KelBytes a, b;
        for (std::size_t i = 0; i < looked.tracks.front().size(); ++i) {
            // Kind and time do not show which timebase and tempo were restated. The encoded bytes
            // do, so the events are compared in that form as well.
            looked.tracks.front()[i]->getData(a);
            scanned.tracks.front()[i]->getData(b);
            ASSERT_EQ(a, b) << "round " << round << ", event " << i;
        }
    }
}

// Collects the message ids of questions, notices and log lines in one list in order of arrival, so
// a test can check both what was reported and that nothing else was. The text is kept for log
// lines only.
class RecordingReporter : public ModelReporter {
public:
    // Every question is answered with no.
    bool ask(std::uint32_t id, const std::string&) override {
        ids.push_back(id);
        return false;
    }
    void notify(std::uint32_t id, const std::string&) override { ids.push_back(id); }
    void log(std::uint32_t id, const std::string& text) override {
        ids.push_back(id);
        texts.push_back(text);
    }
    std::vector<std::uint32_t> ids;
    std::vector<std::string> texts;
};

std::unique_ptr<kel::model::KelEventMasterVolume> masterVolume(int volume, std::uint32_t time) {
    auto event = std::make_unique<kel::model::KelEventMasterVolume>();
    event->setVolume(volume);
    return at(time, std::move(event));
}

// The last volume wins: of 100 at time 0 and 40 at 2000, one event with 40 remains, at time 0 and
// in front. The others are removed and the loss is reported.
TEST(GenerationPasses, LastMasterVolumeGoesFirstAtTheStart) {
    auto note = std::make_unique<kel::model::KelEventNote>(kel::model::KelNoteForm::FourBytes);
    KelFile file = oneTrackOf(masterVolume(100, 0), at(1000, std::move(note)), masterVolume(40, 2000));
    RecordingReporter reporter;
    EXPECT_TRUE(moveMasterVolumeFirst(file, &reporter));
    EXPECT_EQ(kindsAndTimes(file), (std::vector<std::pair<int, std::uint32_t>>{
                                       {KelEvent::kTypeMasterVolume, 0}, {KelEvent::kTypeNote, 1000}}));
    EXPECT_EQ(static_cast<const kel::model::KelEventMasterVolume&>(*file.tracks[0][0]).getVolume(), 40);
    // Comparing the whole list shows that the message came once and that no other message came
    // with it.
    EXPECT_EQ(reporter.ids, std::vector<std::uint32_t>{msg::kMasterVolumesDropped});

    EXPECT_FALSE(moveMasterVolumeFirst(file, &reporter)) << "a second pass finds it in place";

    KelFile none = oneTrackOf(timing(48, 125, 0));
    // A track without a master volume does not get one: the pass only moves what is there and
    // reports no change.
    EXPECT_FALSE(moveMasterVolumeFirst(none, &reporter));
    EXPECT_EQ(kindsAndTimes(none), (std::vector<std::pair<int, std::uint32_t>>{{KelEvent::kTypeTiming, 0}}));

    // A lone volume later on still moves to the front, and nothing is dropped.
    KelFile lone = oneTrackOf(timing(48, 125, 0), masterVolume(90, 500));
    EXPECT_TRUE(moveMasterVolumeFirst(lone, &reporter));
    EXPECT_EQ(kindsAndTimes(lone), (std::vector<std::pair<int, std::uint32_t>>{
                                       {KelEvent::kTypeMasterVolume, 0}, {KelEvent::kTypeTiming, 0}}));
    // The reporter is shared by all the calls above, so a size of still 1 shows that the second
    // pass, the track without a volume and the lone volume reported nothing.
    EXPECT_EQ(reporter.ids.size(), 1u);
}

// A drum-note track: (delta, kind) steps after a note of the given gate.
struct DrumCase {
    const char* name;
    // In ticks, like the deltas below. When it equals expectedGate, the row stands for a note that
    // must be left alone.
    int gate;
    int channelOfTrack;                           // the note's channel within track 2 (MIDI channel 8 + it)
    bool melodicBank;                             // a bank 3 change on the note's channel first
    std::vector<std::pair<int, bool>> following;  // delta, a repeat of the key
    int expectedGate;
};

// Builds track 2 from the row: the optional bank change, the note under test at delta 0, then the
// steps that follow. Times are given as deltas only, so the distance to a later stroke is the sum
// of the deltas up to it.
KelTrackList drumTracks(const DrumCase& c) {
    KelTrackList tracks(4);
    KelTrack& track = tracks[2];
    if (c.melodicBank) {
        auto bank = std::make_unique<kel::model::KelEventChannelChange>();
        bank->setChannelChangeType(2);
        bank->setChannel(c.channelOfTrack);
        bank->setValue(3);
        track.push_back(std::move(bank));
    }
    // The repeats are long strokes, which the check leaves alone.
    auto makeNote = [&](int gate, int delta) {
        auto note = std::make_unique<kel::model::KelEventNote>(kel::model::KelNoteForm::FourBytes);
        note->setChannel(c.channelOfTrack);
        // One key for every note, which makes each later note a repeat of the first one.
        note->setKey(20);
        note->setGate(gate);
        note->setDeltaTime(delta);
        return note;
    };
    track.push_back(makeNote(c.gate, 0));
    for (const auto& [delta, repeat] : c.following) {
        if (repeat) {
            track.push_back(makeNote(60, delta));
        } else {
            // A filler whose only purpose is its delta: it lets time pass without being a stroke.
            // In the first row, 10 ticks to the filler and 14 to the repeat add up to a distance
            // of 24.
            auto other = std::make_unique<kel::model::KelEventChannelChange>();
            other->setChannelChangeType(3);
            other->setDeltaTime(delta);
            track.push_back(std::move(other));
        }
    }
    return tracks;
}

// Returns the gate of the note under test, since drumTracks puts it before the repeats. The result
// is -1 when the track holds no note, which matches no expected gate.
int firstNoteGate(const KelTrackList& tracks) {
    for (const auto& event : tracks[2])
        if (event->getType() == KelEvent::kTypeNote)
            return static_cast<const kel::model::KelEventNote&>(*event).getGate();
    return -1;
}

TEST(GenerationPasses, ShortDrumGatesEndBeforeTheNextStroke) {
    // A corrected gate is the distance to the next stroke or to the track's end minus one, but at
    // most 50: 24 gives 23, 30 gives 29, and 60 ticks of other events give 50. A repeat at
    // distance 0 also gives 50. Gates above 50, other channels and a drum channel switched to bank
    // 3 are left alone.
    const std::vector<DrumCase> cases = {
        {"repeat 24 ticks later", 10, 1, false, {{10, false}, {14, true}}, 23},
        {"repeat at once", 10, 1, false, {{0, true}, {30, false}}, 50},
        {"more than 51 ticks of other events", 10, 1, false, {{30, false}, {30, false}, {30, true}}, 50},
        {"track ends 30 ticks later", 10, 1, false, {{30, false}}, 29},
        {"gate above 50", 60, 1, false, {{24, true}}, 60},
        {"melodic channel", 10, 2, false, {{24, true}}, 10},
        {"bank 3 on the drum channel", 10, 1, true, {{24, true}}, 10},
        {"already right", 23, 1, false, {{24, true}}, 23},
    };
    for (const DrumCase& c : cases) {
        KelTrackList tracks = drumTracks(c);
        // The expected answer follows from the row: a fix is due exactly when the gate has to
        // change.
        const bool fix = c.expectedGate != c.gate;
        // The check runs first on the untouched tracks, then the correction on the same ones. Both
        // must give the same answer, and only the second call may write the gate.
        EXPECT_EQ(checkDrumNotes(tracks, CheckOnly::Yes), fix) << c.name;
        EXPECT_EQ(firstNoteGate(tracks), c.gate) << c.name << ": a check alone changed the gate";
        EXPECT_EQ(checkDrumNotes(tracks, CheckOnly::No), fix) << c.name;
        EXPECT_EQ(firstNoteGate(tracks), c.expectedGate) << c.name;
        EXPECT_FALSE(checkDrumNotes(tracks, CheckOnly::Yes))
            << c.name << ": a corrected track still needs a fix";
    }
}

// The ids of the header subchunks of a built model, in order.
std::vector<std::string> subchunkIds(const KelFile& file) {
    std::vector<std::string> ids;
    for (const auto& subchunk : file.subchunks) ids.push_back(subchunk->getId());
    return ids;
}

// Finds a subchunk by its id and returns it as its concrete type. A missing id or a subchunk of
// another class throws, so a test fails there and callers need no null check. The reference points
// into the file, which must outlive it.
template <typename Subchunk>
const Subchunk& subchunkOf(const KelFile& file, const std::string& id) {
    for (const auto& subchunk : file.subchunks)
        if (subchunk->getId() == id) return dynamic_cast<const Subchunk&>(*subchunk);
    throw std::runtime_error("no " + id);
}

TEST(KelFileHeader, SubchunksFollowThePropertiesInOrder) {
    LayoutFixture f;
    // Starts as version 3.0 with the other properties at their defaults. The same object is
    // extended step by step below, so later builds keep what earlier ones set.
    KelFileProperties properties(3, 0);
    KelFile plain;
    f.layout->setFileProperties(properties);
    f.layout->buildKelFile(plain);
    EXPECT_EQ(subchunkIds(plain), (std::vector<std::string>{"vers", "sorc", "date", "code", "wave", "tool"}));
    EXPECT_EQ(plain.contentClass, 2);
    EXPECT_EQ(plain.tracks.size(), 4u);
    EXPECT_TRUE(plain.context.noteForm);
    EXPECT_TRUE(plain.context.picturePacketInfo);

    // Two digits of major and two of minor version: "0530" is read as 5 and 30, as the context
    // checks below confirm.
    properties.version = "0530";
    properties.title = "Title";
    properties.copyright = "(c) us";
    properties.author = "secret";
    properties.charSet = 0;
    properties.positionUnits = "Percent";
    properties.day = "5";
    properties.month = "3";
    properties.year = "2004";
    properties.polyphonyMode = 3;
    f.layout->setFileProperties(properties);
    KelFile full;
    f.layout->buildKelFile(full);
    EXPECT_EQ(subchunkIds(full), (std::vector<std::string>{"vers", "titl", "sorc", "copy", "date", "prot",
                                                           "wave", "poly", "tool"}));
    EXPECT_EQ(full.context.versionMajor, 5u);
    EXPECT_EQ(full.context.versionMinor, 30u);
    EXPECT_FALSE(full.context.picturePacketInfo);
    EXPECT_EQ(subchunkOf<kel::model::KelHeaderPoly>(full, "poly").getMode(), 3);
    int year = 0, month = 0, day = 0;
    subchunkOf<kel::model::KelHeaderDate>(full, "date").getDate(year, month, day);
    EXPECT_EQ(std::tuple(year, month, day), std::tuple(2004, 3, 5));

    // "poly" from major version 5 on.
    for (const auto& [version, poly] : {std::pair{"0300", false}, std::pair{"0401", false},
                                        std::pair{"0500", true}, std::pair{"0520", true}}) {
        properties.version = version;
        f.layout->setFileProperties(properties);
        KelFile file;
        f.layout->buildKelFile(file);
        const auto ids = subchunkIds(file);
        EXPECT_EQ(std::ranges::count(ids, "poly"), poly ? 1 : 0) << version;
    }
}

// The date is read from the clock both before and after the build, and either day is accepted.
// Otherwise a run across midnight could fail.
TEST(KelFileHeader, EmptyDateFieldsGiveToday) {
    LayoutFixture f;
    std::tm before{};
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &before);
    KelFile file;
    f.layout->buildKelFile(file);
    std::tm after{};
    const std::time_t later = std::time(nullptr);
    localtime_r(&later, &after);
    int year = 0, month = 0, day = 0;
    subchunkOf<kel::model::KelHeaderDate>(file, "date").getDate(year, month, day);
    // A tm counts years from 1900 and months from 0, while the header's date holds the plain
    // numbers.
    const auto today = [](const std::tm& t) { return std::tuple(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday); };
    EXPECT_TRUE(std::tuple(year, month, day) == today(before) ||
                std::tuple(year, month, day) == today(after));
}

TEST(KelFileHeader, ToolNamesTheProgramsVersion) {
    LayoutFixture f;
    KelFile file;
    f.layout->buildKelFile(file);
    const std::string tool = subchunkOf<kel::model::KelHeaderString>(file, "tool").getText();
    // major.minor.build: three decimal numbers.
    int dots = 0;
    for (const char c : tool) {
        if (c == '.')
            ++dots;
        else
            EXPECT_TRUE(c >= '0' && c <= '9') << tool;
    }
    EXPECT_EQ(dots, 2) << tool;
}

TEST(KelFileGeneration, EmptyLayoutWritesTheHeaderAndNoEvents) {
    LayoutFixture f;
    // The generated bytes are parsed again, so this covers the writer's output as a reader finds
    // it, not just the model in memory.
    Bytes out;
    f.layout->generateKelFile(out);
    KelFile read;
    read.parse(out);
    EXPECT_EQ(subchunkIds(read).front(), "vers");
    // The writer's start timing and the end markers, nothing else.
    for (const auto& track : read.tracks)
        for (const auto& event : track)
            EXPECT_TRUE(event->getType() == KelEvent::kTypeEndOfTrack ||
                        event->getType() == KelEvent::kTypeTiming);
    EXPECT_EQ(f.layout->computeLengthMs(), 0u);
}

}  // namespace
}  // namespace kel::forge::test
