// Rendering through versions 4.1, 4.0, 3.0 and 2.2: one event sequence at each version's rate
// and block size with the pitch of every note measured, the pools' sizes, the single-pool
// render that adds into the caller's buffer, envelope times that hold in every pool, and the
// fast render paths against the full pipeline.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "VersionFixture.h"

namespace kel::synth::test {
using namespace kel::synth::engine;
namespace {

struct VersionShape {
    EngineVersion version;
    std::uint32_t rate;
    std::uint32_t blockFrames;
    std::size_t poolANodes;  // 0: no pool A
    std::size_t poolBNodes;
};

const VersionShape kShapes[] = {
    {EngineVersion::V41, 44100, 440, 32, 72},
    {EngineVersion::V40, 32000, 128, 0, 72},
    {EngineVersion::V30, 32000, 128, 0, 32},
    {EngineVersion::V22, 22050, 128, 0, 16},
};

void PrintTo(const VersionShape& shape, std::ostream* out) {
    kel::synth::engine::PrintTo(shape.version, out);
}

class EventSequence : public ::testing::TestWithParam<VersionShape> {};

INSTANTIATE_TEST_SUITE_P(Versions, EventSequence, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return versionName(info.param.version); });

// The residual of x[begin, end) after the best fit of a sine at `frequency` (with offset),
// relative to the signal: the share of what the note holds that is not the note.
double residualShare(const std::vector<double>& x, std::size_t begin, std::size_t end, double frequency,
                     double rate) {
    // Least squares over sin, cos and 1; the window holds many whole-ish cycles, so the normal
    // equations are close to diagonal and solving them exactly costs little.
    double m[3][4] = {};
    for (std::size_t i = begin; i < end; ++i) {
        const double phase = 2.0 * 3.14159265358979323846 * frequency * static_cast<double>(i) / rate;
        const double basis[3] = {std::sin(phase), std::cos(phase), 1.0};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m[r][c] += basis[r] * basis[c];
            m[r][3] += basis[r] * x[i];
        }
    }
    for (int p = 0; p < 3; ++p)
        for (int r = p + 1; r < 3; ++r) {
            const double f = m[r][p] / m[p][p];
            for (int c = p; c < 4; ++c) m[r][c] -= f * m[p][c];
        }
    double coefficient[3];
    for (int r = 2; r >= 0; --r) {
        double v = m[r][3];
        for (int c = r + 1; c < 3; ++c) v -= m[r][c] * coefficient[c];
        coefficient[r] = v / m[r][r];
    }
    double residual = 0, signal = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const double phase = 2.0 * 3.14159265358979323846 * frequency * static_cast<double>(i) / rate;
        const double fit =
            coefficient[0] * std::sin(phase) + coefficient[1] * std::cos(phase) + coefficient[2];
        residual += (x[i] - fit) * (x[i] - fit);
        signal += x[i] * x[i];
    }
    return std::sqrt(residual / signal);
}

struct SequenceNote {
    unsigned channel;
    unsigned key;
    double frequency;
};

// Channel 0 plays with a bend of one semitone from its second note on, channel 1 on pool A
// where the version has one, channel 2 with a coarse tune of two semitones.
const SequenceNote kSequence[] = {
    {0, 69, 440.0},
    {1, 57, 220.0},
    {2, 67, 440.0},
    {0, 76, 440.0 * std::exp2(8.0 / 12.0)},
    {1, 88, 440.0 * std::exp2(19.0 / 12.0)},
};

