// What the engine libraries of versions 4.1, 4.0, 3.0 and 2.2 have in common, each loaded by
// absolute path the way hosts load them: constants, a rendered note, callback ids, the
// position, and the object that finds no free engine slot.

#include <gtest/gtest.h>

#include <algorithm>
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

struct LibraryCase {
    const char* name;
    const char* version;
    int samplingRate;
    int samplesPerFrame;
    int maximumVoices;
};

void PrintTo(const LibraryCase& c, std::ostream* out) {
    *out << c.name;
}

const LibraryCase kLibraries[] = {
    {"orgel41", "Vorsyn v4.1 2003-12-05", 44100, 440, 72},
    {"orgel40", "Vorsyn v4.0 2003-5-22", 32000, 128, 72},
    {"orgel30", "Vorsyn v3.0 2002-10-29", 32000, 128, 32},
    {"orgel22", "Vorsyn v2.2 2001-06-15", 22050, 128, 16},
};

constexpr std::int32_t kFill = 12345;

class OrgelLibraryTest : public ::testing::TestWithParam<LibraryCase> {
protected:
    void SetUp() override { ASSERT_TRUE(m_library.loaded()) << m_library.error(); }

    // One call of synthesize into a buffer that holds a whole block whatever `frames` says.
    static std::vector<std::int32_t> synthesize(entry::SynthEngineObject& object, unsigned frames,
                                                std::int32_t fill = 0) {
        const auto block = static_cast<unsigned>(object.getSamplesPerFrame());
        std::vector<std::int32_t> buffer(std::size_t{std::max(frames, block)} * 2, fill);
        object.synthesize(buffer.data(), frames);
        return buffer;
    }

    // The left channel of `seconds` of output in blocks of the library's frame count.
    static std::vector<std::int32_t> renderLeft(entry::SynthEngineObject& object, double seconds) {
        const auto block = static_cast<unsigned>(object.getSamplesPerFrame());
        std::vector<std::int32_t> left;
        while (left.size() < seconds * object.getSamplingRate()) {
            const std::vector<std::int32_t> out = synthesize(object, block);
            const std::vector<std::int32_t> channel =
                channelOf(std::span(out).first(std::size_t{block} * 2), 0);
            left.insert(left.end(), channel.begin(), channel.end());
        }
        return left;
    }

    static std::uint64_t positionOf(entry::SynthEngineObject& object) {
        VoiceRecorder recorder;
        const int id = object.addVoiceCallback(&VoiceRecorder::record, &recorder);
        object.removeVoiceCallback(id);
        return recorder.calls.empty() ? ~std::uint64_t{0} : recorder.calls[0].position;
    }

    // Declared first so that it checks, and unloads, after every object of the test is freed.
    CheckedEngineLibrary m_library{GetParam().name};
};

TEST_P(OrgelLibraryTest, DescribesItsEngine) {
    CheckedEngineLibrary::Object object = m_library.get();
    ASSERT_TRUE(object);
    EXPECT_STREQ(object->getVersion(), GetParam().version);
    EXPECT_EQ(object->getSamplingRate(), GetParam().samplingRate);
    EXPECT_EQ(object->getSamplesPerFrame(), GetParam().samplesPerFrame);
    EXPECT_EQ(object->getMaximumVoices(), GetParam().maximumVoices);
}

// Key 69 sounds 440 Hz when rendered at the library's own rate (to within the sound set's tuning;
// another rate would put it semitones off).
TEST_P(OrgelLibraryTest, RendersANoteAtItsSamplingRate) {
    CheckedEngineLibrary::Object object = m_library.get();
    ASSERT_EQ(object->reset(), 1);
    EXPECT_EQ(object->doNoteOn(0, 69, 63), 1);
    const std::vector<std::int32_t> left = renderLeft(*object, 0.5);
    const std::span<const std::int32_t> steady = std::span(left).subspan(left.size() / 4);
    EXPECT_GT(peakOf(steady), 1000);
    EXPECT_NEAR(GetParam().samplingRate / periodOf(steady) / 440.0, 1.0, kTuning);
}

TEST_P(OrgelLibraryTest, ResetEndsEverySoundingVoice) {
    CheckedEngineLibrary::Object object = m_library.get();
    object->reset();
    object->doNoteOn(0, 60, 60);
    object->doNoteOn(1, 67, 60);
    renderLeft(*object, 0.05);
    EXPECT_GT(peakOf(renderLeft(*object, 0.05)), 0);
    EXPECT_EQ(object->reset(), 1);
    // The 4.1 resampler still holds the last input for a few frames.
    const std::vector<std::int32_t> after = renderLeft(*object, 0.05);
    EXPECT_EQ(peakOf(std::span(after).subspan(after.size() / 2)), 0);
}

