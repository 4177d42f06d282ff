// The voice meter over a real engine library: the peaks it measures window by window for a song
// written by people equal the largest voice counts the engine reports when the same song is
// played straight through it in one go, and the suggestion is the table's for those peaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kelforge/KelSmfImporter.h"
#include "kelforgedecoders/KelEngineLibraries.h"
#include "kelforgedecoders/KelVorsynDecoder.h"
#include "kelforgemidi/KelEditMidi.h"
#include "testsupport/Sampled.h"

namespace kel::forge::midi::voice_peak_engine_test {
namespace {

const std::filesystem::path kSong = "/usr/share/games/openttd/baseset/openmsx/slow_neasy_redfarn.mid";
// The first half minute; sanitizer and debug builds, which render many times slower, take the
// first four seconds.
#if KEL_TEST_SAMPLED
constexpr std::uint32_t kSongMs = 4000;
#else
constexpr std::uint32_t kSongMs = 30000;
#endif

struct Peaks {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
};

void first(void* context, std::uint64_t, int voices) {
    auto& p = *static_cast<Peaks*>(context);
    p.first = std::max(p.first, static_cast<std::uint32_t>(std::max(voices, 0)));
}
void second(void* context, std::uint64_t, int voices) {
    auto& p = *static_cast<Peaks*>(context);
    p.second = std::max(p.second, static_cast<std::uint32_t>(std::max(voices, 0)));
}

TEST(VoicePeakEngine, WindowedPeaksEqualThePeaksOfOnePass) {
    if (!std::filesystem::exists(kSong)) GTEST_SKIP() << "openttd-openmsx is not installed";
    const char* engine = findEngineLibrary(5, 30);
    ASSERT_NE(engine, nullptr);
    if (!openEngineLibrary(engine)) GTEST_SKIP() << engine << " is not built";

    std::ifstream in(kSong, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    KelSmfImporter importer;
    std::int32_t beatsPerMeasure = 4;
    std::string warnings;
    model::KelFile song;
    model::KelFile::clearTracks(song.tracks);
    ASSERT_GT(importer.convert(bytes, beatsPerMeasure, song.tracks, 5, 30, warnings), 0);
    for (auto& track : song.tracks)
        std::erase_if(track, [](const auto& event) { return event->getTime() >= kSongMs; });
    model::KelFile::requantizeDeltaTimes(song.tracks);

    VoicePeaks measured;
    ASSERT_TRUE(makeDecoderVoiceMeter()->measure(song, engine, measured, {}));

    KelVorsynDecoder decoder;
    KelDecoderFormat format;
    format.texts[2] = engine;
    decoder.configure(song, format);
    ASSERT_NE(decoder.engine(), nullptr);
    Peaks straight;
    const int a = decoder.engine()->addVoiceCallback(&first, &straight);
    const int b = decoder.engine()->addVoiceCallback(&second, &straight);
    straight = {};
    std::uint32_t end = 0;
    for (const auto& track : song.tracks)
        for (const auto& event : track) end = std::max(end, event->getTime() + event->getDuration());
    KelSynthRenderInfo out;
    decoder.decode({out, song, format, 100, 0.0, 0.0, static_cast<double>(end)});
    decoder.engine()->removeVoiceCallback(b);
    decoder.engine()->removeVoiceCallback(a);

    EXPECT_GT(straight.first + straight.second, 0u);
    // The first callback registered counts the HP pool, the second the HQ pool.
    EXPECT_EQ(measured.hp, straight.first);
    EXPECT_EQ(measured.hq, straight.second);
    EXPECT_EQ(suggestPolyphonyMode(measured), suggestPolyphonyMode({straight.second, straight.first}));
}

}  // namespace
}  // namespace kel::forge::midi::voice_peak_engine_test
