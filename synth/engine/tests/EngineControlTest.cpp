// The control side driven through engineDispatch: notes, controllers, RPNs, system
// exclusive messages, bank selection and the gain laws.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "ChannelGains.h"
#include "EngineFixture.h"
#include "synthengine/VoiceSetup.h"

namespace kel::synth::test {
using namespace kel::synth::engine;
namespace {

constexpr double kPi = 3.14159265358979323846;

// The gain and pan laws computed here from their formulas, independent of the engine's tables.
int squareLaw(int i) {
    // Maps 0 to 0, 100 to 20316 and 127 to 32767.
    return static_cast<int>(std::lround(32767.0 * (i / 127.0) * (i / 127.0)));
}

// Takes a position from -64 to 64 and rises from 0 to 32767 over a quarter sine. The centre gives
// sin(pi / 4), which is 23170, so a centred signal has the same gain on both sides.
int sineLaw(int c) {
    if (c <= -64) return 0;
    if (c >= 64) return 32767;
    const double value = 32767.0 * std::sin(kPi * (c + 63) / 252.0);
    // Exact halves round down, where lround would round them up. At c = -21 the sine is 0.5 and
    // the value 16383.5, which must give 16383; the tolerance absorbs the floating-point error of
    // the sine.
    if (std::abs(value - std::floor(value) - 0.5) < 1e-9) return static_cast<int>(std::floor(value));
    return static_cast<int>(std::lround(value));
}

class EngineControl : public EngineFixture {};

// Channel 0 on pool B, channel 1 moved to pool A.
class EngineControlPerPool : public EngineFixture, public ::testing::WithParamInterface<Pool> {
protected:
    // Only the pool A run moves its two channels; the pool B run relies on the pool that channels
    // have by default.
    void SetUp() override {
        if (GetParam() == Pool::A) {
            usePoolA(kChannel);
            usePoolA(kOtherChannel);
        }
    }
    // Hides the fixture's voices(pool), so one test body reads the voices of whichever pool the
    // run is for.
    std::vector<VoiceView> voices() { return EngineFixture::voices(GetParam()); }
    static constexpr unsigned kChannel = 1;
    static constexpr unsigned kOtherChannel = 2;
};

// Runs each EngineControlPerPool test once per pool and puts the pool's name in the test name.
INSTANTIATE_TEST_SUITE_P(Pools, EngineControlPerPool, ::testing::Values(Pool::A, Pool::B),
                         [](const auto& info) { return info.param == Pool::A ? "PoolA" : "PoolB"; });

// A result of 0 means refused and 1 accepted. kMessageNothing is accepted but starts no voice. The
// note at the end shows that the same instance still works and that none of the earlier messages
// left a voice behind.
TEST_F(EngineControl, DispatchRefusesMissingInstanceAndUnlistedTypes) {
    EXPECT_EQ(engineDispatch(nullptr, kMessageNoteOn, packEngineMessage(0, 60, 100)), 0);
    EXPECT_EQ(engineDispatch(synth.get(), 16, packEngineMessage(0, 60, 100)), 0);
    EXPECT_EQ(engineDispatch(synth.get(), 0xFFFFFFFFu, packEngineMessage(0, 60, 100)), 0);
    for (unsigned type : {0u, 1u, 5u, 10u}) EXPECT_EQ(send(type, 0, 60, 100), 0) << type;
    EXPECT_EQ(send(kMessageNothing, 0, 60, 100), 1);
    EXPECT_TRUE(voices(Pool::B).empty());
    EXPECT_EQ(noteOn(0, 60), 1);
    EXPECT_EQ(voices(Pool::B).size(), 1u);
}

// The arguments carry extra high bits that must not reach the voice: 0x13 & 0x0F is 3, 0xBC & 0x7F
// is 60 and 0xE4 & 0x7F is 100.
TEST_F(EngineControl, HandlersUseTheLowChannelBitsAndSevenBitData) {
    noteOn(0x13, 0xBC, 0xE4);  // channel 3, key 60, velocity 100
    const auto v = voices(Pool::B);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].channel, 3);
    EXPECT_EQ(v[0].key, 60);
    EXPECT_EQ(v[0].velocity, 100);
}

