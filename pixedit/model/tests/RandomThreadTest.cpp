// The R250 table is one per process: editor threads drawing airbrush traces at once interleave
// their numbers but never corrupt the table, and a trace drawn alone afterwards replays exactly.

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "DrawingTestSupport.h"
#include "pixeditmodel/Random.h"
#include "pixeditmodel/SplayScar.h"

namespace kel::pixedit {
namespace {

using raster::Point;
using testing::Canvas;

// Builds a stroke of twelve dabs, 3 pixels apart from x = 10 to 43 at y = 20. Point i belongs to
// seed i, and no seed is 0, which would continue the shared sequence instead of restarting it.
CSplayScar trace(std::uint32_t seed) {
    CSplayScar spray;
    spray.m_width = 9;
    spray.m_height = 9;
    spray.m_round = 1;
    spray.m_density = 20;
    for (std::uint32_t i = 0; i < 12; ++i) {
        spray.m_points.push_back({10 + static_cast<std::int32_t>(i) * 3, 20});
        spray.m_seeds.push_back(seed + i);
    }
    return spray;
}

TEST(RandomThreads, TracesDrawnTogetherStaySpraysAndReplayAlone) {
    const CSplayScar first = trace(100);
    const CSplayScar second = trace(5000);
    Canvas alone(64, 40);
    first.Draw(alone.dc.get(), nullptr);

    // The pixels can differ from round to round while other threads take numbers from the same
    // table. So the check asks only that each painted pixel lies within 3 pixels of some point of
    // the trace.
    auto draw = [](const CSplayScar& spray, bool* withinDabs) {
        for (int round = 0; round < 20; ++round) {
            Canvas canvas(64, 40);
            spray.Draw(canvas.dc.get(), nullptr);
            for (const auto& [x, y] : canvas.painted()) {
                bool near = false;
                for (const Point& p : spray.m_points)
                    near |= std::abs(x - p.x) <= 3 && std::abs(y - p.y) <= 3;
                *withinDabs &= near;
            }
        }
    };
    // Each drawing thread writes to its own flag, and the flags are read only after the joins, so
    // they need no lock.
    bool firstWithin = true;
    bool secondWithin = true;
    std::thread a(draw, std::cref(first), &firstWithin);
    std::thread b(draw, std::cref(second), &secondWithin);
    // Disturbs the other two by reseeding the shared table with 1, 501, 1001 and 1501 while they
    // draw. The + 1 avoids a seed of 0, which does nothing.
    std::thread c([] {
        CR250Random random;
        for (int i = 0; i < 2000; ++i) {
            if (i % 500 == 0) random.Seed(i + 1);
            random.NextDouble();
        }
    });
    a.join();
    b.join();
    c.join();
    EXPECT_TRUE(firstWithin);
    EXPECT_TRUE(secondWithin);
    // XOR of two 31-bit words can't set bit 31, so a word at or above 0x80000000 would mean a
    // corrupted table.
    for (int i = 0; i < 250; ++i) EXPECT_LT(CR250Random::TableWord(i), 0x80000000u);

    Canvas again(64, 40);
    first.Draw(again.dc.get(), nullptr);
    // The picture must be the same although the threads left the table in an unpredictable state,
    // so the trace's own seeds have to decide it.
    EXPECT_EQ(again.painted(), alone.painted());
}

}  // namespace
}  // namespace kel::pixedit
