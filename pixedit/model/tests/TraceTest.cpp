// Brush, eraser and airbrush traces: nib dabs and swept parallelograms, the eraser's rectangles
// and hexagons, and sprays that replay from their seeds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "DrawingTestSupport.h"
#include "pixeditmodel/BrushEx.h"
#include "pixeditmodel/EraseScar.h"
#include "pixeditmodel/Random.h"
#include "pixeditmodel/SplayScar.h"

namespace kel::pixedit {
namespace {

using raster::Point;
using raster::Rect;
using testing::Canvas;
using Pixels = std::set<std::pair<int, int>>;

// The pixels inside or on the edge of the convex polygon (corners in order), with the pixels of
// its one-pixel outline: on each edge, one per step along the longer axis, the other coordinate
// rounded (the test's edges never fall on a half).
Pixels convexPixels(const std::vector<Point>& corners, int size) {
    Pixels pixels;
    // The modulo leads from the last corner back to the first, so the outline closes. The edges
    // are walked as well as the inside tested because rounding can put an outline pixel of a
    // slanted edge just outside the exact polygon, where the sign test below would miss it.
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Point& a = corners[i];
        const Point& b = corners[(i + 1) % corners.size()];
        const int steps = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
        for (int k = 0; k <= steps; ++k) {
            const double t = steps == 0 ? 0.0 : static_cast<double>(k) / steps;
            pixels.insert({static_cast<int>(std::floor(a.x + t * (b.x - a.x) + 0.5)),
                           static_cast<int>(std::floor(a.y + t * (b.y - a.y) + 0.5))});
        }
    }
    // The cross product tells on which side of the edge the pixel lies. A pixel is kept unless it
    // sees both signs, so the corners may run either way round and a zero, on the edge's line,
    // rules nothing out. For {8,8}, {12,12}, {22,12}, {18,8} the pixel (10, 10) gives 0, -20, -40
    // and -20 and is kept.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            bool positive = false;
            bool negative = false;
            for (std::size_t i = 0; i < corners.size(); ++i) {
                const Point& a = corners[i];
                const Point& b = corners[(i + 1) % corners.size()];
                const long cross =
                    static_cast<long>(b.x - a.x) * (y - a.y) - static_cast<long>(b.y - a.y) * (x - a.x);
                positive |= cross > 0;
                negative |= cross < 0;
            }
            if (!(positive && negative)) pixels.insert({x, y});
        }
    return pixels;
}

// A nib of half length h covers 2h + 1 pixels centred on the point: half 2 at x 10 gives 8 to 12.
// Swept from y 10 to 14 it fills 8 to 12 by 10 to 14, which boxPixels takes with exclusive ends as
// 8, 10, 13, 15. The falling nib swept sideways gives a parallelogram whose corners are the nib's
// ends at both points.
TEST(Traces, BrushDabsAndSweeps) {
    struct Case {
        const char* what;
        std::int16_t shape;
        std::int16_t half;
        std::vector<Point> points;
        Pixels expected;
    };
    const std::vector<Case> cases = {
        {"horizontal dab", kNibHorizontal, 2, {{10, 10}}, {{8, 10}, {9, 10}, {10, 10}, {11, 10}, {12, 10}}},
        {"vertical dab", kNibVertical, 1, {{10, 10}}, {{10, 9}, {10, 10}, {10, 11}}},
        {"rising dab", kNibRising, 1, {{10, 10}}, {{9, 11}, {10, 10}, {11, 9}}},
        {"falling dab", kNibFalling, 1, {{10, 10}}, {{9, 9}, {10, 10}, {11, 11}}},
        {"horizontal nib swept down",
         kNibHorizontal,
         2,
         {{10, 10}, {10, 14}},
         testing::boxPixels(8, 10, 13, 15)},
        {"falling nib swept right",
         kNibFalling,
         2,
         {{10, 10}, {20, 10}},
         convexPixels({{8, 8}, {12, 12}, {22, 12}, {18, 8}}, 32)},
    };
    for (const Case& c : cases) {
        CBrushEx brush;
        brush.m_colour = 0x00FF00;
        brush.m_nibShape = c.shape;
        brush.m_nibHalfLength = c.half;
        brush.m_points = c.points;
        Canvas canvas(32, 32);
        brush.Draw(canvas.dc.get(), nullptr);
        EXPECT_EQ(canvas.painted(), c.expected) << c.what;
    }

    // Right and bottom are exclusive, hence the extra one: around (10, 10) with half length 3 the
    // bounds run from 10 - 3 = 7 to 10 + 3 + 1 = 14.
    CBrushEx brush;
    brush.m_nibHalfLength = 3;
    const Point p{10, 10};
    brush.m_points = {p};
    brush.RecalcBounds(&p);
    EXPECT_EQ(brush.m_bounds, (Rect{7, 7, 14, 14}));
    // With a null point the bounds take in the whole trace: (20, 5) moves the top to 5 - 3 = 2 and
    // the right to 20 + 3 + 1 = 24, while left and bottom still come from (10, 10).
    brush.m_points.push_back({20, 5});
    brush.RecalcBounds(nullptr);
    EXPECT_EQ(brush.m_bounds, (Rect{7, 2, 24, 14}));
}

