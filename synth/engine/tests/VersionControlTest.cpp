// The control side of versions 4.1, 4.0, 3.0 and 2.2 where it differs from 4.4: bank
// selection, expression resets, master balance, region layout, pool sharing and which voices
// each version's set-up and render reach.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "ChannelGains.h"
#include "VersionFixture.h"
#include "synthengine/VoiceSetup.h"
#include "synthmidi/Midi.h"

namespace kel::synth::test {
using namespace kel::synth::engine;
namespace {

constexpr unsigned kMelodicChannel = 0;
constexpr unsigned kDrumChannel = midi::kRhythmChannel;

struct VersionBankCase {
    EngineVersion version;
    unsigned channel;
    unsigned value;
    int bank;  // after the bank select; the reset bank when it is ignored
    PoolSelect pool;
};

void PrintTo(const VersionBankCase& c, std::ostream* out) {
    *out << versionName(c.version) << " channel " << c.channel << " value " << c.value;
}

class VersionBankSelect : public ::testing::TestWithParam<VersionBankCase> {};

const VersionBankCase kBankCases[] = {
    // 4.1: no DLS banks, so 114 and 115 are pool B banks like any other.
    {EngineVersion::V41, kMelodicChannel, 115, 115, kSelectPoolB},
    {EngineVersion::V41, kMelodicChannel, 114, 114, kSelectPoolB},
    {EngineVersion::V41, kMelodicChannel, 116, 120, kSelectPoolA},
    {EngineVersion::V41, kMelodicChannel, 117, 121, kSelectPoolA},
    {EngineVersion::V41, kMelodicChannel, 20, 20, kSelectPoolB},
    {EngineVersion::V41, kDrumChannel, 0, 120, kSelectPoolB},
    // 4.0 stores any value.
    {EngineVersion::V40, kMelodicChannel, 120, 120, kSelectPoolB},
    {EngineVersion::V40, kDrumChannel, 121, 121, kSelectPoolB},
    {EngineVersion::V40, kMelodicChannel, 116, 116, kSelectPoolB},
    {EngineVersion::V40, kMelodicChannel, 0, 121, kSelectPoolB},
    // 3.0 and 2.2: even banks on the drum channel, odd banks elsewhere.
    {EngineVersion::V30, kDrumChannel, 121, 120, kSelectPoolB},
    {EngineVersion::V30, kMelodicChannel, 120, 121, kSelectPoolB},
    {EngineVersion::V30, kDrumChannel, 22, 22, kSelectPoolB},
    {EngineVersion::V30, kMelodicChannel, 125, 125, kSelectPoolB},
    {EngineVersion::V22, kDrumChannel, 121, 120, kSelectPoolB},
    {EngineVersion::V22, kMelodicChannel, 120, 121, kSelectPoolB},
    {EngineVersion::V22, kDrumChannel, 122, 122, kSelectPoolB},
    {EngineVersion::V22, kMelodicChannel, 117, 117, kSelectPoolB},
};

INSTANTIATE_TEST_SUITE_P(Cases, VersionBankSelect, ::testing::ValuesIn(kBankCases));

TEST_P(VersionBankSelect, StoresOrIgnoresTheBankByTheVersionsRule) {
    const VersionBankCase& c = GetParam();
    VersionEngine engine(c.version);
    ASSERT_TRUE(engine.synth);
    EXPECT_EQ(engine.send(kMessageControlChange, c.channel, 0, c.value), 1);
    EXPECT_EQ(engine.channel(static_cast<int>(c.channel)).bank, c.bank);
    EXPECT_EQ(engine.channel(static_cast<int>(c.channel)).poolSelect, c.pool);
}

// Bank select 0 restores the default bank on every version, after any other bank.
TEST(VersionBankSelect, ZeroRestoresTheChannelsDefaultBank) {
    for (EngineVersion version : kNewVersions) {
        VersionEngine engine(version);
        ASSERT_TRUE(engine.synth);
        engine.control(kMelodicChannel, 0, 125);
        engine.control(kDrumChannel, 0, 22);
        engine.control(kMelodicChannel, 0, 0);
        engine.control(kDrumChannel, 0, 0);
        EXPECT_EQ(engine.channel(kMelodicChannel).bank, kMelodicBank) << versionName(version);
        EXPECT_EQ(engine.channel(kDrumChannel).bank, kDrumBank) << versionName(version);
    }
}

// Pool B has no bank 115: the note falls back to bank 121 by parity and plays there.
TEST(Version41, BankSelect115PlaysBank121OnPoolB) {
    VersionEngine engine(EngineVersion::V41);
    ASSERT_TRUE(engine.synth);
    engine.program(kMelodicChannel, TestRom::kSquare);
    engine.control(kMelodicChannel, 0, 115);
    engine.noteOn(kMelodicChannel, 60);
    EXPECT_TRUE(engine.voices(Pool::A).empty());
    const std::vector<VoiceView> voices = engine.voices(Pool::B);
    ASSERT_EQ(voices.size(), 1u);
    const RegionB* square =
        lookupRegion(versionRom(EngineVersion::V41).poolB(), kMelodicBank, TestRom::kSquare, 60);
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(voices[0].region, square);
}

// Version 4.1 regions: no per-region low and high keys even for an instrument whose lowest
// key is -1 (the region's highest key alone bounds it), and every field from the transpose on
// one byte earlier than in 4.4.
TEST(Version41, RegionsUseTheirOwnLayout) {
    const TestRom& testRom = versionRom(EngineVersion::V41);
    const SampleA& sine = testRom.sineA();
    const RegionLayoutA& l = kRegionLayoutA41;
    std::array<RegionA, 2> regions{};
    for (RegionA& r : regions) {
        r.sample = &sine;
        r.bytes[l.rootKey] = TestRom::kRootKey;
        r.bytes[l.keyScaling] = 32;
        r.bytes[l.amplitudeLevels] = r.bytes[l.amplitudeLevels + 1] = r.bytes[l.amplitudeLevels + 2] = 127;
        r.bytes[l.outputGain] = 127;
    }
    regions[0].bytes[4] = 59;   // highest key
    regions[0].bytes[5] = 127;  // the 4.4 high key: no meaning here
    regions[1].bytes[4] = 127;
    regions[1].bytes[l.transpose] = 12;
    InstrumentA instrument{-1, 2, regions.data()};
    BankA bank;
    bank.number = kMelodicBank;
    bank.instruments[0] = &instrument;
    const BankA* banks[] = {&bank};
    RomA rom;
    rom.banks = banks;
    rom.layout = &kRegionLayoutA41;
    rom.guardSamples = kGuardSamples;

    EXPECT_EQ(lookupRegion(rom, kMelodicBank, 0, 0, 0), &regions[0]);
    EXPECT_EQ(lookupRegion(rom, kMelodicBank, 0, 59, 0), &regions[0]);
    EXPECT_EQ(lookupRegion(rom, kMelodicBank, 0, 60, 0), &regions[1]);

    auto pools = createEnginePools(EngineVersion::V41, &rom, testRom.poolB());
    ASSERT_TRUE(pools);
    auto synth = createSynthInstance(*pools, EngineVersion::V41, 0, 72);
    ASSERT_TRUE(synth);
    resetChannels(*synth);
    engineDispatch(synth.get(), kMessageControlChange, packEngineMessage(0, 0, kMelodicPoolABank));
    engineDispatch(synth.get(), kMessageNoteOn, packEngineMessage(0, 50, 100));
    engineDispatch(synth.get(), kMessageNoteOn, packEngineMessage(0, 62, 100));
    const std::vector<VoiceNodeA*> nodes = nodesOf(pools->poolA->slots[0].head);
    ASSERT_EQ(nodes.size(), 2u);
    // Key 62 in the transposed region sounds two octaves above key 50: twelve keys and the
    // transpose's twelve semitones.
    const double ratio = static_cast<double>(viewOf(*nodes[1]).increment) / viewOf(*nodes[0]).increment;
    EXPECT_NEAR(ratio, 4.0, 0.004);

    // A 4.4 ROM is not a 4.1 pool A ROM.
    EXPECT_FALSE(
        createEnginePools(EngineVersion::V41, &versionRom(EngineVersion::V44).poolA(), testRom.poolB()));
}

struct ExpressionCase {
    EngineVersion version;
    unsigned channelBank;  // bank select before the reset of all controllers, 0 for none
    int afterReset;
    int afterControllerReset;
};

TEST(VersionExpression, ResetAndControllerResetPerVersion) {
    const ExpressionCase cases[] = {
        {EngineVersion::V41, 0, 100, 100}, {EngineVersion::V41, kMelodicPoolABank, 100, 127},
        {EngineVersion::V40, 0, 100, 100}, {EngineVersion::V30, 0, 100, 100},
        {EngineVersion::V22, 0, 127, 100},
    };
    for (const ExpressionCase& c : cases) {
        VersionEngine engine(c.version);
        ASSERT_TRUE(engine.synth);
        for (int channel = 0; channel < kChannels; ++channel)
            EXPECT_EQ(engine.channel(channel).expression, c.afterReset) << versionName(c.version);
        if (c.channelBank != 0) engine.control(3, 0, c.channelBank);
        engine.control(3, 11, 20);
        engine.control(3, 121, 0);
        EXPECT_EQ(engine.channel(3).expression, c.afterControllerReset) << versionName(c.version);
    }
}

// Master balance all the way left: 2.2 silences the right side of every channel; 4.0 and 3.0
// sound exactly as without it.
TEST(VersionMasterBalance, PansEveryChannelOnlyInVersion22) {
    for (EngineVersion version : kSinglePoolVersions) {
        VersionEngine balanced(version, 0);
        VersionEngine centred(version, 1);
        ASSERT_TRUE(balanced.synth && centred.synth);
        EXPECT_EQ(balanced.send(kMessageMasterBalance, 0), 1);
        for (VersionEngine* engine : {&balanced, &centred}) {
            engine->control(2, 10, 100);  // pan right of centre
            engine->noteOn(0, 60);
            engine->noteOn(2, 67);
            engine->noteOn(kDrumChannel, 40);
        }
        const Samples a = balanced.render(20);
        const Samples b = centred.render(20);
        double left = 0, right = 0, difference = 0;
        for (std::size_t i = 0; i < a.size(); i += 2) {
            left += std::abs(a[i]);
            right += std::abs(a[i + 1]);
            difference += std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]);
        }
        EXPECT_GT(left, 0.0) << versionName(version);
        if (version == EngineVersion::V22) {
            EXPECT_EQ(right, 0.0);
            for (int channel = 0; channel < kChannels; ++channel)
                EXPECT_EQ(balanced.channel(channel).gainRight, 0);
        } else {
            EXPECT_EQ(difference, 0.0) << versionName(version);
        }
    }
}

