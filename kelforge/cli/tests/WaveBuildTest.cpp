// kelforge-cli build with wave audio: the wave words, and clicks placed beside a melody that
// sound where they were placed once the checker passed the file and kelgraph rendered it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CliRun.h"
#include "kelforge/ModelError.h"
#include "kelforgecli/KelBuildRequest.h"
#include "kelforgecli/KelForgeCli.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"
#include "testsupport/WaveFile.h"

namespace kel::forge::cli {
namespace {

// Gives 0 when the words are accepted, so a check against a message id also fails if nothing was
// thrown. Only KelModelError is caught; another exception fails the test itself.
std::uint32_t errorIdOf(const std::vector<std::string>& words) {
    KelBuildRequest request;
    try {
        parseBuildWords(words, {}, WordSource::CommandLine, request);
    } catch (const KelModelError& error) {
        return error.messageId();
    }
    return 0;
}

// Checks parsing alone, with no build: options go to the request's properties and settings, while
// "at" and "channel" belong to the wave named before them.
TEST(WaveBuild, WaveWordsSetTheFormatTheRateAndTheRow) {
    KelBuildRequest request;
    const std::vector<std::string> words = {"--wave-format", "adpcm",      "--rate", "32000",
                                            "wave",          "clicks.wav", "at",     "2000",
                                            "channel",       "1",          "wave",   "more.wav"};
    parseBuildWords(words, "/base", WordSource::CommandLine, request);
    EXPECT_EQ(request.properties.waveFormat, 1);
    EXPECT_EQ(request.settings.audioRate, 32000);
    // No word here names a block size; 512 is expected to come along with the other choices.
    EXPECT_EQ(request.settings.audioBlockSize, 512);
    ASSERT_EQ(request.items.size(), 2u);
    EXPECT_EQ(request.items[0].layoutType, 2);
    EXPECT_EQ(request.items[0].file, "/base/clicks.wav");
    EXPECT_EQ(request.items[0].at, 2000u);
    EXPECT_EQ(request.items[0].channel, 1);
    // The second wave has no "channel" word, and -1 shows that it did not take over the 1 of the
    // wave before it.
    EXPECT_EQ(request.items[1].channel, -1);

    // The format is accepted as a number as well as a name. A fresh request keeps the values set
    // above from hiding a failure.
    KelBuildRequest byNumber;
    parseBuildWords(std::vector<std::string>{"--wave-format", "2"}, {}, WordSource::CommandLine, byNumber);
    EXPECT_EQ(byNumber.properties.waveFormat, 2);

    // Each call breaks one rule: a rate and a format that are not among the choices, a row past
    // the allowed range, and a "channel" with no value after it.
    EXPECT_EQ(errorIdOf({"--rate", "11025"}), msg::kCliBadChoice);
    EXPECT_EQ(errorIdOf({"--wave-format", "mp3"}), msg::kCliBadChoice);
    EXPECT_EQ(errorIdOf({"wave", "x.wav", "channel", "4"}), msg::kCliBadNumber);
    EXPECT_EQ(errorIdOf({"wave", "x.wav", "channel"}), msg::kCliMissingValue);
}

// Three sharp clicks at these offsets (ms) in 1.5 s of 16 kHz silence.
const std::vector<double> kClickMs = {100, 600, 1100};
// Start of the click wave in the builds, in ms. The clicks then fall at 2100, 2600 and 3100, at
// least 130 ms from any melody note, so a tolerance of 30 ms cannot match one with the other.
constexpr std::uint32_t kClicksAt = 2000;

void writeClicks(const std::filesystem::path& file) {
    // 16 samples make a millisecond, so a click at 1100 ms starts at sample 17600 and ends before
    // 17920. A click moved later must still fit its 320 samples into the 24000.
    std::vector<std::int16_t> samples(24000, 0);
    for (const double ms : kClickMs) {
        const auto first = static_cast<std::size_t>(ms * 16);
        // The sign flips every 4 samples, a 2 kHz square wave at this rate, and the level falls by
        // a factor of e every 48 samples (3 ms). After 20 ms hardly anything is left, which gives
        // one clear onset.
        for (std::size_t k = 0; k < 320; ++k)
            samples[first + k] = static_cast<std::int16_t>(20000 * std::exp(-static_cast<double>(k) / 48.0) *
                                                           ((k / 4) % 2 == 0 ? 1 : -1));
    }
    ASSERT_TRUE(kel::testsupport::writeWaveFile(file, kel::testsupport::pcmWave(samples, 16000)));
}

// Onsets (ms) that aubioonset finds; it reads 44.1 kHz, so the render is converted first.
std::vector<double> onsetsMs(const std::filesystem::path& wav) {
    const auto resampled = wav.string() + ".44k.wav";
    const auto sox = kel::testsupport::runTool(
        {kel::testsupport::findProgram("sox"), "-V1", wav.string(), "-r", "44100", resampled});
    // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal form.
    EXPECT_EQ(sox.exitCode, 0) << sox.errors;
    const auto result =
        kel::testsupport::runTool({kel::testsupport::findProgram("aubioonset"), "-i", resampled});
    std::vector<double> onsets;
    std::istringstream lines(result.output);
    // The tool prints one time in seconds per onset; reading stops at the first word that is not a
    // number.
    for (double t = 0; lines >> t;) onsets.push_back(t * 1000.0);
    return onsets;
}

// Every expected onset has a detected one within 30 ms, and nothing else was detected.
void expectOnsets(const std::vector<double>& found, std::vector<double> expected, const std::string& what) {
    // Callers append the clicks after the notes, but the comparison goes pair by pair and needs
    // rising times.
    std::sort(expected.begin(), expected.end());
    // The sizes must agree before indexing below. This leaves only the helper, so a caller with
    // several builds goes on to its next one.
    ASSERT_EQ(found.size(), expected.size()) << what << ": " << testing::PrintToString(found);
    for (std::size_t i = 0; i < found.size(); ++i)
        EXPECT_NEAR(found[i], expected[i], 30.0) << what << " onset " << i;
}

// Shared ground for the tests that need outside programs: a scratch directory with the click wave
// in it, and the chain from words to a rendered wave.
class WaveBuildEndToEnd : public testing::Test {
protected:
    void SetUp() override {
#ifndef KEL_KELGRAPH
        GTEST_SKIP() << "kelgraph is not part of this build";
#else
        // A skip here returns at once and the test body does not run, so the tests can use these
        // programs without looking for them again.
        for (const char* tool : {"aubioonset", "sox", "ffmpeg", "csvmidi"})
            if (kel::testsupport::findProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        writeClicks(m_dir.path() / "clicks.wav");
#endif
    }

    // Builds, checks with kelcheck -r and renders; the onsets of the render.
    std::vector<double> buildAndRender(const std::string& name, std::vector<std::string> words) {
        // The name keys the files of one build, so a test that builds more than once has to pass a
        // different name each time.
        const auto jiv = m_dir.path() / (name + ".jiv");
        // Callers pass only the words that follow the output file.
        words.insert(words.begin(), {"build", jiv.string()});
        const CliRun r = run(words);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const auto kelcheck = std::filesystem::path(KEL_BINARY_DIR) / "bin" / "kelcheck";
        const auto check = kel::testsupport::runTool({kelcheck.string(), "-r", jiv.string()});
        EXPECT_EQ(check.exitCode, 0) << check.output << check.errors;
        // The exit code alone is not relied on; the report must not contain the word ERROR either.
        EXPECT_EQ(check.output.find("ERROR"), std::string::npos) << check.output;
        const auto wav = m_dir.path() / (name + ".wav");
#ifdef KEL_KELGRAPH
        const auto render = kel::testsupport::runTool({KEL_KELGRAPH, "wav", jiv.string(), wav.string()});
        EXPECT_EQ(render.exitCode, 0) << render.output << render.errors;
#endif
        return onsetsMs(wav);
    }

    // GoogleTest makes a new fixture object for each test, so each one gets its own directory
    // object and click file.
    kel::testsupport::ScratchDir m_dir{"cli-wave"};
};

// The clicks and the melody share one render, so seven onsets are expected: four notes and three
// clicks, none missing and none extra. Either part drifting by more than 30 ms fails.
TEST_F(WaveBuildEndToEnd, AdpcmClicksBesideAMelodySoundWherePlaced) {
    // Four short piano notes a second apart from 1230 ms (120 bpm, 96 ticks a beat).
    const std::vector<double> noteMs = {1230, 2230, 3230, 4230};
    std::string csv =
        "0, 0, Header, 0, 1, 96\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, Program_c, 0, 0\n";
    for (const double ms : noteMs) {
        // Two beats a second of 96 ticks each make 192 ticks a second. The first note is at tick
        // 0, since the build places the song at 1230 ms, and the last at 576.
        const auto tick = static_cast<std::uint32_t>((ms - 1230) * 96 * 2 / 1000);
        csv += "1, " + std::to_string(tick) + ", Note_on_c, 0, 72, 120\n";
        csv += "1, " + std::to_string(tick + 48) + ", Note_off_c, 0, 72, 0\n";
    }
    // The last note ends at tick 576 + 48 = 624, so the track's end at 700 lies after it. A longer
    // melody needs a later end.
    csv += "1, 700, End_track\n0, 0, End_of_file\n";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // csvmidi reads it.
    std::ofstream(m_dir.path() / "melody.csv") << csv;
    ASSERT_EQ(kel::testsupport::runTool({kel::testsupport::findProgram("csvmidi"),
                                         (m_dir.path() / "melody.csv").string(),
                                         (m_dir.path() / "melody.mid").string()})
                  .exitCode,
              0);
    std::vector<double> expected = noteMs;
    for (const double ms : kClickMs) expected.push_back(kClicksAt + ms);
    for (const std::string version : {"0400", "0530"}) {
        const auto onsets =
            buildAndRender("adpcm" + version, {"--version", version, "--wave-format", "adpcm", "--rate",
                                               "16000", "midi", (m_dir.path() / "melody.mid").string(), "at",
                                               "1230", "wave", (m_dir.path() / "clicks.wav").string(), "at",
                                               std::to_string(kClicksAt), "channel", "1"});
        expectOnsets(onsets, expected, version);
    }
}

TEST_F(WaveBuildEndToEnd, AacClicksSoundWherePlacedAfterTheEncodersPriming) {
    // The clicks are encoded outside the build, and the build is handed the finished ADTS stream.
    const auto aac = m_dir.path() / "clicks.aac";
    ASSERT_EQ(kel::testsupport::runTool({kel::testsupport::findProgram("ffmpeg"), "-nostdin", "-v", "error",
                                         "-i", (m_dir.path() / "clicks.wav").string(), "-c:a", "aac", "-f",
                                         "adts", aac.string()})
                  .exitCode,
              0);
    // ffmpeg's AAC encoder starts its stream with 1024 samples of priming: 64 ms at 16 kHz.
    const double primingMs = 1024.0 * 1000.0 / 16000.0;
    std::vector<double> expected;
    // The clicks are expected at 2164, 2664 and 3164 ms. The 64 ms of priming is more than the
    // tolerance, so leaving it out would fail the test.
    for (const double ms : kClickMs) expected.push_back(kClicksAt + ms + primingMs);
    expectOnsets(buildAndRender("aac", {"--version", "0530", "--wave-format", "aac", "wave", aac.string(),
                                        "at", std::to_string(kClicksAt), "channel", "1"}),
                 expected, "aac");
}

// Where sound begins in a rendered stream (ms): the first loud sample after at least 300 ms
// of quiet (or at the stream's start).
std::vector<double> soundStartsMs(const std::filesystem::path& wav) {
    const auto file = kel::testsupport::readWaveFile(wav);
    EXPECT_TRUE(file.has_value()) << wav;
    // The two fields are divisors further down. An unreadable file has already been recorded as a
    // failure and gives no starts.
    if (!file || file->blockAlign == 0 || file->sampleRate == 0) return {};
    const std::size_t frames = file->data.size() / file->blockAlign;
    // Reads the samples as 16-bit little-endian, and the cast brings back the sign. One channel
    // above 300, about 1% of full scale, makes the whole frame loud.
    const auto loud = [&](std::size_t frame) {
        for (std::size_t c = 0; c < file->channels; ++c) {
            const std::size_t at = frame * file->blockAlign + 2 * c;
            const auto v = static_cast<std::int16_t>(file->data[at] | file->data[at + 1] << 8);
            if (std::abs(v) > 300) return true;
        }
        return false;
    };
    const std::size_t quiet = file->sampleRate * 3 / 10;
    std::vector<double> starts;
    std::size_t lastLoud = 0;
    bool any = false;
    for (std::size_t f = 0; f < frames; ++f) {
        if (!loud(f)) continue;
        // The gap is measured from the last loud frame and not from the last start, so a long
        // sound counts once and the quiet samples at its zero crossings do not split it. At 16 kHz
        // the gap is 4800 frames.
        if (!any || f - lastLoud >= quiet)
            starts.push_back(static_cast<double>(f) * 1000.0 / file->sampleRate);
        // Tells "nothing heard yet" from a loud frame 0, which lastLoud alone cannot, so a wave at
        // the very start is counted.
        any = true;
        lastLoud = f;
    }
    return starts;
}

// A chirp placed at several starts sounds at them in the rendered wave stream whatever the
// wave's format: 13K speech where ADPCM sounds, AAC later by its encoder's priming only. The
// renderer's stream of the waves (kelgraph wav --split) is looked at alone, without the music.
TEST_F(WaveBuildEndToEnd, SpeechWavesStartWhereAdpcmAndAacWavesStart) {
    // A steady sweep of 1.5 s at half of full scale: far above the loudness limit, with no silence
    // inside that could be taken for a second start.
    const auto chirp = m_dir.path() / "chirp.wav";
    ASSERT_EQ(
        kel::testsupport::runTool({kel::testsupport::findProgram("sox"), "-n", "-r", "16000", "-c", "1", "-b",
                                   "16", chirp.string(), "synth", "1.5", "sine", "300-3000", "vol", "0.5"})
            .exitCode,
        0);
    const auto aac = m_dir.path() / "chirp.aac";
    ASSERT_EQ(kel::testsupport::runTool({kel::testsupport::findProgram("ffmpeg"), "-nostdin", "-v", "error",
                                         "-i", chirp.string(), "-c:a", "aac", "-f", "adts", aac.string()})
                  .exitCode,
              0);
    const double primingMs = 1024.0 * 1000.0 / 16000.0;
    struct Case {
        const char* format;
        // Points at the local paths above, which outlive the table.
        const std::filesystem::path* source;
        double lateMs;
    };
    const Case cases[] = {{"speech", &chirp, 0}, {"adpcm", &chirp, 0}, {"aac", &aac, primingMs}};
    // Waves from the very start and waves that begin later, the last at 6 s as a 4.3
    // workspace places it (the first wave's start is the one a renderer may lose).
    const std::vector<std::vector<std::uint32_t>> layouts = {{0, 3000}, {1000, 6000}};
    for (const Case& c : cases) {
        for (const auto& startsMs : layouts) {
            // Format and first start make the name, as in "aac-1000". A new layout needs a first
            // start of its own, or its files would mix with those of another.
            const std::string name = std::string(c.format) + "-" + std::to_string(startsMs.front());
            SCOPED_TRACE(name);
            const auto jiv = m_dir.path() / (name + ".jiv");
            std::vector<std::string> words = {"build", jiv.string(),    "--version",
                                              "0520",  "--wave-format", c.format};
            for (const std::uint32_t at : startsMs)
                words.insert(words.end(), {"wave", c.source->string(), "at", std::to_string(at)});
            const CliRun built = run(words);
            ASSERT_EQ(built.exitCode, 0) << built.err;
            const auto split = m_dir.path() / (name + "-split");
            const auto render = kel::testsupport::runTool(
                {KEL_KELGRAPH, "wav", "--split", split.string(), jiv.string(), (split.string() + ".wav")});
            ASSERT_EQ(render.exitCode, 0) << render.output << render.errors;
            std::vector<std::filesystem::path> streams;
            for (const auto& entry : std::filesystem::directory_iterator(split))
                streams.push_back(entry.path());
            // Must hold before streams[0] is used, and it makes the unspecified order of a
            // directory listing harmless.
            ASSERT_EQ(streams.size(), 1u) << "one wave renderer";
            const std::vector<double> found = soundStartsMs(streams[0]);
            ASSERT_EQ(found.size(), startsMs.size()) << testing::PrintToString(found);
            // For AAC placed at 6000 ms the expected start is 6064; the other two formats have to
            // start at 6000 itself.
            for (std::size_t i = 0; i < found.size(); ++i)
                EXPECT_NEAR(found[i], startsMs[i] + c.lateMs, 30.0) << "wave " << i;
        }
    }
}

}  // namespace
}  // namespace kel::forge::cli