TEST_P(EventSequence, RendersAtTheVersionsRateWithEveryNoteInTune) {
    const VersionShape& shape = GetParam();
    const EngineVersionInfo& info = engineVersionInfo(shape.version);
    EXPECT_EQ(info.outputRate, shape.rate);
    EXPECT_EQ(info.blockFrames, shape.blockFrames);

    VersionEngine engine(shape.version);
    ASSERT_TRUE(engine.synth);
    ASSERT_EQ(engine.pools.poolA != nullptr, shape.poolANodes != 0);
    if (engine.pools.poolA) {
        EXPECT_EQ(engine.pools.poolA->nodeCount, shape.poolANodes);
    }
    EXPECT_EQ(engine.pools.poolB->nodeCount, shape.poolBNodes);

    engine.control(0, 7, 110);
    engine.control(0, 10, 50);
    if (engine.twoPools()) engine.control(1, 0, kMelodicPoolABank);
    engine.control(2, 101, 0);
    engine.control(2, 100, 2);
    engine.control(2, 6, 66);

    Samples pcm;
    std::vector<std::size_t> starts;
    auto play = [&](double seconds) {
        const Samples part = engine.renderSeconds(seconds);
        pcm.insert(pcm.end(), part.begin(), part.end());
    };
    for (std::size_t i = 0; i < std::size(kSequence); ++i) {
        const SequenceNote& note = kSequence[i];
        if (i == 3) engine.bend(0, 8192 + 4096);
        starts.push_back(pcm.size() / 2);
        engine.noteOn(note.channel, note.key);
        play(0.5);
        engine.noteOff(note.channel, note.key);
        play(0.3);
    }

    const std::vector<double> left = channelOf(pcm);
    for (std::size_t i = 0; i < std::size(kSequence); ++i) {
        const auto begin = starts[i] + static_cast<std::size_t>(0.1 * shape.rate);
        const auto end = starts[i] + static_cast<std::size_t>(0.45 * shape.rate);
        const double measured = zeroCrossingFrequency(left, begin, end, shape.rate);
        EXPECT_NEAR(cents(measured, kSequence[i].frequency), 0.0, 1.0) << "note " << i;
        // A clean tone: 8-bit samples leave about 1 % beside the note, a kernel at the wrong
        // phase twice that.
        EXPECT_LT(residualShare(left, begin, end, measured, shape.rate), 0.015) << "note " << i;
        // Released notes are gone before the next one starts.
        const auto silent = starts[i] + static_cast<std::size_t>(0.7 * shape.rate);
        EXPECT_EQ(rms(left, silent, silent + static_cast<std::size_t>(0.05 * shape.rate)), 0.0)
            << "note " << i;
    }

    // More notes than voices: each pool holds as many as it has nodes.
    const unsigned poolBChannel = 0;
    for (unsigned key = 20; key < 100; ++key) {
        engine.noteOn(poolBChannel, key);
        if (engine.twoPools()) engine.noteOn(1, key);
        engine.render(1);
    }
    EXPECT_EQ(engine.voices(Pool::B).size(), shape.poolBNodes);
    EXPECT_EQ(engine.voices(Pool::A).size(), shape.poolANodes);
}

class SinglePoolRender : public ::testing::TestWithParam<EngineVersion> {};

INSTANTIATE_TEST_SUITE_P(Versions, SinglePoolRender, ::testing::ValuesIn(kSinglePoolVersions),
                         [](const auto& info) { return versionName(info.param); });

// One call into a zeroed buffer holds the mix of every sounding voice; a second call without
// clearing adds its block to the first.
TEST_P(SinglePoolRender, SynthesizeAddsEveryVoiceIntoTheCallersBuffer) {
    const EngineVersion version = GetParam();
    VersionEngine both(version, 0);
    VersionEngine first(version, 1);
    VersionEngine second(version, 2);
    ASSERT_TRUE(both.synth && first.synth && second.synth);
    for (VersionEngine* engine : {&both, &first}) engine->noteOn(0, 60);
    for (VersionEngine* engine : {&both, &second}) {
        engine->program(1, TestRom::kSaw);
        engine->noteOn(1, 67);
    }
    const std::size_t values = 2 * both.info.blockFrames;
    Samples buffer(values, 0);
    synthesizeFrames(*both.synth, buffer);
    const Samples a1 = first.render(1);
    const Samples b1 = second.render(1);
    double energy = 0;
    for (std::size_t i = 0; i < values; ++i) {
        ASSERT_EQ(buffer[i], a1[i] + b1[i]) << i;
        energy += std::abs(buffer[i]);
    }
    EXPECT_GT(energy, 0.0);

    const Samples firstBlock = buffer;
    synthesizeFrames(*both.synth, buffer);
    const Samples a2 = first.render(1);
    const Samples b2 = second.render(1);
    for (std::size_t i = 0; i < values; ++i) ASSERT_EQ(buffer[i], firstBlock[i] + a2[i] + b2[i]) << i;
}

