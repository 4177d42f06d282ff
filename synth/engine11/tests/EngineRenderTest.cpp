// Levels and pan of rendered notes, the sample copies, the filter, and reset beside a render.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "synthtest/SignalMeasure.h"

namespace kel::synth::test {
using namespace kel::synth::engine11;
namespace {

// Checks rendered output by its peaks, its sample steps and, for block sizes, by exact comparison.
// The level tests use a square wave at full scale, so the peak equals the product of the gains and
// can be compared directly. The copy and filter tests build a sound set with one sample and one
// instrument, which lets them choose loop points and filter settings freely. The reset tests check
// that voices and channels are cleared in place, also while another thread is rendering.
constexpr std::int32_t kFullScale = WaveformRom::kAmplitude * 4096;
// The shape's enum value doubles as its program number.
constexpr unsigned kSquare = static_cast<unsigned>(WaveformRom::Shape::Square);

struct Peaks {
    std::int32_t left = 0;
    std::int32_t right = 0;
};

// Renders and drops 1024 frames first, so attack and level changes have settled before the peaks
// are taken. Each call moves the engine on by 3072 frames.
Peaks steadyPeaks(Engine11Fixture& f) {
    f.render(1024);
    const std::vector<std::int32_t> out = f.render(2048);
    return {peakOf(channelOf(out, 0)), peakOf(channelOf(out, 1))};
}

class LevelTest : public ::testing::Test {
protected:
    // Runs after the members are built, so the engine is already started when the levels and
    // program are set.
    void SetUp() override {
        setFullScale(f, 0);
        f.program(0, kSquare);
    }