TEST_P(OrgelLibraryTest, CallbackIdsCountUpAndEachCallbackIsCalledOnRegistration) {
    CheckedEngineLibrary::Object object = m_library.get();
    object->reset();
    synthesize(*object, 100);
    VoiceRecorder first;
    VoiceRecorder second;
    EXPECT_EQ(object->addVoiceCallback(&VoiceRecorder::record, &first), 0);
    EXPECT_EQ(object->addVoiceCallback(&VoiceRecorder::record, &second), 1);
    EXPECT_EQ(first.calls, (std::vector<VoiceCall>{{100, 0}}));
    EXPECT_EQ(second.calls, (std::vector<VoiceCall>{{100, 0}}));

    EXPECT_EQ(object->addVoiceCallback(nullptr, &first), -1);
    EXPECT_EQ(object->removeVoiceCallback(0), 1);
    EXPECT_EQ(object->removeVoiceCallback(0), 0);
    EXPECT_EQ(object->removeVoiceCallback(-1), 0);
    EXPECT_EQ(object->addVoiceCallback(&VoiceRecorder::record, &first), 2);
}

// orgel41 renders a whole block on every call; the position counts what the host asked for.
TEST_P(OrgelLibraryTest, PositionAdvancesByTheFramesAskedForAndResetsToZero) {
    CheckedEngineLibrary::Object object = m_library.get();
    object->reset();
    object->doNoteOn(0, 60, 40);
    synthesize(*object, 128);
    synthesize(*object, 1000);
    synthesize(*object, 7);
    EXPECT_EQ(positionOf(*object), 1135u);
    object->doNoteOff(0, 60);
    EXPECT_EQ(positionOf(*object), 1135u);
    object->reset();
    EXPECT_EQ(positionOf(*object), 0u);
    synthesize(*object, 50);
    EXPECT_EQ(positionOf(*object), 50u);
}

TEST_P(OrgelLibraryTest, FifthObjectHasNoEngineAndIsHarmless) {
    std::vector<CheckedEngineLibrary::Object> objects;
    for (int i = 0; i < 4; ++i) {
        objects.push_back(m_library.get());
        ASSERT_TRUE(objects.back());
        ASSERT_EQ(objects.back()->reset(), 1) << i;
        EXPECT_EQ(objects.back()->doNoteOn(0, 60, 50), 1) << i;
    }
    CheckedEngineLibrary::Object fifth = m_library.get();
    ASSERT_TRUE(fifth);
    entry::SynthEngineObject& o = *fifth;
    EXPECT_STREQ(o.getVersion(), GetParam().version);
    EXPECT_EQ(o.getSamplingRate(), GetParam().samplingRate);
    EXPECT_EQ(o.getSamplesPerFrame(), GetParam().samplesPerFrame);
    EXPECT_EQ(o.getMaximumVoices(), GetParam().maximumVoices);
    expectEveryOperationRefused(o, 66, 4);
    const auto frames = static_cast<unsigned>(o.getSamplesPerFrame());
    EXPECT_EQ(synthesize(o, frames, kFill), std::vector<std::int32_t>(std::size_t{frames} * 2, kFill));
    EXPECT_EQ(o.synthesize(nullptr, frames), 0);
    VoiceRecorder recorder;
    EXPECT_EQ(o.addVoiceCallback(&VoiceRecorder::record, &recorder), 0);
    EXPECT_EQ(o.addVoiceCallback(&VoiceRecorder::record, &recorder), 1);
    o.doNoteOn(0, 61, 50);
    synthesize(o, frames);
    // Both calls of synthesize counted, the null buffer's too; no counts are ever reported.
    EXPECT_EQ(recorder.calls, (std::vector<VoiceCall>{{2 * frames, 0}, {2 * frames, 0}}));
    EXPECT_EQ(o.removeVoiceCallback(0), 1);

    // The others still play.
    for (CheckedEngineLibrary::Object& object : objects) {
        EXPECT_GT(peakOf(synthesize(*object, frames)), 0);
    }

    // A freed slot goes to the next new object, not to the one without an engine.
    objects.erase(objects.begin() + 1);
    EXPECT_EQ(fifth->doNoteOn(0, 60, 50), 0);
    CheckedEngineLibrary::Object next = m_library.get();
    ASSERT_EQ(next->reset(), 1);
    EXPECT_EQ(next->doNoteOn(0, 60, 50), 1);
    synthesize(*next, frames);
    EXPECT_GT(peakOf(synthesize(*next, frames)), 0);
}

INSTANTIATE_TEST_SUITE_P(Libraries, OrgelLibraryTest, ::testing::ValuesIn(kLibraries),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kel::synth::test
