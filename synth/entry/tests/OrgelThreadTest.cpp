// Every engine library with four objects, each playing and rendering on its own thread, the way
// several previews of one host can run at once. Run under ThreadSanitizer (the tsan preset) to
// check what the objects of a library share; in any build each object must sound.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "CheckedEngineLibrary.h"

namespace kel::synth::test {
namespace {

constexpr int kObjects = 4;
constexpr int kBlocks = 60;

// Chords that change every few blocks on two channels (pool A and pool B in orgel41), with
// releases, program changes and bends between; `seed` keeps the objects apart.
void playBlockEvents(entry::SynthEngineObject& object, int block, int seed) {
    if (block == 0) {
        object.doChangeBank(0, kKelMelodicBank);
        object.doChangeBank(1, kKelPoolABank);
    }
    const int step = block / 4 + seed * 3;
    for (std::uint8_t channel = 0; channel < 2; ++channel) {
        for (int voice = 0; voice < 4; ++voice) {
            const auto key = static_cast<std::uint8_t>(40 + (step * 5 + channel * 7 + voice * 4) % 40);
            if (block % 4 == 0) {
                object.doNoteOn(channel, key, static_cast<std::uint8_t>(30 + (voice * 7 + step) % 34));
            } else if (block % 4 == 3) {
                object.doNoteOff(channel, key);
            }
        }
        if (block % 4 == 0)
            object.doProgramChange(channel, static_cast<std::uint8_t>((step + channel * 11) % 64));
    }
    if (block % 2 == 1) object.doPitchBend(0, static_cast<std::uint8_t>((block * 7 + seed) % 64));
}

// The loudest sample of the object's song.
std::int32_t playSong(entry::SynthEngineObject& object, int seed) {
    const auto frames = static_cast<unsigned>(object.getSamplesPerFrame());
    std::vector<std::int32_t> block(std::size_t{frames} * 2);
    std::int32_t peak = 0;
    for (int b = 0; b < kBlocks; ++b) {
        playBlockEvents(object, b, seed);
        std::fill(block.begin(), block.end(), 0);  // the single-pool engines add into it
        object.synthesize(block.data(), frames);
        for (std::int32_t s : block) peak = std::max(peak, s < 0 ? -s : s);
    }
    return peak;
}

class OrgelThreads : public ::testing::TestWithParam<std::string> {};

INSTANTIATE_TEST_SUITE_P(Libraries, OrgelThreads,
                         ::testing::Values("orgel41", "orgel40", "orgel30", "orgel22", "orgel11"),
                         [](const auto& info) { return info.param; });

TEST_P(OrgelThreads, ObjectsPlayAndRenderOnTheirOwnThreads) {
    CheckedEngineLibrary library(GetParam());
    ASSERT_TRUE(library.loaded()) << library.error();
    std::vector<CheckedEngineLibrary::Object> objects;
    for (int i = 0; i < kObjects; ++i) {
        objects.push_back(library.get());
        ASSERT_TRUE(objects.back());
        objects.back()->reset();
    }
    // Two callbacks each, so that the voice counts are taken (under the pool locks) as the
    // objects play; orgel11 reports none after the first call.
    std::vector<VoiceRecorder> counts(2 * kObjects);
    for (std::size_t i = 0; i < counts.size(); ++i)
        objects[i / 2]->addVoiceCallback(&VoiceRecorder::record, &counts[i]);
    std::vector<std::int32_t> peaks(kObjects, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kObjects; ++i)
        threads.emplace_back([&, i] {
            peaks[static_cast<std::size_t>(i)] = playSong(*objects[static_cast<std::size_t>(i)], i);
        });
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kObjects; ++i) {
        const auto at = static_cast<std::size_t>(i);
        EXPECT_GT(peaks[at], 0) << "object " << i;
        if (GetParam() != "orgel11") {
            EXPECT_GT(counts[2 * at].calls.size(), 1u) << "object " << i;
        }
    }
}

}  // namespace
}  // namespace kel::synth::test
