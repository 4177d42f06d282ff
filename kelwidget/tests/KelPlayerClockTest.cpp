// Playback driven by a manual graph clock: the tick and everything that renders against
// the clock (positions, LED and vibration) come exactly when the clock says. The sound
// device is not paced by the graph's clock, so sound plays out at the device's pace
// whatever the clock does; only the counts of what the clock drives are exact.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "PlaybackFiles.h"
#include "RecordingHooks.h"
#include "RecordingSink.h"
#include "base/HResult.h"
#include "com/ComPtr.h"
#include "graph/ManualClock.h"
#include "kelwidget/KelGraph.h"
#include "kelwidget/KelMediaPlayer.h"
#include "testsupport/TempEnv.h"

namespace keltest::player_clock_test {
namespace {

using kel::com::ComPtr;
using kel::graph::ManualClock;
using kel::widget::KelGraph;
using kel::widget::KelMediaPlayer;
namespace hr = kel::base;

constexpr kel::graph::REFERENCE_TIME kMs = 10000;

ComPtr<ManualClock> manualClock() {
    return ComPtr<ManualClock>(new ManualClock());
}

TEST(KelGraph, OneTickPerFiftyMillisecondsFromOneHundredOn) {
    const kel::testsupport::TempFolder tmp("kelwidget-clock-tmp");
    auto clock = manualClock();
    RecordingHooks hooks;
    KelGraph graph(hooks, ComPtr<kel::graph::IReferenceClock>(clock.get()));
    // A minute of sound: it does not end while the clock is moved.
    ASSERT_EQ(graph.open(waveBytes(8000 * 60, 200)), hr::S_OK);
    ASSERT_EQ(graph.run(), hr::S_OK);
    std::vector<std::int64_t> expected;
    for (int step = 1; step <= 12; ++step) {
        clock->advance(50 * kMs);
        const std::int64_t now = step * 50;
        if (now < 100) continue;
        expected.push_back(now);
        ASSERT_TRUE(hooks.waitFor([&](const auto& calls) {
            return count(calls, "position") == static_cast<int>(expected.size());
        })) << now;
    }
    EXPECT_EQ(graph.stop(), hr::S_OK);
    clock->advance(500 * kMs);
    std::vector<std::int64_t> positions;
    for (const HookCall& call : hooks.calls()) {
        EXPECT_EQ(call.what, "position");
        EXPECT_EQ(call.b, 60000);
        positions.push_back(call.a);
    }
    // 100, 150 ... 600: the clock's stream time, one each, none after the stop.
    EXPECT_EQ(positions, expected);
}

TEST(KelGraph, WithoutTicksTheEndBringsOnlyTheDurationAndTheEnd) {
    const kel::testsupport::TempFolder tmp("kelwidget-clock-tmp");
    auto clock = manualClock();
    RecordingHooks hooks;
    KelGraph graph(hooks, ComPtr<kel::graph::IReferenceClock>(clock.get()));
    ASSERT_EQ(graph.open(waveBytes(2400, 200)), hr::S_OK);
    ASSERT_EQ(graph.run(), hr::S_OK);
    // The clock stands still; the device plays the 300 ms out on its own.
    ASSERT_TRUE(hooks.waitFor([](const auto& calls) { return hasCall(calls, "ended"); }));
    const auto calls = hooks.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].what, "position");
    EXPECT_EQ(calls[0].a, 300);
    EXPECT_EQ(calls[0].b, 300);
    EXPECT_EQ(calls[1].what, "ended");
}

#ifdef KEL_SYNTH_SERVERS_BUILT

// Notes the graph clock's time of each LED and vibration call.
class TimedSink : public RecordingSink {
public:
    explicit TimedSink(ManualClock& clock) : m_clock(clock) {}
    void onLedColor(bool on, std::uint32_t color) override {
        note('L', on);
        RecordingSink::onLedColor(on, color);
    }
    void onVibrate(bool on, std::uint32_t mode) override {
        note('V', on);
        RecordingSink::onVibrate(on, mode);
    }
    struct Timed {
        char kind;
        bool on;
        std::int64_t ms;
        bool operator==(const Timed&) const = default;
    };
    std::vector<Timed> timed() {
        std::lock_guard lock(m_mutex);
        return m_timed;
    }

private:
    void note(char kind, bool on) {
        std::lock_guard lock(m_mutex);
        m_timed.push_back({kind, on, m_clock.now() / kMs});
    }
    ManualClock& m_clock;
    std::mutex m_mutex;
    std::vector<Timed> m_timed;
};

