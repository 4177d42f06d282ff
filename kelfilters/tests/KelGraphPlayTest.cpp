// `kelgraph play` of the bundled example with music and wave audio: both audio renderers
// play to the one sound device at once (SDL's dummy driver here, which takes a single
// device), in real time, to the end of the content.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "base/Process.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/WaveFile.h"

namespace keltest {
namespace {

TEST(KelGraphPlay, MusicAndWavesPlayTogetherToTheDummyDevice) {
#ifndef KEL_SYNTH_SERVERS_BUILT
    GTEST_SKIP() << "the synthesizer servers or kelgraph are not built";
#else
    const auto example = (std::filesystem::path(KEL_EXAMPLES_DIR) / "tune-with-waves.jiv").string();
    // The content's length: the longer of its two streams rendered without a clock, each
    // renderer's own file kept apart.
    kel::testsupport::ScratchDir dir("kelfilters-play");
    const auto split = dir.path() / "split";
    std::filesystem::create_directory(split);
    auto render = kel::base::Process::start(
        {KEL_KELGRAPH, "wav", "--split", split.string(), example, (dir.path() / "x.wav").string()},
        kel::base::CaptureOutput::Yes);
    ASSERT_EQ(render->wait(), 0) << render->standardError();
    double seconds = 0;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(split)) {
        const auto wav = kel::testsupport::readWaveFile(entry.path());
        ASSERT_TRUE(wav.has_value()) << entry.path();
        seconds = std::max(seconds, double(wav->data.size()) / wav->blockAlign / wav->sampleRate);
        ++files;
    }
    ASSERT_EQ(files, 2);

    kel::testsupport::ScopedEnv driver("SDL_AUDIODRIVER", std::string("dummy"));
    const auto start = std::chrono::steady_clock::now();
    auto play = kel::base::Process::start({KEL_KELGRAPH, "play", example}, kel::base::CaptureOutput::Yes);
    ASSERT_EQ(play->wait(), 0) << play->standardError();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // Played at the device's pace, not faster: the last 0.5 s may still be queued at the end.
    EXPECT_GE(took.count(), seconds - 0.5) << "for " << seconds << " s of audio";
#endif
}

}  // namespace
}  // namespace keltest
