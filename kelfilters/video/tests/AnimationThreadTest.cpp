// Two animation filters on two streaming threads, as in two graphs of one process: the Wex
// engine holds one stream at a time, so each filter's frames must still be its own.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "AnimationStreams.h"
#include "kelvideo/CKELAnimationFilter.h"

namespace kel::filters::test {

using namespace kel::video;
namespace {

using kel::com::ComPtr;
using kel::picture::Picture;
using Outcome = CKELAnimationFilter::Outcome;

ComPtr<CKELAnimationFilter> makeFilter() {
    auto* filter = new CKELAnimationFilter();
    filter->NonDelegatingAddRef();
    return ComPtr<CKELAnimationFilter>::adopt(filter);
}

// Pairs a filter with the frames it gave while no other thread was running, which are the
// yardstick for the threaded rounds.
struct Player {
    ComPtr<CKELAnimationFilter> filter = makeFilter();
    std::vector<std::vector<std::uint32_t>> alone;

    bool load(const AnimBytes& stream) {
        Picture unused;
        return filter->Process(loadSample(0, stream), unused) == Outcome::NoFrame;
    }
    // A frame that fails comes back empty. The stored frames are asserted not to be empty, so a
    // failure later counts as a mismatch.
    std::vector<std::uint32_t> frame(unsigned index) {
        Picture picture;
        if (filter->Process(frameSample(0, 1, 1, 0, 0, static_cast<std::int32_t>(index)), picture) !=
            Outcome::Frame)
            return {};
        return picturePixels(picture);
    }
};

TEST(AnimationThreads, TwoFiltersOnTwoThreadsEachGiveTheFramesTheyGiveAlone) {
    // The streams differ in depth, palette and size, so a frame drawn from the other filter's
    // stream could not pass unnoticed.
    const AnimBytes streams[2] = {animationStream({.depth = 8, .palette = true}),
                                  animationStream({.depth = 1, .width = 40, .height = 30})};
    Player players[2];
    for (int p = 0; p < 2; ++p) {
        ASSERT_TRUE(players[p].load(streams[p]));
        for (unsigned f = 0; f < kStreamFrames; ++f) {
            players[p].alone.push_back(players[p].frame(f));
            ASSERT_FALSE(players[p].alone.back().empty());
        }
    }
    ASSERT_NE(players[0].alone[0], players[1].alone[0]);

    // Strict turns: each frame command follows one of the other filter's.
    std::mutex lock;
    std::condition_variable turnChanged;
    int turn = 0;
    constexpr int kRounds = 12;
    int mismatches[2] = {0, 0};
    // The turn is handed over only after the frame is done, so the filters never work at once
    // here, yet each call finds that the other filter went last.
    auto alternate = [&](int p) {
        for (int round = 0; round < kRounds; ++round) {
            std::unique_lock hold(lock);
            turnChanged.wait(hold, [&] { return turn == p; });
            // The lock guards only the turn. The frame is made without it, and the other thread
            // stays out because turn still equals p.
            hold.unlock();
            const unsigned f = static_cast<unsigned>(round) % kStreamFrames;
            // Each thread writes its own counter, and the counters are read only after both joins,
            // so they need no lock.
            if (players[p].frame(f) != players[p].alone[f]) ++mismatches[p];
            hold.lock();
            turn = 1 - p;
            turnChanged.notify_all();
        }
    };
    {
        std::thread a(alternate, 0), b(alternate, 1);
        a.join();
        b.join();
    }
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);

    // Free running, the second filter loading its stream again now and then.
    auto freely = [&](int p) {
        for (int round = 0; round < 3 * kRounds; ++round) {
            // With 36 rounds the second filter reloads at rounds 0, 7, 14, 21, 28 and 35. A failed
            // load counts as a mismatch too.
            if (p == 1 && round % 7 == 0 && !players[p].load(streams[p])) ++mismatches[p];
            const unsigned f = static_cast<unsigned>(round) % kStreamFrames;
            if (players[p].frame(f) != players[p].alone[f]) ++mismatches[p];
        }
    };
    {
        // No turns here: loads and frames of the two filters may overlap in any way.
        std::thread a(freely, 0), b(freely, 1);
        a.join();
        b.join();
    }
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
}

}  // namespace
}  // namespace kel::filters::test