    // Declared before the engine fixture, which is built from it and must be destroyed before it.
    WaveformRom m_rom;
    Engine11Fixture f{m_rom.rom()};
};

TEST_F(LevelTest, FullScaleNotePlaysTheSampleUnchanged) {
    f.noteOn(0, 60, 127);
    const Peaks peaks = steadyPeaks(f);
    // Exact equality holds because master volume, channel volume, expression and velocity are all
    // 127; any rounding loss in the gain chain would show here.
    EXPECT_EQ(peaks.left, kFullScale);
    EXPECT_EQ(peaks.right, kFullScale);
}

TEST_F(LevelTest, HardPanSilencesTheOtherSide) {
    // Pan 0 is hard left, so the right side must be exactly zero, not merely quiet.
    f.control(0, 10, 0);
    f.noteOn(0, 60, 127);
    Peaks peaks = steadyPeaks(f);
    EXPECT_EQ(peaks.left, kFullScale);
    EXPECT_EQ(peaks.right, 0);
    // A pan change reaches the sounding note.
    f.control(0, 10, 127);
    peaks = steadyPeaks(f);
    EXPECT_LT(peaks.left, kFullScale / 32);  // 127 is one step short of hard right
    EXPECT_EQ(peaks.right, kFullScale);
}

TEST_F(LevelTest, ZeroVelocityOrMasterVolumeIsSilent) {
    // Velocity 0 starts a silent note here instead of acting as a note-off, as the active check
    // below shows.
    f.noteOn(0, 60, 0);
    EXPECT_EQ(steadyPeaks(f).left, 0);
    EXPECT_TRUE(f.noteActive(0));
    f.noteOn(0, 62, 127);
    EXPECT_GT(steadyPeaks(f).left, 0);
    // The note on key 62 is still sounding, so master volume has to reach running voices.
    f.send(kMessageMasterVolume, 0);
    EXPECT_EQ(steadyPeaks(f).left, 0);
}

TEST_F(LevelTest, HalfVolumeFollowsTheSquareLaw) {
    f.noteOn(0, 60, 127);
    f.control(0, 7, 64);
    const double ratio = static_cast<double>(steadyPeaks(f).left) / kFullScale;
    // 64 / 127 is about 0.504 and its square about 0.254. Expression follows the same law, so with
    // both at 64 the level falls to about 0.0645.
    EXPECT_NEAR(ratio, (64.0 / 127) * (64.0 / 127), 0.01);
    f.control(0, 11, 64);
    const double both = static_cast<double>(steadyPeaks(f).left) / kFullScale;
    EXPECT_NEAR(both, ratio * (64.0 / 127) * (64.0 / 127), 0.01);
}

TEST_F(LevelTest, BlocksOfAnySizeRenderTheSameSignal) {
    f.noteOn(0, 61, 127);
    std::vector<std::int32_t> pieces;
    // The sizes include one frame, both neighbours of 128 and a longer run, 685 frames in all.
    // State carried from call to call must not depend on where a call ends.
    for (const std::size_t frames : {1, 127, 128, 129, 300}) {
        const std::vector<std::int32_t> part = f.render(frames);
        pieces.insert(pieces.end(), part.begin(), part.end());
    }
    WaveformRom rom;
    // A second engine gets the same setup and note, then renders the same frame count in one call.
    // The vector holds two values per frame, hence the division by two.
    Engine11Fixture whole(rom.rom());
    setFullScale(whole, 0);
    whole.program(0, kSquare);
    whole.noteOn(0, 61, 127);
    // Only the envelope steps may differ, and a full sustain never moves.
    EXPECT_EQ(pieces, whole.render(pieces.size() / 2));
}

// A single looped sample, played through a chosen instrument.
class OneSampleRom {
public:
    // Takes ownership of the bytes and points the descriptor at them, replacing whatever pointer
    // it came with. The sample span refers to a member of this object, so a copied or moved
    // instance would still point into the original; keep it in place while an engine uses it.
    OneSampleRom(std::vector<std::int8_t> data, SampleDescriptor descriptor, Instrument instrument)
        : m_data(std::move(data)), m_sample(descriptor), m_instrument(instrument) {
        // Empty data becomes an explicit null pointer, which the case without data relies on.
        m_sample.data = m_data.empty() ? nullptr : m_data.data();
        // The same instrument fills every melodic slot, so tests need no program change.
        m_melodic.fill(m_instrument);
        m_rom = {std::span(&m_sample, 1), m_melodic, {}};
    }
    const Rom& rom() const { return m_rom; }

private:
    std::vector<std::int8_t> m_data;
    SampleDescriptor m_sample;
    Instrument m_instrument;
    std::array<Instrument, kMelodicInstruments> m_melodic{};
    Rom m_rom;
};

// A base for tests that then change single bytes: cutoff, amplitude sustain and gain are at 127,
// and the rest keep their defaults.
Instrument plainInstrument() {
    Instrument instrument;
    instrument.bytes[instrument::kCutoffNote] = 127;
    instrument.bytes[instrument::kAmplitudeSustain] = 127;
    instrument.bytes[instrument::kGain] = 127;
    return instrument;
}

struct CopyCase {
    const char* name;
    // Bytes really supplied, separate from the size the descriptor claims, so a case can describe
    // 100 samples and provide none.
    std::size_t dataSize;
    std::uint32_t size;
    // Loop points have 12 fractional bits: 64 << 12 is sample 64, and adding 2048 is half a
    // sample.
    std::int32_t loopStart;
    std::int32_t loopEnd;
    std::int32_t expectedStart;
    std::int32_t expectedEnd;
};

void PrintTo(const CopyCase& c, std::ostream* out) {
    *out << c.name;
}

class SampleCopyTest : public ::testing::TestWithParam<CopyCase> {};

// The copies are heap buffers of exactly size + guard bytes, so the address sanitizer sees any
// read past them while notes at the highest pitch sweep the whole loop.
TEST_P(SampleCopyTest, KeepsTheLoopInsideTheCopyAndItsGuardBytes) {
    const CopyCase& c = GetParam();
    std::vector<std::int8_t> data(c.dataSize);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // A rising ramp from 10 gives distinct, nonzero bytes, so a guard byte taken from the
        // wrong position is noticed.
        data[i] = static_cast<std::int8_t>(10 + i);
    }
    OneSampleRom rom(data, {nullptr, c.size, c.loopStart, c.loopEnd, 1u << 21}, plainInstrument());
    Engine11Fixture f(rom.rom());
    const SampleCopy& copy = f.engine().samples.at(0);
    EXPECT_EQ(copy.loopStart, c.expectedStart);
    EXPECT_EQ(copy.loopEnd, c.expectedEnd);
    for (int i = 0; i < kGuardBytes; ++i) {
        // The guard repeats the sample from its start, wrapping when the sample is shorter than
        // the guard: two samples 10 and 11 continue as 10, 11, 10, 11. The copy therefore needs at
        // least one sample.
        EXPECT_EQ(copy.data[copy.size + i], copy.data[i % copy.size]);
    }
    for (const unsigned key : {0u, 60u, 61u, 110u, 127u}) {
        f.noteOn(0, key);
        f.render(4096);
        f.noteOff(0, key);
    }
}

// A loop end past the data, or below zero, becomes the copy's size, and a start that is negative
// or after the end becomes 0. With start 50 and end 20, the end is kept and the loop runs from 0
// to 20. Without data the copy loops over a single sample.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, SampleCopyTest,
    ::testing::Values(CopyCase{"LoopToTheLastSample", 64, 64, 0, 64 << 12, 0, 64 << 12},
                      CopyCase{"FractionalLoop", 64, 64, 3 << 12, (60 << 12) + 2048, 3 << 12,
                               (60 << 12) + 2048},
                      CopyCase{"LoopEndBeyondTheData", 64, 64, 0, 4096 << 12, 0, 64 << 12},
                      CopyCase{"LoopStartAfterLoopEnd", 64, 64, 50 << 12, 20 << 12, 0, 20 << 12},
                      CopyCase{"NegativeLoop", 64, 64, -5, -1, 0, 64 << 12},
                      CopyCase{"ShorterThanTheGuard", 2, 2, 0, 2 << 12, 0, 2 << 12},
                      CopyCase{"NoData", 0, 100, 0, 100 << 12, 0, 1 << 12}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FilterTest, StrongestResonanceAtTheHighestCutoffStaysBounded) {
    Instrument instrument = plainInstrument();
    instrument.bytes[instrument::kResonance] = 127;
    instrument.bytes[instrument::kFilterDepth] = 127;
    instrument.bytes[instrument::kFilterStart] = 127;
    instrument.bytes[instrument::kFilterSustain] = 127;
    WaveformRom waves;
    const SampleDescriptor square =
        waves.rom().samples[WaveformRom::sampleIndex(WaveformRom::Shape::Square, 0)];
    // The bytes are copied out of the wave set because the one-sample set owns its data.
    const std::vector<std::int8_t> data(square.data, square.data + square.size);
    for (const int mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        // The mode sits in the upper four bits of the byte, so modes 1, 2 and 3 are stored as 16,
        // 32 and 48.
        instrument.bytes[instrument::kFilterMode] = static_cast<std::uint8_t>(mode << 4);
        OneSampleRom rom(data, square, instrument);
        Engine11Fixture f(rom.rom());
        setFullScale(f, 0);
        for (const unsigned key : {30u, 90u, 127u}) {
            f.noteOn(0, key);
            // The key is held for 22050 frames to give an unstable filter time to grow.
            const std::int32_t peak = peakOf(f.render(22050));
            EXPECT_GT(peak, 0);
            // Resonance may lift the signal above full scale, so the limit is a generous multiple
            // that still catches runaway output.
            EXPECT_LT(peak, 16 * kFullScale);
            f.noteOff(0, key);
            f.render(22050);
        }
    }
}

TEST(FilterTest, LowPassTakesTheEdgesOffASquare) {
    Instrument instrument = plainInstrument();
    instrument.bytes[instrument::kFilterMode] = 1 << 4;
    // Lowers the cutoff from 127 to 60 while key 40 plays, so the fundamental passes and the sharp
    // edges are reduced.
    instrument.bytes[instrument::kCutoffNote] = 60;
    WaveformRom waves;
    const SampleDescriptor square =
        waves.rom().samples[WaveformRom::sampleIndex(WaveformRom::Shape::Square, 6)];
    OneSampleRom rom(std::vector<std::int8_t>(square.data, square.data + square.size), square, instrument);
    Engine11Fixture f(rom.rom());
    setFullScale(f, 0);
    f.noteOn(0, 40);
    const std::vector<std::int32_t> out = channelOf(f.render(8192), 0);
    // Largest step between neighbouring samples: a square's edge is one full swing.
    std::int32_t steepest = 0;
    // Starting at 2049 makes 2048 the earliest sample compared, which leaves the note's onset out
    // of the measurement.
    for (std::size_t i = 2049; i < out.size(); ++i) {
        steepest = std::max(steepest, std::abs(out[i] - out[i - 1]));
    }
    // Guards against a filter that passes the step check simply by silencing the note.
    EXPECT_GT(peakOf(out), kFullScale / 4);
    // An unfiltered edge spans twice full scale, so the limit is one sixteenth of that swing.
    EXPECT_LT(steepest, kFullScale / 8);
}

TEST(FilteredProgramsTest, EveryFilterModeSoundsAndEnds) {
    WaveformRom rom;
    Engine11Fixture f(rom.rom());
    // The bank is sent before the program changes, which is when MIDI bank select takes effect.
    f.control(0, 0, 124);
    for (unsigned program = 0; program < 4; ++program) {
        f.program(0, program);
        f.noteOn(0, 60);
        EXPECT_GT(peakOf(f.render(8192)), 0) << program;
        f.noteOff(0, 60);
        // A longer tail than in the other tests gives these programs' releases time to end.
        f.render(22050 * 3);
        EXPECT_EQ(f.activeVoices(), 0) << program;
    }
}

// A render thread runs while the event thread plays notes and resets the engine. Nothing of
// the engine may be freed under the render.
TEST(ResetTest, ResetInPlaceLeavesARunningRenderSafe) {
    WaveformRom rom;
    Engine11Fixture f(rom.rom());
    std::atomic<bool> done{false};
    // The thread uses the fixture and the flag by reference, so it must be joined before either
    // goes out of scope.
    std::thread render([&f, &done] {
        std::vector<std::int32_t> buffer(kBlockFrames * 2);
        while (!done.load()) {
            // Cleared before each render, so the buffer starts from silence as the fixture's own
            // render helper does.
            std::fill(buffer.begin(), buffer.end(), 0);
            renderEngine(f.engine(), buffer);
        }
    });
    for (int round = 0; round < 500; ++round) {
        f.noteOn(0, 60 + round % 12);
        // Drum keys run from 36 to 75, inside the kit's range of 35 to 81, so each round starts a
        // drum voice as well as a melodic one.
        f.noteOn(midi::kRhythmChannel, 36 + round % 40);
        resetEngine(f.engine());
    }
    done = true;
    // The checks below read engine state directly, so the render thread has to be finished first.
    render.join();
    EXPECT_EQ(f.activeVoices(), 0);
    EXPECT_EQ(peakOf(f.render(256)), 0);
    // No start message is sent again: a reset leaves the engine running and able to play.
    f.noteOn(0, 60);
    EXPECT_GT(peakOf(f.render(256)), 0);
}

TEST(ResetTest, ResetEndsEveryVoiceAndRestoresTheChannels) {
    WaveformRom rom;
    Engine11Fixture f(rom.rom());
    f.control(0, 7, 20);
    f.send(kMessageMasterTune, 5 << 16);
    f.noteOn(0, 60);
    f.noteOn(midi::kRhythmChannel, 40);
    f.render(128);
    resetEngine(f.engine());
    // Voices are already inactive before another frame is rendered. Unlike a release or the
    // silence message, a reset leaves no fade, and the last check confirms there is no tail.
    EXPECT_EQ(f.activeVoices(), 0);
    EXPECT_FALSE(f.noteActive(0));
    EXPECT_EQ(f.engine().channels[0].volume, 100);
    EXPECT_EQ(f.engine().masterTune, 0);
    EXPECT_EQ(peakOf(f.render(128)), 0);
}

}  // namespace
}  // namespace kel::synth::test
