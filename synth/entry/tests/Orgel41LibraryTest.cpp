// orgel41: voice counts of both pools, the voices that its objects share through the engine
// manager, single-pool mode, bank routing by polyphony mode, and whole-block rendering.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "CheckedEngineLibrary.h"
#include "NotePeriod.h"
#include "synthtest/SignalMeasure.h"

namespace kel::synth::test {
namespace {

// The number of frames that the library renders per call, whatever number is asked for.
constexpr unsigned kLibraryBlock = 440;
// Not 0, so that samples the library didn't write can be told from silence.
constexpr std::int32_t kBufferFill = 12345;

// The two callbacks that orgel41 reports to: pool B counts to the first, pool A to the second.
struct PoolCounts {
    // Needs an object without callbacks, because the order of registration decides which pool a
    // recorder hears. Each registration makes a call with 0, so both recorders start with one call
    // and a last count of 0. The object keeps their addresses, so a PoolCounts must not be copied
    // or moved while it is in use.
    VoiceRecorder poolB;
    VoiceRecorder poolA;

    explicit PoolCounts(entry::SynthEngineObject& object) {
        object.addVoiceCallback(&VoiceRecorder::record, &poolB);
        object.addVoiceCallback(&VoiceRecorder::record, &poolA);
    }
};

class Orgel41LibraryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_library.loaded()) << m_library.error(); }

    // Plays neighbouring keys, so that no key is struck twice and each note asks for a voice of
    // its own. The default start leaves room for the largest run here: 72 notes use keys 20 to 91,
    // below the limit of 127.
    static void playKeys(entry::SynthEngineObject& object, std::uint8_t channel, int count,
                         int firstKey = 20) {
        for (int i = 0; i < count; ++i) {
            object.doNoteOn(channel, static_cast<std::uint8_t>(firstKey + i), 50);
        }
    }

    // `frames` is what the library is asked for and `bufferFrames` what the buffer holds. They are
    // separate so that a test can look at the samples beyond a short request; the buffer must hold
    // at least the frames that get written.
    static std::vector<std::int32_t> synthesize(entry::SynthEngineObject& object, unsigned frames,
                                                std::size_t bufferFrames = kLibraryBlock) {
        std::vector<std::int32_t> buffer(bufferFrames * 2, kBufferFill);
        object.synthesize(buffer.data(), frames);
        return buffer;
    }

    CheckedEngineLibrary m_library{"orgel41"};
};

// In each expected pair the position comes first and the voice count second. Channel 1 is moved to
// pool A while channel 0 stays on pool B, so two notes count on the first callback and one on the
// second.
TEST_F(Orgel41LibraryTest, ReportsPoolBCountsToTheFirstCallbackAndPoolAToTheSecond) {
    CheckedEngineLibrary::Object object = m_library.getReset();
    PoolCounts counts(*object);
    object->doChangeBank(1, kKelPoolABank);
    object->doNoteOn(0, 60, 50);
    object->doNoteOn(0, 64, 50);
    object->doNoteOn(1, 67, 50);
    synthesize(*object, 128);
    object->doNoteOff(0, 60);  // the released voice stays counted until its node is reused
    EXPECT_EQ(counts.poolB.calls, (std::vector<VoiceCall>{{0, 0}, {0, 1}, {0, 2}}));
    EXPECT_EQ(counts.poolA.calls, (std::vector<VoiceCall>{{0, 0}, {0, 1}}));

    // A third callback stops the reports; it is called with 0 on registration all the same.
    VoiceRecorder third;
    EXPECT_EQ(object->addVoiceCallback(&VoiceRecorder::record, &third), 2);
    // The position is 128, the frames asked for, although the call rendered a whole block of 440.
    EXPECT_EQ(third.calls, (std::vector<VoiceCall>{{128, 0}}));
    object->doNoteOn(0, 70, 50);
    object->doNoteOn(1, 71, 50);
    // The sizes are those from before the third registration, so the two new notes were reported
    // to nobody.
    EXPECT_EQ(counts.poolB.calls.size(), 3u);
    EXPECT_EQ(counts.poolA.calls.size(), 2u);
    EXPECT_EQ(third.calls.size(), 1u);
}

