// The players' state and seek rules, with a manual graph clock so that positions are exact:
// a stopped graph stays where it was put, a running one moves only with the clock.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PlaybackFiles.h"
#include "RecordingSink.h"
#include "base/HResult.h"
#include "com/ComPtr.h"
#include "graph/ManualClock.h"
#include "kelwidget/KelMediaPlayer.h"
#include "kelwidget/KelSimplePlayer.h"
#include "testsupport/KelFixture.h"

namespace keltest {
namespace {

using kel::com::ComPtr;
using kel::graph::ManualClock;
using kel::widget::KelMediaPlayer;
using kel::widget::KelPlayerBase;
using kel::widget::KelSimplePlayer;
namespace hr = kel::base;

// The numbers getState() answers. They are spelt out here so that a change of those values in the
// players fails these tests.
constexpr std::int32_t kStopped = 0;
constexpr std::int32_t kPaused = 1;
constexpr std::int32_t kRunning = 2;

// Two seconds of sound at 8 kHz.
std::vector<std::uint8_t> twoSecondWave() {
    // 16000 frames at 8000 a second are 2000 ms. The seek cases below count on that length, 1999
    // being the last millisecond inside it.
    return waveBytes(16000, 250);
}

enum class Kind { Simple, Media };

// One opened player with its clock and sink. The player is declared last and so destroyed first,
// which keeps the sink it was given a pointer to alive until the player is gone.
struct Player {
    ComPtr<ManualClock> clock = ComPtr<ManualClock>(new ManualClock());
    RecordingSink sink;
    std::unique_ptr<KelPlayerBase> player;

