/*
 * Checks that PNG runs started from two threads do not mix. Each image is first decoded on one
 * thread to record its output, then two workers decode one image each in a loop through the same
 * window and sort their runs into done, aborted or wrong.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "EnginePump.h"
#include "PngTestSupport.h"
#include "animengines/PngDecoder.h"

namespace kel::animengines {
namespace {

std::vector<std::uint8_t> expectedOutput(const std::vector<std::uint8_t>& png) {
    EnginePump pump(png, pngKinds());
    pngdec_decode(pump.handle(), EnginePump::callback);
    pump.pump();
    return pump.output();
}

// Two threads decode different images in a loop and supersede each other's runs: each run ends
// with all of its own rows, or with an abort after a part of them, never with another image's.
TEST(PngDecoderThreads, EveryRunEndsWithItsOwnRowsOrAnAbort) {
    static std::uint8_t window[32768];
    // Both workers decode through this one window, and it is set before expectedOutput starts the
    // first decode.
    ASSERT_EQ(pngdec_set_window(window, sizeof window), 0);
    test::PngSpec first;
    first.width = 40;
    first.height = 160;
    first.colourType = 2;
    first.filters = test::kMixedFilters;
    test::PngSpec second = first;
    second.colourType = 0;
    second.width = 33;
    second.seed = 9;
    const std::vector<std::uint8_t> images[2] = {test::writePng(first), test::writePng(second)};
    const std::vector<std::uint8_t> expected[2] = {expectedOutput(images[0]), expectedOutput(images[1])};

    std::atomic<int> done{0}, aborted{0}, wrong{0};
    auto worker = [&](int which) {
        for (int i = 0; i < 100; ++i) {
            EnginePump pump(images[which], pngKinds());
            pngdec_decode(pump.handle(), EnginePump::callback);
            pump.pump();
            const std::vector<std::uint8_t> output = pump.output();
            const auto& mine = expected[which];
            // A finished run must match in full, while an aborted one may hold any prefix. The
            // size test comes first because std::equal would otherwise read past the end of the
            // expected rows.
            if (pump.finalKind() == PNG_KEL_DONE && output == mine) {
                ++done;
            } else if (pump.finalKind() == PNG_KEL_ABORT && output.size() <= mine.size() &&
                       std::equal(output.begin(), output.end(), mine.begin())) {
                ++aborted;
            } else {
                ++wrong;
            }
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(done + aborted, 200);
    // Without this the test would also pass if each run were aborted.
    EXPECT_GT(done.load(), 0);
}

}  // namespace
}  // namespace kel::animengines