// The COM servers hold one instance in slot 0: a second 4.0 engine object shares the process's
// pool and so finds the slot taken. The pool goes with the last object that holds it.
TEST(VersionPools, Version40SharesOnePoolPerProcess) {
    const RomB& rom = versionRom(EngineVersion::V40).poolB();
    std::weak_ptr<VoicePoolB> shared;
    {
        auto first = createEnginePools(EngineVersion::V40, nullptr, rom);
        auto second = createEnginePools(EngineVersion::V40, nullptr, rom);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->poolB, second->poolB);
        EXPECT_EQ(first->poolA, nullptr);
        shared = first->poolB;

        auto instance = createSynthInstance(*first, EngineVersion::V40, 0, 72);
        EXPECT_TRUE(instance);
        EXPECT_FALSE(createSynthInstance(*second, EngineVersion::V40, 0, 72));

        // While the pool lives it plays its ROM only.
        const TestRom other(EngineVersion::V40);
        EXPECT_FALSE(createEnginePools(EngineVersion::V40, nullptr, other.poolB()));
        first.reset();
        EXPECT_FALSE(shared.expired());
        instance.reset();
    }
    EXPECT_TRUE(shared.expired());

    // The other versions' engine objects have pools of their own.
    for (EngineVersion version : {EngineVersion::V41, EngineVersion::V30, EngineVersion::V22}) {
        const TestRom& testRom = versionRom(version);
        auto a = createEnginePools(version, &testRom.poolA(), testRom.poolB());
        auto b = createEnginePools(version, &testRom.poolA(), testRom.poolB());
        ASSERT_TRUE(a && b);
        EXPECT_NE(a->poolB, b->poolB) << versionName(version);
    }
}

