// orgel11 through its entries: constants, callbacks, position, engine slots and the object's
// translation of Kel arguments.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "CheckedEngineLibrary.h"
#include "NotePeriod.h"
#include "synthtest/SignalMeasure.h"

namespace kel::synth::test {
namespace {

constexpr unsigned kFrames = 128;

// The interval in cents from `reference` up to `shifted`.
double centsBetween(std::span<const std::int32_t> reference, std::span<const std::int32_t> shifted) {
    // A shorter period is a higher pitch, so the reference goes on top: periods of 50 and 25
    // samples give 1200 * log2(2) = 1200 cents up. periodOf() returns 0 when it finds no pitch;
    // the result is then infinite or NaN, and EXPECT_NEAR fails.
    return 1200.0 * std::log2(periodOf(reference) / periodOf(shifted));
}

struct Call {
    void* userData;
    std::uint64_t position;
    int voiceCount;
};

// The recorder's address is passed as userData and comes back in each call, which is how the
// static function finds its instance. The recorder must stay at that address while it is
// registered.
struct Recorder {
    std::vector<Call> calls;

    static void record(void* userData, std::uint64_t position, int voiceCount) {
        static_cast<Recorder*>(userData)->calls.push_back({userData, position, voiceCount});
    }
};

class Orgel11LibraryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_library.loaded()) << m_library.error(); }

    // Renders into a new buffer of interleaved left and right samples, hence two per frame. A fill
    // other than 0 shows whether the engine adds to the buffer or leaves it alone.
    std::vector<std::int32_t> synthesize(entry::SynthEngineObject& object, unsigned frames,
                                         std::int32_t fill = 0) {
        std::vector<std::int32_t> buffer(std::size_t{frames} * 2, fill);
        object.synthesize(buffer.data(), frames);
        return buffer;
    }

    // Left channel of `blocks` frames of 128.
    std::vector<std::int32_t> renderLeft(entry::SynthEngineObject& object, int blocks) {
        std::vector<std::int32_t> left;
        for (int i = 0; i < blocks; ++i) {
            const std::vector<std::int32_t> block = channelOf(synthesize(object, kFrames), 0);
            left.insert(left.end(), block.begin(), block.end());
        }
        return left;
    }

    // The left channel of key 69 held for 64 blocks, past its attack.
    std::vector<std::int32_t> renderHeldNote(entry::SynthEngineObject& object) {
        object.doNoteOn(0, 69, 60);
        // 64 blocks are 8192 frames, and 7680 remain after the cut. periodOf() takes half of them
        // as its window and can use lags up to 3838 samples, where one sample is about half a
        // cent, well inside kCents.
        std::vector<std::int32_t> left = renderLeft(object, 64);
        left.erase(left.begin(), left.begin() + 512);
        return left;
    }

    // The same note from an object left untuned and unbent.
    std::vector<std::int32_t> renderReferenceNote() {
        // A second object is used so that the tune or bend set on the object under test is not in
        // force here. Both exist at once and take two of the four engine slots.
        EngineLibrary::Object reference = m_library.get();
        return renderHeldNote(*reference);
    }

    // Declared first so that every object goes back to freeSynth before the library unloads.
    EngineLibrary m_library{std::string(KEL_BINARY_DIR) + "/lib/liborgel11.so"};
};

TEST_F(Orgel11LibraryTest, DescribesTheVersion11Engine) {
    EngineLibrary::Object object = m_library.get();
    ASSERT_TRUE(object);
    EXPECT_STREQ(object->getVersion(), "Vorsyn v1.1 2000-07-17");
    EXPECT_EQ(object->getSamplingRate(), 22050);
    EXPECT_EQ(object->getSamplesPerFrame(), 128);
    EXPECT_EQ(object->getMaximumVoices(), 16);
}

// Registration itself makes the one call, with the current position and a count of 0. Notes,
// rendering and reset add none.
TEST_F(Orgel11LibraryTest, VoiceCallbackIsCalledOnceAtRegistrationOnly) {
    EngineLibrary::Object object = m_library.get();
    Recorder first;
    Recorder second;
    EXPECT_EQ(object->addVoiceCallback(&Recorder::record, &first), 0);
    EXPECT_EQ(object->addVoiceCallback(&Recorder::record, &second), 1);
    ASSERT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(first.calls[0].userData, &first);
    EXPECT_EQ(first.calls[0].position, 0u);
    EXPECT_EQ(first.calls[0].voiceCount, 0);

    object->doNoteOn(0, 60, 50);
    object->doNoteOn(0, 64, 50);
    synthesize(*object, kFrames);
    object->doNoteOff(0, 60);
    synthesize(*object, kFrames);
    object->reset();
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(second.calls.size(), 1u);

    // A removed index is not handed out again: with 0 gone and 1 still registered, the next one is
    // 2. Removal returns 1 for a registered index and 0 for one already removed or never given.
    EXPECT_EQ(object->removeVoiceCallback(0), 1);
    EXPECT_EQ(object->removeVoiceCallback(0), 0);
    EXPECT_EQ(object->removeVoiceCallback(7), 0);
    EXPECT_EQ(object->addVoiceCallback(&Recorder::record, &first), 2);
    EXPECT_EQ(object->addVoiceCallback(nullptr, &first), -1);
}

