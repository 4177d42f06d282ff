// The converter's Wex engine runs beside an animation filter's Wex adapter playing on another
// thread, as when the control converts a file while its previous graph still plays: the engine
// holds one stream at a time, and every frame the adapter renders must still be its own.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "WexStreams.h"
#include "kelconvert/WexContent.h"
#include "kelvideo/CKELWexAnimation.h"

namespace keltest::convert {
namespace {

std::vector<std::uint8_t> pixelsOf(const kel::picture::Picture& picture) {
    std::vector<std::uint8_t> pixels;
    for (std::int32_t y = 0; y < picture.height(); ++y)
        pixels.insert(pixels.end(), picture.row(y), picture.row(y) + 4 * picture.width());
    return pixels;
}

TEST(WexThreads, ConverterRunsLeaveAPlayingAdapterItsFrames) {
    const WexBytes played = wexAnimation(24, 20, {100, 100, 100});
    const WexBytes converted = wexAnimation(40, 30, {50, 60});
    kel::video::CKELWexAnimation adapter;
    ASSERT_TRUE(adapter.load(played, 24, 20));
    std::vector<std::vector<std::uint8_t>> alone;
    for (std::int32_t frame = 0; frame < 3; ++frame) {
        kel::picture::Picture picture;
        ASSERT_TRUE(adapter.render(frame, picture));
        alone.push_back(pixelsOf(picture));
    }

    constexpr int kRounds = 200;
    std::atomic<int> converterFailures{0};
    std::atomic<int> waiting{2};
    // Both threads start together, so that their runs overlap.
    const auto gate = [&] {
        --waiting;
        while (waiting.load() > 0) std::this_thread::yield();
    };
    std::thread converter([&] {
        gate();
        for (int round = 0; round < kRounds; ++round) {
            try {
                if (kel::widget::runWexEngine(converted).frameDelays != std::vector<std::int32_t>{50, 60})
                    ++converterFailures;
            } catch (const kel::widget::WexContentError&) {
                ++converterFailures;
            }
        }
    });
    int adapterFailures = 0;
    gate();
    for (int round = 0; round < kRounds; ++round) {
        for (std::int32_t frame = 0; frame < 3; ++frame) {
            kel::picture::Picture picture;
            if (!adapter.render(frame, picture) ||
                pixelsOf(picture) != alone[static_cast<std::size_t>(frame)])
                ++adapterFailures;
        }
    }
    converter.join();
    EXPECT_EQ(adapterFailures, 0);
    EXPECT_EQ(converterFailures.load(), 0);
}

}  // namespace
}  // namespace keltest::convert
