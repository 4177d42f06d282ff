// A short melody with controllers rendered through synthesizeBlock to a WAV file in the build
// tree, then read back by sox: the file's length and level, no clipping, and the pitch of
// every note.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "RenderFixture.h"
#include "base/Process.h"
#include "synthtest/EngineWave.h"

namespace kel::synth::test {
using namespace kel::synth::engine;
namespace {

constexpr char kSox[] = "/usr/bin/sox";
constexpr int kOutputShift = 5;  // the engine's 21 bits into 16
constexpr double kNoteSeconds = 0.3;
constexpr double kGapSeconds = 0.1;

struct MelodyNote {
    unsigned channel;  // 0: pool B, 1: pool A
    unsigned key;
    unsigned velocity;
    unsigned volume;
    unsigned pan;
    unsigned bend;  // 14-bit, 8192 the centre
    unsigned modulation;
};

// A dozen notes over both pools: volume, pan, bend and the modulation wheel move between them.
const MelodyNote kMelody[] = {
    {0, 60, 100, 100, 64, 8192, 0}, {1, 64, 90, 110, 40, 8192, 0},  {0, 67, 110, 90, 90, 8192, 0},
    {1, 72, 80, 120, 64, 8192, 20}, {0, 69, 100, 100, 20, 8192, 0}, {1, 65, 120, 80, 100, 8192, 0},
    {0, 62, 90, 127, 64, 16383, 0}, {1, 70, 100, 100, 64, 0, 0},    {0, 74, 70, 110, 50, 8192, 30},
    {1, 57, 110, 100, 80, 8192, 0}, {0, 79, 100, 90, 64, 12288, 0}, {1, 76, 127, 70, 64, 8192, 0},
};

// Bend range 2 semitones: the 14-bit value moves the pitch by (256 * (bend - 8192)) >> 4 in
// 1/65536 semitone.
double frequencyOf(const MelodyNote& note) {
    const int bend = static_cast<int>(note.bend) - 8192;
    const double semitones = note.key - 69.0 + ((256 * bend) >> 4) / 65536.0;
    return 440.0 * std::exp2(semitones / 12.0);
}

std::string runSox(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{kSox};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto process = base::Process::start(argv, base::CaptureOutput::Yes);
    EXPECT_EQ(process->wait(), 0) << process->standardError();
    return process->standardError();
}

// The value of a "Name:   value" line of sox's stat output.
double statValue(const std::string& stat, const std::string& name) {
    std::istringstream lines(stat);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(name, 0) != 0) continue;
        return std::strtod(line.substr(line.find(':') + 1).c_str(), nullptr);
    }
    ADD_FAILURE() << "no " << name << " in sox output:\n" << stat;
    return 0.0;
}

TEST(MelodyWav, RendersAMelodyThatSoxReadsBackAtItsPitchesAndLevel) {
    ASSERT_TRUE(std::filesystem::exists(kSox)) << "sox missing: run scripts/setup";
    TestRom rom;
    TestEngine engine(rom);
    engine.use(Pool::A, 1);

    Samples pcm;
    auto renderSeconds = [&](double seconds) {
        const int blocks = static_cast<int>(std::lround(seconds * kOutputRate / kBlockFrames));
        const Samples part = engine.synthesize(blocks);
        pcm.insert(pcm.end(), part.begin(), part.end());
    };
    std::vector<double> starts;
    for (const MelodyNote& note : kMelody) {
        engine.control(note.channel, 7, note.volume);
        engine.control(note.channel, 10, note.pan);
        engine.control(note.channel, 1, note.modulation);
        engine.bend(note.channel, note.bend);
        starts.push_back(static_cast<double>(pcm.size() / 2) / kOutputRate);
        engine.noteOn(note.channel, note.key, note.velocity);
        renderSeconds(kNoteSeconds);
        engine.noteOff(note.channel, note.key);
        renderSeconds(kGapSeconds);
    }

    const std::filesystem::path dir = std::filesystem::path(KEL_BINARY_DIR) / "test-output";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "synth-melody.wav").string();
    ASSERT_TRUE(writeWav(path, pcm, kOutputShift));

    const std::string whole = runSox({path, "-n", "stat"});
    EXPECT_NEAR(statValue(whole, "Length (seconds)"), static_cast<double>(pcm.size() / 2) / kOutputRate,
                1e-4);
    EXPECT_EQ(statValue(whole, "Samples read"), static_cast<double>(pcm.size()));
    const double peak =
        std::max(statValue(whole, "Maximum amplitude"), -statValue(whole, "Minimum amplitude"));
    EXPECT_LT(peak, 0.95) << "clipped";
    EXPECT_GT(peak, 0.05) << "too quiet";
    const double level = statValue(whole, "RMS     amplitude");
    EXPECT_GT(level, 0.01);
    EXPECT_LT(level, 0.5);

    for (std::size_t i = 0; i < std::size(kMelody); ++i) {
        // The middle of the note, after pool A's first block and before the release. sox's
        // frequency comes from the signal's slope, so the 8-bit samples' noise is filtered out
        // above the note first.
        const double wanted = frequencyOf(kMelody[i]);
        const std::string note = runSox({path, "-n", "remix", "1,2", "trim", std::to_string(starts[i] + 0.05),
                                         std::to_string(kNoteSeconds - 0.1), "sinc",
                                         "-" + std::to_string(std::lround(2 * wanted)), "stat"});
        const double measured = statValue(note, "Rough   frequency");
        EXPECT_NEAR(measured / wanted, 1.0, 0.01) << "note " << i << " key " << kMelody[i].key;
        EXPECT_GT(statValue(note, "RMS     amplitude"), 0.005) << "note " << i;
    }
}

}  // namespace
}  // namespace kel::synth::test