// The position is read by registering a callback, since registration reports it. The same recorder
// is registered three times and must end with three calls, one for each registration.
TEST_F(Orgel11LibraryTest, PositionAdvancesByTheFramesAskedForAndResetsToZero) {
    EngineLibrary::Object object = m_library.get();
    synthesize(*object, 128);
    synthesize(*object, 100);
    synthesize(*object, 7);
    object->doNoteOn(0, 60, 40);
    Recorder recorder;
    object->addVoiceCallback(&Recorder::record, &recorder);
    object->reset();
    object->addVoiceCallback(&Recorder::record, &recorder);
    synthesize(*object, 50);
    object->addVoiceCallback(&Recorder::record, &recorder);
    ASSERT_EQ(recorder.calls.size(), 3u);
    // 128 + 100 + 7 = 235: the position counts the frames asked for and is not rounded up to the
    // engine's 128. The note played in between doesn't move it.
    EXPECT_EQ(recorder.calls[0].position, 235u);
    EXPECT_EQ(recorder.calls[1].position, 0u);
    EXPECT_EQ(recorder.calls[2].position, 50u);
}

// Four objects use up the engine slots. The fifth still exists and answers questions about version
// and rate, but its operations are refused and its buffers are left as they were.
TEST_F(Orgel11LibraryTest, FifthObjectHasNoEngineAndIsHarmless) {
    std::vector<EngineLibrary::Object> objects;
    for (int i = 0; i < 4; ++i) {
        objects.push_back(m_library.get());
        ASSERT_TRUE(objects.back());
        EXPECT_EQ(objects.back()->doNoteOn(0, 60, 50), 1) << i;
    }
    EngineLibrary::Object fifth = m_library.get();
    ASSERT_TRUE(fifth);
    entry::SynthEngineObject& o = *fifth;
    EXPECT_STREQ(o.getVersion(), "Vorsyn v1.1 2000-07-17");
    EXPECT_EQ(o.getSamplingRate(), 22050);
    expectEveryOperationRefused(o, 2, 1);
    const std::vector<std::int32_t> untouched = synthesize(o, kFrames, 12345);
    EXPECT_EQ(untouched, std::vector<std::int32_t>(kFrames * 2, 12345));
    EXPECT_EQ(o.synthesize(nullptr, kFrames), 0);
    Recorder recorder;
    EXPECT_EQ(o.addVoiceCallback(&Recorder::record, &recorder), 0);
    ASSERT_EQ(recorder.calls.size(), 1u);
    // The position moves on without an engine, and even for the null buffer: the two synthesize()
    // calls above asked for 128 frames each, which makes 256.
    EXPECT_EQ(recorder.calls[0].position, 2u * kFrames);
    EXPECT_EQ(o.removeVoiceCallback(0), 1);

    // A freed slot goes to the next new object, not to the one without an engine.
    objects.erase(objects.begin() + 1);
    // The slot freed by the erase doesn't revive the fifth object, so its note is still refused
    // with 0.
    EXPECT_EQ(fifth->doNoteOn(0, 60, 50), 0);
    EngineLibrary::Object next = m_library.get();
    EXPECT_EQ(next->doNoteOn(0, 60, 50), 1);
    EXPECT_GT(peakOf(synthesize(*next, kFrames)), 0);
}

// The block right after the reset must be all zeros, so voices are cut off at once and leave no
// release tail.
TEST_F(Orgel11LibraryTest, ResetSilencesEverySoundingVoice) {
    EngineLibrary::Object object = m_library.get();
    object->doNoteOn(0, 60, 60);
    object->doNoteOn(9, 38, 60);
    EXPECT_GT(peakOf(synthesize(*object, kFrames)), 0);
    EXPECT_EQ(object->reset(), 1);
    EXPECT_EQ(peakOf(synthesize(*object, kFrames)), 0);
}

TEST_F(Orgel11LibraryTest, SynthesizeAddsIntoTheBuffer) {
    EngineLibrary::Object object = m_library.get();
    object->doNoteOn(0, 60, 60);
    const std::vector<std::int32_t> fresh = synthesize(*object, kFrames);
    // The second render must start from the same state as the first; without the reset the new
    // note would sound on top of the old one and the samples could not be compared one by one.
    object->reset();
    object->doNoteOn(0, 60, 60);
    const std::vector<std::int32_t> added = synthesize(*object, kFrames, 1000);
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        // ASSERT stops at the first wrong sample, where EXPECT could report all 256.
        ASSERT_EQ(added[i], fresh[i] + 1000) << i;
    }
}

// Pitches are compared with the same note unshifted, so the instrument's own tuning cancels.
constexpr double kCents = 3.0;

