// The same DLS bank in the engine and in fluidsynth (which reads DLS banks): key 60 must sound
// at the same fundamental in both, and at the pitch that the wave and its unity note give.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "DlsEngine.h"
#include "base/Process.h"
#include "testsupport/DlsWriter.h"
#include "testsupport/WaveFile.h"

namespace kel::synth::test {
using namespace kel::synth::engine;
using namespace kel::testsupport;
namespace {

// Builds a DLS bank from a sine wave and plays one key of it twice: fluidsynth renders a small
// MIDI song to a WAV file in a child process, and DlsEngine renders the same bank image in memory.
// The fundamental of each left channel is measured over the same stretch of time. Fluidsynth is
// first held against the pitch computed from the wave, then the engine against fluidsynth. The
// test needs the program at the path below and a writable binary folder.
constexpr char kFluidSynth[] = "/usr/bin/fluidsynth";
constexpr double kRate = 44100.0;
constexpr unsigned kNoteKey = 60;
// The note lasts a second; its middle is measured, away from the attack and the release.
constexpr double kMeasureFrom = 0.2;
// At 44100 Hz the window covers frames 8820 to 35280, so both renders must be at least that long.
constexpr double kMeasureTo = 0.8;

bool writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A standard MIDI file: program 0, then `key` held for one second (120 beats a minute, 480
// ticks a beat).
std::vector<std::uint8_t> oneNoteSong(unsigned key) {
    const auto k = static_cast<std::uint8_t>(key);
    // Each event begins with its delta time. 0x87 0x40 is a variable-length number, 7 * 128 + 64 =
    // 960 ticks, which is two beats or one second. No tempo event is needed, since 120 beats a
    // minute is the MIDI default.
    const std::vector<std::uint8_t> track = {0x00, 0xC0, 0x00, 0x00, 0x90, k,    100,  0x87,
                                             0x40, 0x80, k,    0x00, 0x00, 0xFF, 0x2F, 0x00};
    // Format 0 with one track; 0x01 0xE0 is 480 ticks a beat. The track length is written in a
    // single byte, so the track must stay below 256 bytes.
    std::vector<std::uint8_t> song = {
        'M', 'T',  'h',  'd', 0,   0,   0,   6, 0, 0, 0,
        1,   0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, static_cast<std::uint8_t>(track.size())};
    song.insert(song.end(), track.begin(), track.end());
    return song;
}

// The left channel of a 16-bit PCM WAV file; empty when it is not one.
std::vector<double> readWavLeft(const std::filesystem::path& path) {
    const std::optional<testsupport::WaveFile> wave = testsupport::readWaveFile(path);
    if (!wave || wave->channels == 0 || wave->bitsPerSample != 16) return {};
    const std::size_t frameBytes = 2 * std::size_t{wave->channels};
    std::vector<double> left;
    // Steps by whole frames, 4 bytes in stereo, and takes the first sample of each; an incomplete
    // frame at the end is dropped.
    for (std::size_t at = 0; at + frameBytes <= wave->data.size(); at += frameBytes)
        left.push_back(static_cast<std::int16_t>(wave->data[at] | wave->data[at + 1] << 8));
    return left;
}

double measured(const std::vector<double>& left) {
    return zeroCrossingFrequency(left, static_cast<std::size_t>(kMeasureFrom * kRate),
                                 static_cast<std::size_t>(kMeasureTo * kRate), kRate);
}

struct BankCase {
    std::string name;
    int bits;
    std::uint32_t sampleRate;
    int length;
    // Whole cycles within the length. The wave's own pitch is sampleRate * cycles / length: 22050
    // * 24 / 2023 is about 261.6 Hz.
    int cycles;
    std::uint16_t unityNote;
};

void PrintTo(const BankCase& c, std::ostream* out) {
    *out << c.name;
}

class DlsAgainstFluidSynth : public ::testing::TestWithParam<BankCase> {};

INSTANTIATE_TEST_SUITE_P(Banks, DlsAgainstFluidSynth,
                         ::testing::Values(BankCase{"SixteenBitAtUnity", 16, 22050, 2023, 24, 60},
                                           BankCase{"EightBitBelowUnity", 8, 32000, 1500, 10, 67},
                                           BankCase{"SixteenBitAboveUnity", 16, 44100, 3000, 20, 53}),
                         [](const auto& info) { return info.param.name; });

TEST_P(DlsAgainstFluidSynth, Key60HasTheSameFundamental) {
    const BankCase& c = GetParam();
    // A missing fluidsynth fails the test instead of skipping it.
    ASSERT_TRUE(std::filesystem::exists(kFluidSynth)) << "fluidsynth missing: run scripts/setup";
    // One folder per case, so cases running at the same time do not overwrite each other's files.
    const std::filesystem::path folder = std::filesystem::path(KEL_BINARY_DIR) / "synth-dls-tests" / c.name;
    std::filesystem::create_directories(folder);

    const auto image = writeDlsBank(bankOf(sineWave(c.length, c.cycles, c.bits, c.sampleRate, c.unityNote)));
    const auto bankPath = folder / "bank.dls";
    const auto songPath = folder / "song.mid";
    const auto outPath = folder / "fluidsynth.wav";
    ASSERT_TRUE(writeFile(bankPath, image));
    ASSERT_TRUE(writeFile(songPath, oneNoteSong(kNoteKey)));
    // Without this, a run that wrote nothing could pass on the output of an earlier one.
    std::filesystem::remove(outPath);

    // Reverb and chorus are off, as they would disturb the zero crossings, and the output rate
    // matches kRate.
    auto process = base::Process::start({kFluidSynth, "-n", "-i", "-q", "-R", "0", "-C", "0", "-r", "44100",
                                         "-F", outPath.string(), bankPath.string(), songPath.string()},
                                        base::CaptureOutput::Yes);
    ASSERT_EQ(process->wait(), 0) << process->standardError();
    const std::vector<double> theirs = readWavLeft(outPath);
    ASSERT_GT(theirs.size(), static_cast<std::size_t>(kMeasureTo * kRate)) << process->standardError();

    TestRom rom;
    DlsLibrary library;
    // Declared after the ROM and the library that it is built over, so it is destroyed before
    // them.
    DlsEngine engine(rom, library);
    ASSERT_EQ(library.load(image), DlsLoadResult::Loaded);
    engine.select(0, 115, 0);
    engine.noteOn(0, kNoteKey, 100);
    // The division is cut to whole blocks, so one more block makes the render reach the end of the
    // window.
    const std::vector<double> ours = engine.render(static_cast<int>(kMeasureTo * kRate / kBlockFrames) + 1);

    // The wave's own pitch, moved by the semitones between key and unity note. With unity note 53,
    // 294 Hz rises by 7 semitones to about 440.5 Hz.
    const double expected = c.sampleRate * static_cast<double>(c.cycles) / c.length *
                            std::exp2((static_cast<int>(kNoteKey) - c.unityNote) / 12.0);
    const double fluid = measured(theirs);
    // Checked first, so that a bank fluidsynth failed to play is not mistaken for an error of the
    // engine. Three cents are about 0.17 percent.
    EXPECT_NEAR(cents(fluid, expected), 0.0, 3.0) << "fluidsynth did not play the bank's wave";
    EXPECT_NEAR(cents(measured(ours), fluid), 0.0, 3.0);
}

}  // namespace
}  // namespace kel::synth::test
