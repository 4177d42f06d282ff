// Rendering with the test ROM: pitch, envelopes and LFOs against their tables, the limiter
// and the resampler, steals, one-shots, the fast paths, and reads that must stay inside the
// sample data.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "RenderFixture.h"
#include "synthengine/VoiceSetup.h"

namespace kel::synth::test {
using namespace kel::synth::engine;
namespace {

constexpr double kTwo31 = 2147483648.0;

class Render : public ::testing::TestWithParam<Pool> {
protected:
    TestRom rom;
};

INSTANTIATE_TEST_SUITE_P(Pools, Render, ::testing::Values(Pool::A, Pool::B),
                         [](const auto& info) { return info.param == Pool::A ? "PoolA" : "PoolB"; });

const PoolTables& tablesOf(Pool pool) {
    return pool == Pool::A ? kPoolATables44 : kPoolBTables44;
}

// A fresh pool A note is silent in its first block; pool B starts at once.
int firstSoundingBlock(Pool pool) {
    return pool == Pool::A ? 1 : 0;
}

TEST(RenderSilence, InstanceWithoutVoicesRendersZeros) {
    TestRom rom;
    TestEngine engine(rom);
    for (std::int32_t sample : engine.synthesize(3)) ASSERT_EQ(sample, 0);
    engine.noteOn(0, 60);
    engine.use(Pool::A, 1);
    engine.noteOn(1, 64);
    engine.synthesize(3);
    engine.control(0, 120, 0);
    // The resampler's ring still holds the last block's input for one block.
    engine.synthesize(1);
    for (std::int32_t sample : engine.synthesize(3)) ASSERT_EQ(sample, 0);
}

struct PitchCase {
    unsigned key;
    unsigned bend;  // 14-bit, 8192 is the centre
    double frequency;
};

// Bend range 2 semitones: the full upward bend of 8191 steps is 256 * 8191 >> 4 in 1/65536 semitone.
const double kFullBendUp = 440.0 * std::exp2(((256 * 8191) >> 4) / 65536.0 / 12.0);

const PitchCase kPitchCases[] = {
    {69, 8192, 440.0},
    {81, 8192, 880.0},
    {57, 8192, 220.0},
    {45, 8192, 110.0},
    {93, 8192, 1760.0},
    {69, 16383, kFullBendUp},
    {69, 0, 440.0 * std::exp2(-2.0 / 12.0)},
};

TEST_P(Render, NotesSoundAtTheirEqualTemperedPitchWithinOneCent) {
    for (const PitchCase& c : kPitchCases) {
        TestEngine engine(rom);
        engine.use(GetParam(), 0);
        engine.bend(0, c.bend);
        engine.noteOn(0, c.key);
        const std::vector<double> left = channelOf(engine.synthesize(110));
        const double measured = zeroCrossingFrequency(left, 5 * kBlockFrames, left.size(), kOutputRate);
        EXPECT_NEAR(cents(measured, c.frequency), 0.0, 1.0) << "key " << c.key << " bend " << c.bend;
    }
}

// The envelope level (upper half) per sample as the tables describe it: each sample moves a
// share R/2^31 of the way to the target; control ticks count segments in C.
class EnvelopeModel {
public:
    EnvelopeModel(Pool pool, int start, int peak, int sustain, int attack, int decay)
        : m_pool(pool),
          m_tables(tablesOf(pool)),
          m_level(start),
          m_target(peak),
          m_nextTarget(sustain),
          m_rate(m_tables.rates[static_cast<std::size_t>(attack)] / kTwo31),
          m_nextRate(m_tables.rates[static_cast<std::size_t>(decay)] / kTwo31),
          m_counter(m_tables.ticks[static_cast<std::size_t>(attack)]),
          m_nextCounter(m_tables.ticks[static_cast<std::size_t>(decay)]) {}

    double sample() {
        const double level = m_level;
        m_level += m_rate * (m_target - m_level);
        return level;
    }

    // Pool A ticks four times a block; pool B once, at the start of a block.
    void tick() {
        if (m_pool == Pool::A) {
            if (m_counter < 0) return;
            if (--m_counter == 0 && m_first) loadNext();
            return;
        }
        if (!m_first) return;
        if (m_counter == 0) loadNext();
        if (m_counter >= 0) --m_counter;
    }

    void release(int index) {
        m_first = false;
        m_counter = -1;
        m_target = 0;
        m_rate = m_tables.rates[static_cast<std::size_t>(std::max(index, 1))] / kTwo31;
    }

private:
    void loadNext() {
        m_first = false;
        m_counter = m_nextCounter;
        m_rate = m_nextRate;
        m_target = m_nextTarget;
    }

