/*
 * Plays short generated sounds through KelGraph and checks both its return values and the calls
 * that a RecordingHooks collects. waveOf writes a tone to a scratch file and reads it back as the
 * bytes that open takes. Each test declares its hooks before the graph, so they outlive it and can
 * still take the teardown call. Playback reports from another thread, so tests wait on the hooks
 * before they look for such calls.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "RecordingHooks.h"
#include "base/TempFile.h"
#include "com/ComObject.h"
#include "kelwidget/KelGraph.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TempEnv.h"
#include "testsupport/WaveFile.h"

namespace keltest::graph_test {
namespace {

using kel::widget::KelGraph;

// A quiet square wave at 8 kHz as WAVE file bytes.
std::vector<std::uint8_t> waveOf(std::size_t frames) {
    std::vector<std::int16_t> samples(frames);
    // Twenty samples at each level make a period of 40, which is 200 Hz at 8000 samples a second.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 20) % 2 ? 800 : -800;
    kel::testsupport::ScratchDir dir("kelwidget-wave");
    const auto path = dir.path() / "w.wav";
    EXPECT_TRUE(kel::testsupport::writeWaveFile(path, kel::testsupport::pcmWave(samples, 8000)));
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::uint8_t> halfSecondWave() {
    // 4000 frames at 8000 a second last 500 ms, the duration the first test expects.
    return waveOf(4000);
}

int plyrFiles() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kel::base::TempFile::directory()))
        if (entry.path().filename().string().starts_with("plyr")) ++count;
    return count;
}

TEST(KelGraph, OpensContentThroughAPrivateFileThatGoesWithTheGraph) {
    // A temporary folder of this test's own: tests running side by side make "plyr" files too.
    kel::testsupport::ScratchDir tmp("kelwidget-tmp");
    kel::testsupport::TempEnv tmpdir(tmp.path());
    const int before = plyrFiles();
    RecordingHooks hooks;
    {
        KelGraph graph(hooks);
        ASSERT_EQ(graph.open(halfSecondWave()), kel::base::S_OK);
        EXPECT_EQ(plyrFiles(), before + 1);
        std::int64_t duration = 0;
        EXPECT_EQ(graph.getDuration(&duration), kel::base::S_OK);
        EXPECT_EQ(duration, 500);
        std::int32_t state = -1;
        EXPECT_EQ(graph.getState(&state), kel::base::S_OK);
        EXPECT_EQ(state, 0);
        std::int32_t volume = 1;
        EXPECT_EQ(graph.getVolume(&volume), kel::base::S_OK);
        // Sound only: no video window to place.
        EXPECT_EQ(graph.setVideoWindow(0, {0, 0, 176, 200}), kel::base::E_FAIL);
        EXPECT_EQ(hooks.built, 1);
    }
    // Checked after the inner block, because the graph's destruction is what brings the teardown
    // and removes the file.
    EXPECT_EQ(hooks.tornDown, 1);
    EXPECT_EQ(plyrFiles(), before);
}

TEST(KelGraph, FailedBuildOrRenderIsReported) {
    const kel::testsupport::TempFolder tmp("kelwidget-tmp");
    RecordingHooks hooks;
    // Makes the hook refuse the finished graph. open must hand back this very code and tear the
    // graph down again.
    hooks.builtResult = kel::base::E_OUTOFMEMORY;
    KelGraph refused(hooks);
    EXPECT_EQ(refused.open(halfSecondWave()), kel::base::E_OUTOFMEMORY);
    EXPECT_EQ(hooks.tornDown, 1);
    std::int32_t state = 0;
    // Without a graph the calls do not share one code: getState and run answer E_POINTER,
    // getDuration and seek E_FAIL.
    EXPECT_EQ(refused.getState(&state), kel::base::E_POINTER);
    EXPECT_EQ(refused.run(), kel::base::E_POINTER);
    std::int64_t ms = 0;
    EXPECT_EQ(refused.getDuration(&ms), kel::base::E_FAIL);
    EXPECT_EQ(refused.seek(10), kel::base::E_FAIL);

    RecordingHooks plain;
    KelGraph garbage(plain);
    const std::vector<std::uint8_t> bytes = {'n', 'o', 't', ' ', 'm', 'e', 'd', 'i', 'a'};
    EXPECT_TRUE(kel::base::FAILED(garbage.open(bytes)));
}

TEST(KelGraph, RunsToTheEndWithPositionsThenTheEndOnTheDispatcherThread) {
    const kel::testsupport::TempFolder tmp("kelwidget-tmp");
    RecordingHooks hooks;
    KelGraph graph(hooks);
    // 12000 frames last 1500 ms, the value that the last position and each reported duration must
    // show.
    const auto wave = waveOf(12000);
    ASSERT_EQ(graph.open(wave), kel::base::S_OK);
    ASSERT_EQ(graph.run(), kel::base::S_OK);
    std::int32_t state = 0;
    EXPECT_EQ(graph.getState(&state), kel::base::S_OK);
    EXPECT_EQ(state, 2);
    ASSERT_TRUE(hooks.waitFor([](const auto& calls) { return hasCall(calls, "ended"); }));
    const auto calls = hooks.calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.back().what, "ended");
    EXPECT_EQ(calls[calls.size() - 2].what, "position");
    EXPECT_EQ(calls[calls.size() - 2].a, 1500);
    // Below zero, so that a first position of 0 passes the check for rising values.
    std::int64_t last = -1;
    int ticks = 0;
    for (const HookCall& call : calls) {
        // A hook that touches data of the opening thread needs its own locking, as none of these
        // calls arrives there.
        EXPECT_NE(call.thread, std::this_thread::get_id());
        if (call.what != "position") continue;
        EXPECT_GE(call.a, last);
        EXPECT_EQ(call.b, 1500);
        last = call.a;
        ++ticks;
    }
    // Played at the device's pace: ticks from 100 ms on, every 50 ms.
    EXPECT_GE(ticks, 10);
    EXPECT_EQ(graph.stop(), kel::base::S_OK);
}

TEST(KelGraph, SeekLeavesTheGraphStoppedAndTellsThePositionAtOnce) {
    const kel::testsupport::TempFolder tmp("kelwidget-tmp");
    RecordingHooks hooks;
    KelGraph graph(hooks);
    ASSERT_EQ(graph.open(halfSecondWave()), kel::base::S_OK);
    ASSERT_EQ(graph.run(), kel::base::S_OK);
    // Called while the graph runs: the seek itself has to stop it, which the state of 0 below
    // confirms.
    EXPECT_EQ(graph.seek(250), kel::base::S_OK);
    std::int32_t state = -1;
    EXPECT_EQ(graph.getState(&state), kel::base::S_OK);
    EXPECT_EQ(state, 0);
    std::int64_t position = 0;
    EXPECT_EQ(graph.getPosition(&position), kel::base::S_OK);
    EXPECT_EQ(position, 250);
    // Ticks from the short run may come before the wanted call, so the whole list is searched and
    // not just its end.
    ASSERT_TRUE(hooks.waitFor([](const auto& calls) {
        for (const HookCall& call : calls)
            if (call.what == "position" && call.a == 250) return true;
        return false;
    }));
}

}  // namespace
}  // namespace keltest::graph_test