// A slanted stroke covers the hull of the rectangles at its two ends. For (10, 10) to (16, 20)
// these are 8..12 by 9..11 and 14..18 by 19..21; the corners (12, 11) and (14, 19) fall inside the
// hull, which leaves the six corners listed. The same stroke drawn backwards must give the same
// pixels.
TEST(Traces, EraserRectanglesAndHexagons) {
    struct Case {
        const char* what;
        std::vector<Point> points;
        Pixels expected;
    };
    // 5 x 3: c = 2, f = 1.
    const std::vector<Case> cases = {
        {"one dab", {{10, 10}}, testing::boxPixels(8, 9, 13, 12)},
        {"horizontal", {{10, 10}, {20, 10}}, testing::boxPixels(8, 9, 23, 12)},
        {"horizontal, leftward", {{20, 10}, {10, 10}}, testing::boxPixels(8, 9, 23, 12)},
        {"vertical", {{10, 20}, {10, 10}}, testing::boxPixels(8, 9, 13, 22)},
        {"falling to the right",
         {{10, 10}, {16, 20}},
         convexPixels({{8, 9}, {8, 11}, {14, 21}, {18, 21}, {18, 19}, {12, 9}}, 32)},
        {"falling, drawn leftward",
         {{16, 20}, {10, 10}},
         convexPixels({{8, 9}, {8, 11}, {14, 21}, {18, 21}, {18, 19}, {12, 9}}, 32)},
        {"rising to the right",
         {{10, 20}, {16, 10}},
         convexPixels({{8, 21}, {12, 21}, {18, 11}, {18, 9}, {14, 9}, {8, 19}}, 32)},
    };
    for (const Case& c : cases) {
        CEraseScar eraser;
        eraser.m_square = 1;
        eraser.m_colour = 0x808080;
        eraser.m_width = 5;
        eraser.m_height = 3;
        eraser.m_points = c.points;
        Canvas canvas(32, 32);
        eraser.Draw(canvas.dc.get(), nullptr);
        EXPECT_EQ(canvas.painted(), c.expected) << c.what;
    }

    CEraseScar eraser;
    eraser.m_width = 5;
    eraser.m_height = 3;
    eraser.m_points = {{10, 10}, {20, 30}};
    // The half sizes are 2 and 1, so left is 10 - 2 = 8, top 10 - 1 = 9, right 20 + 2 + 1 = 23 and
    // bottom 30 + 1 + 1 = 32.
    eraser.RecalcBounds(nullptr);
    EXPECT_EQ(eraser.m_bounds, (Rect{8, 9, 23, 32}));
    // The round eraser paints a round-capped band the height wide.
    eraser.m_colour = 0;
    eraser.m_points = {{10, 10}, {30, 10}};
    Canvas round(40, 40);
    eraser.Draw(round.dc.get(), nullptr);
    EXPECT_TRUE(round.painted().count({20, 9}) && round.painted().count({20, 11}));
    EXPECT_FALSE(round.painted().count({20, 13}));
}

// Points and seeds pair up by index, so the tests pass as many seeds as points. The 9 by 9 size
// reaches 4 pixels to either side of a point, the distance the square check below allows.
CSplayScar sprayOf(std::vector<Point> points, std::vector<std::uint32_t> seeds, bool round = false) {
    CSplayScar spray;
    spray.m_width = 9;
    spray.m_height = 9;
    spray.m_round = round ? 1 : 0;
    spray.m_density = 25;
    spray.m_points = std::move(points);
    spray.m_seeds = std::move(seeds);
    return spray;
}

