// A flush from another thread while the streaming thread feeds samples: the parser is
// swapped under its lock, nothing is torn, and the renderer draws again afterwards.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "RenderHarness.h"
#include "base/HResult.h"

namespace glyphtest {
namespace {

TEST(TimedTextRendererThreads, FlushWhileReceivingFromAnotherThread) {
    Harness h;
    ASSERT_EQ(h.feed(writerTrack(240, 320), 0), 0);
    std::atomic<bool> done{false};
    std::thread flusher([&] {
        for (int i = 0; i < 50 && !done.load(); ++i) {
            h.renderer().flush();
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 100; ++i) {
        // After a flush the piece has no document to belong to: that receive fails alone
        // and the parser starts over with the prologue and the last track.
        const std::int32_t hr = h.feed(sample(i * 100000, i * 100000 + 50000, "abc"), i * 100000 + 50000);
        EXPECT_TRUE(hr == 0 || hr == kel::base::E_FAIL) << hr;
    }
    done = true;
    flusher.join();

    // Settled: the next sample draws its text.
    const std::size_t before = h.frames.size();
    EXPECT_EQ(h.feed(sample(50000000, 50100000, "abc"), 50100000), 0);
    ASSERT_GT(h.frames.size(), before);
    EXPECT_FALSE(boundsOf(h.frames.back(), opaque).empty());
}

}  // namespace
}  // namespace glyphtest
