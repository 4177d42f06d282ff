#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "LoopFiles.h"
#include "kelmodel/KelEvent.h"
#include "kelmodel/KelEventJump.h"
#include "kelmodel/KelFile.h"
#include "kelschedule/CKELTimeline.h"
#include "kelwidget/KelLoopMap.h"
#include "testsupport/KelFixture.h"

using kel::model::KelBytes;
using kel::model::KelEventJump;
using kel::model::KelFile;
using kel::testsupport::KelFixture;
using kel::widget::KelLoopMap;

namespace {

using keltest::Jump;
using keltest::loopFile;

std::unique_ptr<KelLoopMap> loaded(const KelBytes& bytes) {
    auto map = std::make_unique<KelLoopMap>();
    map->load(bytes);
    return map;
}

struct MapCase {
    std::int64_t graph;
    std::int64_t file;
};

}  // namespace

TEST(KelLoopMap, FiniteLoopShiftsFileTimeBackOnEachPass) {
    // Section 1000-3000 played three times: jumps at graph 3000 and 5000.
    KelLoopMap map;
    map.load(loopFile(4000, {{1000, 0, false, 0}, {3000, 0, true, 2}}));
    ASSERT_FALSE(map.hasEndlessLoop());
    for (MapCase c : {MapCase{0, 0},
                      {2999, 2999},
                      {3000, 1000},
                      {4999, 2999},
                      {5000, 1000},
                      {6500, 2500},
                      {7000, 3000},
                      {7500, 3500},
                      {8000, 4000}})
        EXPECT_EQ(map.mapPosition(c.graph), c.file) << c.graph;
    // Two extra passes of 2000 ms on top of the plain walk.
    EXPECT_EQ(map.getTotalTime(), loaded(loopFile(4000, {}))->getTotalTime() + 4000);
}

TEST(KelLoopMap, EndlessLoopFoldsIntoItsSectionAndEndsTheWalk) {
    KelLoopMap map;
    map.load(loopFile(4000, {{1000, 0, false, 0}, {3000, 0, true, -1}}));
    ASSERT_TRUE(map.hasEndlessLoop());
    for (MapCase c :
         {MapCase{500, 500}, {2999, 2999}, {3000, 1000}, {4500, 2500}, {5000, 1000}, {400999, 2999}})
        EXPECT_EQ(map.mapPosition(c.graph), c.file) << c.graph;
    EXPECT_EQ(map.getTotalTime(), 3000);
}

TEST(KelLoopMap, FixtureEndlessLoopFromTheStart) {
    const KelBytes bytes = KelFixture::placed(5, 0).noteAt(0, 0, 20, 10).loopForeverAt(2000).bytes();
    auto map = loaded(bytes);
    EXPECT_TRUE(map->hasEndlessLoop());
    EXPECT_EQ(map->getTotalTime(), 2000);
    EXPECT_EQ(map->mapPosition(4500), 500);
}

// Jumps that the walk passes over, and the two that used to fault.
TEST(KelLoopMap, OddJumpsMapWithoutFault) {
    struct Case {
        const char* what;
        std::vector<Jump> jumps;
        std::int64_t graph;
        std::int64_t file;
        std::int64_t extra;  // graph time beyond the plain walk; -1: ends at the jump
    };
    const std::vector<Case> cases = {
        {"jump back without a mark", {{2000, 1, true, 3}}, 3000, 3000, 0},
        {"endless jump without a mark", {{2000, 1, true, -1}}, 3000, 3000, 0},
        {"mark of another id", {{1000, 2, false, 0}, {2000, 1, true, 3}}, 3000, 3000, 0},
        {"repeat 0 plays once", {{1000, 0, false, 0}, {2000, 0, true, 0}}, 3000, 3000, 0},
        // A jump back at its own mark repeats nothing; mapping used to divide by zero.
        {"endless loop of no length", {{1000, 0, false, 0}, {1000, 0, true, -1}}, 5000, 5000, -1},
    };
    const std::int64_t plain = loaded(loopFile(4000, {}))->getTotalTime();
    for (const Case& c : cases) {
        auto map = loaded(loopFile(4000, c.jumps));
        EXPECT_FALSE(map->hasEndlessLoop()) << c.what;
        EXPECT_EQ(map->mapPosition(c.graph), c.file) << c.what;
        EXPECT_EQ(map->getTotalTime(), c.extra < 0 ? c.jumps.back().time : plain + c.extra) << c.what;
    }
}