    Pool m_pool;
    const PoolTables& m_tables;
    double m_level;
    double m_target;
    double m_nextTarget;
    double m_rate;
    double m_nextRate;
    int m_counter;
    int m_nextCounter;
    bool m_first = true;
};

// Renders `blocks` blocks of one pool in two engines: one playing `program`, one playing the
// neutral sine at full level. Samples are compared block by block as RMS values of the
// left channel, against the sine's samples scaled by the modelled gain.
struct GainComparison {
    std::vector<double> subject;
    std::vector<double> reference;
};

GainComparison renderAgainstSine(const TestRom& rom, Pool pool, unsigned program, int blocks,
                                 int releaseAfter) {
    TestEngine subject(rom);
    TestEngine reference(rom);
    for (TestEngine* engine : {&subject, &reference}) engine->use(pool, 0);
    subject.program(0, program);
    subject.noteOn(0, TestRom::kRootKey);
    reference.noteOn(0, TestRom::kRootKey);
    Samples a = subject.renderPoolBlocks(pool, releaseAfter);
    Samples b = reference.renderPoolBlocks(pool, releaseAfter);
    subject.noteOff(0, TestRom::kRootKey);
    const Samples a2 = subject.renderPoolBlocks(pool, blocks - releaseAfter);
    const Samples b2 = reference.renderPoolBlocks(pool, blocks - releaseAfter);
    a.insert(a.end(), a2.begin(), a2.end());
    b.insert(b.end(), b2.begin(), b2.end());
    return {channelOf(a), channelOf(b)};
}

void expectBlockRms(const GainComparison& rendered, const std::vector<double>& gain, Pool pool,
                    const std::string& what) {
    const auto frames = static_cast<std::size_t>(blockFrames(pool));
    const double fullScale =
        rms(rendered.reference, rendered.reference.size() - frames, rendered.reference.size());
    std::vector<double> expected(gain.size());
    for (std::size_t i = 0; i < gain.size(); ++i) expected[i] = rendered.reference[i] * gain[i];
    for (std::size_t begin = 0; begin + frames <= expected.size(); begin += frames) {
        const double want = rms(expected, begin, begin + frames);
        const double got = rms(rendered.subject, begin, begin + frames);
        ASSERT_NEAR(got, want, 0.01 * want + 0.001 * fullScale) << what << ", block " << begin / frames;
    }
}

TEST_P(Render, AmplitudeEnvelopeFollowsTheTimeAndRateTables) {
    const Pool pool = GetParam();
    const PoolTables& t = tablesOf(pool);
    const int frames = blockFrames(pool);
    const int attackTicks = t.ticks[TestRom::kAttackIndex];
    const int attackBlocks = pool == Pool::A ? attackTicks / 4 + 1 : attackTicks + 1;
    const int releaseAfter = firstSoundingBlock(pool) + attackBlocks + 25;
    const int blocks = releaseAfter + 30;

    const GainComparison rendered = renderAgainstSine(rom, pool, TestRom::kEnvelope, blocks, releaseAfter);

    EnvelopeModel envelope(pool, gainCurve(0), gainCurve(127), gainCurve(TestRom::kSustainLevel),
                           TestRom::kAttackIndex, TestRom::kDecayIndex);
    std::vector<double> gain(static_cast<std::size_t>(frames) * firstSoundingBlock(pool), 0.0);
    for (int block = firstSoundingBlock(pool); block < blocks; ++block) {
        if (block == releaseAfter) envelope.release(TestRom::kReleaseIndex);
        if (pool == Pool::B) envelope.tick();
        for (int n = 0; n < frames; ++n) {
            gain.push_back(envelope.sample() / kLevelFull);
            if (pool == Pool::A && (n + 1) % (frames / 4) == 0) envelope.tick();
        }
    }
    expectBlockRms(rendered, gain, pool, "envelope");
}

// A note released before its first block has not attacked yet: its release starts from the
// level that the early-release share of its attack gives, not from the start level.
TEST_P(Render, NoteOffBeforeTheFirstBlockReleasesFromTheEarlyLevel) {
    const Pool pool = GetParam();
    const PoolTables& t = tablesOf(pool);
    const int frames = blockFrames(pool);
    const int blocks = firstSoundingBlock(pool) + 20;
    const GainComparison rendered = renderAgainstSine(rom, pool, TestRom::kEnvelope, blocks, 0);

    const std::int64_t early =
        2 * std::int64_t{t.earlyRelease[TestRom::kAttackIndex]} * (gainCurve(127) - gainCurve(0));
    EXPECT_GT(early >> 16, 0);
    EnvelopeModel envelope(pool, static_cast<int>(early >> 16), gainCurve(127), 0, TestRom::kAttackIndex, 0);
    envelope.release(TestRom::kReleaseIndex);
    std::vector<double> gain(static_cast<std::size_t>(frames) * firstSoundingBlock(pool), 0.0);
    for (int n = 0; n < frames * (blocks - firstSoundingBlock(pool)); ++n)
        gain.push_back(envelope.sample() / kLevelFull);
    expectBlockRms(rendered, gain, pool, "early release");
}

// Phase to triangle value as both pools define it: -32768 at phase 0, 0 at a quarter cycle,
// the top at half a cycle.
double triangle(std::uint32_t phase) {
    const double u = phase / 4294967296.0;
    return -32768.0 + 131072.0 * (u < 0.5 ? u : 1.0 - u);
}

TEST_P(Render, TremoloFollowsTheLfoRateAndDepthTables) {
    const Pool pool = GetParam();
    const PoolTables& t = tablesOf(pool);
    const int frames = blockFrames(pool);
    const int blocks = pool == Pool::A ? 120 : 90;  // a little over two LFO cycles
    const GainComparison rendered = renderAgainstSine(rom, pool, TestRom::kTremolo, blocks, blocks);

    const auto rate = static_cast<std::uint32_t>(t.lfoRate[TestRom::kTremoloRateIndex]);
    const double up = t.modulationDepth.positive[TestRom::kTremoloDepthIndex];
    const double down = t.modulationDepth.negative[TestRom::kTremoloDepthIndex];
    // Pool A's delay index 0 is one tick (the first quarter block); pool B's is none.
    const int delay = pool == Pool::A ? frames / 4 : 0;
    std::vector<double> gain(static_cast<std::size_t>(frames) * firstSoundingBlock(pool), 0.0);
    std::uint32_t phase = static_cast<std::uint32_t>(kLfoStartPhase);
    for (int n = 0; n < frames * (blocks - firstSoundingBlock(pool)); ++n) {
        if (n >= delay) phase += rate;
        const double w = triangle(phase);
        gain.push_back((8192.0 + (w >= 0 ? up : down) * w / 32768.0) / 8192.0);
    }
    expectBlockRms(rendered, gain, pool, "tremolo");
}

TEST(RenderLimits, PoolBIsLimitedBeforeTheResampler) {
    TestRom rom;
    TestEngine engine(rom);
    // Eight squares in phase on eight channels sum far past the limit.
    for (unsigned channel = 0; channel < 8; ++channel) {
        engine.program(channel, TestRom::kSquare);
        engine.noteOn(channel, 60, 127);
    }
    const Samples out = engine.synthesize(20);
    // The limit shifted into the resampler's headroom and back, through the accumulator limit.
    const std::int32_t limit = static_cast<std::int32_t>((std::int64_t{0x3FFF0000} * 2) >> 11);
    const auto [low, high] = std::minmax_element(out.begin(), out.end());
    EXPECT_EQ(*high, limit);
    EXPECT_EQ(*low, -limit);
    EXPECT_LE(limit, kPoolBLimit);
}

// An impulse in the first input frame after a reset: the first output frame already holds it
// (phase -1 consumes an input at once), and output frame m weighs it with kernel tap 131 - 8m.
TEST(Resampler, FirstOutputFrameConsumesTheFirstInputFrame) {
    ResamplerState state;
    std::array<std::int32_t, 2 * kResamplerInputFrames> in{};
    std::array<std::int32_t, 2 * kResamplerOutputFrames> out{};
    constexpr std::int32_t kHigh = 0x1234;
    in[0] = kHigh << 16;
    resampleBlock(state, in, out);
    for (std::size_t m = 0; m < kResamplerOutputFrames; ++m) {
        const std::int32_t want = m <= 16 ? 2 * kHigh * kResamplerKernel[131 - 8 * m] : 0;
        ASSERT_EQ(out[2 * m], want) << "frame " << m;
        ASSERT_EQ(out[2 * m + 1], 0) << "frame " << m;
    }
}

// The ring and the phase carry over: an impulse in the last input frame of one block answers
// as an impulse in input frame 7 does, 39 periods of 11 output frames later.
TEST(Resampler, StateCarriesOverFromBlockToBlock) {
    constexpr std::int32_t kValue = 0x7FFF0000;
    auto impulseResponse = [&](std::size_t frame, int blocks) {
        ResamplerState state;
        std::vector<std::int32_t> response;
        for (int block = 0; block < blocks; ++block) {
            std::array<std::int32_t, 2 * kResamplerInputFrames> in{};
            std::array<std::int32_t, 2 * kResamplerOutputFrames> out{};
            if (block == 0) in[2 * frame + 1] = kValue;
            resampleBlock(state, in, out);
            for (std::size_t m = 0; m < kResamplerOutputFrames; ++m) response.push_back(out[2 * m + 1]);
        }
        return response;
    };
    const std::vector<std::int32_t> early = impulseResponse(7, 1);
    const std::vector<std::int32_t> late = impulseResponse(kResamplerInputFrames - 1, 2);
    for (std::size_t m = 0; m < 40; ++m) EXPECT_EQ(late[429 + m], early[m]) << m;
    int nonZero = 0;
    for (std::size_t m = 0; m < 40; ++m) nonZero += early[m] != 0;
    EXPECT_GE(nonZero, 15);
}

// A plain ring of 12 taps, one product at a time, against the resampler over blocks of
// full-range input (any 32-bit value, the extremes included), the state carried across.
TEST(Resampler, MatchesAPlainRingFilter) {
    struct Ring {
        std::array<std::array<std::int32_t, kResamplerTaps>, 2> ring{};
        int write = 0, phase = -1;
        void block(const std::array<std::int32_t, 2 * kResamplerInputFrames>& in,
                   std::array<std::int32_t, 2 * kResamplerOutputFrames>& out) {
            int w = write, p = phase;
            for (std::size_t channel = 0; channel < 2; ++channel) {
                w = write;
                p = phase;
                std::size_t next = 0;
                for (std::size_t frame = 0; frame < kResamplerOutputFrames; ++frame) {
                    if (p < 0) {
                        p += kResamplerPhases;
                        ring[channel][static_cast<std::size_t>(w)] =
                            next < kResamplerInputFrames ? in[2 * next + channel] : 0;
                        ++next;
                        w = (w + 1) % kResamplerTaps;
                    }
                    std::int64_t acc = 0;
                    for (int t = 0; t < kResamplerTaps; ++t)
                        acc +=
                            std::int64_t{ring[channel][static_cast<std::size_t>((w + t) % kResamplerTaps)] >>
                                         16} *
                            kResamplerKernel[static_cast<std::size_t>(t * kResamplerPhases + p)];
                    out[2 * frame + channel] =
                        static_cast<std::int32_t>(2 * std::clamp<std::int64_t>(acc, -0x3FFF0000, 0x3FFF0000));
                    p -= kResamplerStep;
                }
            }
            write = w;
            phase = p;
        }
    };
    Ring reference;
    ResamplerState state;
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int32_t> any(std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max());
    for (int block = 0; block < 12; ++block) {
        std::array<std::int32_t, 2 * kResamplerInputFrames> in{};
        for (std::size_t i = 0; i < in.size(); ++i) {
            switch (block % 3) {
                case 0:
                    in[i] = any(random);
                    break;
                case 1:
                    in[i] = (i / 2) % 2 ? std::numeric_limits<std::int32_t>::min()
                                        : std::numeric_limits<std::int32_t>::max();
                    break;
                default:
                    in[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>((i % 7) * 0x24924924u));
                    break;
            }
        }
        std::array<std::int32_t, 2 * kResamplerOutputFrames> a{}, b{};
        resampleBlock(state, in, a);
        reference.block(in, b);
        ASSERT_EQ(a, b) << "block " << block;
    }
}

TEST(Resampler, ResetStartsFromSilence) {
    ResamplerState state;
    std::array<std::int32_t, 2 * kResamplerInputFrames> in{};
    std::array<std::int32_t, 2 * kResamplerOutputFrames> out{};
    in.fill(0x40000000);
    resampleBlock(state, in, out);
    in.fill(0);
    state.resetPending = true;
    resampleBlock(state, in, out);
    for (std::int32_t sample : out) ASSERT_EQ(sample, 0);
}

struct StealCase {
    std::string name;
    Pool pool;
    unsigned oldProgram;
    unsigned newProgram;
};

void PrintTo(const StealCase& c, std::ostream* out) {
    *out << c.name;
}

class StealFade : public ::testing::TestWithParam<StealCase> {
protected:
    TestRom rom;
};

const StealCase kStealCases[] = {
    {"PoolB", Pool::B, TestRom::kSine, TestRom::kSine},
    {"PoolA", Pool::A, TestRom::kSine, TestRom::kSine},
    {"PoolALayeredToSingle", Pool::A, TestRom::kLayered, TestRom::kSine},
    {"PoolASingleToLayered", Pool::A, TestRom::kSine, TestRom::kLayered},
};

INSTANTIATE_TEST_SUITE_P(Cases, StealFade, ::testing::ValuesIn(kStealCases),
                         [](const auto& info) { return info.param.name; });

// A pool with one voice: the second note steals it. The old note fades for 16 samples on its
// own set, then the new note plays exactly as it would on a fresh voice, 16 samples later.
TEST_P(StealFade, OldNoteFadesForSixteenSamplesThenTheNewNotePlays) {
    const StealCase& c = GetParam();
    const int frames = blockFrames(c.pool);
    const int settle = firstSoundingBlock(c.pool) + 2;
    constexpr unsigned kOldKey = 60;
    constexpr unsigned kNewKey = 72;

    TestEngine stolen(rom, 1, 1);
    TestEngine old(rom);
    TestEngine fresh(rom);
    for (TestEngine* engine : {&stolen, &old, &fresh}) engine->use(c.pool, 0);
    stolen.program(0, c.oldProgram);
    old.program(0, c.oldProgram);
    fresh.program(0, c.newProgram);

    stolen.noteOn(0, kOldKey);
    old.noteOn(0, kOldKey);
    stolen.renderPoolBlocks(c.pool, settle);
    const Samples unstolen = old.renderPoolBlocks(c.pool, settle + 1);
    stolen.program(0, c.newProgram);
    stolen.noteOn(0, kNewKey);
    ASSERT_EQ(stolen.voices(c.pool).size(), 1u);
    const Samples block = stolen.renderPoolBlocks(c.pool, 1);

    fresh.noteOn(0, kNewKey);
    const Samples newNote = fresh.renderPoolBlocks(c.pool, firstSoundingBlock(c.pool) + 1);
    const std::size_t newStart = static_cast<std::size_t>(2 * frames * firstSoundingBlock(c.pool));
    const std::size_t oldStart = static_cast<std::size_t>(2 * frames * settle);

    const double share = 1.0 - kStealFadeRate / kTwo31;
    constexpr int fade = 16;
    for (int k = 0; k < fade; ++k)
        for (int side = 0; side < 2; ++side) {
            const double before = unstolen[oldStart + 2 * k + side];
            const double want = before * std::pow(share, k);
            EXPECT_NEAR(block[2 * k + side], want, 0.01 * std::abs(before) + 2.0) << "fade sample " << k;
        }
    for (int k = fade; k < frames; ++k)
        for (int side = 0; side < 2; ++side)
            ASSERT_EQ(block[2 * k + side], newNote[newStart + 2 * (k - fade) + side]) << "sample " << k;
}

// Both layers of a pool A note are heard, together as loud as one layer: each at half gain.
TEST(RenderLayers, LayeredProgramMixesBothLayers) {
    TestRom rom;
    auto render = [&](unsigned program) {
        TestEngine engine(rom);
        engine.use(Pool::A, 0);
        engine.program(0, program);
        engine.noteOn(0, 64);
        return engine.renderPoolBlocks(Pool::A, 4);
    };
    const Samples layered = render(TestRom::kLayered);
    const Samples sine = render(TestRom::kSine);
    const Samples square = render(TestRom::kSquare);
    double squareEnergy = 0;
    for (std::size_t i = 0; i < layered.size(); ++i) {
        const double half = 0.5 * (sine[i] + square[i]);
        ASSERT_NEAR(layered[i], half, 2.0 + 0.002 * (std::abs(sine[i]) + std::abs(square[i]))) << i;
        squareEnergy += std::abs(square[i]);
    }
    EXPECT_GT(squareEnergy, 0.0);
}

// A sample whose loop start equals its loop end plays once: the voice ends at the sample's end
// and its node is free for the next note.
TEST_P(Render, SampleWithoutLoopEndsTheVoiceAtItsEnd) {
    const Pool pool = GetParam();
    TestEngine engine(rom);
    engine.use(pool, 0);
    engine.program(0, TestRom::kOneShot);
    engine.noteOn(0, TestRom::kRootKey);
    const std::int32_t increment = engine.voices(pool).at(0).increment;
    const auto frames = static_cast<std::size_t>(blockFrames(pool));
    const std::vector<double> left = channelOf(engine.renderPoolBlocks(pool, firstSoundingBlock(pool) + 4));

    // The last sample is the one whose step passes the end.
    const std::int64_t end = std::int64_t{TestRom::kOneShotLength} << 12;
    const auto lastSample = static_cast<std::size_t>((end + increment - 1) / increment - 1);
    const std::size_t start = frames * static_cast<std::size_t>(firstSoundingBlock(pool));
    ASSERT_LT(start + lastSample, left.size());
    double before = 0;
    for (std::size_t i = start + lastSample - 32; i <= start + lastSample; ++i) before += std::abs(left[i]);
    EXPECT_GT(before, 0.0);
    for (std::size_t i = start + lastSample + 1; i < left.size(); ++i) ASSERT_EQ(left[i], 0.0) << i;
    EXPECT_EQ(engine.voices(pool).at(0).state, 0);

    engine.noteOn(0, TestRom::kRootKey + 1);
    EXPECT_EQ(engine.voices(pool).size(), 1u);
}

// `blocks` blocks of one pool from each engine of the run, through the engine's path.
void renderPoolBlocks(PathRun<TestEngine>& run, Pool pool, int blocks) {
    run.render([&](TestEngine& e, RenderPath path) { return e.renderPoolBlocks(pool, blocks, path); });
}

// Every path through the render gives the samples of the full pipeline, with notes that use
// every stage, controllers that change depths, gains and pitch mid-note, releases and steals.
TEST_P(Render, FastPathsGiveTheSamplesOfTheFullPipeline) {
    const Pool pool = GetParam();
    // Channel 0 never gets the modulation wheel, channel 5 does.
    const unsigned programs[] = {TestRom::kFull,    TestRom::kEnvelope, TestRom::kTremolo,
                                 TestRom::kLayered, TestRom::kOneShot,  TestRom::kFull};
    comparePaths([&](int) { return TestEngine(rom, 6, 6); },
                 [&](PathRun<TestEngine>& run) {
                     run.play([&](TestEngine& e) {
                         for (unsigned channel = 0; channel < 6; ++channel) {
                             e.use(pool, channel);
                             e.program(channel, programs[channel]);
                         }
                     });
                     auto render = [&](int blocks) { renderPoolBlocks(run, pool, blocks); };
                     for (int step = 0; step < 24; ++step) {
                         run.play([&](TestEngine& e) {
                             playMixedStep(e, step);
                             if (step % 7 == 3) e.control(static_cast<unsigned>(step % 6), midi::kVolume, 40);
                         });
                         render(3);
                     }
                     run.play([](TestEngine& e) { endMixedSong(e); });
                     render(20);
                 });
}

// An LFO that runs without depth is skipped, not stepped: once the wheel gives it depth
// (pool A's sample-and-hold LFO, whose held values change as its phase changes sign), it must
// go on from where stepping would have left it.
TEST_P(Render, LfosWithoutDepthGoOnAsIfStepped) {
    const Pool pool = GetParam();
    comparePaths([&](int) { return TestEngine(rom, 6, 6); },
                 [&](PathRun<TestEngine>& run) {
                     auto render = [&](int blocks) { renderPoolBlocks(run, pool, blocks); };
                     run.play([&](TestEngine& e) {
                         e.use(pool, 0);
                         e.program(0, TestRom::kFull);
                         e.noteOn(0, 60, 100);
                         e.noteOn(0, 67, 90);
                     });
                     render(150);
                     run.play([](TestEngine& e) { e.control(0, 1, 127); });
                     render(60);
                 });
}

// Each pool runs the filters of many voices side by side: more voices than one pass takes,
// layers, steals that fade, one-shots that end inside a block, and blocks longer than a pass
// holds of one voice, against the full pipeline.
TEST_P(Render, FiltersOfManyVoicesGiveTheSamplesOfTheFullPipeline) {
    const Pool pool = GetParam();
    const unsigned programs[] = {TestRom::kFull, TestRom::kLayered, TestRom::kOneShot, TestRom::kFull};
    const int frames[] = {440, 700, 37, 320, 129};
    comparePaths([&](int) { return TestEngine(rom, 14, 14); },
                 [&](PathRun<TestEngine>& run) {
                     run.play([&](TestEngine& e) {
                         for (unsigned channel = 0; channel < 4; ++channel) {
                             e.use(pool, channel);
                             e.program(channel, programs[channel]);
                             e.control(channel, 1, 30 * channel);
                         }
                     });
                     for (int step = 0; step < 40; ++step) {
                         const unsigned channel = static_cast<unsigned>(step % 4);
                         const auto size = static_cast<std::size_t>(2 * frames[step % 5]);
                         run.play([&](TestEngine& e) {
                             e.noteOn(channel, 40 + static_cast<unsigned>(step * 7 % 40),
                                      50 + static_cast<unsigned>(step * 3 % 70));
                             if (step % 6 == 5)
                                 e.noteOff(channel, 40 + static_cast<unsigned>((step - 4) * 7 % 40));
                         });
                         run.render([&](TestEngine& e, RenderPath path) {
                             Samples block(size, 0);
                             if (pool == Pool::A)
                                 renderPool(*e.poolA, 0, block, path);
                             else
                                 renderPool(*e.poolB, 0, block, path);
                             return block;
                         });
                     }
                 });
}

// A ROM whose sample data is sized exactly, notes pushed to every extreme of pitch, start
// offset and loop: under AddressSanitizer any read outside the data fails the test.
class ExactRom {
public:
    ExactRom() {
        m_data16.assign(kLength + kGuardSamples, 1000);
        m_data8.assign(kLength + kGuardSamples, 50);
        const std::int32_t end = kLength << 12;
        m_samplesA[0] = {m_data16.data(),    kLength,         2 << 12, end, 4 << 12, end,
                         TestRom::kRootRate, kSampleFormat16, {}};
        m_samplesA[1] = {m_data8.data(), kLength, end, end, end, end, TestRom::kRootRate, kSampleFormat8, {}};
        m_samplesA[2] = {m_data8.data(), kLength, end - 1, end, 0, 1, TestRom::kRootRate, kSampleFormat8, {}};
        m_samplesB[0] = {m_data8.data(), kLength, 3 << 12, end, TestRom::kRootRate, 0, {}};
        m_samplesB[1] = {m_data8.data(), kLength, end, end, TestRom::kRootRate, 0, {}};
        m_samplesB[2] = {m_data8.data(), kLength, end - 1, end, TestRom::kRootRate, 0, {}};

        const RegionLayoutA& l = kRegionLayoutA44;
        const int velocityOffsets[] = {127, -128, 0};
        for (int i = 0; i < 3; ++i) {
            RegionA& a = m_regionsA[static_cast<std::size_t>(i)];
            a.sample = &m_samplesA[static_cast<std::size_t>(i)];
            a.bytes[l.highestKey] = 127;
            a.bytes[l.rootKey] = 60;
            a.bytes[l.keyScaling] = static_cast<std::int8_t>(i == 2 ? 127 : 32);
            a.bytes[l.velocityOffset] = static_cast<std::int8_t>(velocityOffsets[i]);
            a.bytes[l.amplitudeLevels] = a.bytes[l.amplitudeLevels + 1] = a.bytes[l.amplitudeLevels + 2] =
                127;
            a.bytes[l.outputGain] = 127;
            m_instrumentsA[static_cast<std::size_t>(i)] = {0, 1, &a};
            m_bankA.instruments[static_cast<std::size_t>(i * 2)] =
                &m_instrumentsA[static_cast<std::size_t>(i)];
            RegionB& b = m_regionsB[static_cast<std::size_t>(i)];
            b.sample = &m_samplesB[static_cast<std::size_t>(i)];
            b.bytes[regionb::kHighestKey] = 127;
            b.bytes[regionb::kTranspose] = static_cast<std::int8_t>(i == 2 ? 127 : -60);
            b.bytes[regionb::kAmplitudeLevels] = b.bytes[regionb::kAmplitudeLevels + 1] = 127;
            b.bytes[regionb::kOutputGain] = 127;
            m_instrumentsB[static_cast<std::size_t>(i)] = {0, 1, &b};
            m_bankB.instruments[static_cast<std::size_t>(i)] = &m_instrumentsB[static_cast<std::size_t>(i)];
        }
        m_bankA.number = 121;
        m_bankB.number = 121;
        m_romA.banks = m_banksA;
        m_romA.guardSamples = kGuardSamples;
        m_romB.banks = m_banksB;
        m_romB.guardSamples = kGuardSamples;
    }

