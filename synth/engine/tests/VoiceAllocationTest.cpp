// Instance slots, polyphony modes, voice allocation, stealing and borrowing between slots.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFixture.h"

namespace kel::synth::test {
using namespace kel::synth::engine;
namespace {

// Plays notes through the fixture and then reads the slot lists and free lists of both pools to
// see which node each note got. Notes land in pool B unless the channel was moved to pool A first.
// A slot's list runs from oldest to newest voice, so a stolen node shows up again at the back
// under its new key. The SharedPools tests add a second instance in slot 1 of the same two pools,
// where a node can change from one instance's list to the other's.
template <class Node>
std::size_t listSize(Node& head) {
    return nodesOf(head).size();
}

class VoiceAllocation : public EngineFixture {};

TEST_F(VoiceAllocation, PolyphonyModesSetBothCapacitiesAndStopBorrowing) {
    for (unsigned mode = 0; mode < 8; ++mode) {
        EXPECT_EQ(setPolyphonyMode(*synth, mode), 1);
        EXPECT_EQ(poolA->slots[0].capacity, kPoolACapacity[mode]) << mode;
        EXPECT_EQ(poolB->slots[0].capacity, kPoolBCapacity[mode]) << mode;
        EXPECT_EQ(poolA->slots[0].borrow, 0);
        EXPECT_EQ(poolB->slots[0].borrow, 0);
    }
    // The loop above compares with the same tables that the engine's constants supply, so literal
    // values for one mode catch a change to the tables themselves.
    EXPECT_EQ(kPoolACapacity[3], 12);
    EXPECT_EQ(kPoolBCapacity[3], 38);
    // Modes run from 0 to 7. Mode 8 answers 0 and changes nothing, so the capacities of mode 7,
    // set last by the loop, are still there: 32 and 4.
    EXPECT_EQ(setPolyphonyMode(*synth, 8), 0);
    EXPECT_EQ(poolA->slots[0].capacity, 32);
    EXPECT_EQ(poolB->slots[0].capacity, 4);
}

TEST_F(VoiceAllocation, CapacityZeroInPoolAAllocatesNothing) {
    setPolyphonyMode(*synth, 0);
    // Only channel 0 moves to pool A. Channel 1 still plays in pool B, which shows that the zero
    // capacity stops one pool and not the whole instance.
    usePoolA(0);
    noteOn(0, 60);
    EXPECT_TRUE(voices(Pool::A).empty());
    EXPECT_EQ(listSize(poolA->freeList), kPoolANodes);
    noteOn(1, 60);
    EXPECT_EQ(voices(Pool::B).size(), 1u);
}

TEST_F(VoiceAllocation, FinishedVoicesReturnToTheFreeListAtTheNextNote) {
    noteOn(0, 60);
    noteOn(0, 62);
    send(kMessageSilenceAll, 0);
    // The lists are read only after this note, by which time both silenced nodes must be back: one
    // voice in use and every other node free.
    noteOn(0, 64);
    const auto v = voices(Pool::B);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].key, 64);
    EXPECT_EQ(listSize(poolB->freeList), kPoolBNodes - 1);
}

struct VictimCase {
    std::string name;
    std::vector<int> levels;  // per voice, oldest first; -1: never rendered
    // Indices into the four voices, not keys: voice i plays key 60 + i.
    std::vector<int> released;
    // Index of the expected victim in the list as it stood before the fifth note.
    std::size_t stolen;
};

// In the first case voices 2 and 3 are released at levels 300 and 200, so voice 3 goes although
// held voice 1 is quieter at 50. In the last case released voice 0 was never rendered, so voice 1
// goes, loud and held as it is.
const VictimCase kVictimCases[] = {
    {"quietest released before quieter held", {100, 50, 300, 200}, {2, 3}, 3},
    {"quietest held when none released", {100, 50, 300, 200}, {}, 1},
    {"ties keep the oldest", {70, 70, 70, 70}, {}, 0},
    {"ties among released keep the oldest", {70, 70, 70, 70}, {1, 3}, 1},
    {"oldest when nothing was rendered", {-1, -1, -1, -1}, {}, 0},
    {"only rendered voices are candidates", {-1, -1, 500, -1}, {}, 2},
    {"a released voice must have been rendered", {-1, 900, -1, -1}, {0}, 1},
};

// With its capacity reached and borrowing off, an instance steals from its own voices even
// while free nodes remain.
class StealOrder : public EngineFixture, public ::testing::WithParamInterface<Pool> {};

INSTANTIATE_TEST_SUITE_P(Pools, StealOrder, ::testing::Values(Pool::A, Pool::B),
                         [](const auto& info) { return info.param == Pool::A ? "PoolA" : "PoolB"; });