// Five notes, a block and a reset must add nothing to the call made at registration: pool counts
// need two callbacks.
TEST_F(Orgel41LibraryTest, SingleCallbackNeverHearsVoiceCounts) {
    CheckedEngineLibrary::Object object = m_library.getReset();
    VoiceRecorder only;
    object->addVoiceCallback(&VoiceRecorder::record, &only);
    playKeys(*object, 0, 5);
    synthesize(*object, kLibraryBlock);
    object->reset();
    EXPECT_EQ(only.calls, (std::vector<VoiceCall>{{0, 0}}));
}

// Two objects split pool B evenly as soon as one turns single-pool mode on; once the other is
// freed the one left has all of pool B and still nothing of pool A.
TEST_F(Orgel41LibraryTest, SinglePoolModeSplitsPoolBAtOnceAndAgainAfterADestruction) {
    CheckedEngineLibrary::Object kept = m_library.getReset();
    CheckedEngineLibrary::Object other = m_library.getReset();
    PoolCounts counts(*kept);
    // Only `other` changes its mode, yet `kept` loses half of pool B as well.
    EXPECT_EQ(other->setSinglePoolMode(1), 1);

    // 72 notes ask for all of pool B, so the last count shows the share that was granted: 72 / 2 =
    // 36.
    playKeys(*kept, 0, 72);
    EXPECT_EQ(counts.poolB.lastCount(), 36);
    kept->doChangeBank(1, kKelPoolABank);  // pool A: only the other object is in single-pool mode
    kept->doNoteOn(1, 60, 50);
    // The one call is that of the registration, so the note on channel 1 got no voice.
    EXPECT_EQ(counts.poolA.calls.size(), 1u);

    // Setting the pointer to null frees the object here, and its half of pool B must go back to
    // `kept`.
    other = nullptr;
    kept->reset();
    // The bank is chosen again after the reset, so that the note on channel 1 asks for pool A
    // whether or not a reset keeps the bank.
    kept->doChangeBank(1, kKelPoolABank);
    playKeys(*kept, 0, 72);
    EXPECT_EQ(counts.poolB.lastCount(), 72);
    kept->doNoteOn(1, 61, 50);
    EXPECT_EQ(counts.poolA.calls.size(), 1u);
    EXPECT_EQ(counts.poolA.lastCount(), 0);
}

// Pool B has 72 voices for the whole process. The first object takes 50, which leaves 72 - 50 = 22
// for the second, and 28 of its notes go without.
TEST_F(Orgel41LibraryTest, ObjectsShareTheVoicesOfTheProcess) {
    CheckedEngineLibrary::Object first = m_library.getReset();
    CheckedEngineLibrary::Object second = m_library.getReset();
    PoolCounts firstCounts(*first);
    PoolCounts secondCounts(*second);
    playKeys(*first, 0, 50);
    playKeys(*second, 0, 50);
    EXPECT_EQ(firstCounts.poolB.lastCount(), 50);
    // Nothing was rendered yet, so nothing can be stolen from the first object.
    EXPECT_EQ(secondCounts.poolB.lastCount(), 22);
}

TEST_F(Orgel41LibraryTest, ObjectWithoutEngineCannotSplitTheOthersVoices) {
    std::vector<CheckedEngineLibrary::Object> objects;
    for (int i = 0; i < 4; ++i) objects.push_back(m_library.getReset());
    // The four objects above hold all engine slots, so this one has no engine and both mode calls
    // must return 0.
    CheckedEngineLibrary::Object fifth = m_library.get();
    EXPECT_EQ(fifth->setSinglePoolMode(1), 0);
    EXPECT_EQ(fifth->setPolyphonyMode(0), 0);
    PoolCounts counts(*objects[0]);
    playKeys(*objects[0], 0, 72);
    // The full 72 shows that the refused call had no effect on the others; a split would have left
    // this object fewer voices.
    EXPECT_EQ(counts.poolB.lastCount(), 72);
}