// Note on, note on, note off, note off on one key: the first note off only clears the
// voice that the second strike released, the second note off releases the sounding one.
TEST_P(EngineControlPerPool, RetriggeredKeyPairsNoteOffsWithStrikes) {
    noteOn(kChannel, 60);
    noteOn(kChannel, 60);
    auto v = voices();
    ASSERT_EQ(v.size(), 2u);
    // The older strike comes first. Its oscillator is already released by the second strike, but
    // it keeps kNoteOn together with kNoteRetriggered, so that it can absorb one note off.
    EXPECT_EQ(v[0].flags, kNoteOn | kNoteRetriggered);
    EXPECT_TRUE(v[0].state & kOscReleased);
    EXPECT_EQ(v[1].flags, kNoteOn);
    EXPECT_FALSE(v[1].state & kOscReleased);

    noteOff(kChannel, 60);
    v = voices();
    // The first note off is spent on the older voice, so the voice that still sounds stays on.
    // Without this pairing the key would fall silent while one strike is still held.
    EXPECT_EQ(v[0].flags, 0);
    EXPECT_EQ(v[1].flags, kNoteOn);
    EXPECT_FALSE(v[1].state & kOscReleased);

    noteOff(kChannel, 60);
    v = voices();
    EXPECT_EQ(v[1].flags, 0);
    EXPECT_TRUE(v[1].state & kOscReleased);
}

// Velocity 0 is an ordinary strike here, not the note off that MIDI running status often makes of
// it. The voice sounds with both gains at 0, since the square law gives 0 for velocity 0, and it
// needs a note off like any other.
TEST_P(EngineControlPerPool, VelocityZeroSoundsAtZeroGainUntilItsOwnNoteOff) {
    noteOn(kChannel, 64, 0);
    auto v = voices();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].flags, kNoteOn);
    EXPECT_TRUE(v[0].state & kOscSounding);
    EXPECT_EQ(v[0].gainLeft, 0);
    EXPECT_EQ(v[0].gainRight, 0);
    noteOff(kChannel, 64);
    v = voices();
    EXPECT_EQ(v[0].flags, 0);
    EXPECT_TRUE(v[0].state & kOscReleased);
}

TEST_P(EngineControlPerPool, MissingRegionDropsTheNote) {
    // On a melodic channel 117 selects bank 121 of pool A and 121 selects bank 121 of pool B, so
    // both runs use the same bank number.
    control(kChannel, 0, GetParam() == Pool::A ? 117 : 121);
    send(kMessageProgramChange, kChannel, TestRom::kMissing);
    noteOn(kChannel, 60);
    send(kMessageProgramChange, kChannel, TestRom::kNarrow);
    // One key below and one key above the region must both be dropped. The highest key itself is
    // inside the range, and the final count of 1 also shows that none of the three earlier notes
    // left a voice.
    noteOn(kChannel, TestRom::kNarrowLowKey - 1);
    noteOn(kChannel, TestRom::kNarrowHighKey + 1);
    EXPECT_TRUE(voices().empty());
    noteOn(kChannel, TestRom::kNarrowHighKey);
    EXPECT_EQ(voices().size(), 1u);
}

// An odd bank falls back to 121 and an even one to 120: 125 and 115 end at 121, 22 ends at 120.
// The fallback stays in the pool that the bank select chose, so the note for bank 115 is found in
// pool A.
TEST_F(EngineControl, BankWithoutTheInstrumentFallsBackByParity) {
    control(0, 0, 125);  // pool B has no bank 125
    send(kMessageProgramChange, 0, TestRom::kSaw);
    noteOn(0, 60);
    control(9, 0, 22);  // nor a drum bank 22
    noteOn(9, 40);
    control(1, 0, 115);  // the DLS bank is empty
    send(kMessageProgramChange, 1, TestRom::kSquare);
    noteOn(1, 60);
    const auto b = voices(Pool::B);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].region, lookupRegion(rom.poolB(), 121, TestRom::kSaw, 60));
    EXPECT_EQ(b[1].region, lookupRegion(rom.poolB(), 120, 0, 40));
    const auto a = voices(Pool::A);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].region, lookupRegion(rom.poolA(), 121, TestRom::kSquare, 60, 0));
    EXPECT_EQ(a[0].layer1Region, nullptr);  // DLS banks play a single layer
}

// The second note uses a program with one layer. It shows that layer 1 is then left without a
// region, even right after a note that used both layers.
TEST_F(EngineControl, PoolANoteSetsUpBothLayersOfALayeredProgram) {
    usePoolA(0);
    send(kMessageProgramChange, 0, TestRom::kLayered);
    noteOn(0, 60);
    send(kMessageProgramChange, 0, TestRom::kSine);
    noteOn(0, 62);
    const auto v = voices(Pool::A);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_NE(v[0].layer1Region, nullptr);
    EXPECT_EQ(v[0].layer1State, kOscSetUp);
    EXPECT_EQ(v[1].layer1Region, nullptr);
    // A fresh pool A voice waits for the next block with its parameters written.
    EXPECT_EQ(v[0].pending, kPendingNewNote | kPendingWritten);
}

// channel, value and startOnPoolA describe the input; bank and pool are what the channel must hold
// after the bank select.
struct BankCase {
    unsigned channel;
    unsigned value;
    bool startOnPoolA;
    int bank;
    PoolSelect pool;
};

