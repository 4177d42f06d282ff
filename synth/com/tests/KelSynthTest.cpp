// The synthesizer object in-process: how each call reaches the engine, looked at in the
// engine's own records.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "KelSynth.h"
#include "SynthTestSupport.h"
#include "com/ClassFactory.h"
#include "com/ComPtr.h"

namespace kel::synth::test {
using namespace kel::synth::engine;
using namespace kel::synth::server;
namespace {

using namespace kel::base;
using kel::com::ComPtr;
using kel::com::CreateFunction;
using kel::com::createInstance;
using V = EngineVersion;

// Each version has its own object class, so the lambda is instantiated per version and returns the
// address of the matching creator.
CreateFunction creatorOf(EngineVersion version) {
    return withEngineVersion(
        version, [](auto v) -> CreateFunction { return &createInstance<KelSynthOf<decltype(v)::value>>; });
}

// Uses EXPECT because ASSERT cannot leave a function that returns a value. A failed creation gives
// back the pointer as it stands, and the fixtures check it in SetUp.
ComPtr<IKELSynth> makeSynth(EngineVersion version) {
    ComPtr<IKELSynth> synth;
    EXPECT_EQ(creatorOf(version)(nullptr, IKELSynth::kIid, synth.putVoid()), S_OK);
    return synth;
}

// The downcast holds only for objects made by makeSynth, whose class derives from KelSynth. The
// reference does not keep the object alive; the ComPtr must.
const KelSynth& objectOf(const ComPtr<IKELSynth>& synth) {
    return static_cast<const KelSynth&>(*synth.get());
}

template <class Node>
std::vector<const Node*> voicesOf(const Node& head) {
    std::vector<const Node*> nodes;
    for (const Node* node = head.next; node != &head; node = node->next) nodes.push_back(node);
    return nodes;
}

// Runs each test on a fresh object of one server version. The object goes away with the fixture,
// which gives the slot of a process-wide pool back before the next test claims it.
class KelSynthTest : public ::testing::TestWithParam<SynthServerProfile> {
protected:
    // An object without an engine still answers S_OK, so the engine is checked here; otherwise
    // instance() would follow a null pointer. The reset puts the channels into a known state.
    void SetUp() override {
        ASSERT_TRUE(synth);
        ASSERT_TRUE(events);
        ASSERT_NE(objectOf(synth).engine(), nullptr);
        ASSERT_EQ(synth->reset(), S_OK);
    }

    EngineVersion version() const { return GetParam().version; }
    const SynthInstance& instance() const { return objectOf(synth).engine()->instance(); }
    const ChannelState& channel(int index) const {
        return instance().channels[static_cast<std::size_t>(index)];
    }