TEST(Traces, AirbrushReplaysFromItsSeeds) {
    const CSplayScar trace = sprayOf({{10, 10}, {14, 12}, {20, 20}}, {11, 22, 33});
    Canvas first;
    trace.Draw(first.dc.get(), nullptr);
    const Pixels dots = first.painted();
    EXPECT_GT(dots.size(), 10u);

    // Other traces and draws in between do not change it.
    const CSplayScar other = sprayOf({{40, 40}}, {5});
    Canvas elsewhere;
    other.Draw(elsewhere.dc.get(), nullptr);
    CR250Random().NextInt();
    Canvas again;
    trace.Draw(again.dc.get(), nullptr);
    EXPECT_EQ(again.painted(), dots);

    // Every painted pixel is inside a dab's square.
    for (const auto& [x, y] : dots) {
        bool near = false;
        for (const Point& p : trace.m_points) near |= std::abs(x - p.x) <= 4 && std::abs(y - p.y) <= 4;
        EXPECT_TRUE(near) << x << ", " << y;
    }

    // A density of 0 paints nothing; the copy keeps the density modulo 100.
    CSplayScar none = sprayOf({{10, 10}}, {11});
    none.m_density = 0;
    Canvas empty;
    none.Draw(empty.dc.get(), nullptr);
    EXPECT_TRUE(empty.painted().empty());
    none.m_density = 100;
    Canvas stillEmpty;
    none.Clone()->Draw(stillEmpty.dc.get(), nullptr);
    EXPECT_TRUE(stillEmpty.painted().empty());
}

TEST(Traces, SeedZeroContinuesTheSharedSequence) {
    const CSplayScar seeded = sprayOf({{20, 20}}, {4242});
    const CSplayScar unseeded = sprayOf({{20, 20}}, {0});
    // Seeded first, the unseeded dab draws the numbers that follow the seeded dab's.
    Canvas reference;
    // This picture is not compared; the draw is there to put the shared sequence at a known place.
    // The order of the draws is the test itself: moving one changes which numbers the unseeded dab
    // receives.
    seeded.Draw(reference.dc.get(), nullptr);
    Canvas follow;
    unseeded.Draw(follow.dc.get(), nullptr);

    Canvas replay;
    seeded.Draw(replay.dc.get(), nullptr);
    Canvas followAgain;
    unseeded.Draw(followAgain.dc.get(), nullptr);
    EXPECT_EQ(followAgain.painted(), follow.painted()) << "after the same seed the sequence follows on alike";
    Canvas later;
    unseeded.Draw(later.dc.get(), nullptr);
    EXPECT_NE(later.painted(), follow.painted()) << "without a seed the pattern changes on each redraw";
}

// Twenty dabs on one point, with different seeds and at density 99, the highest that a modulo of
// 100 leaves as it is, fill the shape densely enough to show its edge.
TEST(Traces, RoundSprayStaysWithinItsEllipse) {
    std::vector<Point> points;
    std::vector<std::uint32_t> seeds;
    for (std::uint32_t i = 0; i < 20; ++i) {
        points.push_back({20, 20});
        seeds.push_back(1000 + i);
    }
    CSplayScar spray = sprayOf(points, seeds, true);
    spray.m_density = 99;
    Canvas canvas(40, 40);
    spray.Draw(canvas.dc.get(), nullptr);
    const Pixels dots = canvas.painted();
    EXPECT_GT(dots.size(), 20u);
    // The upper limits alone would also pass for a spray that is too narrow, so some dot has to
    // reach distance 3.
    bool reachesThree = false;
    for (const auto& [x, y] : dots) {
        EXPECT_LE(std::abs(x - 20), 3) << x << ", " << y;
        EXPECT_LE(std::abs(y - 20), 3) << x << ", " << y;
        reachesThree |= std::abs(x - 20) == 3 || std::abs(y - 20) == 3;
    }
    EXPECT_TRUE(reachesThree);

    // The bounds of the whole trace leave the full width of 9 on either side, 20 - 9 = 11 to 20 +
    // 9 + 1 = 30, while those of a single point take half of it, 20 - 4 = 16 to 20 + 4 + 1 = 25.
    spray.RecalcBounds(nullptr);
    EXPECT_EQ(spray.m_bounds, (Rect{11, 11, 30, 30}));
    const Point p{20, 20};
    spray.m_bounds = {};
    spray.RecalcBounds(&p);
    EXPECT_EQ(spray.m_bounds, (Rect{16, 16, 25, 25}));
}

}  // namespace
}  // namespace kel::pixedit
