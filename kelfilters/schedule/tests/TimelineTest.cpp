// The walk over a file's tracks: merge order, loops, output times, reset, and
// the play length built on it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScheduleTestSupport.h"
#include "kelmodel/KelEventLedCtrl.h"
#include "kelmodel/KelHeaderPoly.h"
#include "kelmodel/KelHeaderString.h"
#include "kelschedule/CKELAudioMixerScheduler.h"
#include "kelschedule/CKELLedVibScheduler.h"
#include "kelschedule/CKELSynthScheduler.h"
#include "kelschedule/CKELTimeline.h"

using kel::testsupport::KelFixture;

using namespace kel::model;

namespace {

using kel::schedule::CKELAudioMixerScheduler;
using kel::schedule::CKELEventScheduler;
using kel::schedule::CKELLedVibScheduler;
using kel::schedule::CKELSynthScheduler;
using kel::schedule::CKELTimeline;
using keltest::jumpValue;
using keltest::loadFile;

constexpr int kLed = 0xED;
constexpr int kVib = 0xEE;
constexpr int kJumpControl = 0xD1;

// One step of a walk: track, event kind and output time.
struct Step {
    std::size_t track;
    int kind;
    std::int64_t time;
    friend bool operator==(const Step&, const Step&) = default;
};

std::ostream& operator<<(std::ostream& out, const Step& step) {
    return out << "(" << step.track << ", " << step.kind << ", " << step.time << ")";
}

std::vector<Step> walk(CKELTimeline& timeline, std::size_t max = 100) {
    std::vector<Step> steps;
    for (std::size_t count = 0; count < max; ++count) {
        const kel::schedule::TimelineEvent next = timeline.NextEvent();
        if (next.event == nullptr) break;
        steps.push_back({next.track, next.event->getType(), next.time});
    }
    return steps;
}

constexpr int L = KelEvent::kTypeLedCtrl;
constexpr int V = KelEvent::kTypeVibCtrl;
constexpr int J = KelEvent::kTypeJump;

struct WalkCase {
    std::string name;
    KelFixture file;
    std::vector<Step> expected;
    bool endless = false;
};

std::vector<WalkCase> walkCases() {
    std::vector<WalkCase> cases;
    {
        KelFixture file;
        file.track().control(0, 4, kLed, 0x41).control(10, 4, kLed, 0x42);
        file.track().control(0, 4, kVib, 0x41).control(5, 4, kLed, 0x43).control(5, 4, kVib, 0x00);
        cases.push_back({"EqualTimesLowerTrackFirst",
                         file,
                         {{0, L, 0}, {1, V, 0}, {1, L, 50}, {0, L, 100}, {1, V, 100}}});
    }
    {
        // Marker at 1000 ms, jump back with repeat field 1 at 3000 ms: the
        // section plays at 1000-3000 and 3000-5000, the second track's events
        // inside it coming back too; the walk goes on at 5000.
        KelFixture file;
        file.track()
            .control(100, 4, kJumpControl, jumpValue(false, 0, 0))
            .control(100, 4, kLed, 0x41)
            .control(100, 4, kJumpControl, jumpValue(true, 0, 1))
            .control(0, 4, kLed, 0x43)
            .control(100, 4, kLed, 0x42);
        file.track().control(150, 4, kVib, 0x41).control(250, 4, kVib, 0x42);
        cases.push_back({"RepeatOnePlaysSectionTwice",
                         file,
                         {{0, J, 1000},
                          {1, V, 1500},
                          {0, L, 2000},
                          {0, J, 3000},
                          {1, V, 3500},
                          {0, L, 4000},
                          {0, L, 5000},
                          {0, L, 6000},
                          {1, V, 6000}}});
    }
    {
        // Two loops one inside the other: the inner section plays twice in
        // each of the outer section's two passes.
        KelFixture file;
        file.track()
            .control(10, 4, kJumpControl, jumpValue(false, 0, 0))
            .control(10, 4, kJumpControl, jumpValue(false, 1, 0))
            .control(10, 4, kLed, 0x41)
            .control(10, 4, kJumpControl, jumpValue(true, 1, 1))
            .control(10, 4, kJumpControl, jumpValue(true, 0, 1));
        cases.push_back({"NestedLoopsMultiply",
                         file,
                         {{0, J, 100},
                          {0, J, 200},
                          {0, L, 300},
                          {0, J, 400},
                          {0, L, 500},
                          {0, J, 700},
                          {0, J, 800},
                          {0, L, 900},
                          {0, J, 1000},
                          {0, L, 1100}}});
    }
    {
        // A jump back whose marker never came: with repeat field 0 it is
        // passed over.
        KelFixture file;
        file.track()
            .control(10, 4, kLed, 0x41)
            .control(10, 4, kJumpControl, jumpValue(true, 2, 0))
            .control(10, 4, kLed, 0x42);
        file.track().control(25, 4, kVib, 0x41);
        cases.push_back({"UnmarkedRepeatZeroPassedOver", file, {{0, L, 100}, {1, V, 250}, {0, L, 300}}});
    }
    for (int repeat : {1, 15}) {
        // With repeat field above 0, or forever, it ends every track at once.
        KelFixture file;
        file.track()
            .control(10, 4, kLed, 0x41)
            .control(10, 4, kJumpControl, jumpValue(true, 2, repeat))
            .control(10, 4, kLed, 0x42);
        file.track().control(25, 4, kVib, 0x41);
        cases.push_back(
            {"UnmarkedRepeat" + std::to_string(repeat) + "EndsEveryTrack", file, {{0, L, 100}, {0, J, 200}}});
    }
    {
        // Output times keep rising over an endless loop.
        KelFixture file;
        file.track()
            .control(10, 4, kJumpControl, jumpValue(false, 3, 0))
            .control(20, 4, kLed, 0x41)
            .control(20, 4, kJumpControl, jumpValue(true, 3, 15));
        cases.push_back({"EndlessLoop",
                         file,
                         {{0, J, 100}, {0, L, 300}, {0, J, 500}, {0, L, 700}, {0, J, 900}, {0, L, 1100}},
                         true});
    }
    return cases;
}

TEST(KelTimelineTest, WalksTracksInTimeOrderAndCarriesOutLoops) {
    for (const WalkCase& test : walkCases()) {
        SCOPED_TRACE(test.name);
        const auto file = loadFile(test.file);
        CKELTimeline timeline(*file);
        const std::size_t limit = test.expected.size() + (test.endless ? 0 : 1);
        // An endless walk is cut after the expected steps; any other must end there.
        EXPECT_EQ(walk(timeline, limit), test.expected);
    }
}

TEST(KelTimelineTest, ResetStartsTheWalkAgainWithFreshJumpSlots) {
    KelFixture fixture;
    fixture.track()
        .control(100, 4, kJumpControl, jumpValue(false, 0, 0))
        .control(100, 4, kLed, 0x41)
        .control(100, 4, kJumpControl, jumpValue(true, 0, 2))
        .control(100, 4, kLed, 0x42);
    const auto file = loadFile(fixture);
    CKELTimeline timeline(*file);
    const std::vector<Step> first = walk(timeline);
    ASSERT_EQ(first.size(), 7u);
    EXPECT_EQ(timeline.LastReturnedTime(), 8000);
    // Reset in the middle of a loop: the slot's count starts over.
    timeline.Reset();
    EXPECT_EQ(timeline.LastReturnedTime(), 0);
    walk(timeline, 4);
    timeline.Reset();
    EXPECT_EQ(walk(timeline), first);
}

TEST(KelTimelineTest, OutputTimesNeverFallForTracksOutOfOrder) {
    // Tracks built by hand need not be in time order; the walk holds its time.
    KelFile file;
    file.tracks.resize(1);
    for (std::uint32_t time : {500u, 200u, 700u}) {
        auto event = std::make_unique<KelEventLedCtrl>();
        event->setTime(time);
        file.tracks[0].push_back(std::move(event));
    }
    CKELTimeline timeline(file);
    EXPECT_EQ(walk(timeline), (std::vector<Step>{{0, L, 500}, {0, L, 500}, {0, L, 700}}));
}

struct DurationCase {
    std::string name;
    KelFixture file;
    std::int64_t expected;
};

// Four loops nested in each other, each of 15 passes: 15^4 passes of the
// innermost section, 100 events each, go past the walk limit.
KelFixture nestedLoopFile() {
    KelFixture file;
    file.track();
    for (int id = 0; id < 4; ++id) file.control(1, 4, kJumpControl, jumpValue(false, id, 0));
    for (int index = 0; index < 100; ++index) file.control(1, 4, kLed, 0x41);
    for (int id = 3; id >= 0; --id) file.control(1, 4, kJumpControl, jumpValue(true, id, 14));
    return file;
}

// Two finite jump backs to one marker that re-arm each other's slot: the loop
// never ends although neither is endless.
KelFixture rearmingLoopFile() {
    KelFixture file;
    file.track()
        .control(1, 4, kJumpControl, jumpValue(false, 0, 0))
        .control(1, 4, kLed, 0x41)
        .control(1, 4, kJumpControl, jumpValue(true, 0, 1))
        .control(1, 4, kJumpControl, jumpValue(true, 0, 1));
    return file;
}

std::vector<DurationCase> durationCases() {
    std::vector<DurationCase> cases;
    cases.push_back({"Empty", KelFixture().track(), 0});
    {
        KelFixture file;
        file.track().control(0, 4, kLed, 0x41).control(100, 4, kLed, 0x42);
        file.track().note(50, 0, 10, 100);
        // The note ends at 500 + gate 100 + 250, but the last event decides.
        cases.push_back({"LastEventsEnd", file, 1010});
    }
    {
        KelFixture file;
        file.track()
            .control(100, 4, kJumpControl, jumpValue(false, 0, 0))
            .control(100, 4, kLed, 0x41)
            .control(100, 4, kJumpControl, jumpValue(true, 0, 1))
            .control(100, 4, kLed, 0x42);
        cases.push_back({"RepeatedSection", file, 6010});
    }
    {
        KelFixture file;
        file.track()
            .control(100, 4, kJumpControl, jumpValue(false, 0, 0))
            .control(100, 4, kLed, 0x41)
            .control(100, 4, kJumpControl, jumpValue(true, 0, 15));
        cases.push_back({"EndlessLoop", file, CKELEventScheduler::kEndless});
    }
    cases.push_back({"NestedLoopsPastTheLimit", nestedLoopFile(), CKELEventScheduler::kEndless});
    cases.push_back({"RearmingLoops", rearmingLoopFile(), CKELEventScheduler::kEndless});
    return cases;
}

TEST(SchedulerDurationTest, IsTheEndOfTheLastEventOrEndless) {
    for (const DurationCase& test : durationCases()) {
        SCOPED_TRACE(test.name);
        const auto file = loadFile(test.file);
        CKELSynthScheduler scheduler(*file);
        EXPECT_EQ(scheduler.GetDuration(), test.expected);
    }
}

TEST(SchedulerDurationTest, LeavesTheSchedulerRewound) {
    KelFixture fixture;
    fixture.track().control(10, 4, kLed, 0x41).control(10, 4, kLed, 0x42);
    const auto file = loadFile(fixture);
    CKELLedVibScheduler scheduler(*file);
    keltest::FakeSample sample(255);
    ASSERT_EQ(scheduler.FillSample(sample), kel::base::S_OK);
    EXPECT_EQ(scheduler.GetDuration(), 210);
    EXPECT_EQ(keltest::drain(scheduler, 255).size(), 2u);
}

TEST(SchedulerDurationTest, APinSearchEndsInLoopsWithoutItsEvents) {
    // Neither file holds a wave control: the search gives up at the walk limit.
    for (const KelFixture& fixture : {rearmingLoopFile(), nestedLoopFile()}) {
        const auto file = loadFile(fixture);
        CKELAudioMixerScheduler scheduler(*file);
        keltest::FakeSample sample(4095);
        EXPECT_EQ(scheduler.FillSample(sample), kel::base::S_FALSE);
    }
}

TEST(SchedulerHeaderTest, VersionAndPolyphonyComeFromTheFirstSubchunks) {
    struct Case {
        std::string name;
        KelFixture file;
        int major, minor;
        int mode;
    };
    std::vector<Case> cases;
    cases.push_back({"None", KelFixture().track(), -5, -6, 7});
    {
        KelFixture file;
        file.version(5, 30).subchunk("poly", {3}).subchunk("poly", {5}).track();
        cases.push_back({"Both", file, 5, 30, 3});
    }
    {
        KelFixture file;
        file.version(4, 1).track();
        cases.push_back({"VersionOnly", file, 4, 1, 7});
    }
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto file = loadFile(test.file);
        CKELSynthScheduler scheduler(*file);
        int major = -5, minor = -6;
        scheduler.GetVersion(major, minor);
        EXPECT_EQ(major, test.major);
        EXPECT_EQ(minor, test.minor);
        EXPECT_EQ(scheduler.GetPolyphonyMode(), test.mode);
    }
}

TEST(SchedulerHeaderTest, VersionTextsOfOtherLengthsAreReadAsFarAsTheyGo) {
    // Texts set by a writer need not have four digits.
    for (const auto& [text, major, minor] : std::vector<std::tuple<std::string, int, int>>{
             {"5", 5, 5}, {"", 0, 0}, {"0x2A", 0, 2}, {"12345", 12, 45}}) {
        SCOPED_TRACE(text);
        KelFile file;
        file.subchunks.push_back(std::make_unique<KelHeaderString>(1, KelByteSpan()));
        static_cast<KelHeaderString&>(*file.subchunks.back()).setText(text);
        CKELSynthScheduler scheduler(file);
        int gotMajor = -1, gotMinor = -1;
        scheduler.GetVersion(gotMajor, gotMinor);
        EXPECT_EQ(gotMajor, major);
        EXPECT_EQ(gotMinor, minor);
    }
}

}  // namespace