    // The order of these two members matters: events is queried from synth, so synth must be
    // initialised first.
    ComPtr<IKELSynth> synth = makeSynth(GetParam().version);
    ComPtr<IKELSynthMIDIEvents> events = synth.query<IKELSynthMIDIEvents>();
};

// The profile table and the engine each state these numbers; a mismatch would make clients size
// buffers or set their output rate wrongly.
TEST_P(KelSynthTest, ReportsWhatItsEngineRuns) {
    const EngineVersionInfo& info = engineVersionInfo(version());
    EXPECT_EQ(GetParam().samplingRate, info.outputRate);
    EXPECT_EQ(GetParam().samplesPerFrame, info.blockFrames);
    EXPECT_EQ(GetParam().maximumVoices, info.serverCapacity);
    EXPECT_EQ(GetParam().hybrid, info.design == PoolDesign::TwoPools);
}

// Channel volume, pan and the one-value bend are doubled into the 7-bit MIDI range, while the
// two-part bend and the master values go through as given.
TEST_P(KelSynthTest, EventsReachTheEngineWithSixBitValuesDoubled) {
    struct Case {
        const char* name;
        std::function<HRESULT(IKELSynthMIDIEvents&)> call;
        std::function<int(const SynthInstance&)> field;
        int expected;
        std::vector<EngineVersion> ignoredBy = {};  // these leave the field as it was
    };
    // Channel fields are read through this helper from the engine's own record, not from what the
    // object returns.
    auto at = [](const SynthInstance& i, int c) -> const ChannelState& {
        return i.channels[static_cast<std::size_t>(c)];
    };
    // Volume 64 doubles to 128, which no longer fits 7 bits and leaves 0. Pan is stored around its
    // centre: 0 - 64 = -64 and 126 - 64 = 62. A bend of 63 becomes the high half 126, so (126 <<
    // 7) - 8192 = 7936, while halves 0x40 and 0x01 give 8192 + 1 - 8192 = 1. A range of 12
    // semitones is stored in steps of 1/128, as 1536. Coarse tune 70 is 6 above its centre of 64.
    const Case cases[] = {
        {"volume 63", [](auto& e) { return e.doChangeVolume(0, 63); },
         [&](auto& i) { return +at(i, 0).volume; }, 126},
        {"volume 64 wraps", [](auto& e) { return e.doChangeVolume(1, 64); },
         [&](auto& i) { return +at(i, 1).volume; }, 0},
        {"pan 0", [](auto& e) { return e.doChangePanpot(2, 0); }, [&](auto& i) { return +at(i, 2).pan; },
         -64},
        {"pan 63", [](auto& e) { return e.doChangePanpot(2, 63); }, [&](auto& i) { return +at(i, 2).pan; },
         62},
        {"bend 63 as the high half", [](auto& e) { return e.doPitchBend(3, 63); },
         [&](auto& i) { return +at(i, 3).pitchBend; }, (126 << 7) - 8192},
        {"bend from both halves", [](auto& e) { return e.doPitchBend2(4, 0x40, 0x01); },
         [&](auto& i) { return +at(i, 4).pitchBend; }, 1},
        {"bend range in semitones",
         [](auto& e) { return e.doPitchBendRange(5, 12); },
         [&](auto& i) { return +at(i, 5).bendRange; },
         12 * 128,
         {V::V22}},
        {"program on a melodic channel", [](auto& e) { return e.doProgramChange(8, 5); },
         [&](auto& i) { return +at(i, 8).program; }, 5},
        {"program on the rhythm channel",
         [](auto& e) { return e.doProgramChange(9, 5); },
         [&](auto& i) { return +at(i, 9).program; },
         5,
         {V::V30, V::V22}},
        {"master volume", [](auto& e) { return e.doMasterVolume(90); },
         [](auto& i) { return +i.masterVolume; }, 90},
        {"master balance",
         [](auto& e) { return e.doMasterBalance(0); },
         [](auto& i) { return +i.masterBalance; },
         -64,
         {V::V30, V::V22}},
        {"master coarse tune", [](auto& e) { return e.doMasterCoarseTune(70); },
         [](auto& i) { return +i.masterCoarseTune; }, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read just before the call, since the cases share one object and an earlier one may have
        // changed the field, as the two pan cases do.
        const int before = c.field(instance());
        EXPECT_EQ(c.call(*events), S_OK);
        // A version that lacks a call still answers S_OK, so only the unchanged field shows that
        // the event was dropped.
        const bool ignored =
            std::find(c.ignoredBy.begin(), c.ignoredBy.end(), version()) != c.ignoredBy.end();
        EXPECT_EQ(c.field(instance()), ignored ? before : c.expected);
    }
}

// The key passes unchanged and the velocity is doubled, 40 to 80. Slot 0 is the one that server
// objects claim, and after a reset channel 0 plays from pool B in all versions.
TEST_P(KelSynthTest, NoteOnDoublesTheVelocity) {
    ASSERT_EQ(events->doNoteOn(0, 60, 40), S_OK);
    const auto voices = voicesOf(instance().poolB->slots[0].head);
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0]->key, 60);
    EXPECT_EQ(voices[0]->velocity, 80);

    ASSERT_EQ(events->doNoteOff(0, 60), S_OK);
    // No block has been rendered since the note-off, so the voice is still linked in the list and
    // only its flags are cleared.
    EXPECT_EQ(voicesOf(instance().poolB->slots[0].head)[0]->flags, 0);
}

// The two versions expected to give 120 here are the ones whose profiles have drumPrograms off;
// the others give 125.
TEST_P(KelSynthTest, BankZeroOnTheRhythmChannelFollowsTheVersion) {
    ASSERT_EQ(events->doChangeBank(9, 0), S_OK);
    const bool rhythmSplit = version() == V::V30 || version() == V::V22;
    EXPECT_EQ(channel(9).bank, rhythmSplit ? 120 : 125);
}

// The parameters come straight from the profile table, so a version added there is tested without
// a change here.
INSTANTIATE_TEST_SUITE_P(Servers, KelSynthTest,
                         ::testing::ValuesIn(synthServerProfiles().begin(), synthServerProfiles().end()),
                         profileName);

// Covers the polyphony modes on V44 alone; the fixture needs the hybrid interface, which the
// single-pool versions do not have.
class KelSynth44Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hybrid);
        ASSERT_NE(objectOf(synth).engine(), nullptr);
        ASSERT_EQ(synth->reset(), S_OK);
    }

    const SynthInstance& instance() const { return objectOf(synth).engine()->instance(); }
    const ChannelState& channel(int index) const {
        return instance().channels[static_cast<std::size_t>(index)];
    }

    ComPtr<IKELSynth> synth = makeSynth(V::V44);
    ComPtr<IKELSynthMIDIEvents> events = synth.query<IKELSynthMIDIEvents>();
    ComPtr<IKELHybridSynth> hybrid = synth.query<IKELHybridSynth>();
};