// Modes 0 to 7 are valid, so 8 is the first one refused. Single-pool mode refuses even a valid
// mode, and switching it off lifts that again.
TEST_F(Orgel41LibraryTest, PolyphonyModeIsRefusedAboveSevenAndInSinglePoolMode) {
    CheckedEngineLibrary::Object object = m_library.getReset();
    EXPECT_EQ(object->setPolyphonyMode(8), 0);
    EXPECT_EQ(object->setPolyphonyMode(255), 0);
    EXPECT_EQ(object->setPolyphonyMode(3), 1);
    object->setSinglePoolMode(1);
    EXPECT_EQ(object->setPolyphonyMode(3), 0);
    object->setSinglePoolMode(0);
    EXPECT_EQ(object->setPolyphonyMode(3), 1);
}

TEST_F(Orgel41LibraryTest, PolyphonyModeLimitsThePoolsWithoutBorrowing) {
    CheckedEngineLibrary::Object object = m_library.getReset();
    PoolCounts counts(*object);
    ASSERT_EQ(object->setPolyphonyMode(3), 1);  // pool A 12, pool B 38
    object->doChangeBank(1, kKelPoolABank);
    // Both runs ask for more than the limit, 50 against 38 and 20 against 12, so the last counts
    // show the limits and not the demand. Pool B still has voices free in the process, but they
    // are not lent out.
    playKeys(*object, 0, 50);
    playKeys(*object, 1, 20);
    EXPECT_EQ(counts.poolB.lastCount(), 38);
    EXPECT_EQ(counts.poolA.lastCount(), 12);
}

// An empty `polyphonyMode` means that the mode is never set, which differs from setting mode 0.
struct BankCase {
    const char* name;
    std::optional<std::uint8_t> polyphonyMode;
    bool singlePool;
    std::uint8_t kelBank;
    bool poolA;  // else pool B
};

void PrintTo(const BankCase& c, std::ostream* out) {
    *out << c.name;
}

class Orgel41BankTest : public Orgel41LibraryTest, public ::testing::WithParamInterface<BankCase> {};

TEST_P(Orgel41BankTest, BankSelectsThePoolByModeAndRemap) {
    const BankCase& c = GetParam();
    CheckedEngineLibrary::Object object = m_library.getReset();
    PoolCounts counts(*object);
    // The polyphony mode has to come before single-pool mode, which would refuse it. Both come
    // before the bank change, so that the bank is chosen with the modes already in force.
    if (c.polyphonyMode) {
        ASSERT_EQ(object->setPolyphonyMode(*c.polyphonyMode), 1);
    }
    if (c.singlePool) {
        object->setSinglePoolMode(1);
    }
    EXPECT_EQ(object->doChangeBank(3, c.kelBank), 1);
    object->doNoteOn(3, 60, 50);
    // One note is played, so one pool must count 1 while the other stays at the 0 from its
    // registration.
    EXPECT_EQ(counts.poolA.lastCount(), c.poolA ? 1 : 0);
    EXPECT_EQ(counts.poolB.lastCount(), c.poolA ? 0 : 1);
}