// Value 0 keeps the current pool and picks bank 120 on channel 9 or 121 elsewhere. 116 and 117
// select pool A with banks 120 and 121, and 114 and 115 select pool A under their own number. The
// other values in the table go to pool B and are stored as they are.
TEST_F(EngineControl, BankSelectMapsValuesToPoolAndBank) {
    const BankCase cases[] = {
        {9, 0, false, 120, kSelectPoolB},   {9, 0, true, 120, kSelectPoolA},
        {0, 0, false, 121, kSelectPoolB},   {0, 0, true, 121, kSelectPoolA},
        {9, 116, false, 120, kSelectPoolA}, {0, 117, false, 121, kSelectPoolA},
        {0, 115, false, 115, kSelectPoolA}, {0, 114, false, 114, kSelectPoolA},
        {9, 20, true, 20, kSelectPoolB},    {0, 125, true, 125, kSelectPoolB},
        {0, 121, true, 121, kSelectPoolB},  {0, 120, false, 120, kSelectPoolB},
    };
    for (const BankCase& c : cases) {
        resetChannels(*synth);
        // Starting on pool A makes the rows tell: with value 0 the channel must stay there, and
        // with 20, 121 or 125 it must return to pool B.
        if (c.startOnPoolA) control(c.channel, 0, 114);
        EXPECT_EQ(control(c.channel, 0, c.value), 1);
        EXPECT_EQ(channel(static_cast<int>(c.channel)).bank, c.bank) << c.channel << " " << c.value;
        EXPECT_EQ(channel(static_cast<int>(c.channel)).poolSelect, c.pool) << c.channel << " " << c.value;
    }
}

// Note off clears the flags of all four voices, but only keys 71 and 72 enter the release. The
// other drums have releaseEnabled at 0 and play on, so cleared flags do not prove that a voice is
// ending.
TEST_F(EngineControl, DrumNotesOfBank120InPoolAIgnoreNoteOffExceptKeys71And72) {
    control(9, 0, 116);
    for (unsigned key : {36u, 71u, 72u, 73u}) {
        noteOn(9, key);
        noteOff(9, key);
    }
    const auto v = voices(Pool::A);
    ASSERT_EQ(v.size(), 4u);
    for (const VoiceView& voice : v) {
        const bool releases = voice.key == 71 || voice.key == 72;
        EXPECT_EQ(voice.releaseEnabled, releases ? 1 : 0) << int(voice.key);
        EXPECT_EQ(voice.flags, 0) << int(voice.key);
        EXPECT_EQ((voice.state & kOscReleased) != 0, releases) << int(voice.key);
    }
    // Pool B drums release at note off.
    control(9, 0, 0);
    // Value 0 before this leaves the channel on pool A; 120 is what moves it to pool B.
    control(9, 0, 120);
    noteOn(9, 36);
    noteOff(9, 36);
    EXPECT_TRUE(voices(Pool::B).at(0).state & kOscReleased);
}

// The pedal counts as down from 64 and as up from 63. Key 60 is struck before the pedal goes down
// and key 62 after it, and both must be marked as sustained.
TEST_P(EngineControlPerPool, SustainHoldsNotesUntilThePedalIsReleased) {
    noteOn(kChannel, 60);
    control(kChannel, 64, 64);
    noteOn(kChannel, 62);
    EXPECT_EQ(voices()[0].flags, kNoteOn | kNoteSustained);
    EXPECT_EQ(voices()[1].flags, kNoteOn | kNoteSustained);
    noteOff(kChannel, 60);
    noteOff(kChannel, 62);
    // While the pedal is down, a note off changes neither the flags nor the oscillator. The
    // release happens only when the pedal comes up.
    for (const VoiceView& voice : voices()) {
        EXPECT_EQ(voice.flags, kNoteOn | kNoteSustained);
        EXPECT_FALSE(voice.state & kOscReleased);
    }
    control(kChannel, 64, 63);
    EXPECT_EQ(channel(kChannel).sustain, 0);
    for (const VoiceView& voice : voices()) {
        EXPECT_EQ(voice.flags, 0);
        EXPECT_TRUE(voice.state & kOscReleased);
    }
}

// The message goes to channel 5, which plays nothing, yet it must silence channels 0, 1 and 2 in
// both pools. The state drops to 0 at once instead of passing through a release.
TEST_F(EngineControl, AllSoundOffSilencesEveryVoiceOfTheInstanceInBothPools) {
    usePoolA(1);
    noteOn(0, 60);
    noteOn(1, 60);
    noteOn(2, 64);
    control(5, 120, 1);  // only value 0 acts
    EXPECT_NE(voices(Pool::B)[0].state, 0);
    control(5, 120, 0);
    for (Pool pool : {Pool::A, Pool::B})
        for (const VoiceView& voice : voices(pool)) EXPECT_EQ(voice.state, 0);
}