// The mode is set before the bank because the pool is chosen when the bank changes, under the mode
// then in force. The reset keeps a bank or pool left by the previous case from passing for the
// result of this one.
TEST_F(KelSynth44Test, BankSelectFollowsThePolyphonyMode) {
    struct Case {
        int mode;
        int channel;
        int kelBank;
        int bank;
        PoolSelect pool;
    };
    // The same Kel bank can land in different places: bank 6 on channel 1 gives bank 115 in pool A
    // under mode 7, but bank 121 in pool B under mode 0. Bank 63 on the rhythm channel stays 120
    // in both modes and only its pool changes.
    const Case cases[] = {
        {7, 0, 0, 125, kSelectPoolB}, {7, 0, 99, 121, kSelectPoolA}, {7, 9, 63, 120, kSelectPoolA},
        {7, 1, 6, 115, kSelectPoolA}, {0, 1, 6, 121, kSelectPoolB},  {0, 9, 63, 120, kSelectPoolB},
        {3, 2, 4, 121, kSelectPoolA}, {3, 2, 52, 20, kSelectPoolB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " bank " << c.kelBank);
        ASSERT_EQ(synth->reset(), S_OK);
        ASSERT_EQ(hybrid->setPolyphonyMode(static_cast<UCHAR>(c.mode)), S_OK);
        ASSERT_EQ(events->doChangeBank(static_cast<UCHAR>(c.channel), static_cast<UCHAR>(c.kelBank)), S_OK);
        EXPECT_EQ(channel(c.channel).bank, c.bank);
        EXPECT_EQ(channel(c.channel).poolSelect, c.pool);
    }
}

// A mode trades voices between the pools: mode 7 allows 32 in pool A and 4 in pool B, mode 3
// allows 12 and 38. The first checks also show that a new object reports the mode its engine was
// set up with.
TEST_F(KelSynth44Test, PolyphonyModeSetsThePoolCapacities) {
    UCHAR mode = 0;
    ASSERT_EQ(hybrid->getPolyphonyMode(&mode), S_OK);
    EXPECT_EQ(mode, 7);
    EXPECT_EQ(instance().poolA->slots[0].capacity, 32);
    EXPECT_EQ(instance().poolB->slots[0].capacity, 4);

    ASSERT_EQ(hybrid->setPolyphonyMode(3), S_OK);
    EXPECT_EQ(instance().poolA->slots[0].capacity, 12);
    EXPECT_EQ(instance().poolB->slots[0].capacity, 38);

    // Mode 8 is one past the highest. The refusal must leave both the reported mode and the
    // engine's capacities as mode 3 set them.
    EXPECT_EQ(hybrid->setPolyphonyMode(8), E_FAIL);
    ASSERT_EQ(hybrid->getPolyphonyMode(&mode), S_OK);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(instance().poolA->slots[0].capacity, 12);
}

// Version 4.0 keeps one pool per process, and every object claims the same slot of it.
TEST(KelSynth40Test, OnlyOneObjectAtATimeHasAnEngine) {
    ComPtr<IKELSynth> first = makeSynth(V::V40);
    // Creation succeeds although the slot is taken; only the missing engine tells the two objects
    // apart.
    ComPtr<IKELSynth> second = makeSynth(V::V40);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(objectOf(first).engine(), nullptr);
    EXPECT_EQ(objectOf(second).engine(), nullptr);
    // Dropping the only reference destroys the object and its engine, and with it the claim on the
    // slot. The second object is still alive but holds no slot, so it does not stand in the way of
    // the third.
    first = nullptr;
    ComPtr<IKELSynth> third = makeSynth(V::V40);
    EXPECT_NE(objectOf(third).engine(), nullptr) << "the slot is free again";
}

}  // namespace
}  // namespace kel::synth::test
