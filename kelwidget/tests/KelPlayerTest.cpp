/*
 * Opens wave and Kel content in players made without a manual clock, plays it through and checks
 * both what the getters answer and what a recording sink was told, in order. The sink is attached
 * before open() and run(), and the tests wait for its "ended" before they read its calls. The Kel
 * tests share a fixture that skips them when the synthesizer servers are not built. The length
 * text is checked by itself, without a player.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlaybackFiles.h"
#include "RecordingSink.h"
#include "base/HResult.h"
#include "graph/Results.h"
#include "kelwidget/KelMediaPlayer.h"
#include "kelwidget/KelSimplePlayer.h"

namespace keltest {
namespace {

using kel::widget::KelMediaPlayer;
using kel::widget::KelPlayerBase;
using kel::widget::KelSimplePlayer;
namespace hr = kel::base;

TEST(KelPlayerBase, LengthTextTakesTheLowThirtyTwoBits) {
    struct Case {
        std::int64_t ms;
        std::int32_t bytes;
        std::u16string text;
    };
    // 3723004 ms is 1 h, 2 min, 3 s and 4 ms. The third row loses its 2^32 and leaves 1500 ms. The
    // last is the largest 32-bit value, which must be read as unsigned to give 1193 hours and not
    // a negative time. "bytes" stays plural even for 1.
    for (const Case& c : {Case{0, 0, u"0:00:00.000 (0 bytes)"}, Case{3723004, 77, u"1:02:03.004 (77 bytes)"},
                          Case{(std::int64_t{1} << 32) + 1500, 9, u"0:00:01.500 (9 bytes)"},
                          Case{4294967295LL, 1, u"1193:02:47.295 (1 bytes)"}})
        EXPECT_EQ(KelPlayerBase::lengthText(c.ms, c.bytes), c.text) << c.ms;
}

TEST(KelSimplePlayer, PlaysAWaveToTheSinkWithoutCharacterSets) {
    RecordingSink sink;
    KelSimplePlayer player;
    player.setSink(&sink);
    // 4000 frames at 8 kHz are 500 ms, the length expected in the info text and in each position
    // call below.
    const auto wave = waveBytes(4000, 300);
    ASSERT_EQ(player.open(wave, 176, 200, u"Loops"), hr::S_OK);
    kel::widget::KelContentInfo info;
    ASSERT_EQ(player.getInfo(info), hr::S_OK);
    const std::string size = std::to_string(wave.size());
    // The digits are plain ASCII, so widening them one by one gives correct UTF-16.
    EXPECT_EQ(info.length, u"0:00:00.500 (" + std::u16string(size.begin(), size.end()) + u" bytes)");
    EXPECT_TRUE(info.title.empty());
    EXPECT_TRUE(player.lacksCharacterSet());
    // Setting a set is refused, yet asking for it succeeds and answers 0. The -1 beforehand proves
    // that the 0 was written.
    EXPECT_EQ(player.setCharacterSet(3), hr::E_NOTIMPL);
    std::int32_t charSet = -1;
    EXPECT_EQ(player.getCharacterSet(&charSet), hr::S_OK);
    EXPECT_EQ(charSet, 0);
    EXPECT_FALSE(player.cannotSeek());
    ASSERT_EQ(player.setVolume(-1000), hr::S_OK);
    std::int32_t volume = 0;
    ASSERT_EQ(player.getVolume(&volume), hr::S_OK);
    EXPECT_EQ(volume, -1000);
    // Pause while stopped does nothing.
    EXPECT_EQ(player.pause(), hr::S_OK);
    std::int32_t state = -1;
    EXPECT_EQ(player.getState(&state), hr::S_OK);
    EXPECT_EQ(state, 0);

    ASSERT_EQ(player.run(), hr::S_OK);
    // The sound must play out before stop(), or "ended" could be missing from the record.
    ASSERT_TRUE(sink.waitFor("ended"));
    EXPECT_EQ(player.stop(), hr::S_OK);
    const auto calls = sink.calls();
    // Started, at least one position, ended and stopped make four. The check also keeps the index
    // size() - 2 below in range.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls.front().what, "started");
    EXPECT_EQ(calls.back().what, "stopped");
    EXPECT_EQ(calls[calls.size() - 2].what, "ended");
    for (const SinkCall& call : calls)
        if (call.what == "position") {
            // For a wave the first two values of a position call agree, and the third is the whole
            // duration.
            EXPECT_EQ(call.a, call.b);
            EXPECT_EQ(call.c, 500);
        }
}

// Kel content through kelfilters' parser, from the build's registry.
class KelMediaPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef KEL_SYNTH_SERVERS_BUILT
        // A skip in SetUp() keeps the body of the test from running, so the tests of this fixture
        // need no check of their own.
        GTEST_SKIP() << "kelfilters or the synthesizer servers are not built";
#endif
    }
};

TEST_F(KelMediaPlayerTest, PlaysExamplesWithPositionsThenTheDurationThenTheEnd) {
    for (const char* name : {"song.jiv", "tune-with-waves.jiv", "lights-and-vibration.jiv"}) {
        SCOPED_TRACE(name);
        // Declared before the player so that it is destroyed after it: the player is never stopped
        // here and still has the sink's address when it goes.
        RecordingSink sink;
        KelMediaPlayer player;
        player.setSink(&sink);
        ASSERT_EQ(player.open(example(name), 176, 200, u""), hr::S_OK);
        std::int64_t duration = 0;
        ASSERT_EQ(player.getDuration(&duration), hr::S_OK);
        ASSERT_EQ(player.run(), hr::S_OK);
        ASSERT_TRUE(sink.waitFor("ended"));
        const auto calls = sink.calls();
        // Makes sure that the element before the last exists.
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls.back().what, "ended");
        // Nobody calls stop(), so "ended" is the last call, and the one before it must put the
        // position exactly on the duration.
        const SinkCall& last = calls[calls.size() - 2];
        EXPECT_EQ(last.what, "position");
        EXPECT_EQ(last.b, duration);
        EXPECT_EQ(last.c, duration);
    }
}

TEST_F(KelMediaPlayerTest, AnswersTheParsersInfoAndCharacterSets) {
    KelMediaPlayer player;
    const auto bytes = example("song.jiv");
    ASSERT_EQ(player.open(bytes, 176, 200, u"MIDI-Loops"), hr::S_OK);
    kel::widget::KelContentInfo info;
    ASSERT_EQ(player.getInfo(info), hr::S_OK);
    // The time in front depends on the song, so the test looks for the ending alone.
    EXPECT_NE(info.length.find(u" bytes)"), std::u16string::npos);
    EXPECT_FALSE(player.lacksCharacterSet());
    // Indexes outside 0-15 reach the parser as the unknown set, which it refuses.
    struct Case {
        std::int32_t index;
        hr::HRESULT result;
        std::int32_t stored;
    };
    // The rows share one player and their order matters: 15 is stored first, the three refused
    // indexes must leave it there, and 7 shows that a valid index is still taken after refusals.
    for (const Case& c : {Case{0, hr::S_OK, 0}, Case{15, hr::S_OK, 15}, Case{16, hr::E_FAIL, 15},
                          Case{-1, hr::E_FAIL, 15}, Case{99, hr::E_FAIL, 15}, Case{7, hr::S_OK, 7}}) {
        EXPECT_EQ(player.setCharacterSet(c.index), c.result) << c.index;
        std::int32_t stored = -1;
        EXPECT_EQ(player.getCharacterSet(&stored), hr::S_OK);
        EXPECT_EQ(stored, c.stored) << c.index;
    }
    ASSERT_EQ(player.run(), hr::S_OK);
    // Index 1 is valid in itself, so the refusal comes from the running state.
    EXPECT_EQ(player.setCharacterSet(1), kel::graph::VFW_E_WRONG_STATE);
    EXPECT_EQ(player.stop(), hr::S_OK);
}

// Nothing was opened, so there is no parser to ask. Even the volume fails here, though an opened
// wave player answers it.
TEST_F(KelMediaPlayerTest, WithoutAParserEveryParserCallFails) {
    KelMediaPlayer player;
    kel::widget::KelContentInfo info;
    EXPECT_EQ(player.getInfo(info), hr::E_FAIL);
    EXPECT_EQ(player.setCharacterSet(1), hr::E_FAIL);
    std::int32_t index = 0;
    EXPECT_EQ(player.getCharacterSet(&index), hr::E_FAIL);
    std::int32_t volume = 0;
    EXPECT_EQ(player.getVolume(&volume), hr::E_FAIL);
}

}  // namespace
}  // namespace keltest