// Controller 121 lifts the channel's pedal but leaves kNoteSustained on the voice of key 64. That
// gives a mix of a held voice, a retriggered pair and a voice of another channel, listed in the
// order they started.
TEST_P(EngineControlPerPool, AllNotesOffReleasesAllButSustainedVoices) {
    control(kChannel, 64, 127);
    noteOn(kChannel, 64);       // held by the pedal
    control(kChannel, 121, 0);  // pedal off without releasing held notes
    noteOn(kChannel, 60);
    noteOn(kChannel, 60);  // marks the first voice of key 60
    noteOn(kOtherChannel, 72);
    const auto before = voices();
    ASSERT_EQ(before.size(), 4u);
    EXPECT_EQ(before[0].flags, kNoteOn | kNoteSustained);
    EXPECT_EQ(before[1].flags, kNoteOn | kNoteRetriggered);
    EXPECT_EQ(before[2].flags, kNoteOn);

    EXPECT_EQ(control(kChannel, 123, 0), 1);
    const auto after = voices();
    // The held voice is skipped and the other channel's voice is untouched. The first voice of key
    // 60 was already released by the second strike, so only its flags are checked.
    EXPECT_EQ(after[0].flags, kNoteOn | kNoteSustained);
    EXPECT_FALSE(after[0].state & kOscReleased);
    EXPECT_EQ(after[1].flags, 0);
    EXPECT_EQ(after[2].flags, 0);
    EXPECT_TRUE(after[2].state & kOscReleased);
    EXPECT_EQ(after[3].flags, kNoteOn);
    EXPECT_FALSE(after[3].state & kOscReleased);
}

TEST_P(EngineControlPerPool, ResetAllControllersRestoresDefaultsAndKeepsHeldNotes) {
    control(kChannel, 11, 40);
    control(kChannel, 1, 90);
    send(kMessageChannelPressure, kChannel, 20);
    send(kMessagePitchBend, kChannel, 0, 100);
    // Selects RPN 0, so that the reset has a parameter selection to clear.
    control(kChannel, 101, 0);
    control(kChannel, 100, 0);
    control(kChannel, 64, 127);
    noteOn(kChannel, 60);
    noteOff(kChannel, 60);
    // Recorded while the note is bent and held by the pedal, to compare with the voice after the
    // reset.
    const VoiceView held = voices()[0];
    control(kChannel, 121, 0);

    const ChannelState& c = channel(kChannel);
    // The default expression depends on the channel's pool: 127 in pool A and 100 in pool B.
    EXPECT_EQ(c.expression, GetParam() == Pool::A ? 127 : 100);
    EXPECT_EQ(c.pitchBend, 0);
    EXPECT_EQ(c.modulation, 0);
    EXPECT_EQ(c.pressure, 0);
    EXPECT_EQ(c.sustain, 0);
    EXPECT_EQ(c.parameterSelected, kNoParameter);
    EXPECT_EQ(c.rpnMsb, 127);
    EXPECT_EQ(c.rpnLsb, 127);
    EXPECT_EQ(c.nrpnMsb, 127);
    EXPECT_EQ(c.nrpnLsb, 127);
    const VoiceView after = voices()[0];
    // The reset clears the channel's pedal and pitch bend, but the held voice keeps its flags and
    // its bent pitch. It is neither released nor retuned.
    EXPECT_EQ(after.flags, kNoteOn | kNoteSustained);
    EXPECT_EQ(after.increment, held.increment);
}

// The controls are sent in order to one channel, and the three numbers are the values expected
// afterwards. Fields that a row does not address stay at the defaults 256, 0 and 0.
struct RpnCase {
    std::string name;
    std::vector<std::array<unsigned, 2>> controls;  // controller, value
    int bendRange;
    int fineTune;
    int coarseTune;
};