// Mode 0 sends the melodic and drum banks to pool B, mode 7 sends them to pool A, and mode 3 keeps
// the default map. Bank 0 stays on pool B even in mode 7. Single-pool mode wins over the polyphony
// mode, as the last case shows.
INSTANTIATE_TEST_SUITE_P(
    Banks, Orgel41BankTest,
    ::testing::Values(BankCase{"MelodicOnPoolAByDefault", std::nullopt, false, kKelPoolABank, true},
                      BankCase{"DrumsOnPoolAByDefault", std::nullopt, false, 62, true},
                      BankCase{"OtherBanksOnPoolB", std::nullopt, false, kKelMelodicBank, false},
                      BankCase{"ModeZeroMovesMelodicToPoolB", 0, false, kKelPoolABank, false},
                      BankCase{"ModeZeroMovesDrumsToPoolB", 0, false, 62, false},
                      BankCase{"ModeSevenMovesMelodicToPoolA", 7, false, kKelMelodicBank, true},
                      BankCase{"ModeSevenMovesDrumsToPoolA", 7, false, 63, true},
                      BankCase{"ModeSevenKeepsEffectsOnPoolB", 7, false, 0, false},
                      BankCase{"MiddleModeKeepsTheMap", 3, false, kKelPoolABank, true},
                      BankCase{"SinglePoolMovesMelodicToPoolB", std::nullopt, true, kKelPoolABank, false},
                      BankCase{"SinglePoolOverridesModeSeven", 7, true, kKelMelodicBank, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Every call renders one block of 440 frames; a shorter request gets the start of it and the
// rest of the block is gone, a longer one leaves the buffer beyond 440 frames alone.
TEST_F(Orgel41LibraryTest, SynthesizeRendersWholeBlocksWritingOnlyWhatFits) {
    // Two objects play the same notes, one on each pool. `whole` takes full blocks and serves as
    // the reference for `parts`, which takes 100 frames of each.
    CheckedEngineLibrary::Object whole = m_library.getReset();
    CheckedEngineLibrary::Object parts = m_library.getReset();
    for (entry::SynthEngineObject* object : {whole.get(), parts.get()}) {
        object->doNoteOn(0, 69, 63);
        object->doChangeBank(1, kKelPoolABank);
        object->doNoteOn(1, 76, 63);
    }
    for (int block = 0; block < 6; ++block) {
        const std::vector<std::int32_t> expected = synthesize(*whole, kLibraryBlock);
        const std::vector<std::int32_t> part = synthesize(*parts, 100);
        // 100 frames are 200 samples. Comparing over six blocks shows that the rest is dropped:
        // the second short request must match frames 440 to 539 of the song, not 100 to 199.
        ASSERT_EQ(std::vector(part.begin(), part.begin() + 200),
                  std::vector(expected.begin(), expected.begin() + 200))
            << block;
        // The buffer holds 880 samples, so 880 - 200 = 680 must keep the fill.
        EXPECT_EQ(std::vector(part.begin() + 200, part.end()), std::vector<std::int32_t>(680, kBufferFill))
            << block;
    }
    const std::vector<std::int32_t> longer = synthesize(*whole, 1000, 1000);
    EXPECT_GT(peakOf(std::span(longer).first(880)), 0);
    // The buffer has 2000 samples and one block fills 880 of them, which leaves 1120 untouched.
    EXPECT_EQ(std::vector(longer.begin() + 880, longer.end()), std::vector<std::int32_t>(1120, kBufferFill));
}

TEST_F(Orgel41LibraryTest, BothPoolsSoundAtTheOutputRate) {
    CheckedEngineLibrary::Object object = m_library.getReset();
    object->doChangeBank(0, kKelPoolABank);
    object->doNoteOn(0, 69, 63);
    std::vector<std::int32_t> left;
    for (int block = 0; block < 50; ++block) {
        const std::vector<std::int32_t> channel = channelOf(synthesize(*object, kLibraryBlock), 0);
        left.insert(left.end(), channel.begin(), channel.end());
    }
    // Drops the first ten blocks, a tenth of a second, so that the period is measured on the
    // steady part of the note. 17600 of the 22000 frames remain.
    const std::span<const std::int32_t> steady = std::span(left).subspan(4400);
    EXPECT_GT(peakOf(steady), 1000);
    // Key 69 is 440 Hz, a period of about 100.2 samples at 44100 Hz, which gives a ratio of 1.
    // Samples made for 22050 Hz would have half that period and give 2.
    EXPECT_NEAR(44100.0 / periodOf(steady) / 440.0, 1.0, kTuning);
}

}  // namespace
}  // namespace kel::synth::test
