// Controllers, registered parameters, system exclusive messages and the message table.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "synthtest/SignalMeasure.h"

namespace kel::synth::test {
using namespace kel::synth::engine11;
namespace {

// Drives an engine through MIDI-style messages and checks the channel state they leave behind. A
// test builds a fixture with a started engine, sends controllers, bends or system exclusive bytes
// through the dispatcher, then reads the channel and note records directly; rendering is needed
// just where a voice has to fade. The parameterized tests take their inputs and expected values
// from case tables. Order matters for registered parameters: controllers 101 and 100 pick the
// parameter before data entry or a step can reach it.
enum class Field { BendRange, FineTune, CoarseTune };

struct StepCase {
    const char* name;
    // Controller 101 is sent as 0 in these cases, so this value alone picks the parameter: 0 bend
    // range, 1 fine tune, 2 coarse tune.
    unsigned rpnLsb;
    unsigned entryMsb;
    int entryLsb;                       // -1: none
    std::vector<unsigned> controllers;  // 96 increment, 97 decrement
    Field field;
    int expected;
};

void PrintTo(const StepCase& c, std::ostream* out) {
    *out << c.name;
}

// Maps the case's enum to the channel field, so one test body can check three parameters. The
// final return is reached only by a value outside the enum.
int fieldOf(const ChannelState& channel, Field field) {
    switch (field) {
        case Field::BendRange:
            return channel.bendRange;
        case Field::FineTune:
            return channel.fineTune;
        case Field::CoarseTune:
            return channel.coarseTune;
    }
    return 0;
}

class DataStepTest : public ::testing::TestWithParam<StepCase> {};

// Selects, enters a value, then steps it. The selection has to come first, because data entry and
// the step controllers act on whichever parameter is selected at that moment.
TEST_P(DataStepTest, StepsTheSelectedParameterWithinItsRange) {
    WaveformRom rom;
    Engine11Fixture f(rom.rom());
    const StepCase& c = GetParam();
    f.control(0, 101, 0);
    f.control(0, 100, c.rpnLsb);
    f.control(0, 6, c.entryMsb);
    // A negative value leaves controller 38 unsent, so the low seven bits of the entry count as
    // zero in the expected results.
    if (c.entryLsb >= 0) {
        f.control(0, 38, static_cast<unsigned>(c.entryLsb));
    }
    for (const unsigned controller : c.controllers) {
        // A step that is stopped by the range limit still returns 1, so the return value does not
        // tell whether the field moved.
        EXPECT_EQ(f.control(0, controller, 0), 1);
    }
    EXPECT_EQ(fieldOf(f.engine().channels[0], c.field), c.expected);
}

// Bend range counts 128 per semitone: entry 2 gives 256 and one step 384, while entry 127 gives
// 16256 and the next step stops at 16383. Fine tune is the 14-bit entry minus 8192, so 64 gives 0,
// and five steps down and one up give -4. Coarse tune is the entry minus 64, which limits it to
// -64 through 63.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataStepTest,
    ::testing::Values(StepCase{"FineTuneStaysAtTop", 1, 127, 127, {96}, Field::FineTune, 8191},
                      StepCase{
                          "FineTuneStepsByOne", 1, 64, -1, {97, 97, 97, 97, 97, 96}, Field::FineTune, -4},
                      StepCase{"FineTuneStaysAtBottom", 1, 0, -1, {97}, Field::FineTune, -8192},
                      StepCase{"FineTuneLsbStopsAtTop", 1, 127, 127, {}, Field::FineTune, 8191},
                      StepCase{"BendRangeStopsAtTop", 0, 127, -1, {96, 96}, Field::BendRange, 16383},
                      StepCase{"BendRangeStepsBySemitone", 0, 2, -1, {96}, Field::BendRange, 384},
                      StepCase{"BendRangeStopsAtZero", 0, 1, -1, {97, 97}, Field::BendRange, 0},
                      StepCase{"CoarseTuneStaysAtTop", 2, 127, -1, {96}, Field::CoarseTune, 63},
                      StepCase{"CoarseTuneStaysAtBottom", 2, 0, -1, {97}, Field::CoarseTune, -64},
                      StepCase{"CoarseTuneStepsByOne", 2, 64, -1, {96, 96, 97}, Field::CoarseTune, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataStepSelectionTest, StepsNeedASelectedRegisteredParameter) {
    WaveformRom rom;
    Engine11Fixture f(rom.rom());
    // With nothing selected, neither the step nor the data entry may touch a parameter: the bend
    // range keeps its initial 2 semitones, 2 * 128 = 256.
    f.control(0, 96, 0);
    f.control(0, 6, 10);
    EXPECT_EQ(f.engine().channels[0].bendRange, 256);
    // An NRPN selection takes over.
    f.control(0, 101, 0);
    // Bend range is selected first, so the later step would raise it to 384 if the NRPN did not
    // replace the selection.
    f.control(0, 100, 0);
    f.control(0, 99, 1);
    f.control(0, 98, 1);
    f.control(0, 96, 0);
    EXPECT_EQ(f.engine().channels[0].bendRange, 256);
    // The field reads 2 after an NRPN selection and 0 when nothing is selected, as the controller
    // reset test shows.
    EXPECT_EQ(f.engine().channels[0].parameterSelected, 2);
}

// Moves both the values that must survive controller 121 and those that must return to their
// defaults, so neither group can pass by never having changed.
TEST(ResetControllersTest, ResetsControllersButKeepsVolumeAndTuning) {
    WaveformRom rom;
    Engine11Fixture f(rom.rom());
    f.control(3, 7, 50);
    f.control(3, 11, 20);
    f.control(3, 64, 127);
    f.bend(3, 0);
    f.control(3, 101, 0);
    f.control(3, 100, 0);
    f.control(3, 6, 12);
    f.control(3, 121, 0);
    const ChannelState& c = f.engine().channels[3];
    EXPECT_EQ(c.volume, 50);
    EXPECT_EQ(c.expression, 127);
    EXPECT_EQ(c.sustain, 0);
    EXPECT_EQ(c.pitchBend, 0);
    // The 12 semitones entered above survive at 128 units each, 1536 in total.
    EXPECT_EQ(c.bendRange, 12 * 128);
    // The reset also drops the selection and puts 127 in both number halves, the MIDI null
    // parameter. Without that, a later data entry would still change the bend range.
    EXPECT_EQ(c.parameterSelected, 0);
    EXPECT_EQ(c.rpnMsb, 127);
    EXPECT_EQ(c.rpnLsb, 127);
}

struct SysexCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // The dispatcher's return value, which is separate from whether anything was reset: a complete
    // message that asks for nothing here still gives 1.
    int result;
    bool resets;
};

void PrintTo(const SysexCase& c, std::ostream* out) {
    *out << c.name;
}

class GeneralMidiTest : public ::testing::TestWithParam<SysexCase> {};

// Moves several channels away from their defaults and starts two notes, so a reset, or its
// absence, shows in both channel state and note state.
TEST_P(GeneralMidiTest, ResetsChannelsAndReleasesNotesOnlyForGeneralMidiOnOrOff) {
    WaveformRom rom;
    Engine11Fixture f(rom.rom());
    f.program(2, 7);
    f.control(2, 7, 30);
    f.control(2, 10, 0);
    f.control(midi::kRhythmChannel, 0, 124);
    // The pedal is down on channel 2, so an ordinary note-off there would leave the note held. The
    // reset has to release it regardless.
    f.control(2, 64, 127);
    f.bend(2, 100);
    f.noteOn(2, 60);
    f.noteOn(5, 64);
    f.render(256);

    EXPECT_EQ(f.sysex(GetParam().bytes), GetParam().result);
    if (GetParam().resets) {
        for (unsigned c = 0; c < kChannels; ++c) {
            const ChannelState& channel = f.engine().channels[c];
            // The expected program comes from the channel number, since the rhythm channel starts
            // on a different one from the melodic channels.
            const ChannelState initial = initialChannelState(c);
            EXPECT_EQ(channel.program, initial.program) << c;
            EXPECT_EQ(channel.volume, 100) << c;
            EXPECT_EQ(channel.pan, 0) << c;
            EXPECT_EQ(channel.bank, 120) << c;
            EXPECT_EQ(channel.sustain, 0) << c;
            EXPECT_EQ(channel.pitchBend, 0) << c;
        }
        EXPECT_EQ(f.engine().channels[midi::kRhythmChannel].program, 128);
        // Released at once, sustain or not, and fading out.
        EXPECT_FALSE(f.noteActive(0));
        EXPECT_FALSE(f.noteActive(1));
        // Notes become inactive at the message, but their voices need rendered frames to finish
        // fading.
        f.render(22050);
        EXPECT_EQ(f.activeVoices(), 0);
    } else {
        // A message that is accepted or refused without a reset must leave the settings and both
        // notes as they were.
        EXPECT_EQ(f.engine().channels[2].program, 7);
        EXPECT_EQ(f.engine().channels[2].volume, 30);
        EXPECT_TRUE(f.noteActive(0));
        EXPECT_TRUE(f.noteActive(1));
    }
}

// The resetting messages are six bytes long, addressed to device 0x7F or 0, with 0x01 or 0x02 in
// the fifth byte. An extra byte, another device or another fifth byte still returns 1 without
// effect; a missing 0xF7 or an empty message returns 0.
INSTANTIATE_TEST_SUITE_P(
    Messages, GeneralMidiTest,
    ::testing::Values(SysexCase{"OnForAllDevices", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, 1, true},
                      SysexCase{"OffForDeviceZero", {0xF0, 0x7E, 0x00, 0x09, 0x02, 0xF7}, 1, true},
                      SysexCase{"SevenBytes", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0x00, 0xF7}, 1, false},
                      SysexCase{"OtherDevice", {0xF0, 0x7E, 0x10, 0x09, 0x01, 0xF7}, 1, false},
                      SysexCase{"GeneralMidiTwo", {0xF0, 0x7E, 0x7F, 0x09, 0x03, 0xF7}, 1, false},
                      SysexCase{
                          "RealTimeMasterVolume", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x7F, 0xF7}, 1, false},
                      SysexCase{"Unterminated", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0x00}, 0, false},
                      SysexCase{"Empty", {}, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DispatchTest, RefusesTypesWithoutHandlerAndAMissingEngine) {
    WaveformRom rom;
    Engine11Fixture f(rom.rom());
    for (const unsigned type : {3u, 5u, 6u, 10u, 16u, 255u}) {
        EXPECT_EQ(f.send(type, 0), 0) << type;
    }
    // A null engine is refused with 0 even for a message type that has a handler.
    EXPECT_EQ(engineDispatch(nullptr, kMessageNoteOn, packEngineMessage(0, 60, 100)), 0);
    EXPECT_EQ(f.control(0, 3, 10), 1);
    // The packed value carries the channel first and the pressure second, so 90 must land on
    // channel 4.
    EXPECT_EQ(f.send(kMessageChannelPressure, packEngineMessage(4, 90)), 1);
    EXPECT_EQ(f.engine().channels[4].pressure, 90);
}

TEST(DispatchTest, StoppedEngineIgnoresNotesAndRendersNothing) {
    WaveformRom rom;
    Engine11Fixture f(rom.rom());
    f.noteOn(0, 60);
    EXPECT_EQ(f.send(kMessageStop, 0), 1);
    // The note is answered with 1 although it starts no voice; callers can't use the result to
    // detect a stopped engine.
    EXPECT_EQ(f.noteOn(0, 62), 1);
    // The count is already zero before any frame is rendered, so stopping also ended the voice of
    // key 60.
    EXPECT_EQ(f.activeVoices(), 0);
    EXPECT_EQ(peakOf(f.render(512)), 0);
    EXPECT_EQ(f.send(kMessageStart, 0), 1);
    f.noteOn(0, 62);
    EXPECT_GT(peakOf(f.render(512)), 0);
}

}  // namespace
}  // namespace kel::synth::test