TEST(KelMediaPlayerClock, LightsAndVibrationReachTheSinkAtTheirTimesAndGoOffAtStop) {
    const kel::testsupport::TempFolder tmp("kelwidget-clock-tmp");
    using Timed = TimedSink::Timed;
    // Streaming starts with both off; the LED goes on every 250 ms from 0 to 1750 and off
    // at 2000; the vibration goes on at 0, 500 and 1000 and off 300 ms after each.
    std::vector<Timed> due = {{'V', false, 0}, {'L', false, 0}};
    for (int step = 0; step < 8; ++step) due.push_back({'L', true, step * 250});
    due.push_back({'L', false, 2000});
    for (int pattern = 0; pattern < 3; ++pattern) {
        due.push_back({'V', true, pattern * 500});
        due.push_back({'V', false, pattern * 500 + 300});
    }
    const auto dueBy = [&](std::int64_t ms) {
        return static_cast<std::size_t>(
            std::count_if(due.begin(), due.end(), [&](const Timed& t) { return t.ms <= ms; }));
    };
    constexpr std::int64_t kStep = 10;
    auto clock = manualClock();
    TimedSink sink(*clock);
    KelMediaPlayer player(ComPtr<kel::graph::IReferenceClock>(clock.get()));
    player.setSink(&sink);
    ASSERT_EQ(player.open(example("lights-and-vibration.jiv"), 176, 200, u""), hr::S_OK);
    ASSERT_EQ(player.run(), hr::S_OK);
    // One step of the clock is the most a call may lag behind its time.
    for (std::int64_t now = 0; now <= 2000 + kStep; now += kStep) {
        clock->setTime(now * kMs);
        ASSERT_TRUE(sink.waitFor([&](const auto&) { return sink.timed().size() >= dueBy(now - kStep); }))
            << now << ": " << describe(sink.calls());
    }
    ASSERT_TRUE(sink.waitFor("ended"));
    auto timed = sink.timed();
    ASSERT_EQ(timed.size(), due.size()) << describe(sink.calls());
    for (const Timed& call : timed) {
        // Each call matches one due at most a step earlier, and none comes early.
        const auto match = std::find_if(due.begin(), due.end(), [&](const Timed& t) {
            return t.kind == call.kind && t.on == call.on && call.ms >= t.ms && call.ms <= t.ms + kStep;
        });
        ASSERT_NE(match, due.end()) << call.kind << call.on << " at " << call.ms;
        due.erase(match);
    }
    ASSERT_EQ(player.stop(), hr::S_OK);
    const auto atStop = sink.timed();
    ASSERT_EQ(atStop.size(), timed.size() + 2);
    EXPECT_EQ(atStop[timed.size()], (Timed{'V', false, 2000 + kStep}));
    EXPECT_EQ(atStop[timed.size() + 1], (Timed{'L', false, 2000 + kStep}));
    EXPECT_EQ(sink.calls().back().what, "stopped");
}

TEST(KelMediaPlayerClock, CountsPositionsExactlyThenTheDurationThenTheEnd) {
    const kel::testsupport::TempFolder tmp("kelwidget-clock-tmp");
    auto clock = manualClock();
    RecordingSink sink;
    KelMediaPlayer player(ComPtr<kel::graph::IReferenceClock>(clock.get()));
    player.setSink(&sink);
    ASSERT_EQ(player.open(example("song.jiv"), 176, 200, u""), hr::S_OK);
    std::int64_t duration = 0;
    ASSERT_EQ(player.getDuration(&duration), hr::S_OK);
    ASSERT_GT(duration, 200);
    ASSERT_EQ(player.run(), hr::S_OK);
    int ticks = 0;
    for (std::int64_t now = 50; now <= duration + 100; now += 50) {
        clock->setTime(now * kMs);
        if (now < 100) continue;
        ++ticks;
        ASSERT_TRUE(sink.waitFor([&](const auto& calls) { return count(calls, "position") >= ticks; }))
            << now;
    }
    ASSERT_TRUE(sink.waitFor("ended"));
    const auto calls = sink.calls();
    std::vector<SinkCall> positions;
    for (const SinkCall& call : calls)
        if (call.what == "position") positions.push_back(call);
    ASSERT_EQ(static_cast<int>(positions.size()), ticks + 1);
    for (int i = 0; i < ticks; ++i) {
        EXPECT_EQ(positions[i].b, std::min<std::int64_t>(100 + 50 * i, duration)) << i;
        EXPECT_EQ(positions[i].a, positions[i].b) << i;  // no loops: shown as played
    }
    EXPECT_EQ(positions.back().a, duration);
    EXPECT_EQ(positions.back().b, duration);
    EXPECT_EQ(calls.back().what, "ended");
    EXPECT_EQ(calls.front().what, "started");
    EXPECT_EQ(player.stop(), hr::S_OK);
}
#endif

}  // namespace
}  // namespace keltest::player_clock_test