TEST_P(StealOrder, FollowsReleasedThenQuietestThenOldest) {
    const Pool pool = GetParam();
    for (const VictimCase& c : kVictimCases) {
        // All cases share one synth, so each starts by resetting the channels and silencing the
        // voices that the case before left behind.
        resetChannels(*synth);
        send(kMessageSilenceAll, 0);
        setPolyphonyMode(*synth, pool == Pool::A ? 1 : 7);  // capacity 4
        if (pool == Pool::A) usePoolA(0);
        for (int key = 60; key < 64; ++key) noteOn(0, static_cast<unsigned>(key));
        // The two pools have different node types, hence the branches. Index i is also the voice's
        // place in the slot list, because the notes were played in key order.
        auto rendered = [&](std::size_t i, int level) {
            if (pool == Pool::A)
                markRendered(*nodesOf(poolA->slots[0].head)[i], static_cast<std::uint16_t>(level));
            else
                markRendered(*nodesOf(poolB->slots[0].head)[i], static_cast<std::uint16_t>(level));
        };
        for (std::size_t i = 0; i < c.levels.size(); ++i)
            if (c.levels[i] >= 0) rendered(i, c.levels[i]);
        // Released voices must stay in the list, even one that was never rendered; the check for
        // four voices below depends on it.
        for (int i : c.released) noteOff(0, static_cast<unsigned>(60 + i));
        const auto before = voices(pool);
        ASSERT_EQ(before.size(), 4u) << c.name;

        noteOn(0, 70);
        const auto after = voices(pool);
        ASSERT_EQ(after.size(), 4u) << c.name;
        // The node is reused, not replaced: the count stays at four and the victim's node moves to
        // the back with key 70.
        EXPECT_EQ(after.back().node, before[c.stolen].node) << c.name;
        EXPECT_EQ(after.back().key, 70) << c.name;
        // Equality, not a bit test: nothing of the old note's released state may remain in the
        // flags.
        EXPECT_EQ(after.back().flags, kNoteOn) << c.name;
        // The stolen voice fades before the new note takes over.
        if (pool == Pool::A)
            EXPECT_EQ(after.back().pending, kPendingNewNote | kPendingWasSounding | kPendingWritten)
                << c.name;
        else
            EXPECT_EQ(after.back().pending, kStealFadeSamplesB) << c.name;
    }
}

// Two instances over small pools (four nodes each), both with capacity 2 and borrowing on.
class SharedPools : public EngineFixture {
protected:
    SharedPools() : EngineFixture(4, 4), second(createSynthInstance(poolA.get(), poolB.get(), 1, 2)) {
        poolB->slots[0].capacity = 2;
        resetChannels(*second);
    }

    std::vector<VoiceNodeB*> own(int slot) {
        return nodesOf(poolB->slots[static_cast<std::size_t>(slot)].head);
    }

    // Destroyed before the fixture's own members, so the instance gives up its slots while both
    // pools still exist.
    SynthInstancePtr second;
};

TEST_F(SharedPools, BorrowingInstanceTakesFreeNodesBeyondItsCapacity) {
    for (int key = 60; key < 64; ++key) noteOn(0, static_cast<unsigned>(key));
    EXPECT_EQ(own(0).size(), 4u);
    EXPECT_EQ(listSize(poolB->freeList), 0u);
    noteOn(0, 64);  // nothing free and no other instance's voice: its own oldest
    const auto mine = own(0);
    ASSERT_EQ(mine.size(), 4u);
    EXPECT_EQ(mine.back()->key, 64);
    EXPECT_EQ(mine.front()->key, 61);
}

TEST_F(SharedPools, InstanceBelowCapacityReclaimsTheQuietestVoiceOfAnotherInstance) {
    for (int key = 60; key < 64; ++key) noteOn(0, static_cast<unsigned>(key));
    // Pointers taken before the steal identify the victim afterwards, since a stolen node moves to
    // the other list as the same object.
    const auto theirs = own(0);
    const int levels[] = {400, 100, 300, 200};
    for (std::size_t i = 0; i < theirs.size(); ++i)
        markRendered(*theirs[i], static_cast<std::uint16_t>(levels[i]));
    // The second instance holds nothing against a capacity of 2, so it may reclaim. The quietest
    // voice is theirs[1] at 100.
    noteOn(0, 70, 100, second.get());
    ASSERT_EQ(own(1).size(), 1u);
    EXPECT_EQ(own(1)[0], theirs[1]);
    EXPECT_EQ(own(0).size(), 3u);

    // A released voice of the other instance goes before a quieter held one.
    noteOff(0, 60);
    // Key 60 is theirs[0], at 400 the loudest of the three left, yet it goes before the held
    // voices at 300 and 200 because it was released.
    noteOn(0, 71, 100, second.get());
    ASSERT_EQ(own(1).size(), 2u);
    EXPECT_EQ(own(1)[1], theirs[0]);
}