TEST_F(EngineControl, RpnDataEntryIncrementAndDecrement) {
    auto rpn = [](unsigned lsb) { return std::vector<std::array<unsigned, 2>>{{101, 0}, {100, lsb}}; };
    auto with = [](std::vector<std::array<unsigned, 2>> a, std::vector<std::array<unsigned, 2>> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Bend range counts 128 per semitone and data increment or decrement moves it by 128: MSB 1
    // gives 128, two steps up 384, one down 256. At the top 127 * 128 + 128 = 16384 is held to
    // 16383. Both tunings are centred at MSB 64, so fine tune 96 and 5 gives 32 * 128 + 5, and
    // coarse tune 70 gives 6.
    const RpnCase cases[] = {
        {"bend range by MSB and LSB", with(rpn(0), {{6, 12}, {38, 64}}), 12 * 128 + 64, 0, 0},
        {"bend range steps", with(rpn(0), {{6, 1}, {96, 0}, {96, 0}, {97, 0}}), 256, 0, 0},
        {"bend range top", with(rpn(0), {{6, 127}, {96, 0}, {96, 0}}), 16383, 0, 0},
        {"bend range bottom", with(rpn(0), {{6, 0}, {97, 0}}), 0, 0, 0},
        {"bend range LSB stays in range", with(rpn(0), {{6, 127}, {38, 127}, {38, 127}}), 16383, 0, 0},
        {"fine tune", with(rpn(1), {{6, 96}, {38, 5}}), 256, 32 * 128 + 5, 0},
        {"fine tune top", with(rpn(1), {{6, 127}, {38, 127}, {38, 127}, {96, 0}}), 256, 8191, 0},
        {"fine tune bottom", with(rpn(1), {{6, 0}, {97, 0}}), 256, -8192, 0},
        {"coarse tune", with(rpn(2), {{6, 70}, {96, 0}, {97, 0}, {97, 0}}), 256, 0, 5},
        {"coarse tune LSB ignored", with(rpn(2), {{6, 70}, {38, 9}}), 256, 0, 6},
        {"coarse tune top", with(rpn(2), {{6, 127}, {96, 0}}), 256, 0, 63},
        {"coarse tune bottom", with(rpn(2), {{6, 0}, {97, 0}}), 256, 0, -64},
        {"nothing selected", {{6, 20}, {38, 20}, {96, 0}}, 256, 0, 0},
        {"NRPN selected", {{99, 0}, {98, 0}, {6, 20}, {38, 20}, {96, 0}, {97, 0}}, 256, 0, 0},
        {"RPN after NRPN", {{99, 0}, {98, 0}, {101, 0}, {100, 0}, {6, 20}}, 20 * 128, 0, 0},
        {"NRPN after RPN", {{101, 0}, {100, 0}, {99, 1}, {98, 2}, {6, 20}}, 256, 0, 0},
        {"RPN with MSB 1", {{101, 1}, {100, 0}, {6, 20}}, 256, 0, 0},
        {"RPN null", {{101, 127}, {100, 127}, {6, 20}}, 256, 0, 0},
        {"RPN 3 unknown", with(rpn(3), {{6, 20}, {96, 0}}), 256, 0, 0},
    };
    // Resetting before each row clears the selection and the values, so no row depends on the one
    // before it.
    for (const RpnCase& c : cases) {
        resetChannels(*synth);
        for (const auto& [controller, value] : c.controls) control(2, controller, value);
        EXPECT_EQ(channel(2).bendRange, c.bendRange) << c.name;
        EXPECT_EQ(channel(2).fineTune, c.fineTune) << c.name;
        EXPECT_EQ(channel(2).coarseTune, c.coarseTune) << c.name;
    }
}

// A single byte selects nothing. Once the NRPN is complete, one RPN byte does not replace it; the
// selection changes only when the second RPN byte arrives.
TEST_F(EngineControl, NrpnSelectionNeedsBothBytes) {
    control(0, 99, 5);
    EXPECT_EQ(channel(0).parameterSelected, kNoParameter);
    control(0, 98, 7);
    EXPECT_EQ(channel(0).parameterSelected, kNrpnSelected);
    control(0, 100, 0);
    EXPECT_EQ(channel(0).parameterSelected, kNrpnSelected);
    control(0, 101, 0);
    EXPECT_EQ(channel(0).parameterSelected, kRpnSelected);
}

TEST_P(EngineControlPerPool, PitchBendRetunesSoundingVoicesButNotReleasedOnes) {
    noteOn(kChannel, 60);
    noteOn(kChannel, 64);
    noteOff(kChannel, 64);
    const auto before = voices();
    // The two data bytes form 14 bits centred at 8192, so the full bend is 16383 - 8192 = 8191.
    send(kMessagePitchBend, kChannel, 0x7F, 0x7F);  // full bend up, two semitones
    const auto after = voices();
    EXPECT_EQ(channel(kChannel).pitchBend, 8191);
    // The voice of key 64 is already released, so it keeps its old increment.
    EXPECT_EQ(after[1].increment, before[1].increment);
    const PoolTables& tables = GetParam() == Pool::A ? kPoolATables44 : kPoolBTables44;
    // Keys are in semitones with 16 fraction bits. The result, 131056, is just under two semitones
    // (131072), because the largest bend is 8191 and not 8192.
    const std::int64_t bend = (256 * 8191) >> 4;
    EXPECT_EQ(static_cast<std::uint32_t>(after[0].increment),
              pitchIncrement(tables, TestRom::kRootRate, (std::int64_t{60} << 16) + bend));
    // A semitone of coarse master tune through the universal message shifts it further.
    const std::array<std::uint8_t, 8> coarse = {0xF0, 0x7F, 0x7F, 0x04, 0x04, 0x00, 65, 0xF7};
    // The value 65 is one above the centre 64, so the same sounding voice moves from key 60 to 61
    // with the bend still added.
    engineDispatch(synth.get(), kMessageSystemExclusive, 0, coarse);
    EXPECT_EQ(static_cast<std::uint32_t>(voices()[0].increment),
              pitchIncrement(tables, TestRom::kRootRate, (std::int64_t{61} << 16) + bend));
}

// Modulation and pressure are added to index the depth table, and the sum stops at 127: 40 + 100
// gives 127. Each message must reach the sounding voice without a new note.
TEST_P(EngineControlPerPool, ModulationAndPressureDeepenTheVibrato) {
    noteOn(kChannel, 60);
    const PoolTables& tables = GetParam() == Pool::A ? kPoolATables44 : kPoolBTables44;
    EXPECT_EQ(voices()[0].lfoPitchPositive, tables.pitchDepth.positive[0]);
    control(kChannel, 1, 40);
    EXPECT_EQ(voices()[0].lfoPitchPositive, tables.pitchDepth.positive[40]);
    send(kMessageChannelPressure, kChannel, 100);
    EXPECT_EQ(voices()[0].lfoPitchPositive, tables.pitchDepth.positive[127]);
}

// Note off, the sustain pedal and all notes off reach a voice in the pool where it started,
// even after a bank select moved the channel to the other pool.
TEST_F(EngineControl, NoteOffFindsVoicesThatStartedBeforeAPoolChange) {
    noteOn(0, 60);
    usePoolA(0);
    noteOff(0, 60);
    EXPECT_EQ(voices(Pool::B)[0].flags, 0);
    EXPECT_TRUE(voices(Pool::B)[0].state & kOscReleased);

    // The channel is on pool A now, so this note starts there. The pedal comes up only after the
    // channel has returned to pool B, and must still release the note.
    noteOn(0, 62);
    control(0, 64, 127);
    noteOff(0, 62);
    control(0, 0, 20);  // back to pool B
    control(0, 64, 0);
    EXPECT_EQ(voices(Pool::A)[0].flags, 0);
    EXPECT_TRUE(voices(Pool::A)[0].state & kOscReleased);

    // This note starts in pool B, and all notes off arrives while the channel is on pool A. The
    // check uses back() because the newest voice of pool B is the one that matters, not that of
    // key 60.
    noteOn(0, 64);
    usePoolA(0);
    control(0, 123, 0);
    EXPECT_EQ(voices(Pool::B).back().flags, 0);
}

// The same key is on in both pools. The first note off takes the voice in pool A, where the
// channel is now; with no voice left on there, the second reaches pool B.
TEST_F(EngineControl, NoteOffPrefersTheChannelsCurrentPool) {
    noteOn(0, 60);
    usePoolA(0);
    noteOn(0, 60);
    noteOff(0, 60);
    EXPECT_EQ(voices(Pool::A)[0].flags, 0);
    EXPECT_EQ(voices(Pool::B)[0].flags, kNoteOn);
    noteOff(0, 60);
    EXPECT_EQ(voices(Pool::B)[0].flags, 0);
}

// result is what the dispatch returns. The other numbers are the master settings expected
// afterwards, with 127, 0, 0 and 0 as the defaults.
struct SysExCase {
    std::string name;
    std::vector<std::uint8_t> bytes;
    int result;
    int volume;
    int balance;
    int fine;
    int coarse;
};

TEST_F(EngineControl, SystemExclusiveAcceptanceRules) {
    // A result of 1 does not mean that a setting changed: sub-IDs 0 and 5 and the 0x7E messages
    // are accepted without effect. A message needs 0xF0 first and 0xF7 last, and a 0x7F message
    // for device 0x10 is refused. Volume, balance and coarse tune come from the second data byte
    // with its high bit dropped, so 0xC5 sets 0x45; only fine tune uses both bytes.
    const SysExCase cases[] = {
        {"master volume", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x50, 0xF7}, 1, 0x50, 0, 0, 0},
        {"device 0", {0xF0, 0x7F, 0x00, 0x04, 0x01, 0x00, 0x50, 0xF7}, 1, 0x50, 0, 0, 0},
        {"other device", {0xF0, 0x7F, 0x10, 0x04, 0x01, 0x00, 0x50, 0xF7}, 0, 127, 0, 0, 0},
        {"balance", {0xF0, 0x7F, 0x7F, 0x04, 0x02, 0x00, 0x00, 0xF7}, 1, 127, -64, 0, 0},
        {"fine tune", {0xF0, 0x7F, 0x7F, 0x04, 0x03, 0x05, 0x50, 0xF7}, 1, 127, 0, (0x50 << 7 | 5) - 8192, 0},
        {"coarse tune", {0xF0, 0x7F, 0x7F, 0x04, 0x04, 0x00, 0x3E, 0xF7}, 1, 127, 0, 0, -2},
        {"sub-ID 0", {0xF0, 0x7F, 0x7F, 0x04, 0x00, 0x00, 0x50, 0xF7}, 1, 127, 0, 0, 0},
        {"sub-ID 5", {0xF0, 0x7F, 0x7F, 0x04, 0x05, 0x00, 0x50, 0xF7}, 1, 127, 0, 0, 0},
        {"not real-time", {0xF0, 0x7E, 0x7F, 0x04, 0x01, 0x00, 0x50, 0xF7}, 1, 127, 0, 0, 0},
        {"not real-time, any device", {0xF0, 0x7E, 0x10, 0x04, 0x01, 0x00, 0x50, 0xF7}, 1, 127, 0, 0, 0},
        {"not device control", {0xF0, 0x7F, 0x7F, 0x03, 0x01, 0x00, 0x50, 0xF7}, 1, 127, 0, 0, 0},
        {"seven bytes", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x50, 0xF7}, 0, 127, 0, 0, 0},
        {"seven bytes, other sub-ID 2", {0xF0, 0x7F, 0x7F, 0x03, 0x01, 0x50, 0xF7}, 1, 127, 0, 0, 0},
        {"five bytes", {0xF0, 0x7F, 0x7F, 0x04, 0xF7}, 0, 127, 0, 0, 0},
        {"no start", {0xF1, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x50, 0xF7}, 0, 127, 0, 0, 0},
        {"no end", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x50, 0xF0}, 0, 127, 0, 0, 0},
        {"longer message", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x50, 0x00, 0xF7}, 1, 0x50, 0, 0, 0},
        {"high bit in data", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0xC5, 0xF7}, 1, 0x45, 0, 0, 0},
        {"empty", {}, 0, 127, 0, 0, 0},
    };
    for (const SysExCase& c : cases) {
        // Restores the master defaults, so a row that should change nothing cannot pass or fail
        // because of the previous one.
        resetChannels(*synth);
        EXPECT_EQ(engineDispatch(synth.get(), kMessageSystemExclusive, 0, c.bytes), c.result) << c.name;
        EXPECT_EQ(synth->masterVolume, c.volume) << c.name;
        EXPECT_EQ(synth->masterBalance, c.balance) << c.name;
        EXPECT_EQ(synth->masterFineTune, c.fine) << c.name;
        EXPECT_EQ(synth->masterCoarseTune, c.coarse) << c.name;
    }
}