    Player(Kind kind, const std::vector<std::uint8_t>& bytes) {
        ComPtr<kel::graph::IReferenceClock> reference(clock.get());
        if (kind == Kind::Simple)
            player = std::make_unique<KelSimplePlayer>(reference);
        else
            player = std::make_unique<KelMediaPlayer>(reference);
        player->setSink(&sink);
        // EXPECT and not ASSERT, because ASSERT returns from the function and GoogleTest does not
        // allow that in a constructor. A failed open therefore shows up here and the test goes on.
        EXPECT_EQ(player->open(bytes, 176, 200, u""), hr::S_OK);
    }
    std::int32_t state() {
        // -1 is none of the three states, so a getState() that succeeds without writing its answer
        // still fails the comparison.
        std::int32_t value = -1;
        EXPECT_EQ(player->getState(&value), hr::S_OK);
        return value;
    }
    std::int64_t position() {
        std::int64_t value = -1;
        EXPECT_EQ(player->getPosition(&value), hr::S_OK);
        return value;
    }
    // Brings the player into state (from stopped at 0).
    void enter(std::int32_t wanted) {
        // Pause does nothing while stopped, so the paused state is reached by way of run(). A
        // failed ASSERT leaves this function but not the test that called it.
        if (wanted == kStopped) return;
        ASSERT_EQ(player->run(), hr::S_OK);
        if (wanted == kPaused) {
            ASSERT_EQ(player->pause(), hr::S_OK);
        }
        ASSERT_EQ(state(), wanted);
    }
};

TEST(KelPlayerState, GetStateFollowsRunPauseAndStop) {
    for (Kind kind : {Kind::Simple, Kind::Media}) {
        SCOPED_TRACE(kind == Kind::Simple ? "simple" : "media");
        Player p(kind, twoSecondWave());
        EXPECT_EQ(p.state(), kStopped);
        EXPECT_EQ(p.player->pause(), hr::S_OK);  // nothing while stopped
        EXPECT_EQ(p.state(), kStopped);
        ASSERT_EQ(p.player->run(), hr::S_OK);
        EXPECT_EQ(p.state(), kRunning);
        ASSERT_EQ(p.player->pause(), hr::S_OK);
        EXPECT_EQ(p.state(), kPaused);
        ASSERT_EQ(p.player->run(), hr::S_OK);
        EXPECT_EQ(p.state(), kRunning);
        ASSERT_EQ(p.player->stop(), hr::S_OK);
        EXPECT_EQ(p.state(), kStopped);
        // Positions are left out because their number depends on the ticks. What remains shows
        // that resuming from pause reports "started" a second time, while pausing adds nothing.
        // The list is read with no wait, so "stopped" must have arrived by the time stop()
        // returns.
        std::vector<std::string> order;
        for (const SinkCall& call : p.sink.calls())
            if (call.what != "position") order.push_back(call.what);
        EXPECT_EQ(order, (std::vector<std::string>{"started", "started", "stopped"}));
    }
}

// One row: the state to seek from, the target in ms, then the state and position expected
// afterwards. Target and position differ when the target is the end: 2000 gives 0.
struct SeekCase {
    Kind kind;
    std::int32_t before;
    std::int64_t target;
    std::int32_t after;
    std::int64_t position;
};

// Names the row in a failure, for example "media from state 2 to 2000".
std::string describe(const SeekCase& c) {
    return std::string(c.kind == Kind::Simple ? "simple" : "media") + " from state " +
           std::to_string(c.before) + " to " + std::to_string(c.target);
}

TEST(KelPlayerState, SeekLeavesTheGraphStoppedOnTheNewPositionUnlessTheMediaPlayerRunsOn) {
    // The wave is 2000 ms long; a graph stopped at its end stands at 0 again.
    const std::vector<SeekCase> cases = {
        {Kind::Simple, kStopped, 500, kStopped, 500},  {Kind::Simple, kPaused, 500, kStopped, 500},
        {Kind::Simple, kRunning, 500, kStopped, 500},  {Kind::Media, kStopped, 500, kStopped, 500},
        {Kind::Media, kPaused, 500, kStopped, 500},    {Kind::Media, kRunning, 500, kRunning, 500},
        {Kind::Media, kRunning, 1999, kRunning, 1999}, {Kind::Media, kRunning, 2000, kStopped, 0},
        {Kind::Media, kStopped, 2000, kStopped, 0},
    };
    // Made once for all rows, since each call writes and reads a scratch file.
    const auto wave = twoSecondWave();
    for (const SeekCase& c : cases) {
        SCOPED_TRACE(describe(c));
        Player p(c.kind, wave);
        p.enter(c.before);
        EXPECT_EQ(p.player->seek(c.target), hr::S_OK);
        EXPECT_EQ(p.state(), c.after);
        // The clock has not moved: the new position exactly, running or not.
        EXPECT_EQ(p.position(), c.position);
        // The display follows at once, before any tick.
        EXPECT_TRUE(p.sink.waitFor([&](const auto& calls) {
            // Compared with the target, not with the expected position: after a seek to 2000 the
            // sink must hear 2000, although getPosition() already answers 0.
            for (const SinkCall& call : calls)
                if (call.what == "position" && call.b == c.target) return true;
            return false;
        }));
        p.player->stop();
    }
}

TEST(KelPlayerState, RunAtTheEndRewinds) {
    // 300 ms of sound played out while the clock went past its end: the graph still runs,
    // standing at its duration.
    std::vector<std::int16_t> samples(2400, 250);
    kel::testsupport::ScratchDir dir("kelwidget-end");
    ASSERT_TRUE(
        kel::testsupport::writeWaveFile(dir.path() / "w.wav", kel::testsupport::pcmWave(samples, 8000)));
    Player p(Kind::Simple, fileBytes(dir.path() / "w.wav"));
    ASSERT_EQ(p.player->run(), hr::S_OK);
    // The clock counts 10000 units to the millisecond, so this is 400 ms, 100 past the end of the
    // sound.
    p.clock->advance(400 * 10000);
    // The end is reported through the sink, so the test waits for it before it looks at state and
    // position. Reaching the end does not stop the player by itself.
    ASSERT_TRUE(p.sink.waitFor("ended"));
    EXPECT_EQ(p.state(), kRunning);
    // The position is held at the 300 ms duration and does not follow the clock to 400.
    EXPECT_EQ(p.position(), 300);
    ASSERT_EQ(p.player->run(), hr::S_OK);
    // Exactly 0, since the clock has stood still since the second run().
    EXPECT_EQ(p.position(), 0);
    EXPECT_EQ(p.state(), kRunning);
    p.player->stop();
}

TEST(KelPlayerState, EndlessContentRunsOnFromWhereItWasPut) {
#ifndef KEL_SYNTH_SERVERS_BUILT
    // Leaves the test at once, so the code below is still compiled but does not run.
    GTEST_SKIP() << "kelfilters or the synthesizer servers are not built";
#endif
    const auto bytes =
        kel::testsupport::KelFixture::placed(5, 0).noteAt(0, 0, 20, 10).loopForeverAt(2000).bytes();
    // The start, the loop's end and a point well past it. 7500 must stay 7500 and not be folded
    // into the loop as 1500, and 2000 must not rewind to 0 as it does for the wave.
    for (const std::int64_t at : {std::int64_t{0}, std::int64_t{2000}, std::int64_t{7500}}) {
        SCOPED_TRACE(at);
        Player p(Kind::Media, bytes);
        std::int64_t duration = 0;
        ASSERT_EQ(p.player->getDuration(&duration), hr::S_OK);
        EXPECT_EQ(duration, 2000);  // the loop's length, not the infinite marker
        ASSERT_EQ(p.player->seek(at), hr::S_OK);
        ASSERT_EQ(p.player->run(), hr::S_OK);
        EXPECT_EQ(p.position(), at);
        p.player->stop();
    }
}

}  // namespace
}  // namespace keltest
