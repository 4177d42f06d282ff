// orgel40, orgel30 and orgel22: voice counts reported to every callback, how many voices the
// objects of one process can hold between them, and output added into the host's buffer.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "CheckedEngineLibrary.h"
#include "synthtest/SignalMeasure.h"

namespace kel::synth::test {
namespace {

constexpr unsigned kPoolBlock = 128;

struct VoicesCase {
    const char* name;
    int firstObjectVoices;   // after 40 notes
    int secondObjectVoices;  // after 40 more notes on a second object
    int poolVoices;
};

void PrintTo(const VoicesCase& c, std::ostream* out) {
    *out << c.name;
}

class SinglePoolLibraryTest : public ::testing::TestWithParam<VoicesCase> {
protected:
    void SetUp() override { ASSERT_TRUE(m_library.loaded()) << m_library.error(); }

    static std::vector<std::int32_t> synthesize(entry::SynthEngineObject& object, std::int32_t fill = 0) {
        std::vector<std::int32_t> buffer(kPoolBlock * 2, fill);
        object.synthesize(buffer.data(), kPoolBlock);
        return buffer;
    }

    CheckedEngineLibrary m_library{GetParam().name};
};

// Tags each call with the callback it reached, in one log.
struct TaggedLog {
    struct Entry {
        int tag;
        VoiceCall call;
        bool operator==(const Entry&) const = default;
    };
    struct Sink {
        TaggedLog* log;
        int tag;
    };
    std::vector<Entry> entries;

    static void record(void* userData, std::uint64_t position, int voiceCount) {
        Sink* sink = static_cast<Sink*>(userData);
        sink->log->entries.push_back({sink->tag, {position, voiceCount}});
    }
};

void PrintTo(const TaggedLog::Entry& e, std::ostream* out) {
    *out << "#" << e.tag << "(" << e.call.position << ", " << e.call.voiceCount << ")";
}

TEST_P(SinglePoolLibraryTest, EveryCallbackHearsTheCountInIdOrderWhenItChanges) {
    CheckedEngineLibrary::Object object = m_library.getReset();
    TaggedLog log;
    TaggedLog::Sink first{&log, 0};
    TaggedLog::Sink second{&log, 1};
    object->addVoiceCallback(&TaggedLog::record, &first);
    object->addVoiceCallback(&TaggedLog::record, &second);
    object->doNoteOn(0, 60, 50);
    synthesize(*object);
    object->doNoteOn(0, 64, 50);
    synthesize(*object);
    object->doNoteOff(0, 60);  // the released voice keeps its node until it is reused
    object->reset();           // silenced voices too
    synthesize(*object);
    object->doNoteOn(0, 67, 50);  // finished nodes go back to the pool first
    using E = TaggedLog::Entry;
    EXPECT_EQ(log.entries, (std::vector<E>{{0, {0, 0}},
                                           {1, {0, 0}},
                                           {0, {0, 1}},
                                           {1, {0, 1}},
                                           {0, {128, 2}},
                                           {1, {128, 2}},
                                           {0, {128, 1}},
                                           {1, {128, 1}}}));

    // A new callback starts from the last count reported.
    TaggedLog::Sink third{&log, 2};
    EXPECT_EQ(object->addVoiceCallback(&TaggedLog::record, &third), 2);
    EXPECT_EQ(log.entries.back(), (E{2, {128, 1}}));
}

// orgel40's objects share one pool of 72 voices, each free to go past its share of 18;
// orgel30 and orgel22 give every object a pool of its own.
TEST_P(SinglePoolLibraryTest, ObjectsHoldVoicesUpToTheirPool) {
    CheckedEngineLibrary::Object first = m_library.getReset();
    CheckedEngineLibrary::Object second = m_library.getReset();
    VoiceRecorder firstCounts;
    VoiceRecorder secondCounts;
    first->addVoiceCallback(&VoiceRecorder::record, &firstCounts);
    second->addVoiceCallback(&VoiceRecorder::record, &secondCounts);
    for (int key = 20; key < 60; ++key) {
        first->doNoteOn(0, static_cast<std::uint8_t>(key), 50);
    }
    for (int key = 20; key < 60; ++key) {
        second->doNoteOn(0, static_cast<std::uint8_t>(key), 50);
    }
    EXPECT_EQ(firstCounts.lastCount(), GetParam().firstObjectVoices);
    EXPECT_EQ(secondCounts.lastCount(), GetParam().secondObjectVoices);
    EXPECT_GT(peakOf(synthesize(*first)), 0);
    EXPECT_GT(peakOf(synthesize(*second)), 0);
}

// A freed object's voices go back to the pool they came from, which lives on while any
// object of the library uses it.
TEST_P(SinglePoolLibraryTest, FreedObjectGivesItsVoicesBack) {
    CheckedEngineLibrary::Object first = m_library.getReset();
    CheckedEngineLibrary::Object second = m_library.getReset();
    for (int key = 20; key < 60; ++key) {
        first->doNoteOn(0, static_cast<std::uint8_t>(key), 50);
    }
    second->doNoteOn(0, 69, 50);
    first = nullptr;
    EXPECT_GT(peakOf(synthesize(*second)), 0);
    VoiceRecorder counts;
    second->addVoiceCallback(&VoiceRecorder::record, &counts);
    for (int key = 20; key < 100; ++key) {
        second->doNoteOn(0, static_cast<std::uint8_t>(key), 50);
    }
    EXPECT_EQ(counts.lastCount(), GetParam().poolVoices);
}

TEST_P(SinglePoolLibraryTest, SynthesizeAddsIntoTheBuffer) {
    CheckedEngineLibrary::Object fresh = m_library.getReset();
    CheckedEngineLibrary::Object added = m_library.getReset();
    for (entry::SynthEngineObject* object : {fresh.get(), added.get()}) {
        object->doNoteOn(0, 60, 60);
        object->doNoteOn(1, 72, 40);
    }
    for (int block = 0; block < 4; ++block) {
        const std::vector<std::int32_t> alone = synthesize(*fresh);
        const std::vector<std::int32_t> onTop = synthesize(*added, 1000);
        ASSERT_GT(peakOf(alone), 0);
        for (std::size_t i = 0; i < alone.size(); ++i) {
            ASSERT_EQ(onTop[i], alone[i] + 1000) << block << " " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Libraries, SinglePoolLibraryTest,
                         ::testing::Values(VoicesCase{"orgel40", 40, 32, 72},
                                           VoicesCase{"orgel30", 32, 32, 32},
                                           VoicesCase{"orgel22", 16, 16, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kel::synth::test