TEST_F(SharedPools, FinishedVoiceOfAnotherInstanceIsTakenWithoutAFade) {
    for (int key = 60; key < 64; ++key) noteOn(0, static_cast<unsigned>(key));
    const auto theirs = own(0);
    for (VoiceNodeB* node : theirs) markRendered(*node, 1000);
    // All four levels are equal, so a plain tie would pick theirs[0]. Taking theirs[2] shows that
    // the finished state decides.
    theirs[2]->oscillator->state = 0;  // the render finished it
    noteOn(0, 70, 100, second.get());
    ASSERT_EQ(own(1).size(), 1u);
    EXPECT_EQ(own(1)[0], theirs[2]);
    EXPECT_EQ(theirs[2]->oscillator->pending, 0);
}

TEST_F(SharedPools, InstanceWithNothingToStealGetsNoVoice) {
    for (int key = 60; key < 64; ++key) noteOn(0, static_cast<unsigned>(key));
    // An instance's own voices can be stolen unrendered, oldest first, but another instance's
    // voices cannot.
    noteOn(0, 70, 100, second.get());  // nothing rendered yet and its own list is empty
    EXPECT_TRUE(own(1).empty());
    EXPECT_EQ(own(0).size(), 4u);
}

TEST_F(SharedPools, InstanceAtCapacityWithoutBorrowingNeverTakesOtherVoices) {
    for (int key = 60; key < 62; ++key) noteOn(0, static_cast<unsigned>(key));
    setPolyphonyMode(*second, 7);  // pool B capacity 4, borrowing off
    // Must follow setPolyphonyMode, which writes the capacity of the mode over this slot.
    poolB->slots[1].capacity = 1;
    noteOn(0, 70, 100, second.get());
    noteOn(0, 71, 100, second.get());
    ASSERT_EQ(own(1).size(), 1u);
    EXPECT_EQ(own(1)[0]->key, 71);
    EXPECT_EQ(own(0).size(), 2u);
    // Four nodes, two held by the first instance and one by the second: the second note stole key
    // 70 although this node was free.
    EXPECT_EQ(listSize(poolB->freeList), 1u);
}

TEST_F(SharedPools, SlotsAreClaimedOnceAndIndicesStopAtThree) {
    // Slots are numbered 0 to 3, so index 4 is refused; index 1 is refused next because the second
    // instance holds it.
    EXPECT_EQ(createSynthInstance(poolA.get(), poolB.get(), 4, 72), nullptr);
    EXPECT_EQ(createSynthInstance(poolA.get(), poolB.get(), 1, 72), nullptr);
    // A slot taken in one pool only refuses the instance and leaves the other pool's slot free.
    auto onlyB = createSynthInstance(nullptr, poolB.get(), 2, 8);
    ASSERT_NE(onlyB, nullptr);
    EXPECT_EQ(createSynthInstance(poolA.get(), poolB.get(), 2, 8), nullptr);
    EXPECT_EQ(poolA->slots[2].inUse, 0);
    auto third = createSynthInstance(poolA.get(), poolB.get(), 3, 8);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(poolA->slots[3].capacity, 8);
    EXPECT_EQ(poolA->slots[3].borrow, 1);
}

TEST_F(SharedPools, DestroyingAnInstanceFreesItsSlotAndVoices) {
    noteOn(0, 60, 100, second.get());
    noteOn(0, 62, 100, second.get());
    // After this controller the channel plays in pool A, so the instance owns voices in both pools
    // when it is destroyed: two in B and one in A.
    control(0, 0, 117, second.get());
    noteOn(0, 64, 100, second.get());
    EXPECT_EQ(listSize(poolA->freeList), 3u);
    destroySynthInstance(std::move(second));
    EXPECT_EQ(poolA->slots[1].inUse, 0);
    EXPECT_EQ(poolB->slots[1].inUse, 0);
    EXPECT_TRUE(own(1).empty());
    EXPECT_EQ(listSize(poolA->freeList), 4u);
    EXPECT_EQ(listSize(poolB->freeList), 4u);
    // The slot can be claimed again, which would fail if either pool still had it marked in use.
    EXPECT_NE(createSynthInstance(poolA.get(), poolB.get(), 1, 2), nullptr);
}

}  // namespace
}  // namespace kel::synth::test
