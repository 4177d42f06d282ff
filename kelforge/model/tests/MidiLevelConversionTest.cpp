/*
 * Checks how convertMidiLevels rescales note velocities in a four-track list when one set of
 * instrument and drum levels replaces another. The tests build tracks from bank, program,
 * assignment and note events, run the conversion in place and read the notes back by position.
 * Bank and program changes come before the notes they are meant to govern. The returned factor
 * tells how far the whole song was scaled down to keep velocities in range, and the warnings
 * string collects messages about drum keys.
 */
#include "kelforgelevels/MidiLevelConversion.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelEventNote.h"

namespace midi_level_conversion_test {

using namespace kel::model;
using namespace kel::forge::levels;

namespace {

constexpr int kProgram = 1;
constexpr int kBank = 2;

std::unique_ptr<KelEventNote> note(int channel, int key, int velocity, int delta = 0) {
    auto event = std::make_unique<KelEventNote>(KelNoteForm::FourBytes);
    event->setChannel(channel);
    event->setKey(key);
    event->setVelocity(velocity);
    event->setDeltaTime(delta);
    return event;
}

std::unique_ptr<KelEventChannelChange> change(int changeType, int channel, int value) {
    auto event = std::make_unique<KelEventChannelChange>();
    event->setChannelChangeType(changeType);
    event->setChannel(channel);
    event->setValue(value);
    return event;
}

// The index counts all events of the track, so the note of melodicSong is at 2, behind its bank
// and program changes. The reference cast throws std::bad_cast if another kind of event sits
// there.
const KelEventNote& noteAt(const KelTrackList& tracks, std::size_t track, std::size_t index) {
    return dynamic_cast<const KelEventNote&>(*tracks[track][index]);
}

// Four tracks, with a melodic program on channel 0 of track 0 in the given bank.
KelTrackList melodicSong(int bank, int program, int velocity) {
    KelTrackList tracks(4);
    tracks[0].push_back(change(kBank, 0, bank));
    tracks[0].push_back(change(kProgram, 0, program));
    tracks[0].push_back(note(0, 30, velocity));
    return tracks;
}

// The arithmetic runs on doubled velocities: 63 counts as 126, 126 * 115 / 127 gives 114, and half
// of that is the 57 expected. The level falls, so nothing overflows and the factor stays 1.0.
TEST(MidiLevelConversion, ScalesBankTwoProgramByTheRatioOfItsLevels) {
    KelTrackList tracks = melodicSong(2, 0, 63);
    std::string warnings;
    const double factor = convertMidiLevels(tracks, midiLevelsKel11(), midiLevelsKel2x(), warnings);
    EXPECT_DOUBLE_EQ(factor, 1.0);
    EXPECT_EQ(noteAt(tracks, 0, 2).getVelocity(), 57);  // 126 * 115 / 127 = 114.09
    EXPECT_EQ(warnings, "");
}

// Unscaled, the first note would reach 126 * 127 / 115 = 139.1, above 127. Dividing by 126 / 115
// brings it back to exactly 127, stored as 63. The same factor also lowers the second note, which
// would have fitted, so the balance between the two is kept.
TEST(MidiLevelConversion, RaisesTheFactorSoThatNoVelocityOverflows) {
    KelTrackList tracks = melodicSong(2, 15, 63);  // program 15: 115 -> 127
    tracks[1].push_back(change(kBank, 0, 2));
    tracks[1].push_back(change(kProgram, 0, 0));  // program 0: 127 -> 115
    tracks[1].push_back(note(0, 30, 63));
    std::string warnings;
    const double factor = convertMidiLevels(tracks, midiLevelsKel11(), midiLevelsKel2x(), warnings);
    EXPECT_NEAR(factor, 126.0 / 115.0, 1e-12);
    EXPECT_EQ(noteAt(tracks, 0, 2).getVelocity(), 63);
    EXPECT_EQ(noteAt(tracks, 1, 2).getVelocity(), 52);  // 126 * 115 / 127 / 1.0957 = 104.1
}

// Program 15 is used because its level differs between the sets: a converted velocity of 40 would
// become 80 * 127 / 115 = 88.3, stored as 44, so an unwanted conversion shows.
TEST(MidiLevelConversion, LeavesNotesOutsideTheGeneralMidiBanksAlone) {
    struct Case {
        const char* name;
        bool bankChange;
        int bank;
    };
    const Case cases[] = {{"no bank change", false, 0}, {"bank 0", true, 0}, {"bank 1", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KelTrackList tracks(4);
        if (c.bankChange) tracks[0].push_back(change(kBank, 0, c.bank));
        tracks[0].push_back(change(kProgram, 0, 15));
        tracks[0].push_back(note(0, 30, 40));
        std::string warnings;
        EXPECT_DOUBLE_EQ(convertMidiLevels(tracks, midiLevelsKel11(), midiLevelsKel2x(), warnings), 1.0);
        // The note is last, at index 1 or 2 depending on whether the bank change was added.
        EXPECT_EQ(noteAt(tracks, 0, tracks[0].size() - 1).getVelocity(), 40);
    }
}

TEST(MidiLevelConversion, BankThreeHoldsTheUpperPrograms) {
    // Bank 3, program 0 is General MIDI program 64 (100 in both sets); program
    // 4 is program 68 (115 -> 127).
    KelTrackList tracks = melodicSong(3, 4, 50);
    std::string warnings;
    convertMidiLevels(tracks, midiLevelsKel11(), midiLevelsKel2x(), warnings);
    EXPECT_EQ(noteAt(tracks, 0, 2).getVelocity(), 55);  // 100 * 127 / 115 = 110.4
}

TEST(MidiLevelConversion, MovesDrumKeysOutOfRangeToTheLowestKeyWithOneWarning) {
    // Kel channel 9 (track 2, channel 1) plays on MIDI channel 9 until reassigned.
    KelTrackList tracks(4);
    tracks[2].push_back(note(1, 60, 40));  // 60 + 45 = 105, above 81
    std::string warnings;
    convertMidiLevels(tracks, midiLevelsKel2x(), midiLevelsKel11(), warnings);
    const KelEventNote& drum = noteAt(tracks, 2, 0);
    EXPECT_EQ(drum.getKey(), 2);
    // Key 2 with a shift of one octave down stands for 2 + 45 - 12 = 35, the key whose levels the
    // velocity below uses.
    EXPECT_EQ(drum.getOctaveShift(), -1);
    EXPECT_EQ(drum.getChannel(), 1);
    EXPECT_EQ(warnings, "* Drum key out of range.\n");
    EXPECT_EQ(drum.getVelocity(), 42);  // key 35: 80 * 127 / 120 = 84.7
}

TEST(MidiLevelConversion, ChannelAssignmentDecidesWhichNotesAreDrums) {
    KelTrackList tracks(4);
    // Channel 0 of track 0 moves to MIDI channel 9: key 1 + 45 is drum key 46
    // (90 -> 72 from the 1.1 to the 2.x set).
    tracks[0].push_back(change(KelEventChannelChange::kChannelAssign, 0, 9));
    tracks[0].push_back(note(0, 1, 40));
    // Channel 1 of track 2 leaves MIDI channel 9 and is melodic without a bank.
    tracks[2].push_back(change(KelEventChannelChange::kChannelAssign, 1, 3));
    tracks[2].push_back(note(1, 60, 40));
    std::string warnings;
    EXPECT_DOUBLE_EQ(convertMidiLevels(tracks, midiLevelsKel11(), midiLevelsKel2x(), warnings), 1.0);
    EXPECT_EQ(noteAt(tracks, 0, 1).getVelocity(), 32);  // 80 * 72 / 90 = 64
    EXPECT_EQ(noteAt(tracks, 2, 1).getVelocity(), 40);
    // Treated as a drum, key 60 would be 105, out of range, and would be moved with a warning. The
    // unchanged key and the empty warnings show that the assignment took effect.
    EXPECT_EQ(noteAt(tracks, 2, 1).getKey(), 60);
    EXPECT_EQ(warnings, "");
}

TEST(MidiLevelConversion, MeasuringPassChangesNoVelocity) {
    KelTrackList tracks = melodicSong(2, 15, 63);
    std::string warnings;
    const double factor = convertMidiLevelsPass(tracks, midiLevelsKel11(), midiLevelsKel2x(), 1.0,
                                                LevelPass::Measure, warnings);
    // The note would overflow at 139.1, so the factor has to rise above the 1.0 passed in, while
    // the velocity must stay as it was for a later pass to work from.
    EXPECT_GT(factor, 1.0);
    EXPECT_EQ(noteAt(tracks, 0, 2).getVelocity(), 63);
}

}  // namespace

}  // namespace midi_level_conversion_test