TEST_F(EngineControl, MasterMessageTypesGoThroughTheUniversalMessage) {
    EXPECT_EQ(send(kMessageMasterVolume, 0x45), 1);
    EXPECT_EQ(send(kMessageMasterBalance, 0x50), 1);
    EXPECT_EQ(send(kMessageMasterCoarseTune, 0xC2), 1);  // value in bits 0-6
    EXPECT_EQ(synth->masterVolume, 0x45);
    // Balance and coarse tune are centred at 64: 0x50 gives 16, and 0xC2 loses its high bit to
    // become 0x42, which gives 2.
    EXPECT_EQ(synth->masterBalance, 0x50 - 64);
    EXPECT_EQ(synth->masterCoarseTune, 0x42 - 64);
    // A system exclusive message needs its bytes; the packed word alone is nothing.
    EXPECT_EQ(send(kMessageSystemExclusive, 0xF0), 0);
}

struct GainCase {
    int masterVolume;
    int volume;
    int pan;      // controller 10 value
    int balance;  // SysEx value
    Pool pool;
};

TEST_F(EngineControl, ChannelGainsFollowTheSquareAndSineLaws) {
    // The rows cover centred and extreme pan, zero master and channel volume, and extreme balance.
    // Balance 0 appears once for each pool, as the two must differ there.
    const GainCase cases[] = {
        {127, 100, 64, 64, Pool::B},  {127, 127, 0, 64, Pool::B}, {127, 127, 127, 64, Pool::A},
        {100, 90, 127, 64, Pool::A},  {127, 127, 64, 0, Pool::A}, {127, 127, 64, 0, Pool::B},
        {127, 127, 64, 127, Pool::A}, {64, 50, 30, 100, Pool::A}, {64, 50, 30, 100, Pool::B},
        {0, 100, 64, 64, Pool::A},    {127, 0, 64, 64, Pool::B},  {97, 113, 43, 43, Pool::A},
    };
    for (const GainCase& c : cases) {
        resetChannels(*synth);
        if (c.pool == Pool::A) usePoolA(4);
        send(kMessageMasterVolume, static_cast<unsigned>(c.masterVolume));
        send(kMessageMasterBalance, static_cast<unsigned>(c.balance));
        control(4, 7, static_cast<unsigned>(c.volume));
        control(4, 10, static_cast<unsigned>(c.pan));

        // Each product is shifted back by 15 bits at once, which truncates: two full-scale factors
        // give 32766, not 32767. The expected values match exactly only if the shifts are done in
        // the same order as in the engine.
        const int level = (squareLaw(c.masterVolume) * squareLaw(c.volume)) >> 15;
        int left = level;
        int right = level;
        // Master balance acts in pool A only. Balance 0 gives sineLaw(64) = 32767 on the left and
        // sineLaw(-64) = 0 on the right; even a centred balance scales both sides by 23170.
        if (c.pool == Pool::A) {
            left = (level * sineLaw(64 - c.balance)) >> 15;
            right = (level * sineLaw(c.balance - 64)) >> 15;
        }
        // Pan 0 becomes -64, which sends everything left. 64 is the centre, and 127 becomes 63,
        // where the sine law already reaches full scale on the right and 0 on the left.
        const int pan = c.pan - 64;
        EXPECT_EQ(channel(4).gainLeft, (sineLaw(-pan) * left) >> 15) << c.masterVolume << " " << c.pan;
        EXPECT_EQ(channel(4).gainRight, (sineLaw(pan) * right) >> 15) << c.masterVolume << " " << c.pan;

        // A note's voice gains scale the channel gains by expression and velocity, then by the
        // region's full output gain.
        control(4, 11, 90);
        noteOn(4, 60, 77);
        // Expression and velocity are multiplied with each other before they meet the channel
        // gain. Another order would truncate at other points and could differ in the last digit.
        const int a = (squareLaw(90) * squareLaw(77)) >> 15;
        const VoiceView voice = voices(c.pool).back();
        EXPECT_EQ(voice.gainLeft, (squareLaw(127) * ((channel(4).gainLeft * a) >> 15)) >> 15);
        EXPECT_EQ(voice.gainRight, (squareLaw(127) * ((channel(4).gainRight * a) >> 15)) >> 15);
        // Ends this row's note before the next row sets up the channel again.
        send(kMessageSilenceAll, 0);
    }
}

