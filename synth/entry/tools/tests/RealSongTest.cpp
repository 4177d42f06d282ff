// Songs written by people (General MIDI files of the openttd-openmsx package) played through
// every engine library as Kel content drives it, and through fluidsynth from the sound font the
// engines' ROMs are made from: no sample of ours clips, and 2 s after the song's end nothing
// is left sounding beyond what fluidsynth leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "MidiSong.h"
#include "SongPlayer.h"
#include "base/DynamicLibrary.h"
#include "synthtest/FluidReference.h"
#include "testsupport/Sampled.h"

namespace kel::synth::test {
namespace {

using tools::KelBanks;
using tools::MidiSong;
using tools::SongPlayer;

const std::filesystem::path kSongDir = "/usr/share/games/openttd/baseset/openmsx";
// Songs that end on toms and cymbals: a blues with a tom fill and a crash at its end, a slow
// tune ending on toms and two crashes, and a run that ends on a crash.
#if KEL_TEST_SAMPLED
const char* const kSongs[] = {"slow_neasy_redfarn.mid"};
#else
const char* const kSongs[] = {"city_blues_redfarn.mid", "slow_neasy_redfarn.mid", "ultimate_run.mid"};
#endif

// The engines' output holds 21 bits; the sound set plays about 16.5 dB below fluidsynth at its
// gain of 0.5.
constexpr double kOutputLimit = 1 << 20;
constexpr double kEngineLevelDb = -16.5;
constexpr double kSilenceDb = -60.0;
constexpr double kTailFrom = 2.0;
constexpr double kTailSpan = 0.5;

struct Engine {
    const char* name;
    const char* library;
    KelBanks banks;
};

const Engine kEngines[] = {
    {"orgel41", "liborgel41.so", {2, 63}}, {"orgel41_poolA", "liborgel41.so", {4, 62}},
    {"orgel40", "liborgel40.so", {2, 63}}, {"orgel30", "liborgel30.so", {2, 63}},
    {"orgel22", "liborgel22.so", {2, 63}}, {"orgel11", "liborgel11.so", {2, 63}},
};

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// fluidsynth's level over the tail of a song, in dB of its full scale; -200 when it could not
// be rendered.
double fluidTailDb(const std::string& name, const MidiSong& song) {
    static std::mutex lock;
    static std::map<std::string, double> tails;
    const std::lock_guard guard(lock);
    if (const auto it = tails.find(name); it != tails.end()) return it->second;
    double result = -200;
    // The song as the engines get it, with a last event that keeps fluidsynth playing past the
    // tail.
    std::vector<TimedMessage> messages;
    for (const tools::SongMessage& m : song.messages())
        messages.push_back({m.seconds, m.status, m.data1, m.data2});
    messages.push_back({song.endSeconds() + kTailFrom + kTailSpan + 0.5, 0xB0, 3, 0});
    const std::filesystem::path midi = std::filesystem::path(KEL_BINARY_DIR) / "synth" / "entry" /
                                       ("song-" + std::to_string(::getpid()) + ".mid");
    std::filesystem::create_directories(midi.parent_path());
    if (writeFile(midi.string(), standardMidiFile(messages))) {
        LevelTrack track(44100, 32768);
        if (renderWithFluidsynth(KEL_SOUND_FONT, midi.string(), 44100,
                                 [&](std::span<const std::int16_t> s) { track.add(s); }))
            result = track.db(song.endSeconds() + kTailFrom, song.endSeconds() + kTailFrom + kTailSpan);
    }
    std::filesystem::remove(midi);
    tails[name] = result;
    return result;
}

class RealSong : public ::testing::TestWithParam<Engine> {};

INSTANTIATE_TEST_SUITE_P(Libraries, RealSong, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(RealSong, PlaysWithoutClippingAndEndsWithTheSong) {
    const Engine& e = GetParam();
    if (!std::filesystem::exists(kSongDir / kSongs[0])) GTEST_SKIP() << "openttd-openmsx is not installed";
    if (!std::filesystem::exists(KEL_SOUND_FONT) || !fluidsynthAvailable())
        GTEST_SKIP() << "fluidsynth or the sound font is missing";
    std::string error;
    const auto library =
        base::DynamicLibrary::load(std::filesystem::path(KEL_BINARY_DIR) / "lib" / e.library, &error);
    ASSERT_TRUE(library) << error;
    auto* get = library->entry<entry::SynthEngineObject*()>(kGetSynthEntryName);
    auto* release = library->entry<void(entry::SynthEngineObject*)>(kFreeSynthEntryName);
    ASSERT_TRUE(get && release);
    const std::unique_ptr<entry::SynthEngineObject, void (*)(entry::SynthEngineObject*)> engine(get(),
                                                                                                release);
    ASSERT_TRUE(engine);
    if (std::string(e.name) == "orgel41_poolA") {
        ASSERT_EQ(engine->setPolyphonyMode(7), 1);
    }

    for (const char* name : kSongs) {
        const MidiSong song = MidiSong::parse(readFile(kSongDir / name));
        ASSERT_GT(song.endSeconds(), 10.0) << name;
        LevelTrack track(engine->getSamplingRate(), kOutputLimit);
        std::size_t clipped = 0;
        std::int32_t peak = 0;
        SongPlayer(*engine, e.banks)
            .play(song, kTailFrom + kTailSpan, [&](std::span<const std::int32_t> block) {
                track.add(block);
                for (const std::int32_t v : block) {
                    peak = std::max(peak, std::abs(v));
                    if (std::abs(v) >= (1 << 20) - 1) ++clipped;
                }
            });
        const double ours =
            track.db(song.endSeconds() + kTailFrom, song.endSeconds() + kTailFrom + kTailSpan);
        const double theirs = fluidTailDb(name, song) + kEngineLevelDb;
        std::printf(
            "%s %s: peak %.1f dB of full scale, %zu clipped; 2 s after the end ours %.1f dB, fluidsynth's "
            "%.1f dB\n",
            e.name, name, 20 * std::log10(std::max(peak, 1) / kOutputLimit), clipped, ours, theirs);
        EXPECT_EQ(clipped, 0u) << name;
        EXPECT_LE(ours, std::max(theirs + 3.0, kSilenceDb)) << name;
        // Heard at all: the song did play.
        EXPECT_GT(track.loudest(0, song.endSeconds(), 1.0), -50.0) << name;
    }
}

}  // namespace
}  // namespace kel::synth::test
