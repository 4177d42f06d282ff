/*
 * Two threads put the PNG decoder under contention, and each result is compared with bytes
 * prepared beforehand. The references are made while nothing else runs: the rows of one PNG
 * decoded alone, and the object bytes expected from a Wex stream that alternates PNG and RDH
 * objects. A second thread then decodes that PNG 200 times while the main thread loads the stream
 * again and again. Both sides only count outcomes, and the counts are judged after the join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "EnginePump.h"
#include "PngTestSupport.h"
#include "WexTestClient.h"
#include "WexWriter.h"
#include "animengines/PngDecoder.h"

namespace kel::animengines {
namespace {

using test::Bytes;

// A Wex load whose PNG objects go through the PNG engine while another thread decodes PNGs in a
// loop: every Wex load ends loaded with the right images or failed (its PNG run taken over), every
// PNG run ends with its own rows or an abort; neither is ever corrupt.
TEST(WexThreads, LoadsBesidePngDecodesEndCorrectOrFailed) {
    test::PngSpec spec;
    spec.width = 40;
    spec.height = 30;
    spec.colourType = 2;
    spec.filters = test::kMixedFilters;
    const Bytes png = test::writePng(spec);
    const Bytes pngRows = [&] {
        EnginePump pump(png, pngKinds());
        static std::uint8_t window[32768];
        pngdec_set_window(window, sizeof window);
        pngdec_decode(pump.handle(), EnginePump::callback);
        pump.pump();
        return pump.output();
    }();

    Bytes values(24 * 24);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint8_t>(i * 13);
    test::PngSpec object;
    object.width = object.height = 24;
    object.samples = values;
    const Bytes rdhImage(60 * 40, 0x3c);
    test::WexWriter w;
    w.header({test::WexWriter::subScreen(100, 100, 8), test::WexWriter::subFrames(1)});
    for (std::uint8_t id = 0; id < 3; ++id) {
        w.objectData({.id = id, .width = 24, .height = 24}, 16, test::writePng(object));
        // objectRdh() can refuse an image, and the stream would then lack an object that
        // `expected` below still counts on.
        ASSERT_TRUE(
            w.objectRdh({.id = static_cast<std::uint8_t>(10 + id), .width = 60, .height = 40}, rdhImage));
    }
    w.end();
    const Bytes stream = w.finish();
    // The order follows the stream: 576 PNG bytes, then 2400 RDH bytes, three times over, 8928
    // bytes in all.
    Bytes expected;
    for (int i = 0; i < 3; ++i) {
        expected.insert(expected.end(), values.begin(), values.end());
        expected.insert(expected.end(), rdhImage.begin(), rdhImage.end());
    }

    std::atomic<bool> pngDone{false};
    std::atomic<int> pngWrong{0}, pngFinished{0};
    std::thread pngThread([&] {
        std::vector<std::uint8_t> window(32768);
        for (int i = 0; i < 200; ++i) {
            pngdec_set_window(window.data(), window.size());
            EnginePump pump(png, pngKinds());
            pngdec_decode(pump.handle(), EnginePump::callback);
            pump.pump();
            const Bytes output = pump.output();
            const bool whole = pump.finalKind() == PNG_KEL_DONE && output == pngRows;
            // An aborted run may stop at any row, so its output need only be a prefix of the
            // reference. The size test comes first because std::equal would otherwise read past
            // the end of pngRows.
            const bool aborted = pump.finalKind() == PNG_KEL_ABORT && output.size() <= pngRows.size() &&
                                 std::equal(output.begin(), output.end(), pngRows.begin());
            if (!whole && !aborted) ++pngWrong;
            ++pngFinished;
        }
        pngDone = true;
    });

    int loaded = 0, failed = 0, wrong = 0;
    // Loading goes on until the PNG thread is done and three loads have succeeded, with 400 tries
    // as the limit.
    for (int i = 0; i < 400 && (!pngDone || loaded < 3); ++i) {
        test::WexTestClient client(stream);
        const auto kind = client.load(WexConfig{100, 100, 8, nullptr, nullptr});
        // A load that reports success with different bytes falls through to `wrong`, as does any
        // other final kind.
        if (kind == WEX_KEL_LOADED &&
            Bytes(client.objectBuffer(), client.objectBuffer() + expected.size()) == expected) {
            ++loaded;
        } else if (kind == WEX_KEL_FAIL) {
            ++failed;
        } else {
            ++wrong;
        }
    }
    pngThread.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(pngWrong.load(), 0);
    EXPECT_EQ(pngFinished.load(), 200);
    // Without this, a run in which every load failed would pass.
    EXPECT_GT(loaded, 0);
    std::printf("wex loads: %d loaded, %d failed\n", loaded, failed);
}

}  // namespace
}  // namespace kel::animengines
