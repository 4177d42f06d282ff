// Pitch of rendered notes, measured from the output.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "EngineFixture.h"
#include "synthtest/SignalMeasure.h"

namespace kel::synth::test {
using namespace kel::synth::engine11;
namespace {

// Renders notes and compares the frequency measured in the output with the one expected for the
// key. Settings made before a note, such as bend, tuning parameters and master tune, are checked
// through a table of cases; changes to a sounding note are checked by measuring again after the
// message. Measurements skip the first frames of a render and use the left channel. Results are
// compared as ratios, so one relative tolerance serves low and high keys.
constexpr double kRate = kSampleRate;
// About 5 cents, since 1200 * log2(1.003) is 5.2. A semitone is a ratio of about 1.059, so a
// neighbouring key can't pass.
constexpr double kTolerance = 0.003;  // relative

// Measures while the key is held, then releases it and renders 4096 more frames so the voice can
// end before the next call. Without that tail, successive notes would overlap and disturb the
// measurement.
double playAndMeasure(Engine11Fixture& f, unsigned channel, unsigned key) {
    f.noteOn(channel, key);
    const std::vector<std::int32_t> out = f.render(8192);
    f.noteOff(channel, key);
    f.render(4096);
    // Kept in a named vector because the span passed on below merely views it.
    const std::vector<std::int32_t> left = channelOf(out, 0);
    return measureFrequency(std::span(left).subspan(512), kRate);
}

class MelodyPitchTest : public ::testing::TestWithParam<int> {};

TEST_P(MelodyPitchTest, PlaysEveryNoteOfTheMelodyAtItsKeyFrequency) {
    WaveformRom rom;
    Engine11Fixture f(rom.rom());
    f.program(0, static_cast<unsigned>(GetParam()));
    // Low to high, with keys from 111 on played by the high sample.
    for (const unsigned key : {45u, 57u, 60u, 64u, 67u, 69u, 72u, 76u, 84u, 96u, 115u}) {
        SCOPED_TRACE("key " + std::to_string(key));
        EXPECT_NEAR(playAndMeasure(f, 0, key) / keyFrequency(key), 1.0, kTolerance);
        // Confirms that the release inside the helper was long enough, so the next key is measured
        // alone.
        EXPECT_EQ(f.activeVoices(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, MelodyPitchTest, ::testing::Values(0, 1, 2, 3, 4),
                         [](const auto& info) { return "Program" + std::to_string(info.param); });

struct TuningCase {
    const char* name;
    std::function<void(Engine11Fixture&)> apply;
    // Expected shift from key 69. It may be fractional, as the bend and fine tune cases need.
    double semitones;
};

void PrintTo(const TuningCase& c, std::ostream* out) {
    *out << c.name;
}

class TuningTest : public ::testing::TestWithParam<TuningCase> {};

// The change is applied before the note starts, so this covers the pitch computed at note-on;
// retuning a sounding note is tested separately below.
TEST_P(TuningTest, ShiftsThePitchOfTheNextNote) {
    WaveformRom rom;
    Engine11Fixture f(rom.rom());
    GetParam().apply(f);
    EXPECT_NEAR(playAndMeasure(f, 0, 69) / keyFrequency(69 + GetParam().semitones), 1.0, kTolerance);
}

// Sends both halves of the parameter number. Callers follow it with data entry on the same
// channel, 0.
void selectRpn(Engine11Fixture& f, unsigned lsb) {
    f.control(0, 101, 0);
    f.control(0, 100, lsb);
}

// A bend value is centred on 8192 and scaled by the range, 2 semitones by default. The top value
// 16383 gives 8191 / 8192 of the range, just under 2, while 0 gives the full -2.
INSTANTIATE_TEST_SUITE_P(
    Cases, TuningTest,
    ::testing::Values(TuningCase{"BendUp", [](Engine11Fixture& f) { f.bend(0, 16383); }, 2.0 * 8191 / 8192},
                      TuningCase{"BendDown", [](Engine11Fixture& f) { f.bend(0, 0); }, -2.0},
                      TuningCase{"BendRangeTwelve",
                                 [](Engine11Fixture& f) {
                                     selectRpn(f, 0);
                                     f.control(0, 6, 12);
                                     // The lowest bend is -8192 / 8192 of the range, so the 12
                                     // semitones entered just before appear as a full octave down.
                                     f.bend(0, 0);
                                 },
                                 -12.0},
                      TuningCase{"FineTuneHalf",
                                 [](Engine11Fixture& f) {
                                     selectRpn(f, 1);
                                     // 96 * 128 - 8192 = 4096, which is half of the 8192 units in
                                     // a semitone.
                                     f.control(0, 6, 96);
                                 },
                                 0.5},
                      TuningCase{"CoarseTuneFive",
                                 [](Engine11Fixture& f) {
                                     selectRpn(f, 2);
                                     // Coarse tune is centred on 64, so 69 gives 5 semitones.
                                     f.control(0, 6, 69);
                                 },
                                 5.0},
                      TuningCase{"MasterTuneDownSeven",
                                 [](Engine11Fixture& f) {
                                     // Master tune has 65536 units per semitone. The negative
                                     // value travels as its two's complement pattern, -458752
                                     // becoming 0xFFF90000, and has to be read back as signed.
                                     f.send(kMessageMasterTune, static_cast<std::uint32_t>(-7 * 65536));
                                 },
                                 -7.0},
                      TuningCase{"NrpnDataEntryChangesNothing",
                                 [](Engine11Fixture& f) {
                                     // Controllers 99 and 98 select an NRPN, so the data entry
                                     // after them must not act as a tuning parameter.
                                     f.control(0, 99, 0);
                                     f.control(0, 98, 0);
                                     f.control(0, 6, 100);
                                 },
                                 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SoundingPitchTest, BendAndMasterTuneRetuneASoundingNote) {
    WaveformRom rom;
    Engine11Fixture f(rom.rom());
    f.noteOn(0, 60);
    f.render(1024);
    // The key stays down, so the lower pitch can only come from the running voice: 60 - 2 = 58.
    f.bend(0, 0);
    const std::vector<std::int32_t> bent = channelOf(f.render(8192), 0);
    EXPECT_NEAR(measureFrequency(std::span(bent).subspan(256), kRate) / keyFrequency(58), 1.0, kTolerance);

    f.send(kMessageMasterTune, 12 * 65536);
    const std::vector<std::int32_t> tuned = channelOf(f.render(8192), 0);
    // The earlier bend is still in force and adds to the master tune: 60 - 2 + 12 = 70.
    EXPECT_NEAR(measureFrequency(std::span(tuned).subspan(256), kRate) / keyFrequency(70), 1.0, kTolerance);
}

TEST(SoundingPitchTest, BendOnAnotherChannelLeavesTheNoteAlone) {
    WaveformRom rom;
    Engine11Fixture f(rom.rom());
    f.noteOn(0, 60);
    // The lowest bend would move channel 1 by 2 semitones; the note on channel 0 must stay at key
    // 60.
    f.bend(1, 0);
    const std::vector<std::int32_t> out = channelOf(f.render(8192), 0);
    EXPECT_NEAR(measureFrequency(std::span(out).subspan(512), kRate) / keyFrequency(60), 1.0, kTolerance);
}

}  // namespace
}  // namespace kel::synth::test