// 3.0 and 2.2 render every voice of their pool, whichever instance owns it; 4.0 renders the
// instance's own voices.
TEST(VersionPools, Versions30And22RenderEveryVoiceOfTheirPool) {
    for (EngineVersion version : kSinglePoolVersions) {
        const TestRom& rom = versionRom(version);
        auto pools = createEnginePools(version, nullptr, rom.poolB());
        ASSERT_TRUE(pools);
        auto silent = createSynthInstance(*pools, version, 0, 8);
        auto playing = createSynthInstance(*pools, version, 1, 8);
        ASSERT_TRUE(silent && playing);
        resetChannels(*silent);
        resetChannels(*playing);
        engineDispatch(playing.get(), kMessageNoteOn, packEngineMessage(0, 60, 100));
        Samples out(256, 0);
        synthesizeFrames(*silent, out);
        double energy = 0;
        for (std::int32_t sample : out) energy += std::abs(sample);
        if (version == EngineVersion::V40) {
            EXPECT_EQ(energy, 0.0);
        } else {
            EXPECT_GT(energy, 0.0) << versionName(version);
        }
    }
}

// What the version 2.2 set-up does differently from 3.0, seen in the voice's parameters: key
// tracking by flag bit 2 alone, its own filter sustain curve, and an LFO pitch depth that the
// modulation wheel leaves alone while it still deepens the amplitude depth.
TEST(Version22, SetUpTracksTheKeyByOneBitAndKeepsThePitchDepth) {
    using namespace regionb;
    const RomB& rom = versionRom(EngineVersion::V22).poolB();
    for (EngineVersion version : {EngineVersion::V30, EngineVersion::V22}) {
        const PoolTables& t = *engineVersionInfo(version).poolBTables;
        const bool v22 = version == EngineVersion::V22;
        VersionEngine engine(version);
        ASSERT_TRUE(engine.synth);
        engine.control(0, 1, 50);
        engine.program(0, TestRom::kFull);
        engine.noteOn(0, 72);
        engine.noteOn(1, 48);  // the sine: no tracking flag
        const std::vector<VoiceNodeB*> nodes = nodesOf(engine.pools.poolB->slots[0].head);
        ASSERT_EQ(nodes.size(), 2u);

        const RegionB& full = *lookupRegion(rom, kMelodicBank, TestRom::kFull, 72);
        auto byte = [&](const RegionB& r, int offset) {
            return static_cast<int>(r.bytes[static_cast<std::size_t>(offset)]);
        };
        const VoiceParamsB& p = nodes[0]->oscillator->workingSet();
        const auto row = static_cast<std::size_t>(byte(full, kResonance));
        // Flags: tracking mode 1 (a quarter of the distance down) in 3.0, bit 2 (all of it up) in 2.2.
        const int distance = 72 - byte(full, kKeyTrackCentre);
        const int note = byte(full, kCutoff) + (v22 ? distance : -(distance >> 2));
        EXPECT_EQ(p.cutoff, t.cutoff[row][static_cast<std::size_t>(note - kFilterLowNote)])
            << versionName(version);
        const int sustainIndex = (byte(full, kFilterLevels + 1) * byte(full, kFilterDepth)) >> 5;
        EXPECT_EQ(p.filterEnvelope.nextTarget,
                  v22 ? std::lround(8192.0 * std::exp2(sustainIndex / 128.0)) : levelCurve(sustainIndex));
        const int pitchIndex = byte(full, kLfoPitchDepth) + (v22 ? 0 : 50);
        EXPECT_EQ(p.lfo.pitchPositive, t.pitchDepth.positive[static_cast<std::size_t>(pitchIndex)]);

        const VoiceParamsB& sine = nodes[1]->oscillator->workingSet();
        const RegionB& sineRegion = *lookupRegion(rom, kMelodicBank, TestRom::kSine, 48);
        const int sineNote = std::min(byte(sineRegion, kCutoff) + (v22 ? 0 : -12 + 3), kFilterHighNote);
        EXPECT_EQ(sine.cutoff, t.cutoff[0][static_cast<std::size_t>(sineNote - kFilterLowNote)])
            << versionName(version);

        engine.control(0, 1, 100);
        const int amplitudeIndex = std::min(byte(full, kLfoAmplitudeDepth) + 100, 127);
        const int pitchAfter =
            v22 ? byte(full, kLfoPitchDepth) : std::min(byte(full, kLfoPitchDepth) + 100, 127);
        EXPECT_EQ(p.lfo.pitchPositive, t.pitchDepth.positive[static_cast<std::size_t>(pitchAfter)]);
        EXPECT_EQ(p.lfo.amplitudePositive,
                  t.modulationDepth.positive[static_cast<std::size_t>(amplitudeIndex)]);
    }
}

}  // namespace
}  // namespace kel::synth::test
