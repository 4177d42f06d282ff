// Events from several threads while the render runs for both instances. Run under
// ThreadSanitizer to check the locking; in any build it checks that the node lists stay whole.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "ChannelGains.h"
#include "EngineFixture.h"
#include "VersionFixture.h"
#include "synthengine/SynthesizeBlock.h"

namespace kel::synth::test {
using namespace kel::synth::engine;
namespace {

constexpr int kEventsPerThread = 6000;

// Every node sits in exactly one list (the free list or a slot's), linked both ways.
template <class Node>
void expectListsWhole(VoicePool<Node>& pool) {
    // Shared by all the walks below, so a node linked in two lists fails its second insert. No
    // lock is taken here; callers join their threads first.
    std::set<const Node*> seen;
    auto walk = [&](Node& head) {
        for (Node* node = head.next; node != &head; node = node->next) {
            // At the last node, next is the head, so the head's back link is checked too.
            EXPECT_EQ(node->next->previous, node);
            EXPECT_TRUE(seen.insert(node).second);
        }
    };
    walk(pool.freeList);
    for (auto& slot : pool.slots) walk(slot.head);
    // A node that dropped out of the lists shows up as a count below nodeCount.
    EXPECT_EQ(seen.size(), pool.nodeCount);
}

// Plays a pseudo-random mix of messages on channels 0 to 3 and keys 48 to 71, a range small enough
// for the same notes to recur and collide. The seed fixes a thread's own draws; the interleaving
// with other threads still varies from run to run.
void playEvents(SynthInstance& instance, unsigned seed, bool resets, int events = kEventsPerThread) {
    std::minstd_rand random(seed);
    auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    for (int i = 0; i < events; ++i) {
        const unsigned channel = pick(4);
        const unsigned key = 48 + pick(24);
        // The number of case labels sets the weights: 3 in 12 are note-ons and 2 in 12 note-offs,
        // so 6000 events bring about 1500 note-ons against 1000 note-offs and keep the pools under
        // pressure.
        switch (pick(12)) {
            case 0:
            case 1:
            case 2:
                engineDispatch(&instance, kMessageNoteOn, packEngineMessage(channel, key, pick(128)));
                break;
            case 3:
            case 4:
                engineDispatch(&instance, kMessageNoteOff, packEngineMessage(channel, key));
                break;
            case 5: {
                static constexpr std::array<unsigned, 12> kControllers = {0, 1,   7,   10,  11,  64,
                                                                          6, 100, 101, 121, 123, 120};
                const unsigned controller = kControllers[pick(kControllers.size())];
                // Controller 0 gets 117, the value usePoolA sends, or 121, so channels change bank
                // while their notes may still sound.
                const unsigned value = controller == 0 ? (pick(2) ? 117u : 121u) : pick(128);
                engineDispatch(&instance, kMessageControlChange,
                               packEngineMessage(channel, controller, value));
                break;
            }
            case 6:
                engineDispatch(&instance, kMessagePitchBend,
                               packEngineMessage(channel, pick(128), pick(128)));
                break;
            case 7:
                engineDispatch(&instance, kMessageChannelPressure, packEngineMessage(channel, pick(128)));
                break;
            case 8:
                engineDispatch(&instance, kMessageProgramChange, packEngineMessage(channel, pick(4)));
                break;
            case 9: {
                // A MIDI universal real-time device control message. The fifth byte runs from 1 to
                // 4 to vary the kind of control, and the data bytes stay below 128 as system
                // exclusive data must.
                const std::array<std::uint8_t, 8> message = {0xF0,
                                                             0x7F,
                                                             0x7F,
                                                             0x04,
                                                             static_cast<std::uint8_t>(1 + pick(4)),
                                                             static_cast<std::uint8_t>(pick(128)),
                                                             static_cast<std::uint8_t>(pick(128)),
                                                             0xF7};
                engineDispatch(&instance, kMessageSystemExclusive, 0, message);
                break;
            }
            case 10:
                engineDispatch(&instance, kMessageMasterVolume, packEngineMessage(pick(128)));
                break;
            default:
                // Comes up about once in 12 * 50 = 600 events, or ten times in 6000. The two calls
                // are separate, so another thread's event can fall between them.
                if (resets && pick(50) == 0) {
                    releaseAllNotes(instance);
                    resetChannels(instance);
                }
                break;
        }
    }
}

class EngineThreads : public EngineFixture {
protected:
    // Both instances share pools of 8 nodes each, the second one in slot 1, so they compete for
    // the same free lists. Channels 0 and 1 of each are moved to pool A; 2 and 3 stay as the reset
    // left them.
    EngineThreads() : EngineFixture(8, 8), second(createSynthInstance(poolA.get(), poolB.get(), 1, 4)) {
        resetChannels(*second);
        for (unsigned channel = 0; channel < 2; ++channel) {
            usePoolA(channel);
            control(channel, 0, 117, second.get());
        }
    }

