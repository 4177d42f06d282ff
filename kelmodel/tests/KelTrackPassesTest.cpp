/*
 * Tests the passes that turn a track list into what the writer stores: placeNopMarkers puts
 * fillers ahead of certain events, computeEventTimes turns delta ticks into milliseconds, and
 * requantizeDeltaTimes turns milliseconds back into delta ticks of at most 255. Tracks are built
 * from short Spec lists, run through one or more passes, and compared as kind and delta pairs or
 * as lists of times. Plain, slow versions of the timing, requantizing and sorting rules serve as
 * references for random songs. The last groups check that the writer's Prepare modes match the
 * passes run in sequence, that retimingKeepsTracks predicts when preparing changes nothing, and
 * that events of one time are ordered by kind. Random engines have fixed seeds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "KelRound.h"
#include "KelTestSupport.h"
#include "kelmodel/KelError.h"
#include "kelmodel/KelEventAnimPkt.h"
#include "kelmodel/KelEventCuePoint.h"
#include "kelmodel/KelEventJump.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventPictureCtrl.h"
#include "kelmodel/KelEventPicturePkt.h"
#include "kelmodel/KelEventPlayCtrl.h"
#include "kelmodel/KelEventTiming.h"
#include "kelmodel/KelEventVibCtrl.h"
#include "kelmodel/KelEventWavePkt.h"
#include "kelmodel/KelFile.h"
#include "kelmodel/KelTickClock.h"

namespace kelmodel_track_passes_test {

using namespace kel::model;

using keltest::outcomeOf;
using keltest::runtimeError;

namespace {

// Events by what the passes tell apart.
enum class Ev {
    // Some values share an event class and differ only in a flag or type set by make(): CueStart
    // and CueEnd, Wave and ChainedWave, Jump and JumpBack, Anim1 and Anim2. The passes treat the
    // two halves of such a pair differently, or order them differently.
    Note,
    Filler,
    End,
    Vib,
    CueStart,
    CueEnd,
    Wave,
    ChainedWave,
    Jump,
    JumpBack,
    PicCtrl,
    PicPkt,
    Anim1,
    Anim2,
    Timing
};

// The delta is in ticks and the time in milliseconds. They are independent, so a case fills in the
// one its pass reads, and may give both even where they disagree.
struct Spec {
    Ev ev;
    int delta = 0;
    std::uint32_t time = 0;
};

// Each Ev value needs a case here: the pointer starts out null and is dereferenced after the
// switch. The caller owns the event returned.
std::unique_ptr<KelEvent> make(const Spec& spec) {
    std::unique_ptr<KelEvent> event;
    switch (spec.ev) {
        case Ev::Note: {
            auto note = std::make_unique<KelEventNote>();
            // The expected end markers rest on this length. A last note at 3000 ms ends at 3250
            // ms, which is 25 ticks later at the default 10 ms a tick.
            note->setGate(0);  // 250 ms
            event = std::move(note);
            break;
        }
        case Ev::Filler:
        case Ev::End: {
            auto ctrl = std::make_unique<KelEventPlayCtrl>();
            ctrl->setCtrlType(spec.ev == Ev::Filler ? KelEventPlayCtrl::kFiller
                                                    : KelEventPlayCtrl::kEndOfTrack);
            event = std::move(ctrl);
            break;
        }
        case Ev::Vib:
            event = std::make_unique<KelEventVibCtrl>();
            break;
        case Ev::CueStart:
        case Ev::CueEnd: {
            auto cue = std::make_unique<KelEventCuePoint>();
            cue->setStart(spec.ev == Ev::CueStart);
            event = std::move(cue);
            break;
        }
        case Ev::Wave:
        case Ev::ChainedWave: {
            auto wave = std::make_unique<KelEventWavePkt>();
            wave->setChained(spec.ev == Ev::ChainedWave);
            event = std::move(wave);
            break;
        }
        case Ev::Jump:
        case Ev::JumpBack: {
            auto jump = std::make_unique<KelEventJump>();
            jump->setJumpBack(spec.ev == Ev::JumpBack);
            event = std::move(jump);
            break;
        }
        case Ev::PicCtrl:
            event = std::make_unique<KelEventPictureCtrl>();
            break;
        case Ev::PicPkt:
            event = std::make_unique<KelEventPicturePkt>();
            break;
        case Ev::Anim1:
        case Ev::Anim2: {
            auto anim = std::make_unique<KelEventAnimPkt>(5);
            anim->setPacketType(spec.ev == Ev::Anim1 ? 1 : 2);
            event = std::move(anim);
            break;
        }
        case Ev::Timing: {
            auto timing = std::make_unique<KelEventTiming>();
            // A tick then lasts 60000 / 120 / 48 ms, about 10.417 ms, so 48 ticks make 500 ms and
            // a 250 ms note spans 24 ticks.
            timing->setTimebase(48);
            timing->setTempo(120);
            event = std::move(timing);
            break;
        }
    }
    event->setDeltaTime(spec.delta);
    event->setTime(spec.time);
    return event;
}

// The track takes ownership of its events. Their addresses stay the same when the track is moved
// or sorted, which the order tests use to tell events apart.
KelTrack makeTrack(const std::vector<Spec>& specs) {
    KelTrack track;
    for (const Spec& spec : specs) track.push_back(make(spec));
    return track;
}

// An empty inner list gives a track without events, not a missing track, so track indexes match
// those of the specs.
KelTrackList makeTracks(const std::vector<std::vector<Spec>>& specs) {
    KelTrackList tracks;
    for (const auto& track : specs) tracks.push_back(makeTrack(track));
    return tracks;
}

// Kind and delta time of each event, to compare tracks in one expression.
struct Seen {
    // Held as int, not as an enum, so that the constants below and getType() can be used in the
    // same braces.
    int kind;
    int delta;
    friend bool operator==(const Seen&, const Seen&) = default;
    // Lets a failed comparison print readable pairs in place of raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const Seen& seen) {
        return out << "{kind " << seen.kind << ", delta " << seen.delta << "}";
    }
};

// The result is a copy, so a snapshot taken before a pass can be compared with the track after it.
std::vector<Seen> seen(const KelTrack& track) {
    std::vector<Seen> out;
    for (const auto& event : track) out.push_back({event->getType(), event->getDeltaTime()});
    return out;
}

std::vector<std::uint32_t> times(const KelTrack& track) {
    std::vector<std::uint32_t> out;
    for (const auto& event : track) out.push_back(event->getTime());
    return out;
}

// Short int names keep the expected tables readable; Seen compares kinds by these numbers, so both
// cue point forms appear as kCue and both wave forms as kWave.
constexpr int kNote = KelEvent::kTypeNote;
constexpr int kFiller = KelEvent::kTypeFiller;
constexpr int kEnd = KelEvent::kTypeEndOfTrack;
constexpr int kVib = KelEvent::kTypeVibCtrl;
constexpr int kWave = KelEvent::kTypeWavePkt;
constexpr int kJump = KelEvent::kTypeJump;
constexpr int kCue = KelEvent::kTypeCuePoint;
constexpr int kTiming = KelEvent::kTypeTiming;

// --- placeNopMarkers ---------------------------------------------------------

struct MarkerCase {
    // The track holds deltas and times because the pass uses both: it moves ticks between deltas,
    // but looks at times to decide how far back it may walk.
    std::string name;
    std::vector<Spec> track;
    std::vector<Seen> expected;
};

class PlaceNopMarkers : public testing::TestWithParam<MarkerCase> {};

// A filler goes before the target, or before the run of zero-delta events that leads to it, and
// the event after the filler keeps one tick. A wave with delta 5 thus becomes a filler of 4 and a
// wave of 1, with the sum unchanged.
TEST_P(PlaceNopMarkers, PlacesFillersAheadOfTargets) {
    KelTrackList tracks = makeTracks({GetParam().track});
    KelFile::placeNopMarkers(tracks);
    EXPECT_EQ(seen(tracks[0]), GetParam().expected);
}

// Existing fillers are closed up first where the sum fits: 200 + 50 becomes 250, while 200 + 100
// would pass 255 and stays split. With no tick to take, one is borrowed and the next event with
// ticks pays it back: deltas 0, 0, 5 become 0, 1, 0, 4, still 5 in total. Two borrowed ticks leave
// 5 of a later 7. A filler at the end of the track is dropped along with its ticks.
INSTANTIATE_TEST_SUITE_P(
    KelTrackPasses, PlaceNopMarkers,
    testing::Values(
        MarkerCase{"FillerKeptWhenSumExceeds255",
                   {{Ev::Filler, 200}, {Ev::Note, 100}},
                   {{kFiller, 200}, {kNote, 100}}},
        MarkerCase{"FillerGivesTicksToNextEvent", {{Ev::Filler, 200}, {Ev::Note, 50}}, {{kNote, 250}}},
        MarkerCase{
            "FillersMergeInChain", {{Ev::Filler, 200}, {Ev::Filler, 30}, {Ev::Note, 10}}, {{kNote, 240}}},
        MarkerCase{"FillerAtEndDropped", {{Ev::Note, 5}, {Ev::Filler, 10}}, {{kNote, 5}}},
        MarkerCase{"UnchainedWaveGetsFiller", {{Ev::Wave, 5, 50}}, {{kFiller, 4}, {kWave, 1}}},
        MarkerCase{
            "VibrationGetsFiller", {{Ev::Note, 0}, {Ev::Vib, 9, 90}}, {{kNote, 0}, {kFiller, 8}, {kVib, 1}}},
        MarkerCase{"CueEndGetsFiller", {{Ev::CueEnd, 2, 20}}, {{kFiller, 1}, {kCue, 1}}},
        MarkerCase{"JumpBackFillerGoesBeforeZeroDeltaRun",
                   {{Ev::Note, 3, 30}, {Ev::JumpBack, 0, 30}},
                   {{kFiller, 2}, {kNote, 1}, {kJump, 0}}},
        MarkerCase{"WalkStopsAtTimeZeroAndNextEventPaysTickBack",
                   {{Ev::Note, 0, 0}, {Ev::Vib, 0, 10}, {Ev::Note, 5, 60}},
                   {{kFiller, 0}, {kNote, 1}, {kVib, 0}, {kNote, 4}}},
        MarkerCase{"BorrowedTickCarriesPastZeroDelta",
                   {{Ev::Note, 0, 0}, {Ev::Vib, 0, 10}, {Ev::Note, 0, 10}, {Ev::Note, 5, 60}},
                   {{kFiller, 0}, {kNote, 1}, {kVib, 0}, {kNote, 0}, {kNote, 4}}},
        MarkerCase{"TwoBorrowedTicksBothPaidBack",
                   {{Ev::Vib, 0, 0}, {Ev::Note, 0, 0}, {Ev::Vib, 0, 0}, {Ev::Note, 7, 70}},
                   {{kFiller, 0}, {kVib, 1}, {kNote, 0}, {kFiller, 0}, {kVib, 1}, {kNote, 5}}},
        MarkerCase{"NonTargetsGetNoFiller",
                   {{Ev::ChainedWave, 5}, {Ev::CueStart, 5}, {Ev::Jump, 5}},
                   {{kWave, 5}, {kCue, 5}, {kJump, 5}}},
        MarkerCase{"TargetsSharingARunShareTheirStart",
                   {{Ev::Note, 4, 40}, {Ev::Vib, 0, 40}, {Ev::Vib, 0, 40}},
                   {{kFiller, 3}, {kFiller, 0}, {kNote, 1}, {kVib, 0}, {kVib, 0}}}),
    [](const auto& info) { return info.param.name; });

TEST(KelTrackPasses, FillerPlacementKeepsTheTimeOfEveryLaterEvent) {
    // Times from the deltas before and after the pass must agree past the
    // borrowed ticks, however many zero-delta events follow.
    KelTrackList tracks = makeTracks({{{Ev::Note, 0, 0},
                                       {Ev::Vib, 0, 5},
                                       {Ev::Note, 0, 5},
                                       {Ev::Note, 0, 5},
                                       {Ev::CueEnd, 0, 5},
                                       {Ev::Note, 3, 35},
                                       {Ev::Note, 7, 105}}});
    KelFile::placeNopMarkers(tracks);
    // The times given above steer only the placing of fillers. They are now replaced by times
    // worked out from the new deltas, which exposes any tick gained or lost.
    KelFile::computeEventTimes(tracks);
    // The original deltas add up to 3 + 7 = 10 ticks, or 100 ms at the default tick, so borrowed
    // ticks must have been repaid by the last event.
    EXPECT_EQ(tracks[0].back()->getTime(), 100u);
}

// --- computeEventTimes --------------------------------------------------------

TEST(KelTrackPasses, EventTimesMergeAllTracks) {
    // Ticks add up within each track but share one clock. The second track reaches 5 + 20 = 25
    // ticks, or 250 ms, and the result is the latest time of any track rather than that of the
    // first.
    KelTrackList tracks = makeTracks({{{Ev::Note, 10}, {Ev::Note, 10}}, {{Ev::Note, 5}, {Ev::Note, 20}}});
    EXPECT_EQ(KelFile::computeEventTimes(tracks), 250u);
    EXPECT_EQ(times(tracks[0]), (std::vector<std::uint32_t>{100, 200}));
    EXPECT_EQ(times(tracks[1]), (std::vector<std::uint32_t>{50, 250}));
}

TEST(KelTrackPasses, TimingEventSetsTickLengthForLaterTicks) {
    // Timebase 48 at tempo 120: 48 ticks are half a second, in every track.
    KelTrackList tracks = makeTracks({{{Ev::Timing, 0}, {Ev::Note, 48}}, {{Ev::Note, 24}}, {}});
    // The tempo change stands at tick 0 of the first track, so it also governs the second track,
    // where 24 ticks give 250 ms. The third track has no events and adds nothing to the total.
    EXPECT_EQ(KelFile::computeEventTimes(tracks), 500u);
    EXPECT_EQ(times(tracks[0]), (std::vector<std::uint32_t>{0, 500}));
    EXPECT_EQ(times(tracks[1]), (std::vector<std::uint32_t>{250}));
}

TEST(KelTrackPasses, RefusesTimesBeyond32Bits) {
    // 500 ms ticks: timebase 6 at tempo 20. 2^32 ms are 8589935 ticks.
    auto timing = std::make_unique<KelEventTiming>();
    timing->setTimebase(6);
    timing->setTempo(20);
    KelTrackList tracks(1);
    tracks[0].push_back(std::move(timing));
    // The division gives 33686, and that many notes of 255 ticks end at 4294965000 ms, which still
    // fits. The one note more reaches 4295092500 ms, so only the last event goes past the range.
    for (int index = 0; index < 8589935 / 255 + 1; ++index) tracks[0].push_back(make({Ev::Note, 255}));
    KelEventTimes aside;
    // Both forms must refuse with the same id, since callers may use either one.
    EXPECT_EQ(outcomeOf([&] { KelFile::eventTimesOf(tracks, aside); }), runtimeError(10070));
    EXPECT_EQ(outcomeOf([&] { KelFile::computeEventTimes(tracks); }), runtimeError(10070));
}

// The clock refuses a time that rounds past 2^32 - 1 ms and rounds halves up: 10 ms ticks up to
// 4294967290 ms, then ticks of half a millisecond (timebase 480 at tempo 250).
TEST(KelTrackPasses, ClockRoundsHalvesUpAndRefusesPastTheLastMillisecond) {
    // The count is of ticks of half a millisecond after the tempo change. An empty time means that
    // the clock must refuse.
    struct Case {
        int halfTicks;
        std::optional<std::uint32_t> time;
    };
    // Nine half ticks reach 4294967294.5, which rounds up to the last value that fits, and ten
    // reach it exactly. Eleven reach 4294967295.5, which would round to 2^32 and is refused. One
    // half tick gives 4294967290.5, showing that halves go up well inside the range too.
    for (const Case& c :
         {Case{9, 4294967295u}, Case{10, 4294967295u}, Case{11, std::nullopt}, Case{1, 4294967291u}}) {
        SCOPED_TRACE(c.halfTicks);
        auto timing = std::make_unique<KelEventTiming>();
        timing->setTimebase(480);
        timing->setTempo(250);
        // 60000 / 250 / 480 is exactly 0.5. The cases need an exact half, so this is checked
        // before anything is built on it.
        ASSERT_EQ(KelTickClock::tickLengthOf(*timing), 0.5);
        // The tempo event's own delta is still counted in default ticks of 10 ms, because its tick
        // length holds only for ticks after it: 429496729 ticks give 4294967290 ms.
        timing->setDeltaTime(429496729);
        KelTrackList tracks(1);
        tracks[0].push_back(std::move(timing));
        tracks[0].push_back(make({Ev::Note, c.halfTicks}));
        KelEventTimes aside;
        if (!c.time) {
            EXPECT_EQ(outcomeOf([&] { KelFile::eventTimesOf(tracks, aside); }), runtimeError(10070));
            continue;
        }
        EXPECT_EQ(KelFile::eventTimesOf(tracks, aside), *c.time);
        EXPECT_EQ(aside[0], (std::vector<std::uint32_t>{4294967290u, *c.time}));
    }
}

// The passes' rounding gives std::round's double, bit for bit: halves away from zero, the sign of
// zero, the largest fractions below a half, and past 2^52 where every double is whole.
TEST(KelTrackPasses, RoundingEqualsTheLibrarys) {
    // The value just below a half catches rounding done as floor(x + 0.5), where the sum itself
    // rounds up to 1. The values around 4503599627370496, which is 2^52, sit where fractions of a
    // half disappear from doubles.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  -0.5,
                                  1.5,
                                  2.5,
                                  -2.5,
                                  0.49999999999999994,
                                  -0.49999999999999994,
                                  4503599627370495.5,
                                  -4503599627370495.5,
                                  4503599627370496.0,
                                  9007199254740993.0,
                                  4294967295.5,
                                  4294967294.4999995,
                                  -0.3,
                                  1e300,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::denorm_min()};
    std::mt19937_64 random(3);
    for (int index = 0; index < 100000; ++index) {
        // Times of a song: mostly below 2^32, with fractions of every kind, now and then any double.
        const double value = index % 10 == 0 ? std::bit_cast<double>(random())
                                             : static_cast<double>(random() % 8589934592) / 2.0 +
                                                   static_cast<double>(random() % 1024) / 1024.0 - 0.5;
        values.push_back(value);
    }
    for (const double value : values) {
        // NaNs are left out because their bit patterns need not agree. That a NaN stays a NaN is
        // checked on its own after the loop.
        if (std::isnan(value)) continue;
        // The bits are compared because == holds between 0.0 and -0.0. Rounding -0.3, for example,
        // has to give -0.0.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(roundHalfAway(value)),
                  std::bit_cast<std::uint64_t>(std::round(value)))
            << value;
    }
    EXPECT_TRUE(std::isnan(roundHalfAway(std::numeric_limits<double>::quiet_NaN())));
}

// The plain form of the times: every event's tick count, all events of all tracks sorted by
// count, then track, then place, and timed in that order. Empty when the clock refuses a count.
std::optional<std::pair<KelEventTimes, std::uint32_t>> plainEventTimes(const KelTrackList& tracks) {
    // Track and index lead back to the event's place after sorting, so its time can be stored
    // where it belongs.
    struct Item {
        std::uint64_t count;
        std::size_t track;
        std::size_t index;
    };
    std::vector<Item> items;
    // This local hides the helper times() for the rest of the function. Each row is sized before
    // its slots are filled out of track order.
    KelEventTimes times(tracks.size());
    for (std::size_t track = 0; track < tracks.size(); ++track) {
        times[track].resize(tracks[track].size());
        std::uint64_t count = 0;
        for (std::size_t index = 0; index < tracks[track].size(); ++index) {
            // Counts are 64 bits wide so that the sums do not overflow. Deltas must not be
            // negative, as the cast would turn them into huge counts.
            count += static_cast<std::uint64_t>(tracks[track][index]->getDeltaTime());
            items.push_back({count, track, index});
        }
    }
    // No two items share both track and index, so the order is complete and an unstable sort gives
    // a single result.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return std::tie(a.count, a.track, a.index) < std::tie(b.count, b.track, b.index);
    });
    KelTickClock clock;
    try {
        for (const Item& item : items) {
            // The event is timed before its own tempo takes effect, so a tempo change counts the
            // ticks leading up to it at the old length. Counts are passed in rising order, which
            // lets each new tick length apply from the current count onward.
            times[item.track][item.index] = clock.timeAt(item.count);
            if (const auto* timing =
                    dynamic_cast<const KelEventTiming*>(tracks[item.track][item.index].get()))
                clock.setTickLength(*timing);
        }
    } catch (const KelRuntimeError&) {
        return std::nullopt;
    }
    // The items were timed in rising order, so the clock's last reading is the latest time of the
    // song. For a song without events it is the reading of a clock that never moved.
    return std::make_pair(times, clock.now());
}

// Random songs: tracks of notes whose delta ticks are often 0 and now and then large, with
// tempo changes of every timebase in any track, several of them at one tick count. The
// times worked out aside equal those computeEventTimes sets and those of the plain form, and
// the events keep theirs.
TEST(KelTrackPasses, EventTimesWorkedOutAsideEqualThoseSetOnTheEvents) {
    constexpr int kTimebases[] = {6, 12, 15, 24, 30, 48, 60, 96, 120, 192, 240, 384, 480, 960};
    // Set as the time of each event, so that a write by eventTimesOf, which must leave the events
    // alone, shows up.
    constexpr std::uint32_t kUntouched = 0xDEADBEEF;
    std::mt19937 random(61);
    int refused = 0;
    for (int song = 0; song < 400; ++song) {
        SCOPED_TRACE("song " + std::to_string(song));
        // Zero to six tracks, so songs without tracks occur, as do tracks without events.
        KelTrackList tracks(random() % 7);
        for (KelTrack& track : tracks) {
            const std::size_t events = random() % 120;
            for (std::size_t index = 0; index < events; ++index) {
                int delta = 0;
                // Three of eight deltas are 0, which puts many events of different tracks on one
                // tick and tests how ties are resolved. The rare ones of up to 1999999 ticks drive
                // some songs past 32 bits.
                switch (random() % 8) {
                    case 0:
                    case 1:
                    case 2:
                        break;
                    case 3:
                        delta = 255;
                        break;
                    case 4:
                        delta = static_cast<int>(random() % 2000000);
                        break;
                    default:
                        delta = static_cast<int>(random() % 40);
                        break;
                }
                std::unique_ptr<KelEvent> event;
                if (random() % 6 == 0) {
                    auto timing = std::make_unique<KelEventTiming>();
                    timing->setTimebase(kTimebases[random() % std::size(kTimebases)]);
                    // Now and then tempo 0, whose ticks last for ever.
                    timing->setTempo(random() % 50 == 0 ? 0 : 20 + static_cast<int>(random() % 236));
                    event = std::move(timing);
                } else {
                    event = make({Ev::Note, 0});
                }
                event->setDeltaTime(delta);
                event->setTime(kUntouched);
                track.push_back(std::move(event));
            }
        }

        KelEventTimes aside;
        std::uint32_t asideTotal = 0;
        // This runs before computeEventTimes, because the check that follows needs the events
        // still unwritten.
        const auto asideOutcome = outcomeOf([&] { asideTotal = KelFile::eventTimesOf(tracks, aside); });
        for (const KelTrack& track : tracks)
            for (const auto& event : track) ASSERT_EQ(event->getTime(), kUntouched);
        const auto plain = plainEventTimes(tracks);
        // The plain form must come up empty exactly when eventTimesOf raised an error.
        ASSERT_EQ(plain.has_value(), asideOutcome == keltest::Outcome{});
        if (plain) {
            EXPECT_EQ(aside, plain->first);
            EXPECT_EQ(asideTotal, plain->second);
        }
        std::uint32_t total = 0;
        const auto outcome = outcomeOf([&] { total = KelFile::computeEventTimes(tracks); });
        ASSERT_EQ(asideOutcome, outcome);
        // After a refusal the times are not compared, only the error itself. The song is counted
        // to show that refusals happen.
        if (outcome != keltest::Outcome{}) {
            ++refused;
            continue;
        }
        EXPECT_EQ(asideTotal, total);
        ASSERT_EQ(aside.size(), tracks.size());
        for (std::size_t t = 0; t < tracks.size(); ++t)
            EXPECT_EQ(aside[t], times(tracks[t])) << "track " << t;
    }
    // Both the refusals past 32 bits and the songs that fit are exercised.
    EXPECT_GT(refused, 10);
    EXPECT_LT(refused, 200);
}

// --- requantizeDeltaTimes -----------------------------------------------------

struct RequantizeCase {
    // The deltas in the input are mostly left at 0, since the pass derives them anew from the
    // times.
    std::string name;
    std::vector<std::vector<Spec>> tracks;
    std::vector<std::vector<Seen>> expected;
};

class RequantizeDeltaTimes : public testing::TestWithParam<RequantizeCase> {};

// Track counts are compared first, because the loop uses the same index for both lists.
TEST_P(RequantizeDeltaTimes, SetsDeltasFromTimes) {
    KelTrackList tracks = makeTracks(GetParam().tracks);
    KelFile::requantizeDeltaTimes(tracks);
    ASSERT_EQ(tracks.size(), GetParam().expected.size());
    for (std::size_t index = 0; index < tracks.size(); ++index) {
        EXPECT_EQ(seen(tracks[index]), GetParam().expected[index]) << "track " << index;
    }
}

// Notes at 100 and 400 ms in one track and 250 ms in another show how tracks interact. The first
// note moves the clock 10 ticks on, the second track's note 15 more, so that note gets 10 + 15 =
// 25. The note at 400 ms adds 15 of its own to the 15 it missed and gets 30. A gap of 511 ticks
// becomes 255, 255 and 1. An end marker already present stays, even if a note still sounds.
INSTANTIATE_TEST_SUITE_P(
    KelTrackPasses, RequantizeDeltaTimes,
    testing::Values(RequantizeCase{"LongGapGetsOneFiller",
                                   {{{Ev::Note, 0, 0}, {Ev::Note, 0, 3000}}},
                                   {{{kNote, 0}, {kFiller, 255}, {kNote, 45}, {kEnd, 25}}}},
                    RequantizeCase{"LongerGapGetsTwoFillers",
                                   {{{Ev::Note, 0, 0}, {Ev::Note, 0, 5110}}},
                                   {{{kNote, 0}, {kFiller, 255}, {kFiller, 255}, {kNote, 1}, {kEnd, 25}}}},
                    RequantizeCase{"GapOf256TicksLeavesOneTick",
                                   {{{Ev::Note, 0, 2560}}},
                                   {{{kFiller, 255}, {kNote, 1}, {kEnd, 25}}}},
                    RequantizeCase{"EmptyTrackGetsEndMarkerAtZero", {{}}, {{{kEnd, 0}}}},
                    RequantizeCase{"EndMarkerKeptWhereItIs",
                                   {{{Ev::Note, 0, 0}, {Ev::End, 0, 100}}},
                                   {{{kNote, 0}, {kEnd, 10}}}},
                    RequantizeCase{"TracksEachCountTheirOwnTicks",
                                   {{{Ev::Note, 0, 100}}, {{Ev::Note, 0, 100}}},
                                   {{{kNote, 10}, {kEnd, 25}}, {{kNote, 10}, {kEnd, 25}}}},
                    RequantizeCase{"PendingTicksOfOtherTracksCount",
                                   {{{Ev::Note, 0, 100}, {Ev::Note, 0, 400}}, {{Ev::Note, 0, 250}}},
                                   {{{kNote, 10}, {kNote, 30}, {kEnd, 25}}, {{kNote, 25}, {kEnd, 25}}}},
                    RequantizeCase{"TimingChangesTickLength",
                                   {{{Ev::Timing, 0, 0}, {Ev::Note, 0, 500}}},
                                   {{{kTiming, 0}, {kNote, 48}, {kEnd, 24}}}},
                    RequantizeCase{"SortsByTimeFirst",
                                   {{{Ev::Note, 0, 300}, {Ev::Vib, 0, 100}}},
                                   {{{kVib, 10}, {kNote, 20}, {kEnd, 25}}}}),
    [](const auto& info) { return info.param.name; });

TEST(KelTrackPasses, FirstTrackLastsUntilItsLastType2Animation) {
    // The note ends at 1460 ms, the animation at 1500 ms.
    KelTrackList tracks = makeTracks(
        {{{Ev::Anim2, 0, 1000}, {Ev::Note, 0, 1210}}, {{Ev::Anim2, 0, 1000}, {Ev::Note, 0, 1100}}});
    // No end markers are given, so the pass adds one to each track and picks its time, which is
    // what the checks below look at.
    KelFile::requantizeDeltaTimes(tracks);
    EXPECT_EQ(tracks[0].back()->getType(), kEnd);
    EXPECT_EQ(tracks[0].back()->getTime(), 1500u);
    // Other tracks end with their last event.
    EXPECT_EQ(tracks[1].back()->getTime(), 1350u);
    // Here the type 2 animation is in the second track, so it does not lengthen the first, which
    // ends with its note at 1210 + 250 = 1460 ms.
    KelTrackList second = makeTracks({{{Ev::Note, 0, 1210}}, {{Ev::Anim2, 0, 1000}}});
    KelFile::requantizeDeltaTimes(second);
    EXPECT_EQ(second[0].back()->getTime(), 1460u);
}

TEST(KelTrackPasses, FillersGoBeforeTheirEventsWhetherTheListHasRoomOrNot) {
    // Gaps in several places of a track, bridged within the track's list where it has room for
    // the fillers and in a larger list where it has none: the same track either way.
    const std::vector<std::vector<Spec>> songs = {
        {{Ev::Note, 0, 0}, {Ev::Note, 0, 3000}, {Ev::Note, 0, 3010}, {Ev::Note, 0, 8120}},
        {{Ev::Note, 0, 2560}}};
    // Gaps of 300, 1 and 511 ticks in the first track become 255 + 45, 1, and 255 + 255 + 1. Three
    // fillers land in two places, so the events behind them have to shift by different amounts.
    const std::vector<std::vector<Seen>> expected = {{{kNote, 0},
                                                      {kFiller, 255},
                                                      {kNote, 45},
                                                      {kNote, 1},
                                                      {kFiller, 255},
                                                      {kFiller, 255},
                                                      {kNote, 1},
                                                      {kEnd, 25}},
                                                     {{kFiller, 255}, {kNote, 1}, {kEnd, 25}}};
    // Sixteen free places are more than the three fillers and the end marker need, whereas none
    // forces the track into a larger list.
    for (const std::size_t room : {std::size_t{0}, std::size_t{16}}) {
        KelTrackList tracks = makeTracks(songs);
        for (KelTrack& track : tracks) {
            // Filling the track one event at a time may have left spare capacity, so it is given
            // up first. Otherwise the case without room might still find some.
            track.shrink_to_fit();
            track.reserve(track.size() + room);
        }
        KelFile::requantizeDeltaTimes(tracks);
        ASSERT_EQ(tracks.size(), expected.size());
        for (std::size_t index = 0; index < tracks.size(); ++index)
            EXPECT_EQ(seen(tracks[index]), expected[index]) << "track " << index << ", room " << room;
    }
}

TEST(KelTrackPasses, TimesAndDeltasConvertBothWays) {
    // A prepared track read back to times and requantized again is unchanged.
    KelTrackList tracks = makeTracks({{{Ev::Timing, 0}, {Ev::Note, 20}, {Ev::Filler, 255}, {Ev::Note, 100}},
                                      {{Ev::Note, 7}, {Ev::Vib, 250}}});
    // The first round brings the tracks into prepared form, adding end markers. Only from there on
    // must another round change nothing, so the snapshots are taken after it.
    KelFile::computeEventTimes(tracks);
    KelFile::requantizeDeltaTimes(tracks);
    const std::vector<Seen> first = seen(tracks[0]);
    const std::vector<Seen> second = seen(tracks[1]);
    KelFile::computeEventTimes(tracks);
    KelFile::requantizeDeltaTimes(tracks);
    EXPECT_EQ(seen(tracks[0]), first);
    EXPECT_EQ(seen(tracks[1]), second);
    // Guards against both rounds agreeing because the filler was lost: it must still stand after
    // the tempo change and the note, with its full 255 ticks.
    EXPECT_EQ(first[2], (Seen{kFiller, 255}));
}

// The timebases of the random songs' tempo changes: ticks from a quarter of a millisecond to half
// a second.
constexpr int kTimebases[] = {6, 48, 96, 384, 480, 960};

// A tempo change of one of kTimebases at a tempo of 20 to 255.
std::unique_ptr<KelEvent> randomTiming(std::mt19937& random) {
    auto timing = std::make_unique<KelEventTiming>();
    timing->setTimebase(kTimebases[random() % std::size(kTimebases)]);
    // Tempos start at 20, never 0, so each tick has a finite length and the songs can be timed.
    timing->setTempo(20 + static_cast<int>(random() % 236));
    return timing;
}

// A delta time of 1 to 3 ticks, or half the time of 1 to 255.
int shortDelta(std::mt19937& random) {
    // The leading 1 keeps zero out, as callers produce zero deltas in cases of their own. The
    // inner draw makes very short gaps common, where rounding to whole milliseconds matters most.
    return 1 + static_cast<int>(random() % (random() % 2 ? 3 : 255));
}

// The delta times of tracks in time order, each ended by its end marker, derived from the times as
// written out step by step: all tracks merged by time (ties by track), a clock in milliseconds and
// per track the ticks the other tracks' events moved the clock on by; each event's ticks are its
// time less the clock in ticks of the tick length in force, rounded with halves away from zero,
// none where negative; gaps past 255 ticks bridged by fillers.
std::vector<std::vector<Seen>> deltasByTheRule(const KelTrackList& tracks) {
    // Serves as the reference for requantizeDeltaTimes. Tracks must already be in time order and
    // end with their markers, because nothing here sorts events or adds an end.
    std::vector<std::vector<Seen>> out(tracks.size());
    std::vector<std::size_t> next(tracks.size(), 0);
    // Ticks by which other tracks moved the shared clock since this track's last event. They have
    // to be added to its next delta, as a track's deltas count the whole time that passed.
    std::vector<long long> pending(tracks.size(), 0);
    double clock = 0.0;
    // The tick length until the first tempo change, in milliseconds.
    double tickLength = 10.0;
    while (true) {
        std::optional<std::size_t> taken;
        // Picks the track whose next event is earliest. The strict comparison keeps the lower
        // track on a tie, and the order matters because a tempo change alters how later events are
        // counted.
        for (std::size_t t = 0; t < tracks.size(); ++t)
            if (next[t] < tracks[t].size() &&
                (!taken || tracks[t][next[t]]->getTime() < tracks[*taken][next[*taken]]->getTime()))
                taken = t;
        if (!taken) return out;
        const KelEvent& event = *tracks[*taken][next[*taken]++];
        // The clock can be ahead of the event. With 10 ms ticks an event at 15 ms rounds to 2
        // ticks and moves the clock to 20. A second event at 15 ms then gives -0.5, which rounds
        // to -1 and is raised to 0 below.
        long long n = static_cast<long long>(std::round((event.getTime() - clock) / tickLength));
        if (n < 0) n = 0;
        if (n > 0) {
            // The clock moves by whole ticks, not to the event's time, so the next event is
            // measured from where playback really stands and rounding errors do not add up.
            clock += static_cast<double>(n) * tickLength;
            for (std::size_t t = 0; t < tracks.size(); ++t)
                if (t != *taken) pending[t] += n;
        }
        long long delta = n + pending[*taken];
        pending[*taken] = 0;
        // A delta of exactly 255 needs no filler, as it fits the event itself. 256 becomes a
        // filler and 1 tick, so a gap never leaves the event with 0 ticks.
        for (; delta > 255; delta -= 255) out[*taken].push_back({kFiller, 255});
        out[*taken].push_back({event.getType(), static_cast<int>(delta)});
        // Done after the event's own delta, which still counts in the old tick length. The kind is
        // checked first, so the casts are valid.
        if (event.getType() == kTiming)
            tickLength = 60000.0 / static_cast<const KelEventTiming&>(event).getTempo() /
                         static_cast<const KelEventTiming&>(event).getTimebase();
    }
}

// Random songs as a file holds them: tracks of notes and fillers in time order, each ended by
// its end marker, delta times of at most 255, tempo changes with ticks from a quarter of a
// millisecond to half a second (most of them shorter than a millisecond). Delta times derived
// again from the times worked out from them follow the rule, which moves the events whose time
// is nearer another tick than their own.
TEST(KelTrackPasses, DeltaTimesDerivedAgainFromTheirOwnTimesFollowTheRule) {
    std::mt19937 random(79);
    // Counts the tracks whose deltas come out different from those they started with.
    int moved = 0;
    for (int song = 0; song < 300; ++song) {
        SCOPED_TRACE("song " + std::to_string(song));
        KelTrackList tracks(1 + random() % 5);
        for (KelTrack& track : tracks) {
            const std::size_t events = random() % 150;
            for (std::size_t index = 0; index < events; ++index) {
                std::unique_ptr<KelEvent> event;
                int delta = 0;
                switch (random() % 8) {
                    case 0:
                        event = randomTiming(random);
                        break;
                    case 1:
                        event = make({Ev::Filler});
                        delta = 255;
                        break;
                    case 2:
                    case 3:
                        event = make({Ev::Note});
                        break;
                    default:
                        event = make({Ev::Note});
                        delta = shortDelta(random);
                        break;
                }
                event->setDeltaTime(delta);
                track.push_back(std::move(event));
            }
            // The end marker comes last and deltas are not negative, so the track is in time order
            // once its times are worked out, as deltasByTheRule requires.
            track.push_back(make({Ev::End, static_cast<int>(random() % 40)}));
        }
        KelFile::computeEventTimes(tracks);
        std::vector<std::vector<Seen>> before;
        for (const KelTrack& track : tracks) before.push_back(seen(track));
        // Worked out before the pass runs, since requantizeDeltaTimes changes the tracks in place.
        const std::vector<std::vector<Seen>> expected = deltasByTheRule(tracks);
        KelFile::requantizeDeltaTimes(tracks);
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            ASSERT_EQ(seen(tracks[t]), expected[t]) << "track " << t;
            moved += seen(tracks[t]) != before[t];
        }
    }
    // Times are whole milliseconds, so short ticks cannot all survive the trip. At 0.25 ms a tick,
    // an event 1 tick in gets time 0 and returns with delta 0. Without enough such tracks the test
    // would show only that unchanged deltas stay unchanged.
    EXPECT_GT(moved, 50);
}

// A random song for the writer's passes: notes, fillers, tempo changes (ticks down to a quarter of
// a millisecond), in a third of the songs the targets that fillers are placed ahead of, long gaps
// that need bridging, and times left as they stand or worked out from the delta times.
KelTrackList randomSong(std::mt19937& random) {
    // The first four are targets that get a filler, while the last two are their counterparts that
    // must not get one.
    constexpr Ev kTargets[] = {Ev::Vib, Ev::CueEnd, Ev::Wave, Ev::JumpBack, Ev::CueStart, Ev::ChainedWave};
    KelTrackList tracks(1 + random() % 5);
    const bool withTargets = random() % 3 == 0;
    for (KelTrack& track : tracks) {
        const std::size_t events = random() % 120;
        for (std::size_t index = 0; index < events; ++index) {
            std::unique_ptr<KelEvent> event;
            int delta = 0;
            switch (random() % 10) {
                case 0:
                    event = randomTiming(random);
                    break;
                case 1:
                    event = make({Ev::Filler});
                    // Fillers of any size from 0 to 255, so some can be closed up with the next
                    // event and others cannot.
                    delta = static_cast<int>(random() % 256);
                    break;
                case 2:
                    event = make({withTargets ? kTargets[random() % std::size(kTargets)] : Ev::Note});
                    delta = static_cast<int>(random() % 3);
                    break;
                case 3:
                    event = make({Ev::Note});
                    // Deltas of up to 2999 ticks do not fit one byte and have to be split by the
                    // passes.
                    delta = static_cast<int>(random() % 3000);
                    break;
                case 4:
                case 5:
                    event = make({Ev::Note});
                    break;
                default:
                    event = make({Ev::Note});
                    delta = shortDelta(random);
                    break;
            }
            event->setDeltaTime(delta);
            // This time has nothing to do with the delta, so in songs left as they stand the
            // events are out of time order and the passes have to sort them.
            event->setTime(static_cast<std::uint32_t>(random() % 100000));
            track.push_back(std::move(event));
        }
        // About half of the tracks get no end marker, so that the pass has to add one. The
        // marker's time is 0 unless times are worked out below.
        if (random() % 2) track.push_back(make({Ev::End, static_cast<int>(random() % 40)}));
    }
    // This cannot run past 32 bits: 119 events of at most 2999 ticks plus the marker's 39 make
    // 356920 ticks, which at the longest tick of 500 ms is far below the limit.
    if (random() % 2) KelFile::computeEventTimes(tracks);
    return tracks;
}

// Times are compared as well as deltas, since two routes could agree on the deltas and still leave
// different times on the events.
struct TrackState {
    std::vector<Seen> events;
    std::vector<std::uint32_t> times;
    friend bool operator==(const TrackState&, const TrackState&) = default;
};

std::vector<TrackState> stateOf(const KelTrackList& tracks) {
    std::vector<TrackState> state;
    for (const KelTrack& track : tracks) state.push_back({seen(track), times(track)});
    return state;
}

// The writer prepares a file as the three passes do when each runs alone (Prepare::Yes), and as
// computeEventTimes followed by them does (Prepare::Retimed); the bytes written agree too.
TEST(KelTrackPasses, WriterPreparesAsThePassesRunAlone) {
    std::mt19937 random(83);
    for (int song = 0; song < 300; ++song) {
        SCOPED_TRACE("song " + std::to_string(song));
        KelFile file;
        file.tracks = randomSong(random);
        file.context.noteForm = false;

        // Each route starts from its own copy of the song, because the passes and getData change
        // the tracks they are given.
        KelFile passes(file);
        const auto passesOutcome = outcomeOf([&] {
            KelFile::placeNopMarkers(passes.tracks);
            KelFile::computeEventTimes(passes.tracks);
            KelFile::requantizeDeltaTimes(passes.tracks);
        });
        KelFile prepared(file);
        KelBytes bytes;
        const auto preparedOutcome = outcomeOf([&] { prepared.getData(bytes, KelFile::Prepare::Yes); });
        // Compared even when a route raised an error, so both must also leave the tracks in the
        // same state when they stop early.
        ASSERT_EQ(stateOf(prepared.tracks), stateOf(passes.tracks));
        // Checked in one direction only: getData also writes, and may refuse a song that the
        // passes alone accepted.
        if (passesOutcome != keltest::Outcome{}) {
            EXPECT_EQ(preparedOutcome, passesOutcome);
        }

        KelFile timedFirst(file);
        KelBytes timedBytes;
        const auto timedOutcome = outcomeOf([&] {
            // Spells out what Prepare::Retimed stands for: times are first derived from the
            // deltas, then the file is prepared as usual. Times set by randomSong therefore play
            // no part in this route.
            KelFile::computeEventTimes(timedFirst.tracks);
            timedFirst.getData(timedBytes, KelFile::Prepare::Yes);
        });
        KelFile retimed(file);
        KelBytes retimedBytes;
        const auto retimedOutcome =
            outcomeOf([&] { retimed.getData(retimedBytes, KelFile::Prepare::Retimed); });
        // Both of these routes write, so their outcomes must be equal in full, errors in writing
        // included.
        ASSERT_EQ(retimedOutcome, timedOutcome);
        ASSERT_EQ(stateOf(retimed.tracks), stateOf(timedFirst.tracks));
        EXPECT_EQ(retimedBytes, timedBytes);
    }
}

// Where retimingKeepsTracks says so, preparing a prepared song again from its delta times leaves
// its events and delta times as they are and writes the same bytes; both answers occur.
TEST(KelTrackPasses, RetimingKeepsTracksWhereItSaysSo) {
    std::mt19937 random(89);
    int kept = 0;
    int notKept = 0;
    for (int song = 0; song < 300; ++song) {
        SCOPED_TRACE("song " + std::to_string(song));
        KelFile file;
        file.tracks = randomSong(random);
        KelBytes first;
        // This prepares file.tracks in place besides writing them, so the question put below is
        // about a prepared song.
        const auto firstOutcome = outcomeOf([&] { file.getData(first, KelFile::Prepare::Yes); });
        // Only songs whose times do not fit are skipped. With another error the test goes on, and
        // the second writing has to end in the same way.
        if (firstOutcome == runtimeError(10070)) continue;
        bool keeps = false;
        ASSERT_EQ(outcomeOf([&] { keeps = KelFile::retimingKeepsTracks(file.tracks); }), keltest::Outcome{});
        if (!keeps) {
            ++notKept;
            continue;
        }
        ++kept;
        std::vector<std::vector<Seen>> before;
        for (const KelTrack& track : file.tracks) before.push_back(seen(track));
        KelBytes again;
        const auto againOutcome = outcomeOf([&] { file.getData(again, KelFile::Prepare::Retimed); });
        // Only kinds and deltas are compared, as these are what retimingKeepsTracks promises; the
        // times on the events are left out of it.
        for (std::size_t t = 0; t < file.tracks.size(); ++t)
            ASSERT_EQ(seen(file.tracks[t]), before[t]) << "track " << t;
        ASSERT_EQ(againOutcome, firstOutcome);
        EXPECT_EQ(again, first);
    }
    // Both answers must be frequent, or a function that always gave the same one could pass. A
    // wrong "no" is not noticed here, only by the table of cases further down.
    EXPECT_GT(kept, 20);
    EXPECT_GT(notKept, 20);
}

// Tracks that no prepare left (their delta times set from their times, or as they came) and of
// which retimingKeepsTracks says so: preparing them for writing leaves their events and delta times
// as they are, and the bytes are those written without the passes; both answers occur.
TEST(KelTrackPasses, RetimingKeepsUnpreparedTracksWhereItSaysSo) {
    std::mt19937 random(97);
    int kept = 0;
    int notKept = 0;
    for (int song = 0; song < 1500; ++song) {
        SCOPED_TRACE("song " + std::to_string(song));
        KelFile file;
        file.tracks = randomSong(random);
        // One song in four goes on just as it was generated. The others get deltas from their
        // times first, which makes it far likelier that they can be kept.
        if (song % 4 != 0 &&
            outcomeOf([&] { KelFile::requantizeDeltaTimes(file.tracks); }) != keltest::Outcome{})
            continue;
        bool keeps = false;
        // A song whose times cannot be worked out has no answer to test, so it is passed over.
        if (outcomeOf([&] { keeps = KelFile::retimingKeepsTracks(file.tracks); }) != keltest::Outcome{})
            continue;
        if (!keeps) {
            ++notKept;
            continue;
        }
        ++kept;
        // Copied before preparing, so that the reference bytes come from tracks that no pass has
        // touched.
        KelFile asItStands(file);
        KelBytes unprepared;
        ASSERT_EQ(outcomeOf([&] { asItStands.getData(unprepared, KelFile::Prepare::No); }),
                  keltest::Outcome{});
        std::vector<std::vector<Seen>> before;
        for (const KelTrack& track : file.tracks) before.push_back(seen(track));
        KelBytes prepared;
        ASSERT_EQ(outcomeOf([&] { file.getData(prepared, KelFile::Prepare::Yes); }), keltest::Outcome{});
        for (std::size_t t = 0; t < file.tracks.size(); ++t)
            ASSERT_EQ(seen(file.tracks[t]), before[t]) << "track " << t;
        // This equality is what lets a writer skip the passes when the answer is yes.
        EXPECT_EQ(prepared, unprepared);
    }
    EXPECT_GT(kept, 20);
    EXPECT_GT(notKept, 20);
}

// The tracks are given by deltas alone. Times stay at 0 in the specs, because the question is
// about times derived from the deltas.
struct RetimingCase {
    std::string name;
    std::vector<std::vector<Spec>> tracks;
    bool keeps;
};

class RetimingKeeps : public testing::TestWithParam<RetimingCase> {};

// Each refusal is one that preparing would have changed the tracks for.
TEST_P(RetimingKeeps, AnswersAsPreparingTheTracksWouldLeaveThem) {
    KelFile file;
    file.tracks = makeTracks(GetParam().tracks);
    // Asked before getData, which would otherwise prepare the tracks and so change the answer.
    EXPECT_EQ(KelFile::retimingKeepsTracks(file.tracks), GetParam().keeps);
    std::vector<std::vector<Seen>> before;
    for (const KelTrack& track : file.tracks) before.push_back(seen(track));
    KelBytes bytes;
    file.getData(bytes, KelFile::Prepare::Yes);
    std::vector<std::vector<Seen>> after;
    for (const KelTrack& track : file.tracks) after.push_back(seen(track));
    // Tests both directions: a yes requires unchanged tracks, and a no requires that preparing
    // really altered something.
    EXPECT_EQ(after == before, GetParam().keeps);
}

// Each false case breaks one condition. A cue start at a note's time has to move ahead of it, a
// track lacks its end marker, a vibration needs a filler, a filler of 1 and a note of 1 can be
// closed up to 2, and a delta of 300 has to be split into 255 and 45.
INSTANTIATE_TEST_SUITE_P(
    KelTrackPasses, RetimingKeeps,
    testing::Values(
        RetimingCase{
            "Ended", {{{Ev::Timing}, {Ev::Note, 5}, {Ev::CueStart, 1}, {Ev::End, 2}}, {{Ev::End, 9}}}, true},
        RetimingCase{"EventsOfOneTimeOutOfOrder", {{{Ev::Note, 1}, {Ev::CueStart}, {Ev::End}}}, false},
        RetimingCase{"NoEndMarker", {{{Ev::Note, 1}, {Ev::End}}, {{Ev::Note, 1}}}, false},
        RetimingCase{"FillerTarget", {{{Ev::Note, 1}, {Ev::Vib, 3}, {Ev::End}}}, false},
        RetimingCase{"FillerToCloseUp", {{{Ev::Filler, 1}, {Ev::Note, 1}, {Ev::End}}}, false},
        RetimingCase{"DeltaPastOneByte", {{{Ev::Note, 300}, {Ev::End}}}, false}),
    [](const auto& info) { return info.param.name; });

// --- Order of events ------------------------------------------------------------

struct OrderCase {
    // The two directions are stated separately because they are not opposites: both can be false,
    // and for some pairs both are true.
    std::string name;
    Spec a;
    Spec b;
    bool aFirst;
    bool bFirst;
};

class LessByTime : public testing::TestWithParam<OrderCase> {};

TEST_P(LessByTime, OrdersEventsOfOneTimeByKind) {
    const auto a = make(GetParam().a);
    const auto b = make(GetParam().b);
    EXPECT_EQ(KelEvent::lessByTime(*a, *b), GetParam().aFirst);
    EXPECT_EQ(KelEvent::lessByTime(*b, *a), GetParam().bFirst);
    // greaterByTime has to be lessByTime with its arguments swapped, also for the pairs where both
    // directions hold.
    EXPECT_EQ(KelEvent::greaterByTime(*b, *a), GetParam().aFirst);
}

// The time difference is taken as a signed number, so 0xFFFFFFF0 counts as 21 ms before 5. By
// kind, the relation is no ordinary sorting order: two cue starts each come before the other, and
// picture control precedes picture packet, which precedes animation, yet control and animation
// tie. Such a relation does not meet what std::sort requires, so the sorting code must count "both
// first" as a tie.
INSTANTIATE_TEST_SUITE_P(
    KelTrackPasses, LessByTime,
    testing::Values(
        OrderCase{"EarlierTime", {Ev::Note, 0, 5}, {Ev::CueStart, 0, 6}, true, false},
        OrderCase{"TimeDifferenceIsSigned32Bit", {Ev::Note, 0, 0xFFFFFFF0}, {Ev::Note, 0, 5}, true, false},
        OrderCase{"NotesOfOneTimeTie", {Ev::Note}, {Ev::Note}, false, false},
        OrderCase{"CueStartFirst", {Ev::CueStart}, {Ev::Note}, true, false},
        OrderCase{"CueStartsBothFirst", {Ev::CueStart}, {Ev::CueStart}, true, true},
        OrderCase{"CueEndLast", {Ev::Note}, {Ev::CueEnd}, true, false},
        OrderCase{"PicturePacketBeforeAnimation", {Ev::PicPkt}, {Ev::Anim1}, true, false},
        OrderCase{"PictureControlBeforePicture", {Ev::PicCtrl}, {Ev::PicPkt}, true, false},
        OrderCase{"PictureControlAndAnimationTie", {Ev::PicCtrl}, {Ev::Anim1}, false, false},
        OrderCase{"JumpBeforeNote", {Ev::Jump}, {Ev::Note}, true, false},
        OrderCase{"JumpAndFillerTie", {Ev::Jump}, {Ev::Filler}, false, false},
        OrderCase{"JumpAndCueStartBothFirst", {Ev::Jump}, {Ev::CueStart}, true, true}),
    [](const auto& info) { return info.param.name; });

TEST(KelTrackPasses, LessByEndTimeWrapsAt32Bits) {
    const auto late = make({Ev::Vib, 0, 0xFFFFFFFF});  // ends at 9 after wrapping
    const auto early = make({Ev::Vib, 0, 100});
    // The ends compared are 9 and 110, so the event that starts far later comes first. An end time
    // that did not wrap would reverse the answer.
    EXPECT_TRUE(KelEvent::lessByEndTime(*late, *early));
    EXPECT_FALSE(KelEvent::lessByEndTime(*early, *late));
}

// The order that an insertion sort gives which moves an event left only past
// events that it comes strictly before.
std::vector<const KelEvent*> insertionOrder(const KelTrack& track) {
    // Plain pointers that own nothing. They stay valid while the events live, wherever their
    // owners are moved.
    std::vector<const KelEvent*> order;
    for (const auto& event : track) {
        std::size_t at = order.size();
        // Both directions are asked, so a pair in which each precedes the other counts as a tie
        // and keeps its order. The walk stops at the first event that cannot be passed, even if
        // one further left could be, which makes the result depend on the starting order.
        while (at > 0 && KelEvent::lessByTime(*event, *order[at - 1]) &&
               !KelEvent::lessByTime(*order[at - 1], *event)) {
            --at;
        }
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), event.get());
    }
    return order;
}

TEST(KelTrackPasses, SortMovesEventsOnlyPastEventsStrictlyAfterThem) {
    // Mixed kinds at three times, against the plain insertion sort, with the times in any
    // order and already in order (where only events of one time can move); the events are
    // ordered by both requantizeDeltaTimes and sortByTime.
    const Ev kinds[] = {Ev::Note,   Ev::Filler,  Ev::CueStart, Ev::CueEnd, Ev::Jump,
                        Ev::PicPkt, Ev::PicCtrl, Ev::Anim1,    Ev::Vib};
    std::mt19937 random(7);
    for (const bool timesInOrder : {false, true}) {
        for (int round = 0; round < 2000; ++round) {
            std::vector<Spec> specs;
            // From 2 to 15 events at only three times, 0, 10 and 20 ms, so that many share a time
            // and the order by kind decides.
            const int count = 2 + static_cast<int>(random() % 14);
            for (int index = 0; index < count; ++index) {
                specs.push_back(
                    {kinds[random() % std::size(kinds)], 0, static_cast<std::uint32_t>(random() % 3) * 10});
            }
            if (timesInOrder)
                std::stable_sort(specs.begin(), specs.end(),
                                 [](const Spec& a, const Spec& b) { return a.time < b.time; });
            KelTrackList tracks = makeTracks({specs});
            const std::vector<const KelEvent*> expected = insertionOrder(tracks[0]);
            // Moving the track keeps the events at their addresses, so the pointers in expected
            // still name them.
            KelTrack sorted = std::move(tracks[0]);
            KelFile::sortByTime(sorted);
            std::vector<const KelEvent*> actual;
            for (const auto& event : sorted) actual.push_back(event.get());
            ASSERT_EQ(actual, expected) << "sortByTime, in order " << timesInOrder << ", round " << round;

            // The last event of the track is a note, so no end marker is added.
            tracks = makeTracks({specs});
            // The events were built anew and have other addresses, so the expected order is worked
            // out again and not reused.
            const std::vector<const KelEvent*> expectedAgain = insertionOrder(tracks[0]);
            // At 100 ms the end marker lies after the sampled times and sorts last. It also keeps
            // the pass from adding another one.
            tracks[0].push_back(make({Ev::End, 0, 100}));
            KelFile::requantizeDeltaTimes(tracks);
            actual.clear();
            for (const auto& event : tracks[0]) {
                // Leaves out the end marker. The gaps are at most 10 ticks, so no bridging fillers
                // turn up among the events.
                if (event->getTime() < 100) actual.push_back(event.get());
            }
            ASSERT_EQ(actual, expectedAgain)
                << "requantizeDeltaTimes, in order " << timesInOrder << ", round " << round;
        }
    }
}

TEST(KelTrackPasses, EventsOfOneKindAndTimeKeepTheirOrder) {
    KelTrackList tracks(1);
    std::vector<const KelEvent*> expected;
    for (int index = 0; index < 3000; ++index) {
        // A jump and a cue start each precede the other, which counts as a tie, so 3000
        // alternating events have to stay exactly as they are.
        tracks[0].push_back(make({index % 2 ? Ev::CueStart : Ev::Jump, 0, 40}));
        expected.push_back(tracks[0].back().get());
    }
    // The note comes after both kinds at the same time, so it has to travel from the front past
    // all 3000 events while those keep their order.
    tracks[0].insert(tracks[0].begin(), make({Ev::Note, 0, 40}));
    KelFile::requantizeDeltaTimes(tracks);
    std::vector<const KelEvent*> actual;
    for (const auto& event : tracks[0]) {
        if (event->getType() != kNote && event->getType() != kEnd) actual.push_back(event.get());
    }
    EXPECT_EQ(actual, expected);
    // Index 3000 is the place right behind the 3000 tied events; the added end marker follows it.
    EXPECT_EQ(tracks[0][3000]->getType(), kNote);
}

TEST(KelTrackPasses, EventWithoutKindEndsPassBeforeAnythingMoves) {
    KelTrackList tracks = makeTracks({{{Ev::Note, 0, 50}, {Ev::Filler, 3, 10}}});
    // Asking this event for its kind raises the logic error. It stands last, so a pass that
    // changed events as it went would already have altered the two before it.
    tracks[0].push_back(std::make_unique<KelEventPlayCtrl>());  // type never set
    EXPECT_EQ(outcomeOf([&] { KelFile::requantizeDeltaTimes(tracks); }), keltest::logicError(10031));
    EXPECT_EQ(outcomeOf([&] { KelFile::placeNopMarkers(tracks); }), keltest::logicError(10031));
    ASSERT_EQ(tracks[0].size(), 3u);
    // Sorting would have put the filler at 10 ms in front of the note at 50 ms, and requantizing
    // would have reset the filler's delta of 3. Both unchanged, with three events left, shows that
    // the kinds are checked before the first change.
    EXPECT_EQ(tracks[0][0]->getTime(), 50u);
    EXPECT_EQ(tracks[0][1]->getDeltaTime(), 3);
}

}  // namespace

}  // namespace kelmodel_track_passes_test