// Every path through the render gives the samples of the full pipeline, in each version's own
// pool variant (the 512-phase kernel and set-up of 2.2 included).
TEST_P(SinglePoolRender, FastPathsGiveTheSamplesOfTheFullPipeline) {
    const EngineVersion version = GetParam();
    const unsigned programs[] = {TestRom::kFull, TestRom::kEnvelope, TestRom::kTremolo,
                                 TestRom::kSaw,  TestRom::kOneShot,  TestRom::kFull};
    // Each engine in a slot of its own: those of version 4.0 share their pool.
    comparePaths(
        [&](int k) { return VersionEngine(version, static_cast<unsigned>(k)); },
        [&](PathRun<VersionEngine>& run) {
            bool made = true;
            run.play([&](VersionEngine& e) { made = made && e.synth; });
            ASSERT_TRUE(made);
            run.play([&](VersionEngine& e) {
                for (unsigned channel = 0; channel < 6; ++channel) e.program(channel, programs[channel]);
            });
            auto render = [&](int blocks) {
                run.render([&](VersionEngine& e, RenderPath path) { return e.renderPath(blocks, path); });
            };
            for (int step = 0; step < 24; ++step) {
                run.play([&](VersionEngine& e) { playMixedStep(e, step); });
                render(6);
            }
            run.play([](VersionEngine& e) { endMixedSong(e); });
            render(40);
        });
}

struct PoolOfVersion {
    EngineVersion version;
    Pool pool;
};

void PrintTo(const PoolOfVersion& c, std::ostream* out) {
    kel::synth::engine::PrintTo(c.version, out);
    *out << (c.pool == Pool::A ? " pool A" : " pool B");
}

class EnvelopeTime : public ::testing::TestWithParam<PoolOfVersion> {};

INSTANTIATE_TEST_SUITE_P(
    Pools, EnvelopeTime,
    ::testing::Values(PoolOfVersion{EngineVersion::V44, Pool::A}, PoolOfVersion{EngineVersion::V44, Pool::B},
                      PoolOfVersion{EngineVersion::V41, Pool::A}, PoolOfVersion{EngineVersion::V41, Pool::B},
                      PoolOfVersion{EngineVersion::V40, Pool::B}, PoolOfVersion{EngineVersion::V30, Pool::B},
                      PoolOfVersion{EngineVersion::V22, Pool::B}),
    [](const auto& info) {
        return versionName(info.param.version) + (info.param.pool == Pool::A ? "PoolA" : "PoolB");
    });

// A time index lasts as long in every pool: the envelope program's attack ends, and its decay
// toward the sustain level begins, at the time that pool A of 4.4 gives its attack index,
// whatever the pool's rate and control tick.
TEST_P(EnvelopeTime, AttackEndsAtTheSameTimeInEveryPool) {
    const PoolOfVersion& c = GetParam();
    VersionEngine subject(c.version, 0);
    VersionEngine reference(c.version, 1);
    ASSERT_TRUE(subject.synth && reference.synth);
    for (VersionEngine* engine : {&subject, &reference})
        if (c.pool == Pool::A) engine->control(0, 0, kMelodicPoolABank);
    subject.program(0, TestRom::kEnvelope);
    subject.noteOn(0, TestRom::kRootKey);
    reference.noteOn(0, TestRom::kRootKey);
    const std::vector<double> envelope = channelOf(subject.renderSeconds(1.5));
    const std::vector<double> sine = channelOf(reference.renderSeconds(1.5));

    const double attack = kPoolATables44.ticks[TestRom::kAttackIndex] * 110.0 / 44100.0;
    const double rate = subject.rate();
    auto gainAt = [&](double seconds) {
        const auto begin = static_cast<std::size_t>((seconds - 0.01) * rate);
        const auto end = static_cast<std::size_t>((seconds + 0.01) * rate);
        return rms(envelope, begin, end) / rms(sine, begin, end);
    };
    // Full level just before the attack's end; well on the way to the sustain level (0.40) a
    // quarter second after it.
    EXPECT_GT(gainAt(attack - 0.08), 0.95);
    EXPECT_LT(gainAt(attack + 0.25), 0.55);
    EXPECT_GT(gainAt(attack + 0.25), 0.40);
}

}  // namespace
}  // namespace kel::synth::test
