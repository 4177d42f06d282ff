// A short General MIDI arrangement rendered through each engine into a WAV file in the build
// tree (synth/rom/demo44.wav, demo41.wav, demo40.wav, demo30.wav, demo22.wav and demo11.wav), to be listened
// to; the test checks its length, that it is heard throughout and that no block clips.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SoundSetFixture.h"
#include "synthtest/EngineWave.h"

namespace kel::synth::test {
using namespace kel::synth::rom;
using namespace kel::synth::engine;
namespace {

// data1 is the key, controller or program number; data2 is the velocity or controller value, and
// stays 0 where the message has none.
struct Event {
    double time;    // seconds
    unsigned type;  // note on 9, note off 8, control 11, program 12
    unsigned channel;
    unsigned data1;
    unsigned data2;
};

constexpr double kBeat = 0.5;  // 120 beats per minute
constexpr int kBars = 4;
// 4 bars of 4 beats take 8 seconds, so the song lasts 9.5.
constexpr double kSongSeconds = kBars * 4 * kBeat + 1.5;  // and a tail for the releases

void note(std::vector<Event>& events, double beat, double beats, unsigned channel, unsigned key,
          unsigned velocity) {
    events.push_back({beat * kBeat, 9, channel, key, velocity});
    events.push_back({(beat + beats) * kBeat - 0.02, 8, channel, key, 0});
}

// Drums, bass, piano chords, a string pad and a melody over C - A minor - F - G.
std::vector<Event> demoSong(bool melodyOnPoolA) {
    std::vector<Event> e;
    // Pairs of channel and program.
    const unsigned programs[][2] = {{0, 33}, {1, 0}, {2, 48}, {3, 73}};
    for (const auto& [channel, program] : programs) e.push_back({0, 12, channel, program, 0});
    // Controller 7 is the channel volume; it holds the sustained pad on channel 2 back.
    e.push_back({0, 11, 2, 7, 80});
    // Value 117 for controller 0, the bank select, moves the melody channel to pool A.
    if (melodyOnPoolA) e.push_back({0, 11, 3, 0, 117});
    const unsigned roots[kBars] = {48, 45, 41, 43};
    // Semitones from the root to the third: 3 makes the second bar's chord minor, 4 the others
    // major.
    const int thirds[kBars] = {4, 3, 4, 4};
    const unsigned melody[kBars][4] = {
        {72, 76, 79, 76}, {72, 69, 72, 76}, {77, 76, 74, 72}, {71, 74, 79, 74}};
    for (int bar = 0; bar < kBars; ++bar) {
        const double start = bar * 4.0;
        const unsigned root = roots[bar];
        for (int beat = 0; beat < 4; ++beat) {
            // Kick on the first and third beats, snare on the second and fourth, with the closed
            // hi-hat on every half beat.
            note(e, start + beat, 0.5, midi::kRhythmChannel, beat % 2 == 0 ? 36 : 38, 110);
            note(e, start + beat, 0.5, midi::kRhythmChannel, 42, 80);
            note(e, start + beat + 0.5, 0.5, midi::kRhythmChannel, 42, 60);
            // The bass plays the root an octave down and its fifth on the last beat: 36, 36, 36,
            // 43 in the first bar.
            note(e, start + beat, 1, 0, root - 12 + (beat == 3 ? 7 : 0), 100);
            note(e, start + beat, 1, 3, melody[bar][beat], 100);
        }
        // Root, third and fifth an octave above the bar's root; the second bar gives 45 + 12, 15
        // and 19, which is 57, 60 and 64. The piano strikes the chord twice a bar and the strings
        // hold it throughout.
        for (const int offset : {12, 12 + thirds[bar], 19}) {
            note(e, start, 2, 1, root + static_cast<unsigned>(offset), 80);
            note(e, start + 2, 2, 1, root + static_cast<unsigned>(offset), 70);
            note(e, start, 4, 2, root + static_cast<unsigned>(offset), 90);
        }
    }
    // A crash cymbal on the first beat; the sort below moves it to its place.
    note(e, 0, 0.5, midi::kRhythmChannel, 49, 100);
    // Rendering walks the list once, so it must be in time order. The sort has to be stable: the
    // program and control messages share time 0 with the first notes and were added first, so they
    // stay ahead of them.
    std::stable_sort(e.begin(), e.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
    return e;
}

std::string outputPath(const char* name) {
    const std::filesystem::path dir = std::filesystem::path(KEL_BINARY_DIR) / "synth" / "rom";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// Samples are interleaved left and right; the peak of each block is kept so that a failure can
// name the block.
struct Song {
    Samples samples;
    std::vector<std::int32_t> blockPeaks;
    double rate = 0;
};

// Every block stays inside the output range, and every beat of the song is heard.
void checkSong(const Song& song) {
    const auto expectedFrames = static_cast<std::size_t>(kSongSeconds * song.rate);
    // Two samples make a frame. The 2 % margin allows for the render stopping at a whole number of
    // blocks.
    EXPECT_NEAR(static_cast<double>(song.samples.size() / 2), static_cast<double>(expectedFrames),
                song.rate * 0.02);
    for (std::size_t b = 0; b < song.blockPeaks.size(); ++b)
        ASSERT_LT(song.blockPeaks[b], kOutputLimit) << "block " << b;
    const std::vector<double> left = leftOf(song.samples);
    const auto beat = static_cast<std::size_t>(kBeat * song.rate);
    // Only the 16 beats are measured; the tail is left out because the notes have been released by
    // then and may fade to silence.
    for (int i = 0; i < kBars * 4; ++i) {
        const double level =
            rms(left, static_cast<std::size_t>(i) * beat, static_cast<std::size_t>(i + 1) * beat);
        // The bounds are about 46 dB and 6 dB below the output limit, so both a silent beat and an
        // overly loud one fail.
        EXPECT_GT(level, kOutputLimit / 200.0) << "beat " << i;
        EXPECT_LT(level, kOutputLimit / 2.0) << "beat " << i;
    }
}

class DemoSongOfVersion : public ::testing::TestWithParam<EngineVersion> {};

// Each case is named after its version number, for example 44.
INSTANTIATE_TEST_SUITE_P(Versions, DemoSongOfVersion, ::testing::ValuesIn(kEngineVersions),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)); });

TEST_P(DemoSongOfVersion, RendersIntoAWavFileWithoutClipping) {
    VersionEngine engine(GetParam());
    ASSERT_TRUE(engine.valid());
    // The two-pool versions play the melody on pool A.
    const std::vector<Event> events = demoSong(engine.twoPools());
    Song song;
    song.rate = engine.info().outputRate;
    // The two-pool versions render in blocks of the common size, the others in that of their own
    // version.
    const double blockFrames = engine.twoPools() ? kBlockFrames : engine.info().blockFrames;
    // Kept across blocks, so each event is sent only once.
    std::size_t next = 0;
    const int blocks = static_cast<int>(kSongSeconds * song.rate / blockFrames);
    for (int b = 0; b < blocks; ++b) {
        // Worked out from the block number rather than summed up, so rounding errors do not build
        // up. An event falls on the first block starting at or after its time, less than one block
        // late.
        const double now = b * blockFrames / song.rate;
        for (; next < events.size() && events[next].time <= now; ++next)
            engine.send(events[next].type, events[next].channel, events[next].data1, events[next].data2);
        const Samples block = engine.synthesize(1);
        song.blockPeaks.push_back(peakOf(block));
        song.samples.insert(song.samples.end(), block.begin(), block.end());
    }
    checkSong(song);
    // The output holds about 21 bits.
    const std::string name = "demo" + std::to_string(static_cast<int>(GetParam())) + ".wav";
    ASSERT_TRUE(writeWav(outputPath(name.c_str()), song.samples, 5, static_cast<std::uint32_t>(song.rate)));
}

TEST(DemoSong, RendersThroughEngine11IntoAWavFileWithoutClipping) {
    Engine11Runner engine;
    // This engine has no pool A, so the song goes without the bank select.
    const std::vector<Event> events = demoSong(false);
    Song song;
    song.rate = engine11::kSampleRate;
    std::size_t next = 0;
    const int blocks = static_cast<int>(kSongSeconds * engine11::kSampleRate / engine11::kBlockFrames);
    for (int b = 0; b < blocks; ++b) {
        const double now = b * static_cast<double>(engine11::kBlockFrames) / engine11::kSampleRate;
        for (; next < events.size() && events[next].time <= now; ++next) {
            const Event& e = events[next];
            // The runner has a separate call for each kind of message, so the type is mapped here.
            if (e.type == 9)
                engine.noteOn(e.channel, e.data1, e.data2);
            else if (e.type == 8)
                engine.noteOff(e.channel, e.data1);
            else if (e.type == 11)
                engine.control(e.channel, e.data1, e.data2);
            else if (e.type == 12)
                engine.program(e.channel, e.data1);
        }
        const Samples block = engine.render(engine11::kBlockFrames);
        song.blockPeaks.push_back(peakOf(block));
        song.samples.insert(song.samples.end(), block.begin(), block.end());
    }
    checkSong(song);
    // One full-scale voice is about 20 bits.
    ASSERT_TRUE(writeWav(outputPath("demo11.wav"), song.samples, 4,
                         static_cast<std::uint32_t>(engine11::kSampleRate)));
}

}  // namespace
}  // namespace kel::synth::test