    // Being a member of the derived class, it is destroyed before the base's pools that it was
    // created with.
    SynthInstancePtr second;
};

TEST_F(EngineThreads, EventsFromSeveralThreadsWhileTheRenderRuns) {
    std::atomic<bool> done{false};
    std::thread render([&] {
        // Gives the reads in the loop a use, so that they are really part of what runs beside the
        // event threads.
        int reads = 0;
        std::array<std::int32_t, kBlockSamples> block{};
        while (!done.load()) {
            synthesizeBlock(*synth, block);
            synthesizeBlock(*second, block);
            // The render side may look at master values and channel records at any time.
            reads +=
                synth->masterVolume + channelModulation(synth->channels[1]) + second->channels[2].gainLeft;
            std::this_thread::yield();
        }
        (void)reads;
    });
    // Two threads drive the same instance and a third the other one, which covers contention
    // within an instance as well as across the shared pools.
    std::thread first([&] { playEvents(*synth, 1, true); });
    std::thread sameInstance([&] { playEvents(*synth, 2, false); });
    std::thread other([&] { playEvents(*second, 3, true); });
    first.join();
    sameInstance.join();
    other.join();
    // Set after the event threads have ended, so the render overlaps all their events; it is
    // joined before the lists are walked.
    done = true;
    render.join();

    expectListsWhole(*poolA);
    expectListsWhole(*poolB);
    releaseAllNotes(*synth);
    releaseAllNotes(*second);
    // Released voices may still be linked in their slot, so the check is on their flags, not on
    // empty lists.
    for (Pool pool : {Pool::A, Pool::B})
        for (int slot : {0, 1})
            for (const VoiceView& voice : voices(pool, slot)) EXPECT_EQ(voice.flags, 0);
}

// The versions that lock as 4.4, each with its own render: events from two threads while the
// render thread renders (3.0 renders every voice of its pool, not only the instance's).
class VersionThreads : public ::testing::TestWithParam<EngineVersion> {};

// GoogleTest appends versionName's result to the test name, so it must be unique for each version
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Versions, VersionThreads,
                         ::testing::Values(EngineVersion::V41, EngineVersion::V40, EngineVersion::V30),
                         [](const auto& info) { return versionName(info.param); });

TEST_P(VersionThreads, EventsFromTwoThreadsWhileTheRenderRuns) {
    VersionEngine engine(GetParam());
    // Comes before any thread starts: a failed ASSERT returns from the test, and destroying a
    // std::thread that is still joinable would terminate the program.
    ASSERT_TRUE(engine.synth);
    // Few voices keep each locked render short.
    setPolyphonyMode(*engine.synth, 7);
    std::atomic<bool> done{false};
    std::thread render([&] {
        while (!done.load()) {
            engine.render(1);
            std::this_thread::yield();
        }
    });
    // A third of the usual count, 2000 events for each thread, both on the same instance; only
    // this one also resets.
    std::thread first([&] { playEvents(*engine.synth, 4, true, kEventsPerThread / 3); });
    std::thread second([&] { playEvents(*engine.synth, 5, false, kEventsPerThread / 3); });
    first.join();
    second.join();
    done = true;
    render.join();

    // Pool A may be absent in a version, while pool B is dereferenced unconditionally.
    if (engine.pools.poolA) expectListsWhole(*engine.pools.poolA);
    expectListsWhole(*engine.pools.poolB);
}

}  // namespace
}  // namespace kel::synth::test
