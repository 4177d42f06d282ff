#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "LayoutEditScript.h"

namespace kel::forge::test {
namespace {

std::string runSeed(std::uint32_t seed, int steps, Records records = Records::Compact,
                    std::vector<LayoutState>* trail = nullptr) {
    std::mt19937 random(seed);
    LayoutEditScript script([&](std::uint32_t bound) { return static_cast<std::uint32_t>(random() % bound); },
                            records);
    std::string failure = script.run(steps);
    if (trail) *trail = script.trail();
    return failure;
}

// Seeds that found faults (a refused move that cleared the redo history, a failed move that
// put an entry back elsewhere) while the generator took other weights; they run first.
constexpr std::uint32_t kFoundSeeds[] = {13, 439};

TEST(LayoutProperty, FoundSeedsStayFixed) {
    for (const std::uint32_t seed : kFoundSeeds) {
        const std::string failure = runSeed(seed, 60);
        EXPECT_EQ(failure, "") << "seed " << seed;
    }
}

TEST(LayoutProperty, RandomEditSequencesKeepTheInvariantsAndUndoExactly) {
    const std::uint32_t kSequences =
        std::getenv("KEL_LAYOUT_SEQUENCES") ? std::atoi(std::getenv("KEL_LAYOUT_SEQUENCES")) : 1000;
    constexpr int kSteps = 30;
    for (std::uint32_t seed = 1; seed <= kSequences; ++seed) {
        const std::string failure = runSeed(seed, kSteps);
        if (!failure.empty()) {
            ADD_FAILURE() << "seed " << seed << ": " << failure;
            return;
        }
    }
}

// The history keeps only the fields an edit changed; with whole entries recorded instead, the
// same edits, undos and redos give the same layout at every step.
TEST(LayoutProperty, ChangedFieldRecordsReplayAsWholeEntryRecords) {
    constexpr int kSteps = 30;
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        std::vector<LayoutState> compact, whole;
        ASSERT_EQ(runSeed(seed, kSteps, Records::Compact, &compact), "") << "seed " << seed;
        ASSERT_EQ(runSeed(seed, kSteps, Records::Whole, &whole), "") << "seed " << seed;
        ASSERT_EQ(compact.size(), whole.size()) << "seed " << seed;
        for (std::size_t i = 0; i < compact.size(); ++i)
            ASSERT_TRUE(compact[i] == whole[i])
                << "seed " << seed << " state " << i << ": " << compact[i].differenceFrom(whole[i]);
    }
}

}  // namespace
}  // namespace kel::forge::test
