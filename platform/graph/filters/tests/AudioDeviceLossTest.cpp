// The audio renderer when its sound device goes away mid-play, and when there is none; and a
// program playing sound still ends when told to terminate.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "Support.h"
#include "graph/FormatBlocks.h"
#include "graph/filters/AudioRenderer.h"
#include "graph/testkit/PatternSource.h"
#include "testsupport/ScopedEnv.h"

namespace kel::graph::filters::test {
namespace {

using namespace kel::base;
using kel::com::ComPtr;
using kel::testsupport::ScopedEnv;
using testkit::PatternConfig;
using testkit::PatternSource;

PatternConfig twoSeconds() {
    PatternConfig config;
    config.type = MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx,
                            writeWaveFormatEx(pcmFormat(8000, 1, 16)));
    config.count = 20;
    config.size = 1600;  // 100 ms each
    config.sampleDuration = 1'000'000;
    return config;
}

TEST(AudioRenderer, ADeviceLostMidPlayAbortsTheRunAndTheNextRunPlays) {
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    auto renderer = ComPtr<AudioRenderer>::adopt(AudioRenderer::create());
    {
        ScopedEnv lose("KEL_AUDIO_LOSE_AFTER_MS", "300");
        Chain chain;
        auto source = ComPtr<PatternSource>::adopt(PatternSource::create(twoSeconds()));
        ASSERT_EQ(source->output()->Connect(renderer->input(), nullptr), S_OK);
        chain.add(source.get());
        chain.add(renderer.get());
        ASSERT_EQ(chain.run(), S_OK);
        ASSERT_TRUE(chain.events->waitFor(EC_ERRORABORT, 1, 20000));
        chain.stop();
        EXPECT_EQ(chain.events->count(EC_ERRORABORT), 1u);
        EXPECT_EQ(chain.events->count(EC_COMPLETE), 0u);
        for (const auto& event : chain.events->events()) {
            if (event.code == EC_ERRORABORT) {
                EXPECT_EQ(event.param1, VFW_E_NO_AUDIO_HARDWARE);
            }
        }
    }
    // The device is opened anew for the next run, which plays to its end.
    Chain chain;
    auto source = ComPtr<PatternSource>::adopt(PatternSource::create(twoSeconds()));
    ASSERT_EQ(source->output()->Connect(renderer->input(), nullptr), S_OK);
    chain.add(source.get());
    chain.add(renderer.get());
    EXPECT_TRUE(chain.runToCompletion(20000));
}

TEST(AudioRenderer, ALossIsOnlyStagedOnTheDummyDriver) {
    TempDir dir;
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", (dir / "device.raw").string());
    ScopedEnv lose("KEL_AUDIO_LOSE_AFTER_MS", "100");
    Chain chain;
    auto source = ComPtr<PatternSource>::adopt(PatternSource::create(twoSeconds()));
    auto renderer = ComPtr<AudioRenderer>::adopt(AudioRenderer::create());
    ASSERT_EQ(source->output()->Connect(renderer->input(), nullptr), S_OK);
    chain.add(source.get());
    chain.add(renderer.get());
    EXPECT_TRUE(chain.runToCompletion(20000));
}

// The sound library must leave SIGTERM alone: a player that is sent it while playing ends by it.
// (Were the signal caught, the child would carry on and exit normally.)
TEST(AudioRendererDeathTest, APlayingProgramEndsOnTerminate) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    EXPECT_EXIT(
        {
            Chain chain;
            auto source = ComPtr<PatternSource>::adopt(PatternSource::create(twoSeconds()));
            auto renderer = ComPtr<AudioRenderer>::adopt(AudioRenderer::create());
            if (source->output()->Connect(renderer->input(), nullptr) != S_OK) std::_Exit(2);
            chain.add(source.get());
            chain.add(renderer.get());
            if (chain.run() != S_OK) std::_Exit(3);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::raise(SIGTERM);
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
}  // namespace kel::graph::filters::test
