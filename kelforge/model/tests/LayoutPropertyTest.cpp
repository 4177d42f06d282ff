#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "LayoutEditScript.h"

namespace kel::forge::test {
namespace {

std::string runSeed(std::uint32_t seed, int steps) {
    std::mt19937 random(seed);
    LayoutEditScript script(
        [&](std::uint32_t bound) { return static_cast<std::uint32_t>(random() % bound); });
    return script.run(steps);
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

}  // namespace
}  // namespace kel::forge::test