TEST(KelLoopMap, NestedLoopsMultiplyThePasses) {
    // Inner 1000-1500 twice per outer pass, outer 500-2000 twice.
    auto map = loaded(
        loopFile(2500, {{500, 0, false, 0}, {1000, 1, false, 0}, {1500, 1, true, 1}, {2000, 0, true, 1}}));
    // The inner mark re-arms its loop on the second outer pass: 2 x 500 + 1500 ms extra.
    EXPECT_EQ(map->getTotalTime(), loaded(loopFile(2500, {}))->getTotalTime() + 2500);
    for (MapCase c :
         {MapCase{1600, 1100}, {2499, 1999}, {2500, 500}, {3600, 1100}, {4100, 1600}, {4900, 2400}})
        EXPECT_EQ(map->mapPosition(c.graph), c.file) << c.graph;
}

TEST(KelLoopMap, DeeplyNestedLoopsStopAtTheCap) {
    // Four nested loops with repeat 14, each 1 ms inside the next: 15^4 passes of
    // the innermost. Long sections hit the time cap, short ones the event cap.
    std::vector<Jump> jumps;
    for (int id = 0; id < 4; ++id) jumps.push_back({static_cast<std::uint32_t>(100 + id), id, false, 0});
    for (int id = 3; id >= 0; --id) jumps.push_back({static_cast<std::uint32_t>(60000 - id), id, true, 14});
    const auto start = std::chrono::steady_clock::now();
    auto map = loaded(loopFile(60500, jumps));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GT(map->getTotalTime(), KelLoopMap::kMaxWalkTime);
    EXPECT_LT(map->getTotalTime(), KelLoopMap::kMaxWalkTime + 70000);
    EXPECT_LT(elapsed, std::chrono::seconds(30));
}

TEST(KelLoopMap, UnreadableFileMapsEverythingToZero) {
    const KelBytes cases[] = {{}, {'n', 'o', 'p', 'e'}, KelFixture().version(5, 0).trackCount(3).bytes()};
    for (const KelBytes& bytes : cases) {
        auto map = loaded(bytes);
        EXPECT_EQ(map->mapPosition(1234), 0);
        EXPECT_EQ(map->getTotalTime(), 0);
    }
}

// The parser plays loops with its own walk of the file; every first-track note that walk
// reaches maps from its output time back to its time in the file. The notes sit between the
// jumps (250 ms off them): a note at the very time of a jump back plays before the jump,
// while the map gives that instant to the next pass.
TEST(KelLoopMap, AgreesWithTheParsersWalkOfTheLoops) {
    struct Case {
        const char* what;
        std::vector<Jump> jumps;
    };
    const std::vector<Case> cases = {
        {"section played three times", {{1000, 0, false, 0}, {3000, 0, true, 2}}},
        {"endless section", {{1000, 0, false, 0}, {3000, 0, true, -1}}},
        {"two loops one after the other",
         {{0, 0, false, 0}, {1000, 0, true, 1}, {2000, 1, false, 0}, {3000, 1, true, 3}}},
        {"nested loops", {{500, 0, false, 0}, {1000, 1, false, 0}, {1500, 1, true, 1}, {2000, 0, true, 1}}},
        // The parser's walk leaves the track at it (its slots aim at the track's end until a
        // mark is met); the map walks on past it. The notes played before it agree.
        {"jump back without a mark", {{2000, 1, true, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KelBytes bytes = loopFile(4000, c.jumps, 250);
        auto map = loaded(bytes);
        KelFile file;
        file.parse(bytes);
        KelFile::computeEventTimes(file.tracks);
        kel::schedule::CKELTimeline timeline(file);
        timeline.Reset();
        int checked = 0;
        for (int step = 0; step < 400; ++step) {
            const kel::schedule::TimelineEvent next = timeline.NextEvent();
            if (next.event == nullptr || next.time > 20000) break;
            if (next.track != 0 || next.kind == kel::model::KelEvent::kTypeJump) continue;
            EXPECT_EQ(map->mapPosition(next.time), next.event->getTime()) << "output time " << next.time;
            ++checked;
        }
        EXPECT_GE(checked, 4);
    }
}