// `tune` is the raw byte handed to the object and `semitones` the shift it must produce.
struct TuneCase {
    const char* name;
    std::uint8_t tune;
    double semitones;
};

// GoogleTest finds this by the argument's namespace and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const TuneCase& c, std::ostream* out) {
    *out << c.name;
}

class Orgel11TuneTest : public Orgel11LibraryTest, public ::testing::WithParamInterface<TuneCase> {};

// Kel passes -12..12 in the byte.
TEST_P(Orgel11TuneTest, CoarseTuneIsASignedSemitoneCount) {
    EngineLibrary::Object object = m_library.get();
    // The tune is set before the note starts, so the whole recording has one pitch. UpTwelve
    // halves the period, which centsBetween() turns into 1200 = 100 * 12.
    EXPECT_EQ(object->doMasterCoarseTune(GetParam().tune), 1);
    const std::vector<std::int32_t> tuned = renderHeldNote(*object);
    EXPECT_NEAR(centsBetween(renderReferenceNote(), tuned), 100 * GetParam().semitones, kCents);
}

// -12 is cast to the byte 244 and -1 is 0xFF. Both must be read as signed; read as unsigned, 0xFF
// would ask for 255 semitones up.
INSTANTIATE_TEST_SUITE_P(Tunes, Orgel11TuneTest,
                         ::testing::Values(TuneCase{"Zero", 0, 0}, TuneCase{"UpTwelve", 12, 12},
                                           TuneCase{"DownTwelve", static_cast<std::uint8_t>(-12), -12},
                                           TuneCase{"DownOne", 0xFF, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// `twoBytes` picks doPitchBend2(), the only call that takes `lsb`; the half-scale cases leave it
// 0.
struct BendCase {
    const char* name;
    bool twoBytes;
    std::uint8_t msb;  // doPitchBend: the half-scale value
    std::uint8_t lsb;
    double semitones;
};

void PrintTo(const BendCase& c, std::ostream* out) {
    *out << c.name;
}

class Orgel11BendTest : public Orgel11LibraryTest, public ::testing::WithParamInterface<BendCase> {};

TEST_P(Orgel11BendTest, BendsBySevenBitHalfScaleOrFourteenBitValues) {
    EngineLibrary::Object object = m_library.get();
    const BendCase& c = GetParam();
    EXPECT_EQ(c.twoBytes ? object->doPitchBend2(0, c.msb, c.lsb) : object->doPitchBend(0, c.msb), 1);
    // The call returns 1 but must change nothing. Had the range of 12 been applied,
    // HalfScaleBottom would be 1200 cents down instead of 200.
    EXPECT_EQ(object->doPitchBendRange(0, 12), 1);  // the 1.1 engine keeps its range
    const std::vector<std::int32_t> bent = renderHeldNote(*object);
    EXPECT_NEAR(centsBetween(renderReferenceNote(), bent), 100 * c.semitones, kCents);
}

// A half-scale value is doubled into the high seven bits: 32 becomes 64 * 128 = 8192, the centre,
// and 63 becomes 126 * 128 = 16128, which is 193.75 cents up. The fourteen-bit top is 16383, or
// 199.98 cents. The two tops differ by about 6 cents, so a tolerance of 3 still tells them apart.
INSTANTIATE_TEST_SUITE_P(Bends, Orgel11BendTest,
                         ::testing::Values(BendCase{"HalfScaleCentre", false, 32, 0, 0},
                                           BendCase{"HalfScaleBottom", false, 0, 0, -2},
                                           BendCase{"HalfScaleTop", false, 63, 0,
                                                    2.0 * (126 * 128 - 8192) / 8192},
                                           BendCase{"FourteenBitTop", true, 127, 127, 2.0 * 8191 / 8192},
                                           BendCase{"FourteenBitCentre", true, 64, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Pan 0 must leave the right channel at exactly 0, which shows that the lowest value is hard left.
TEST_F(Orgel11LibraryTest, HalfScalePanAndVolumeAreDoubled) {
    EngineLibrary::Object object = m_library.get();
    object->doChangePanpot(0, 0);
    object->doNoteOn(0, 60, 63);
    std::vector<std::int32_t> out = synthesize(*object, kFrames * 8);
    EXPECT_GT(peakOf(channelOf(out, 0)), 0);
    EXPECT_EQ(peakOf(channelOf(out, 1)), 0);

    // 32 doubled is 64, the centre, so both channels peak alike; taken as it stands, 32 would lie
    // left of it. The note is not struck again, so the change must reach a voice that is already
    // sounding.
    object->doChangePanpot(0, 32);
    out = synthesize(*object, kFrames * 8);
    EXPECT_EQ(peakOf(channelOf(out, 0)), peakOf(channelOf(out, 1)));

    // Volume 0 also acts on the sounding note, and the very next 128 frames must be silent.
    object->doChangeVolume(0, 0);
    EXPECT_EQ(peakOf(synthesize(*object, kFrames)), 0);
}

}  // namespace
}  // namespace kel::synth::test
