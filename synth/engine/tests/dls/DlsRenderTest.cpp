// DLS instruments played through synthesizeBlock: pitch at and around the unity note, waves that
// end, and banks unloaded while voices of other engine objects still play them.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "DlsEngine.h"
#include "testsupport/DlsWriter.h"

namespace kel::synth::test {
using namespace kel::synth::engine;
using namespace kel::testsupport;
namespace {

constexpr double kRenderRate = 44100.0;
constexpr std::size_t kBlock = kBlockFrames;
constexpr unsigned kMelodicBank = 115;

struct PitchCase {
    std::string name;
    int bits;
    std::uint32_t sampleRate;
    int length;
    int cycles;
    std::uint16_t unityNote;
    unsigned key;
};

void PrintTo(const PitchCase& c, std::ostream* out) {
    *out << c.name;
}

class DlsPitch : public ::testing::TestWithParam<PitchCase> {};

INSTANTIATE_TEST_SUITE_P(Notes, DlsPitch,
                         ::testing::Values(PitchCase{"UnityNote16Bit", 16, 22050, 2023, 24, 60, 60},
                                           PitchCase{"UnityNote8Bit", 8, 44100, 1000, 10, 69, 69},
                                           PitchCase{"OctaveAbove", 16, 22050, 2023, 24, 60, 72},
                                           PitchCase{"FifthBelow", 16, 32000, 1500, 9, 64, 57},
                                           PitchCase{"LowRateHighNote", 8, 11025, 512, 8, 40, 76}),
                         [](const auto& info) { return info.param.name; });

TEST_P(DlsPitch, SoundsAtTheWavesPitchMovedByTheKey) {
    const PitchCase& c = GetParam();
    TestRom rom;
    DlsLibrary library;
    DlsEngine engine(rom, library);
    ASSERT_NE(engine.synth, nullptr);
    const auto image = writeDlsBank(bankOf(sineWave(c.length, c.cycles, c.bits, c.sampleRate, c.unityNote)));
    ASSERT_EQ(library.load(image), DlsLoadResult::Loaded);

    engine.select(0, kMelodicBank, 0);
    engine.noteOn(0, c.key);
    const std::vector<double> left = engine.render(40);
    // A fresh pool A voice sounds from its second block.
    ASSERT_GT(rms(left, kBlock, 2 * kBlock), 1000.0);
    const double expected = c.sampleRate * static_cast<double>(c.cycles) / c.length *
                            std::exp2((static_cast<int>(c.key) - c.unityNote) / 12.0);
    EXPECT_NEAR(cents(zeroCrossingFrequency(left, 2 * kBlock, left.size(), kRenderRate), expected), 0.0, 3.0);
}

TEST(DlsRender, WaveWithoutLoopEndsInSilenceWhileHeld) {
    TestRom rom;
    DlsLibrary library;
    DlsEngine engine(rom, library);
    DlsWaveSpec wave = sineWave(1000, 20, 8, 22050);
    wave.sample.reset();
    ASSERT_EQ(library.load(writeDlsBank(bankOf(wave))), DlsLoadResult::Loaded);

    engine.select(0, kMelodicBank, 0);
    engine.noteOn(0, 60);
    // 1000 samples at 22050 Hz last 2000 frames: under five blocks after the silent first one.
    const std::vector<double> left = engine.render(20);
    const double sounding = rms(left, kBlock, 4 * kBlock);
    ASSERT_GT(sounding, 1000.0);
    EXPECT_LT(rms(left, 8 * kBlock, left.size()), sounding * 1e-3);
}

TEST(DlsRender, LoadedInstrumentReplacesTheRomFallbackForNewNotes) {
    TestRom rom;
    DlsLibrary library;
    DlsEngine engine(rom, library);
    engine.select(0, kMelodicBank, 0);
    // Before loading, bank 115 falls back to the ROM's sine at 440 Hz on key 69.
    engine.noteOn(0, 69);
    std::vector<double> left = engine.render(20);
    EXPECT_NEAR(cents(zeroCrossingFrequency(left, 2 * kBlock, left.size(), kRenderRate), 440.0), 0.0, 3.0);
    engine.send(kMessageSilenceAll, 0);

    ASSERT_EQ(library.load(writeDlsBank(bankOf(sineWave(2000, 25, 16, 44100, 69)))), DlsLoadResult::Loaded);
    engine.noteOn(0, 69);
    left = engine.render(20);
    EXPECT_NEAR(cents(zeroCrossingFrequency(left, 2 * kBlock, left.size(), kRenderRate), 44100.0 * 25 / 2000),
                0.0, 3.0);
}

TEST(DlsRender, UnloadKeepsWhatAnotherEngineStillPlays) {
    TestRom rom;
    DlsLibrary library;
    DlsEngine unloader(rom, library);
    DlsEngine player(rom, library);
    ASSERT_EQ(library.load(writeDlsBank(bankOf(sineWave(2023, 24, 16)))), DlsLoadResult::Loaded);
    player.select(0, kMelodicBank, 0);
    player.noteOn(0, 60);
    const double before = rms(player.render(4), kBlock, 4 * kBlock);
    ASSERT_GT(before, 1000.0);

    unloader.select(0, kMelodicBank, 0);
    library.unload();
    EXPECT_EQ(library.instrument(kMelodicBank, 0), nullptr);
    EXPECT_EQ(player.dls->retainedImages(), 1u);
    EXPECT_EQ(unloader.dls->retainedImages(), 0u);
    // The held note goes on from memory that the unload left alone.
    const std::vector<double> after = player.render(10);
    EXPECT_NEAR(rms(after, 0, after.size()), before, before * 0.05);
    player.noteOff(0, 60);

    // Once the voice has ended and its node is reused, the next unload lets the image go.
    player.send(kMessageSilenceAll, 0);
    player.render(1);
    player.select(0, 117, 0);  // the ROM's melodic bank in pool A
    player.noteOn(0, 60);
    library.unload();
    EXPECT_EQ(player.dls->retainedImages(), 0u);
}

TEST(DlsRender, PoolGoneBeforeTheLibraryLetsGoOfItsImages) {
    TestRom rom;
    DlsLibrary library;
    auto player = std::make_unique<DlsEngine>(rom, library);
    ASSERT_EQ(library.load(writeDlsBank(bankOf(sineWave(100, 1)))), DlsLoadResult::Loaded);
    player->select(0, kMelodicBank, 0);
    player->noteOn(0, 60);
    library.unload();
    EXPECT_EQ(player->dls->retainedImages(), 1u);
    player.reset();
    // A later load must not reach the pool that went.
    EXPECT_EQ(library.load(writeDlsBank(bankOf(sineWave(100, 1)))), DlsLoadResult::Loaded);
}

// A voice that ended keeps its last note's parameters, and stealing the next note of its node
// before that note's first block fades those parameters out again. Once the unload let the
// image go, that fade must be silent instead of reading the image.
TEST(DlsRender, StealBeforeTheFirstBlockFadesNothingOfAnUnloadedImage) {
    TestRom rom;
    DlsLibrary library;
    DlsEngine engine(rom, library, 2);
    const auto image = writeDlsBank(bankOf(sineWave(2023, 24, 16)));
    ASSERT_EQ(library.load(image), DlsLoadResult::Loaded);
    engine.select(0, kMelodicBank, 0);
    engine.noteOn(0, 60);
    ASSERT_GT(rms(engine.render(4), kBlock, 4 * kBlock), 1000.0);
    // The ended DLS voice's node goes to the free list; the ROM note takes the other node.
    engine.send(kMessageSilenceAll, 0);
    engine.select(0, 117, 0);
    engine.noteOn(0, 60);
    engine.render(1);
    library.unload();
    ASSERT_EQ(engine.dls->retainedImages(), 0u);

    engine.send(kMessageSilenceAll, 0);
    ASSERT_EQ(library.load(image), DlsLoadResult::Loaded);
    engine.select(0, kMelodicBank, 0);
    engine.noteOn(0, 62);  // the node of the ended DLS voice
    engine.noteOn(0, 63);  // the other node
    engine.noteOn(0, 64);  // steals the oldest before its first block
    const std::vector<double> left = engine.render(2);
    EXPECT_EQ(rms(left, 0, static_cast<std::size_t>(kStealFadeSamplesA)), 0.0);
    EXPECT_GT(rms(left, kBlock, 2 * kBlock), 1000.0);
}

// Loads and unloads run on a host thread while the render thread plays the banks' notes; the
// render must never read what an unload freed. Few nodes make steals of notes that wait for
// their first block frequent.
TEST(DlsRender, LoadsAndUnloadsWhileRendering) {
    for (const std::size_t nodes : {kPoolANodes, std::size_t{2}}) {
        SCOPED_TRACE(nodes);
        TestRom rom;
        DlsLibrary library;
        DlsEngine engine(rom, library, nodes);
        const auto image = writeDlsBank(bankOf(sineWave(300, 3, 8)));
        engine.select(0, kMelodicBank, 0);
        std::atomic<bool> done{false};
        std::thread render([&] {
            std::array<std::int32_t, kBlockSamples> block{};
            while (!done.load()) synthesizeBlock(*engine.synth, block);
        });
        for (int i = 0; i < 1000; ++i) {
            library.load(image);
            engine.noteOn(0, static_cast<unsigned>(40 + i % 40));
            if (i % 3 == 0) engine.noteOff(0, static_cast<unsigned>(40 + (i + 20) % 40));
            if (i % 7 == 0) engine.send(kMessageSilenceAll, 0);
            library.unload();
        }
        done = true;
        render.join();
        EXPECT_EQ(library.instrument(kMelodicBank, 0), nullptr);
    }
}

}  // namespace
}  // namespace kel::synth::test