// Each controller must change the voice that is already playing, since no further note is struck.
// Pan 0 takes the right gain to 0, and expression 0 then takes the left gain there as well.
TEST_P(EngineControlPerPool, VolumePanAndExpressionUpdateSoundingVoices) {
    noteOn(kChannel, 60, 127);
    control(kChannel, 7, 127);
    control(kChannel, 10, 0);  // hard left
    auto v = voices()[0];
    EXPECT_GT(v.gainLeft, 0);
    EXPECT_EQ(v.gainRight, 0);
    control(kChannel, 11, 0);
    v = voices()[0];
    EXPECT_EQ(v.gainLeft, 0);
}

// A master value and two channels are changed first, so the checks show that the reset writes the
// defaults and does not just find them in place.
TEST_F(EngineControl, ResetSetsMasterAndChannelDefaults) {
    send(kMessageMasterVolume, 3);
    control(9, 0, 116);
    control(3, 7, 5);
    resetChannels(*synth);
    EXPECT_EQ(synth->masterVolume, 127);
    for (int i = 0; i < kChannels; ++i) {
        const ChannelState& c = channel(i);
        EXPECT_EQ(c.poolSelect, kSelectPoolB);
        // Channel 9 is the only rhythm channel and gets bank 120; the others get 121.
        EXPECT_EQ(c.rhythm, i == 9 ? 1 : 0);
        EXPECT_EQ(c.bank, i == 9 ? 120 : 121);
        EXPECT_EQ(c.volume, 100);
        EXPECT_EQ(c.expression, 100);
        EXPECT_EQ(c.bendRange, 256);
        EXPECT_EQ(c.rpnMsb, 127);
        // The gains are recomputed as well as the settings: volume 100 at full master volume gives
        // the level 20315, and the centred pan makes it (23170 * 20315) >> 15 = 14364.
        const int level = (squareLaw(127) * squareLaw(100)) >> 15;
        EXPECT_EQ(c.gainLeft, (sineLaw(0) * level) >> 15);
    }
}

// One note is struck with the pedal down, so the call has to release notes even while the pedal
// holds them. State 0 in both pools shows that the voices stop at once and are not left in their
// release.
TEST_F(EngineControl, ReleaseAllNotesReleasesHeldNotesAndSilencesEverything) {
    usePoolA(1);
    noteOn(0, 60);
    noteOn(1, 60);
    control(0, 64, 127);
    noteOn(0, 62);
    releaseAllNotes(*synth);
    for (Pool pool : {Pool::A, Pool::B}) {
        for (const VoiceView& voice : voices(pool)) {
            EXPECT_EQ(voice.flags, 0);
            EXPECT_EQ(voice.state, 0);
        }
    }
}

}  // namespace
}  // namespace kel::synth::test
