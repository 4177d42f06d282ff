// Loud content through every engine version and pool over its built-in sound set: a chord of 16
// voices at the highest velocity stays below full scale for every program, a dense minute of
// many channels renders without a clipped sample, and the pools and versions play each program
// and drum about equally loud.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "SoundSetFixture.h"
#include "testsupport/Sampled.h"

namespace kel::synth::test {
using namespace kel::synth::rom;
using namespace kel::synth::engine;
namespace {

#if KEL_TEST_SAMPLED
constexpr int kProgramStep = 13;
constexpr double kDenseSeconds = 4.0;
#else
constexpr int kProgramStep = 1;
constexpr double kDenseSeconds = 60.0;
#endif

struct TargetInfo {
    const char* name;
    Target target;
    EngineVersion version;
};

const TargetInfo kTargets[] = {
    {"PoolA44", Target::PoolA, EngineVersion::V44}, {"PoolB44", Target::PoolB, EngineVersion::V44},
    {"PoolA41", Target::PoolA, EngineVersion::V41}, {"PoolB41", Target::PoolB, EngineVersion::V41},
    {"Pool40", Target::PoolB, EngineVersion::V40},  {"Pool30", Target::PoolB, EngineVersion::V30},
    {"Pool22", Target::PoolB, EngineVersion::V22},  {"Engine11", Target::Engine11, EngineVersion::V44},
};

// A block of output is clipped where a sample reaches the 21-bit range the output carries.
std::size_t clipped(const Samples& x) {
    return static_cast<std::size_t>(std::count_if(x.begin(), x.end(), [](std::int32_t v) {
        return v >= kOutputLimit - 1 || v <= -(kOutputLimit - 1);
    }));
}

// Messages in the engines' own terms, with a time in seconds.
struct Message {
    double seconds;
    unsigned type;
    unsigned channel;
    unsigned data1;
    unsigned data2;
};

void send(Engine11Runner& engine, const Message& m) {
    switch (m.type) {
        case kMessageNoteOn:
            engine.noteOn(m.channel, m.data1, m.data2);
            break;
        case kMessageNoteOff:
            engine.noteOff(m.channel, m.data1);
            break;
        case kMessageControlChange:
            engine.control(m.channel, m.data1, m.data2);
            break;
        case kMessageProgramChange:
            engine.program(m.channel, m.data1);
            break;
        default:
            break;
    }
}

// What a render gives: the whole output as the listener hears it, or (two-pool versions) pool B
// alone at its own rate, before the limit that the mix gives it.
enum class Output { Mixed, PoolB };

// Renders `messages` (sorted by time) for `seconds` through the target.
Samples render(const TargetInfo& t, const std::vector<Message>& messages, double seconds,
               Output what = Output::Mixed) {
    Samples out;
    std::size_t next = 0;
    if (t.target == Target::Engine11) {
        Engine11Runner engine;
        const int blocks =
            static_cast<int>(std::ceil(seconds * engine11::kSampleRate / engine11::kBlockFrames));
        for (int b = 0; b < blocks; ++b) {
            const double now = b * static_cast<double>(engine11::kBlockFrames) / engine11::kSampleRate;
            for (; next < messages.size() && messages[next].seconds <= now; ++next)
                send(engine, messages[next]);
            const Samples block = engine.render(engine11::kBlockFrames);
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    }
    VersionEngine engine(t.version);
    EXPECT_TRUE(engine.valid());
    if (!engine.valid()) return out;
    const double rate = engine.info().outputRate;
    const double blockFrames = engine.twoPools() ? kBlockFrames : engine.info().blockFrames;
    const int blocks = static_cast<int>(std::ceil(seconds * rate / blockFrames));
    for (int b = 0; b < blocks; ++b) {
        const double now = b * blockFrames / rate;
        for (; next < messages.size() && messages[next].seconds <= now; ++next) {
            const Message& m = messages[next];
            engine.send(m.type, m.channel, m.data1, m.data2);
        }
        const Samples block = what == Output::PoolB && engine.twoPools() ? engine.renderPoolBlocks(Pool::B, 1)
                                                                         : engine.synthesize(1);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

bool twoPools(const TargetInfo& t) {
    return t.target != Target::Engine11 && engineVersionInfo(t.version).design == PoolDesign::TwoPools;
}

// Clipped samples of the target: the output's, and in the two-pool versions pool B's before its
// limit (where the mix would clip it).
std::size_t clippedSamples(const TargetInfo& t, const std::vector<Message>& messages, double seconds,
                           double& peakDb) {
    const Samples out = render(t, messages, seconds);
    std::size_t count = clipped(out);
    peakDb = 20.0 * std::log10(std::max<double>(peakOf(out), 1) / kOutputLimit);
    if (twoPools(t)) {
        const Samples poolB = render(t, messages, seconds, Output::PoolB);
        count += static_cast<std::size_t>(std::count_if(
            poolB.begin(), poolB.end(), [](std::int32_t v) { return v > kPoolBLimit || v < -kPoolBLimit; }));
        peakDb = std::max(peakDb, 20.0 * std::log10(std::max<double>(peakOf(poolB), 1) / kPoolBLimit));
    }
    return count;
}

// Pool A of a two-pool version: the chord's channel moves to it.
void selectPool(const TargetInfo& t, std::vector<Message>& messages, unsigned channel) {
    if (t.target == Target::PoolA)
        messages.push_back(
            {0, kMessageControlChange, channel, 0, channel == midi::kRhythmChannel ? 116u : 117u});
}

// 16 keys a whole tone apart from `low`, or 16 drum keys, at the highest velocity.
std::vector<Message> chord(const TargetInfo& t, int program) {
    std::vector<Message> m;
    const unsigned channel = program < 0 ? midi::kRhythmChannel : 0;
    selectPool(t, m, channel);
    if (program >= 0) m.push_back({0, kMessageProgramChange, channel, static_cast<unsigned>(program), 0});
    // Drums: the kicks, snares, toms and cymbals that a fill strikes together.
    constexpr unsigned kDrumKeys[16] = {35, 36, 38, 40, 41, 43, 45, 47, 48, 49, 50, 51, 52, 55, 57, 59};
    for (unsigned i = 0; i < 16; ++i)
        m.push_back({0.001, kMessageNoteOn, channel, program < 0 ? kDrumKeys[i] : 48 + 2 * i, 127});
    return m;
}

class Headroom : public ::testing::TestWithParam<TargetInfo> {};

INSTANTIATE_TEST_SUITE_P(Engines, Headroom, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Headroom, SixteenVoicesAtTheHighestVelocityStayBelowFullScale) {
    const TargetInfo& t = GetParam();
    double loudest = -200;
    int loudestProgram = 0;
    for (int program = -1; program < 128; program += (program < 0 ? 1 : kProgramStep)) {
        double db = 0;
        const std::size_t count = clippedSamples(t, chord(t, program), 0.6, db);
        if (db > loudest) {
            loudest = db;
            loudestProgram = program;
        }
        EXPECT_EQ(count, 0u) << (program < 0 ? "drums" : "program " + std::to_string(program)) << " peak "
                             << db << " dB";
    }
    RecordProperty("loudest_chord_db", std::to_string(loudest));
    std::printf("%s: loudest chord %.1f dB of full scale (program %d)\n", t.name, loudest, loudestProgram);
}

// Many channels at once, far more notes than voices, with the loud programs of every family,
// volume and expression moves and the sustain pedal.
std::vector<Message> denseMinute(const TargetInfo& t) {
    std::vector<Message> m;
    constexpr unsigned kPrograms[16] = {0, 19, 30, 33, 48, 61, 81, 38, 16, 0, 62, 90, 56, 29, 52, 87};
    for (unsigned channel = 0; channel < 16; ++channel) {
        // The two-pool versions play channels 0-5 and the drums on pool A.
        if (t.target != Target::PoolB && (channel < 6 || channel == midi::kRhythmChannel))
            selectPool(t, m, channel);
        if (channel != midi::kRhythmChannel)
            m.push_back({0, kMessageProgramChange, channel, kPrograms[channel], 0});
    }
    std::uint32_t random = 20240601;
    auto below = [&random](std::uint32_t n) {
        random = random * 1664525u + 1013904223u;
        return (random >> 8) % n;
    };
    struct Off {
        double at;
        unsigned channel;
        unsigned key;
    };
    std::vector<Message> events;
    for (double now = 0; now < kDenseSeconds; now += (100 + below(260)) / 44100.0) {
        const unsigned channel = below(16);
        const unsigned key = channel == midi::kRhythmChannel ? 35 + below(47) : 36 + below(60);
        events.push_back({now, kMessageNoteOn, channel, key, 60 + below(68)});
        events.push_back({now + 0.2 + below(1300) / 1000.0, kMessageNoteOff, channel, key, 0});
    }
    for (double now = 0; now < kDenseSeconds; now += 0.02) {
        const unsigned channel = below(16);
        switch (below(4)) {
            case 0:
                events.push_back({now, kMessageControlChange, channel, 7, 90 + below(38)});
                break;
            case 1:
                events.push_back({now, kMessageControlChange, channel, 11, 90 + below(38)});
                break;
            case 2:
                events.push_back({now, kMessageControlChange, channel, 10, below(128)});
                break;
            default:
                events.push_back({now, kMessageControlChange, channel, 64, below(2) * 127});
                break;
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Message& a, const Message& b) { return a.seconds < b.seconds; });
    m.insert(m.end(), events.begin(), events.end());
    return m;
}

TEST_P(Headroom, ADenseMinuteRendersWithoutAClippedSample) {
    const TargetInfo& t = GetParam();
    // The pool B target of a two-pool version plays every channel on pool B; its pool A target
    // shares the minute between both pools.
    double db = 0;
    const std::size_t count = clippedSamples(t, denseMinute(t), kDenseSeconds + 1.5, db);
    std::printf("%s: dense minute peak %.1f dB of full scale, %zu clipped samples\n", t.name, db, count);
    EXPECT_EQ(count, 0u) << "peak " << db << " dB";
}

// The loudest 50 ms of a note held for a second, in dB of full scale.
double heldNoteDb(const TargetInfo& t, int program, int key) {
    std::vector<Message> m;
    const unsigned channel = program < 0 ? midi::kRhythmChannel : 0;
    selectPool(t, m, channel);
    if (program >= 0) m.push_back({0, kMessageProgramChange, channel, static_cast<unsigned>(program), 0});
    m.push_back({0.001, kMessageNoteOn, channel, static_cast<unsigned>(key), 100});
    m.push_back({1.0, kMessageNoteOff, channel, static_cast<unsigned>(key), 0});
    const Samples out = render(t, m, 1.2);
    const double rate =
        t.target == Target::Engine11 ? engine11::kSampleRate : engineVersionInfo(t.version).outputRate;
    std::vector<double> power;
    for (std::size_t i = 0; i + 1 < out.size(); i += 2)
        power.push_back(
            0.5 * (static_cast<double>(out[i]) * out[i] + static_cast<double>(out[i + 1]) * out[i + 1]));
    const auto window = static_cast<std::size_t>(0.05 * rate);
    double loudest = 0;
    for (std::size_t begin = 0; begin + window <= power.size(); begin += window / 5) {
        double sum = 0;
        for (std::size_t i = begin; i < begin + window; ++i) sum += power[i];
        loudest = std::max(loudest, sum / static_cast<double>(window));
    }
    return loudest > 0 ? 10.0 * std::log10(loudest / (static_cast<double>(kOutputLimit) * kOutputLimit))
                       : -200.0;
}

// Each program (keys 48, 60 and 72) and each drum key sounds as loud in every pool of every
// version of the pool design: within 3 dB of their median (3.5 dB in 2.2, whose filter envelopes
// stop short of the top of its filter table at 22050 Hz and so open bright sounds a little less).
// Version 1.1 plays every program from one of 23 shared samples and so follows its family's
// sample, not the program; its overall level is held by the loudness table.
TEST(Loudness, EveryProgramAndDrumPlaysAlikeInEveryPoolAndVersion) {
    constexpr double kToleranceDb = 3.0;
    constexpr double kToleranceDb22 = 3.5;
    constexpr double kHeardDb = -70.0;
    std::vector<std::pair<int, int>> notes;
    for (int program = 0; program < 128; program += kProgramStep)
        for (const int key : {48, 60, 72}) notes.emplace_back(program, key);
    for (int key = 35; key <= 81; key += kProgramStep) notes.emplace_back(-1, key);
    for (const auto& [program, key] : notes) {
        std::vector<double> levels;
        for (const TargetInfo& t : kTargets)
            if (t.target != Target::Engine11) levels.push_back(heldNoteDb(t, program, key));
        std::vector<double> sorted = levels;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        if (median < kHeardDb) continue;
        for (std::size_t i = 0; i < levels.size(); ++i)
            EXPECT_NEAR(levels[i], median,
                        kTargets[i].version == EngineVersion::V22 ? kToleranceDb22 : kToleranceDb)
                << kTargets[i].name << (program < 0 ? " drum" : " program " + std::to_string(program))
                << " key " << key;
    }
}

}  // namespace
}  // namespace kel::synth::test