    static constexpr int kLength = 8;

    RomA m_romA;
    RomB m_romB;

private:
    std::vector<std::int16_t> m_data16;
    std::vector<std::int8_t> m_data8;
    std::array<SampleA, 3> m_samplesA{};
    std::array<SampleB, 3> m_samplesB{};
    std::array<RegionA, 3> m_regionsA{};
    std::array<RegionB, 3> m_regionsB{};
    std::array<InstrumentA, 3> m_instrumentsA{};
    std::array<InstrumentB, 3> m_instrumentsB{};
    BankA m_bankA;
    BankB m_bankB;
    std::array<const BankA*, 1> m_banksA{&m_bankA};
    std::array<const BankB*, 1> m_banksB{&m_bankB};
};

TEST(RenderBounds, ExtremeNotesNeverReadOutsideTheSampleData) {
    ExactRom rom;
    auto poolA = createVoicePool(rom.m_romA, kPoolATables44);
    auto poolB = createVoicePool(rom.m_romB, kPoolBTables44);
    ASSERT_TRUE(poolA && poolB);
    auto synth = createSynthInstance(poolA.get(), poolB.get(), 0, 72);
    resetChannels(*synth);
    auto send = [&](unsigned type, unsigned channel, unsigned a, unsigned b) {
        engineDispatch(synth.get(), type, packEngineMessage(channel, a, b));
    };
    // Channels 0-2 on pool A, 3-5 on pool B, one program each; coarse tune and bend range at
    // their extremes in both directions.
    for (unsigned channel = 0; channel < 6; ++channel) {
        if (channel < 3) send(kMessageControlChange, channel, 0, 117);
        send(kMessageProgramChange, channel, channel % 3, 0);
        send(kMessageControlChange, channel, 101, 0);
        send(kMessageControlChange, channel, 100, 0);
        send(kMessageControlChange, channel, 6, 127);  // bend range 127 semitones
    }
    std::array<std::int32_t, kBlockSamples> block{};
    for (int round = 0; round < 4; ++round) {
        const unsigned coarse = round % 2 == 0 ? 127 : 0;
        const unsigned bend = round < 2 ? 0x3FFF : 0;
        for (unsigned channel = 0; channel < 6; ++channel) {
            send(kMessageControlChange, channel, 100, 2);
            send(kMessageControlChange, channel, 6, coarse);
            send(kMessageControlChange, channel, 100, 0);
            send(kMessagePitchBend, channel, bend & 0x7F, bend >> 7);
            for (unsigned key : {0u, 60u, 127u}) send(kMessageNoteOn, channel, key, round % 2 == 0 ? 1 : 127);
        }
        send(kMessageMasterCoarseTune, round % 2 == 0 ? 127 : 0, 0, 0);
        for (int i = 0; i < 30; ++i) synthesizeBlock(*synth, block);
        for (unsigned channel = 0; channel < 6; ++channel)
            for (unsigned key : {0u, 60u, 127u}) send(kMessageNoteOff, channel, key, 0);
        for (int i = 0; i < 5; ++i) synthesizeBlock(*synth, block);
    }
}

// Releasing all notes (the host's reset) in the middle of a note leaves nothing of it in the
// resampler: the same notes after it sound as on a new instance, from the first frame.
TEST(RenderReset, NotesAfterAResetSoundAsOnANewInstance) {
    ExactRom rom;
    auto render = [&](bool playFirst) {
        auto poolA = createVoicePool(rom.m_romA, kPoolATables44);
        auto poolB = createVoicePool(rom.m_romB, kPoolBTables44);
        auto synth = createSynthInstance(poolA.get(), poolB.get(), 0, 72);
        resetChannels(*synth);
        auto send = [&](unsigned type, unsigned channel, unsigned a, unsigned b) {
            engineDispatch(synth.get(), type, packEngineMessage(channel, a, b));
        };
        std::array<std::int32_t, kBlockSamples> block{};
        if (playFirst) {
            send(kMessageNoteOn, 3, 60, 127);
            send(kMessageNoteOn, 4, 67, 100);
            for (int i = 0; i < 3; ++i) synthesizeBlock(*synth, block);
            releaseAllNotes(*synth);
            resetChannels(*synth);
        }
        std::vector<std::int32_t> out;
        send(kMessageNoteOn, 3, 64, 127);
        for (int i = 0; i < 3; ++i) {
            synthesizeBlock(*synth, block);
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    };
    const std::vector<std::int32_t> fresh = render(false);
    const std::vector<std::int32_t> afterReset = render(true);
    ASSERT_TRUE(std::any_of(fresh.begin(), fresh.end(), [](std::int32_t v) { return v != 0; }));
    const auto differ = std::mismatch(fresh.begin(), fresh.end(), afterReset.begin());
    EXPECT_TRUE(differ.first == fresh.end())
        << "first difference at sample " << (differ.first - fresh.begin());
}

struct RomFault {
    std::string name;
    void (*spoil)(SampleA&, RomA&);
};

const RomFault kRomFaults[] = {
    {"too few guard samples", [](SampleA&, RomA& rom) { rom.guardSamples = kGuardSamples - 1; }},
    {"loop past the sample", [](SampleA& s, RomA&) { s.loopEnd = (s.length + 1) << 12; }},
    {"loop start after loop end", [](SampleA& s, RomA&) { s.loopStart = s.loopEnd + 4096; }},
    {"negative loop start", [](SampleA& s, RomA&) { s.loopStart = -4096; }},
    {"release loop past the sample", [](SampleA& s, RomA&) { s.releaseLoopEnd = (s.length + 1) << 12; }},
    {"negative length", [](SampleA& s, RomA&) { s.length = -1; }},
    {"length beyond 20-bit positions", [](SampleA& s, RomA&) { s.length = kMaxSampleLength + 1; }},
    {"no data", [](SampleA& s, RomA&) { s.data = nullptr; }},
};

TEST(RomCheck, PoolsRefuseRomsThatCouldBeReadOutsideTheirData) {
    TestRom testRom;
    ASSERT_TRUE(romIsPlayable(testRom.poolA()));
    ASSERT_TRUE(romIsPlayable(testRom.poolB()));
    for (const RomFault& fault : kRomFaults) {
        ExactRom exact;
        RomA rom = exact.m_romA;
        SampleA sample = *rom.banks[0]->instruments[0]->regions[0].sample;
        fault.spoil(sample, rom);
        RegionA region = rom.banks[0]->instruments[0]->regions[0];
        region.sample = &sample;
        InstrumentA instrument{0, 1, &region};
        BankA bank = *rom.banks[0];
        bank.instruments[0] = &instrument;
        const BankA* banks[] = {&bank};
        rom.banks = banks;
        EXPECT_FALSE(romIsPlayable(rom)) << fault.name;
        EXPECT_EQ(createVoicePool(rom, kPoolATables44), nullptr) << fault.name;
    }
    ExactRom exact;
    RomB romB = exact.m_romB;
    romB.guardSamples = 2;
    EXPECT_EQ(createVoicePool(romB, kPoolBTables44), nullptr);
}

}  // namespace
}  // namespace kel::synth::test
