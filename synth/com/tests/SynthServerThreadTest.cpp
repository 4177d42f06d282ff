// Every server as the synth filter drives it: events arrive on one thread while the streaming
// thread renders, with a second object of the same server doing the same at once (version 2.2
// takes no locks, so its events and renders share each object's thread). Run under
// ThreadSanitizer (the tsan preset) to check the locking; in any build the first object sounds.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "SynthTestSupport.h"
#include "com/Activation.h"
#include "com/ComPtr.h"

namespace kel::synth::test {
using namespace kel::synth::engine;
using namespace kel::synth::server;
namespace {

using namespace kel::base;
using namespace kel::com;

constexpr int kObjects = 2;
constexpr int kFrames = 60;

struct ServerObject {
    ComPtr<IKELSynth> synth;
    ComPtr<IKELSynthMIDIEvents> events;
    std::int64_t peak = 0;
};

// Chords that change every few frames on two channels, with releases, program changes and
// bends between; `seed` keeps the objects apart.
void playFrameEvents(IKELSynthMIDIEvents& events, int frame, int seed) {
    const int step = frame / 4 + seed * 3;
    for (UCHAR channel = 0; channel < 2; ++channel) {
        for (int voice = 0; voice < 4; ++voice) {
            const auto key = static_cast<UCHAR>(40 + (step * 5 + channel * 7 + voice * 4) % 40);
            if (frame % 4 == 0) {
                events.doNoteOn(channel, key, static_cast<UCHAR>(30 + (voice * 7 + step) % 34));
            } else if (frame % 4 == 3) {
                events.doNoteOff(channel, key);
            }
        }
        if (frame % 4 == 0) events.doProgramChange(channel, static_cast<UCHAR>((step + channel * 11) % 64));
    }
    if (frame % 2 == 1) events.doPitchBend(0, static_cast<UCHAR>((frame * 7 + seed) % 64));
}

class SynthServerThreads : public ::testing::TestWithParam<SynthServerProfile> {
protected:
    void TearDown() override { CoFreeUnusedLibraries(); }

    const SynthServerProfile& profile() const { return GetParam(); }

    // One frame into a zeroed buffer (the single-pool servers add into it); its peak.
    std::int64_t renderFrame(IKELSynth& synth) const {
        std::vector<std::int32_t> buffer(2 * std::size_t{std::max(profile().samplesPerFrame, 440u)});
        EXPECT_EQ(synth.synthesize(buffer.data(), profile().samplesPerFrame), S_OK);
        return peakOf(buffer);
    }
};

INSTANTIATE_TEST_SUITE_P(Servers, SynthServerThreads,
                         ::testing::ValuesIn(synthServerProfiles().begin(), synthServerProfiles().end()),
                         profileName);

TEST_P(SynthServerThreads, EventsAndRendersOfTwoObjectsOnTheirOwnThreads) {
    const bool locked = profile().version != EngineVersion::V22;
    std::vector<ServerObject> objects(kObjects);
    for (ServerObject& object : objects) {
        ASSERT_EQ(CoCreateInstance(profile().clsid, nullptr, CLSCTX_INPROC_SERVER, IKELSynth::kIid,
                                   object.synth.putVoid()),
                  S_OK);
        object.events = object.synth.query<IKELSynthMIDIEvents>();
        ASSERT_TRUE(object.events);
        ASSERT_EQ(object.synth->reset(), S_OK);
        for (UCHAR channel = 0; channel < 16; ++channel) object.events->doChangeBank(channel, 0);
    }

    std::vector<std::thread> threads;
    for (int i = 0; i < kObjects; ++i) {
        ServerObject& object = objects[static_cast<std::size_t>(i)];
        if (locked) {
            // Events run ahead of the render on their own thread; the render goes on until
            // they are all in, and a little after.
            auto eventsDone = std::make_shared<std::atomic<bool>>(false);
            threads.emplace_back([&object, i, eventsDone] {
                for (int frame = 0; frame < kFrames; ++frame) {
                    playFrameEvents(*object.events, frame, i);
                    std::this_thread::yield();
                }
                *eventsDone = true;
            });
            threads.emplace_back([this, &object, eventsDone] {
                for (int frame = 0; frame < kFrames || !eventsDone->load(); ++frame)
                    object.peak = std::max(object.peak, renderFrame(*object.synth));
                for (int frame = 0; frame < 4; ++frame)
                    object.peak = std::max(object.peak, renderFrame(*object.synth));
            });
        } else {
            threads.emplace_back([this, &object, i] {
                for (int frame = 0; frame < kFrames; ++frame) {
                    playFrameEvents(*object.events, frame, i);
                    object.peak = std::max(object.peak, renderFrame(*object.synth));
                }
            });
        }
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_GT(objects[0].peak, 0);
}

}  // namespace
}  // namespace kel::synth::test
