// One note of every General MIDI program and every drum key through each engine's built-in
// sound set: each must be heard, stay inside the engine's range, and (melodic programs with a
// pitch) sound at the key's frequency.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "SoundSetFixture.h"
#include "testsupport/Sampled.h"

namespace kel::synth::test {
using namespace kel::synth::rom;
using namespace kel::synth::engine;
namespace {

struct RenderTarget {
    Target target;
    EngineVersion version;  // of the pool targets
    const char* name;
    double rate;
    std::int32_t limit;  // a note at or above this has clipped
};

const RenderTarget kRenderTargets[] = {
    // Pool A is halved into the output; pool B is limited to kPoolBLimit there.
    {Target::PoolA, EngineVersion::V44, "PoolA44", kPoolARate, 2 * kOutputLimit},
    {Target::PoolB, EngineVersion::V44, "PoolB44", kPoolBRate, kPoolBLimit},
    {Target::PoolA, EngineVersion::V41, "PoolA41", kPoolARate, 2 * kOutputLimit},
    {Target::PoolB, EngineVersion::V41, "PoolB41", kPoolBRate, kPoolBLimit},
    // The single pool's output is the pool B render at the version's rate.
    {Target::PoolB, EngineVersion::V40, "Pool40", 32000.0, kPoolBLimit},
    {Target::PoolB, EngineVersion::V30, "Pool30", 32000.0, kPoolBLimit},
    {Target::PoolB, EngineVersion::V22, "Pool22", 22050.0, kPoolBLimit},
    {Target::Engine11, EngineVersion::V44, "Engine11", static_cast<double>(engine11::kSampleRate),
     kOutputLimit},
};

// Programs without one pitch: tuned bars and bells whose partials are not harmonic (the 1.1 set
// plays 9, 10 and 98 on its tubular bell), voice ensembles, a chord (orchestra hit), effects that
// sweep or echo, drums and sound effects.
constexpr std::array<int, 29> kUnpitchedPrograms = {9,   10,  14,  52,  53,  54,  55,  91,  97,  98,
                                                    101, 102, 103, 112, 113, 114, 115, 116, 117, 118,
                                                    119, 120, 121, 122, 123, 124, 125, 126, 127};
// Programs whose sound-font samples have no steady pitch to tune by and sit more than 10 cents
// off where they are heard: overdrive (29), the pizzicato attack (45), breathy saxophone (65),
// blown bottle (76) and whistle (78). They are checked to within a third of a semitone.
constexpr std::array<int, 5> kUnsteadyPrograms = {29, 45, 65, 76, 78};
constexpr double kUnsteadyToleranceCents = 35.0;

bool unsteady(int program) {
    return std::find(kUnsteadyPrograms.begin(), kUnsteadyPrograms.end(), program) != kUnsteadyPrograms.end();
}

bool unpitched(int program) {
    return std::find(kUnpitchedPrograms.begin(), kUnpitchedPrograms.end(), program) !=
           kUnpitchedPrograms.end();
}

// A key inside every program's range: middle C, an octave higher for the pipes (piccolo to
// ocarina), whose samples start an octave above it.
int keyFor(int program) {
    return program >= 72 && program <= 79 ? 72 : 60;
}
constexpr int kNoteVelocity = 100;
constexpr double kNoteSeconds = 0.8;
// 50 ms at -84 dB below the output range (the sound set leaves 15 dB of headroom for many loud
// voices): anything that sounds at all is far above this.
constexpr double kAudibleRms = kOutputLimit / 16384.0;
constexpr double kPitchToleranceCents = 10.0;

struct Note {
    std::vector<double> left;
    std::int32_t peak = 0;
};

Note play(const RenderTarget& t, unsigned channel, int program, int key) {
    Samples out;
    if (t.target == Target::Engine11) {
        Engine11Runner engine;
        if (channel != midi::kRhythmChannel) engine.program(channel, static_cast<unsigned>(program));
        engine.noteOn(channel, static_cast<unsigned>(key), kNoteVelocity);
        out = engine.render(static_cast<std::size_t>(kNoteSeconds * engine11::kSampleRate));
    } else {
        VersionEngine engine(t.version);
        EXPECT_TRUE(engine.valid());
        if (!engine.valid()) return {};
        const Pool pool = t.target == Target::PoolA ? Pool::A : Pool::B;
        if (pool == Pool::A) engine.usePoolA(channel);
        if (channel != midi::kRhythmChannel) engine.program(channel, static_cast<unsigned>(program));
        engine.noteOn(channel, static_cast<unsigned>(key), kNoteVelocity);
        const double blockFrames = !engine.twoPools() ? engine.info().blockFrames
                                   : pool == Pool::A  ? kBlockFrames
                                                      : kPoolBBlockFrames;
        out = engine.renderPoolBlocks(pool, static_cast<int>(kNoteSeconds * t.rate / blockFrames));
    }
    return {leftOf(out), peakOf(out)};
}

// Sanitizer and unoptimised builds play every fourth program and drum key through each target,
// starting at the target's place in the list, so that the targets together still play each one
// twice; the normal build plays every one through every target.
constexpr int kSampleStep = testsupport::kSampled ? 4 : 1;

int firstOfSample(const RenderTarget& t) {
    const auto at = std::find_if(std::begin(kRenderTargets), std::end(kRenderTargets),
                                 [&t](const RenderTarget& r) { return std::string(r.name) == t.name; });
    return static_cast<int>(at - std::begin(kRenderTargets)) % kSampleStep;
}

class SoundSet : public ::testing::TestWithParam<RenderTarget> {};

INSTANTIATE_TEST_SUITE_P(Engines, SoundSet, ::testing::ValuesIn(kRenderTargets),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SoundSet, EveryProgramIsAudibleUnclippedAndAtItsKeysPitch) {
    const RenderTarget& t = GetParam();
    const auto window = static_cast<std::size_t>(0.2 * t.rate);
    for (int program = firstOfSample(t); program < 128; program += kSampleStep) {
        const int key = keyFor(program);
        const Note note = play(t, 0, program, key);
        const double level = loudestRms(note.left, static_cast<std::size_t>(0.05 * t.rate));
        EXPECT_GT(level, kAudibleRms) << "program " << program;
        EXPECT_LT(note.peak, t.limit) << "program " << program;
        if (unpitched(program)) continue;
        // The pitch that most of the note sounds at: the median over the attack, the early sustain
        // and the held part, where each still sounds.
        std::vector<PitchEstimate> pitches;
        for (const double start : {0.06, 0.15, 0.35}) {
            const auto begin = static_cast<std::size_t>(start * t.rate);
            if (rms(note.left, begin, begin + window) > level / 30)
                pitches.push_back(pitchNear(note.left, begin, window, t.rate, keyFrequency(key)));
        }
        ASSERT_FALSE(pitches.empty()) << "program " << program;
        std::sort(pitches.begin(), pitches.end(),
                  [](const auto& a, const auto& b) { return a.cents < b.cents; });
        const PitchEstimate& pitch = pitches[(pitches.size() - 1) / 2];
        EXPECT_NEAR(pitch.cents, 0.0, unsteady(program) ? kUnsteadyToleranceCents : kPitchToleranceCents)
            << "program " << program << " cents " << pitch.cents << " correlation " << pitch.correlation;
    }
}

TEST_P(SoundSet, EveryDrumKeyIsAudibleAndUnclipped) {
    const RenderTarget& t = GetParam();
    for (int key = 35 + firstOfSample(t); key <= 81; key += kSampleStep) {
        const Note note = play(t, midi::kRhythmChannel, 0, key);
        EXPECT_GT(loudestRms(note.left, static_cast<std::size_t>(0.05 * t.rate)), kAudibleRms)
            << "key " << key;
        EXPECT_LT(note.peak, t.limit) << "key " << key;
    }
}

}  // namespace
}  // namespace kel::synth::test
