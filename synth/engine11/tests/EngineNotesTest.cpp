// Which voice a note gets, how long it sounds, and the drum channel's key range.

#include <gtest/gtest.h>

#include <ostream>

#include "EngineFixture.h"
#include "synthtest/SignalMeasure.h"

namespace kel::synth::test {
using namespace kel::synth::engine11;
namespace {

// Plays notes on a started engine and checks which slot they occupy and when they end. A note and
// its voice share an index but not a lifetime: releasing clears the note at once, while the voice
// stays active until enough frames have been rendered for it to fade. The tests therefore check
// notes straight after a message and voices after a render. When no voice is free, a released one
// that has faded further is taken before others.
class EngineNotesTest : public ::testing::Test {
protected:
    // Must be declared before the engine fixture, whose initializer uses it. Members are destroyed
    // in reverse order, so the engine also goes first.
    WaveformRom m_rom;
    Engine11Fixture f{m_rom.rom()};
};

TEST_F(EngineNotesTest, DrumChannelIgnoresKeysOutside35To81) {
    // 34 and 82 sit just outside the range, 0 and 127 at the ends of MIDI's. The messages still
    // return 1; the key is ignored, not refused.
    for (const unsigned key : {34u, 82u, 0u, 127u}) {
        EXPECT_EQ(f.noteOn(midi::kRhythmChannel, key), 1);
        EXPECT_EQ(f.activeVoices(), 0) << key;
        EXPECT_EQ(peakOf(f.render(1024)), 0) << key;
        EXPECT_EQ(f.noteOff(midi::kRhythmChannel, key), 1);
    }
    for (const unsigned key : {35u, 81u}) {
        f.noteOn(midi::kRhythmChannel, key);
        EXPECT_GT(peakOf(f.render(1024)), 0) << key;
    }
}

TEST_F(EngineNotesTest, ProgramChangeOnTheDrumChannelStaysOnTheKit) {
    f.program(midi::kRhythmChannel, 5);
    // Drum kits follow the 128 melodic programs, so program 5 is stored as 133 here and as plain 5
    // on channel 0.
    EXPECT_EQ(f.engine().channels[midi::kRhythmChannel].program, 128 + 5);
    f.program(0, 5);
    EXPECT_EQ(f.engine().channels[0].program, 5);
}

TEST_F(EngineNotesTest, RetriggeredKeyReusesItsVoice) {
    f.noteOn(0, 60);
    f.render(256);
    f.noteOn(0, 64);
    // Key 60 already sounds in slot 0, so its velocity is overwritten there and the count stays at
    // two. Slot 1 with key 64 is left alone.
    f.noteOn(0, 60, 90);
    EXPECT_EQ(f.activeVoices(), 2);
    EXPECT_EQ(f.engine().notes[0].velocity, 90);
    EXPECT_EQ(f.engine().notes[1].key, 64);
    // The same key on another channel is another note.
    f.noteOn(1, 60);
    EXPECT_EQ(f.activeVoices(), 3);
}

TEST_F(EngineNotesTest, NoteOffReleasesAndTheVoiceEnds) {
    f.noteOn(0, 60);
    EXPECT_GT(peakOf(f.render(512)), 0);
    f.noteOff(0, 60);
    EXPECT_FALSE(f.noteActive(0));
    f.render(22050);
    EXPECT_EQ(f.activeVoices(), 0);
    // The published level must fall to zero with the voice, or a reader would keep seeing the last
    // level of an ended note.
    EXPECT_EQ(f.engine().voiceLevels[0].load(), 0);
    EXPECT_EQ(peakOf(f.render(512)), 0);
}

TEST_F(EngineNotesTest, SustainPedalHoldsReleasedNotesUntilLifted) {
    setFullScale(f, 0);
    f.program(0, static_cast<unsigned>(WaveformRom::Shape::Square));
    f.control(0, 64, 127);
    f.noteOn(0, 60);
    f.noteOff(0, 60);
    // With the pedal down, note-off just marks the note. Lifting the pedal later carries out the
    // release.
    EXPECT_TRUE(f.engine().notes[0].pendingRelease);
    f.render(22050);
    // The square at full scale still peaks at its exact amplitude after 22050 frames, so the held
    // note has not decayed at all.
    EXPECT_EQ(peakOf(f.render(1024)), WaveformRom::kAmplitude * 4096);

    f.control(0, 64, 0);
    EXPECT_FALSE(f.noteActive(0));
    f.render(22050);
    EXPECT_EQ(f.activeVoices(), 0);
}

TEST_F(EngineNotesTest, AllNotesOffReleasesOnlyItsChannel) {
    f.noteOn(0, 60);
    f.noteOn(1, 62);
    f.control(0, 123, 0);
    EXPECT_FALSE(f.noteActive(0));
    EXPECT_TRUE(f.noteActive(1));
    f.control(1, 123, 5);  // only value 0 acts
    EXPECT_TRUE(f.noteActive(1));
}

TEST_F(EngineNotesTest, SilenceFadesEveryVoiceAtOnce) {
    f.noteOn(0, 60);
    f.noteOn(midi::kRhythmChannel, 38);
    f.render(256);
    EXPECT_EQ(f.send(kMessageSilence, 0), 1);
    EXPECT_FALSE(f.noteActive(0));
    // The notes are inactive at once, but the voices fade over rendered frames instead of being
    // cut.
    f.render(2048);
    EXPECT_EQ(f.activeVoices(), 0);
}

// Sixteen held notes, then two of them released some frames apart: the new note must take
// the one that is truly quieter, whatever their order and however far apart they are.
struct StealCase {
    // Indices of the two voices to release, in that order. Voice i plays key 40 + i, so 3 stands
    // for key 43.
    int first;
    int second;
    std::size_t gap;
};

void PrintTo(const StealCase& c, std::ostream* out) {
    *out << "voice " << c.first << " then " << c.second << " after " << c.gap << " frames";
}

class VoiceStealTest : public ::testing::TestWithParam<StealCase> {};

// The voice released first has had longer to fade and should be the one replaced. For {3, 9,
// 1024}, key 43 is released 1024 frames before key 49, so key 100 must land in slot 3.
TEST_P(VoiceStealTest, NewNoteTakesTheQuietestReleasedVoice) {
    WaveformRom rom;
    Engine11Fixture f(rom.rom());
    for (unsigned i = 0; i < kVoices; ++i) {
        f.noteOn(0, 40 + i);
    }
    f.render(256);
    const auto [first, second, gap] = GetParam();
    f.noteOff(0, 40 + first);
    f.render(gap);
    f.noteOff(0, 40 + second);
    f.render(256);
    // Both voices must still be fading. If one had ended, the new note could take it as a free
    // voice and the comparison of levels would go untested.
    ASSERT_TRUE(f.voiceActive(first));
    ASSERT_TRUE(f.voiceActive(second));
    ASSERT_LT(f.engine().voices[first].amplitudeLevel, f.engine().voices[second].amplitudeLevel);

    f.noteOn(0, 100);
    EXPECT_EQ(f.engine().notes[first].key, 100);
    EXPECT_EQ(f.engine().notes[second].key, 40 + second);
}

// Pairs appear in both orders, so a choice by lowest or highest index would fail in one of them.
// The gaps run from 128 to 1920 frames.
INSTANTIATE_TEST_SUITE_P(Orders, VoiceStealTest,
                         ::testing::Values(StealCase{3, 9, 1024}, StealCase{9, 3, 1024},
                                           StealCase{15, 0, 128}, StealCase{0, 15, 384}, StealCase{4, 5, 640},
                                           StealCase{5, 4, 1920}, StealCase{7, 8, 1536},
                                           StealCase{8, 7, 256}));

TEST_F(EngineNotesTest, FirstEndedVoiceIsChosen) {
    for (unsigned i = 0; i < kVoices; ++i) {
        f.noteOn(0, 40 + i);
    }
    // Voice 7 is released before voice 5 and both have ended by the time of the new note. Slot 5
    // is taken, so the order is by index and not by release.
    f.noteOff(0, 47);
    f.noteOff(0, 45);
    f.render(22050);
    ASSERT_FALSE(f.voiceActive(5));
    ASSERT_FALSE(f.voiceActive(7));
    f.noteOn(0, 100);
    EXPECT_EQ(f.engine().notes[5].key, 100);
}

TEST_F(EngineNotesTest, EveryNoteHeldGivesVoiceZero) {
    for (unsigned i = 0; i < kVoices; ++i) {
        f.noteOn(0, 40 + i);
    }
    // No voice is free or released, so slot 0 gives up its held note and the voice count stays at
    // the maximum.
    f.noteOn(0, 100);
    EXPECT_EQ(f.engine().notes[0].key, 100);
    EXPECT_EQ(f.activeVoices(), kVoices);
}

}  // namespace
}  // namespace kel::synth::test
