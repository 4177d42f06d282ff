// The scanline rasteriser against AGG's rasterizer_scanline_aa (same 24.8 cells, same
// (cover x 512 - area) >> 9 and even-odd rules), against exact pixel areas computed in
// double, and its own cases: clipping, the cell store, the column slots, paints and hit tests.

#include <gtest/gtest.h>

#include <agg_rasterizer_scanline_aa.h>
#include <agg_scanline_u.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "DrawFixture.h"
#include "SvgPixels.h"

namespace kel::svg::raster_test {
namespace {

using test::DrawFixture;
using Polygons = std::vector<std::vector<std::int32_t>>;

// Gives the reference picture from AGG for the same polygons, each a flat list of x, y pairs in
// 24.8 fixed point. The result is laid out row by row and holds -1 where AGG reported no span, so
// an untouched pixel can still be told from one reported with coverage 0.
DrawFixture::Coverage aggCoverage(const Polygons& polygons, bool evenOdd, std::int32_t width,
                                  std::int32_t height) {
    agg::rasterizer_scanline_aa<> ras;
    ras.filling_rule(evenOdd ? agg::fill_even_odd : agg::fill_non_zero);
    for (const auto& polygon : polygons) {
        for (std::size_t i = 0; i < polygon.size(); i += 2) {
            if (i == 0) {
                // The integer move_to and line_to take 24.8 sub-pixel units, so the coordinates go
                // in unscaled. No closing line is added: AGG closes a polygon by itself when the
                // next move_to comes or when the scanlines are rewound.
                ras.move_to(polygon[i], polygon[i + 1]);
            } else {
                ras.line_to(polygon[i], polygon[i + 1]);
            }
        }
    }
    DrawFixture::Coverage coverage(static_cast<std::size_t>(width) * height, -1);
    // rewind_scanlines sorts the cells and returns false when there are none. An empty or fully
    // degenerate shape therefore comes back as a picture of -1.
    if (!ras.rewind_scanlines()) return coverage;
    agg::scanline_u8 sl;
    // The scanline buffer has to be sized to the x range of the cells before the first sweep. That
    // range is known only after the rewind above, so the order of the two steps matters.
    sl.reset(ras.min_x(), ras.max_x());
    while (ras.sweep_scanline(sl)) {
        std::int32_t y = sl.y();
        // AGG has no clip box here and the test shapes reach outside the frame, so rows and
        // columns beyond it are dropped while copying. Without these checks a negative y or x
        // would index outside the vector.
        if (y < 0 || y >= height) continue;
        auto span = sl.begin();
        // In scanline_u8 a span has a positive length and one cover value for each of its pixels,
        // so covers[k] belongs to pixel span->x + k. A packed scanline type, with negative lengths
        // for solid spans, could not be read by this loop.
        for (unsigned n = sl.num_spans(); n > 0; --n, ++span) {
            for (std::int32_t k = 0; k < span->len; ++k) {
                std::int32_t x = span->x + k;
                if (x >= 0 && x < width) coverage[static_cast<std::size_t>(y) * width + x] = span->covers[k];
            }
        }
    }
    return coverage;
}

// Treats "no run reported" (-1) as coverage 0. Two rasterisers may differ in whether they report
// an empty pixel, and comparisons through this function don't count that as a difference.
std::int32_t value(const DrawFixture::Coverage& c, std::size_t i) {
    return c[i] < 0 ? 0 : c[i];
}

// Largest difference, pixel by pixel.
std::int32_t difference(const DrawFixture::Coverage& a, const DrawFixture::Coverage& b) {
    std::int32_t worst = 0;
    // Both pictures must have the same size, since the index runs over a and is used for b as
    // well.
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(value(a, i) - value(b, i)));
    return worst;
}

// Tells whether a polygon has an edge that leans by 1 to 4 sub-units and whose ends lie in
// different pixel rows. Such edges are drawn vertical by the rasteriser under test but slanted by
// AGG. For example, x going from 500 to 503 while y goes from 300 to 900 crosses from row 1 to row
// 3 and counts; y from 300 to 400 stays in row 1 and doesn't.
bool hasNearVertical(const Polygons& polygons) {
    for (const auto& p : polygons) {
        std::size_t n = p.size() / 2;
        for (std::size_t i = 0; i < n; ++i) {
            // The index wraps, so the implicit closing edge from the last point to the first is
            // examined too.
            std::size_t j = (i + 1) % n;
            std::int32_t dx = std::abs(p[2 * j] - p[2 * i]);
            if (dx >= 1 && dx <= 4 && (p[2 * j + 1] >> 8) != (p[2 * i + 1] >> 8)) return true;
        }
    }
    return false;
}

// One family of random input: whether points keep their 1/256 fraction, how many points a polygon
// has and how many polygons make up a shape.
struct RandomCase {
    const char* name;
    bool subPixel;
    std::int32_t points;
    std::int32_t polygons;
};

// Compares both rasterisers on 150 random shapes per family, under both fill rules. The match must
// be exact unless a shape has a near-vertical edge, where a difference of up to 2 of 255 is
// allowed because the two treat that edge differently.
TEST(SvgRaster, MatchesAggCoverageOnRandomPolygons) {
    constexpr std::int32_t kWidth = 96, kHeight = 80;
    const RandomCase cases[] = {
        {"integer triangles", false, 3, 1}, {"sub-pixel triangles", true, 3, 1},
        {"self-intersecting", true, 9, 1},  {"several polygons", true, 5, 3},
        {"integer stars", false, 12, 2},    {"long edges", true, 24, 1},
    };
    // A fixed seed makes the sequence repeatable, so a failing trial number can be run again with
    // the same standard library.
    std::mt19937 random(1234);
    DrawFixture draw(kWidth, kHeight);
    for (const auto& c : cases) {
        int nearVertical = 0;
        for (int trial = 0; trial < 150; ++trial) {
            // Points partly outside the frame on every side.
            std::uniform_int_distribution<std::int32_t> xs(-40 * 256, (kWidth + 40) * 256);
            std::uniform_int_distribution<std::int32_t> ys(-40 * 256, (kHeight + 40) * 256);
            Polygons polygons(static_cast<std::size_t>(c.polygons));
            for (auto& polygon : polygons) {
                for (std::int32_t k = 0; k < c.points; ++k) {
                    std::int32_t x = xs(random), y = ys(random);
                    if (!c.subPixel) {
                        // Clears the fraction and so rounds down to a whole pixel, for negative
                        // values too: -300 becomes -512, which is pixel -2.
                        x &= ~255;
                        y &= ~255;
                    }
                    polygon.push_back(x);
                    polygon.push_back(y);
                }
            }
            for (bool evenOdd : {false, true}) {
                auto ours = draw.rasterise(polygons, evenOdd);
                auto agg = aggCoverage(polygons, evenOdd, kWidth, kHeight);
                // The tolerance is chosen per shape, not per pixel: one near-vertical edge loosens
                // the check for the whole picture, while shapes without one must match AGG
                // exactly.
                if (hasNearVertical(polygons)) {
                    ++nearVertical;
                    EXPECT_LE(difference(ours, agg), 2) << c.name << " trial " << trial;
                } else {
                    EXPECT_EQ(difference(ours, agg), 0)
                        << c.name << " trial " << trial << " evenOdd " << evenOdd;
                }
            }
        }
    }
}

// Area of polygon (in pixel units) inside the pixel square at (px, py), by clipping it against
// the four sides of the square.
double areaInPixel(const std::vector<double>& polygon, int px, int py) {
    std::vector<double> in = polygon, out;
    // One pass of polygon clipping against a single line. It walks the edges, keeps a start point
    // that is inside and adds the crossing point where an edge changes side, then hands the result
    // to the next pass through in. A polygon wholly outside leaves in empty, and later passes and
    // the area sum then do nothing.
    auto clip = [&](int axis, double bound, bool keepBelow) {
        out.clear();
        std::size_t n = in.size() / 2;
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t j = (i + 1) % n;
            double a[2] = {in[2 * i], in[2 * i + 1]}, b[2] = {in[2 * j], in[2 * j + 1]};
            bool aIn = keepBelow ? a[axis] <= bound : a[axis] >= bound;
            bool bIn = keepBelow ? b[axis] <= bound : b[axis] >= bound;
            if (aIn) {
                out.push_back(a[0]);
                out.push_back(a[1]);
            }
            if (aIn != bIn) {
                // The division can't be by zero: one end satisfies the bound and the other
                // doesn't, so their coordinates on this axis differ. With bound 5, a at 4 and b at
                // 6, t is 0.5 and the midpoint is added.
                double t = (bound - a[axis]) / (b[axis] - a[axis]);
                out.push_back(a[0] + t * (b[0] - a[0]));
                out.push_back(a[1] + t * (b[1] - a[1]));
            }
        }
        in = out;
    };
    clip(0, px, false);
    clip(0, px + 1, true);
    clip(1, py, false);
    clip(1, py + 1, true);
    // Shoelace sum, twice the signed area. The absolute value makes the result independent of the
    // winding. When a concave polygon is clipped, the pieces may stay joined by edges running
    // along the bound; these run back over each other and add no area.
    double area = 0;
    std::size_t n = in.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t j = (i + 1) % n;
        area += in[2 * i] * in[2 * j + 1] - in[2 * j] * in[2 * i + 1];
    }
    return std::fabs(area) / 2;
}

// Checks coverage against true geometry, without AGG. Individual pixels may be off by up to 3
// units, but the mean error over the partly covered pixels has to stay below 1, which catches a
// steady bias that the wider limit would let through.
TEST(SvgRaster, SimplePolygonsCoverTheirExactPixelAreas) {
    constexpr std::int32_t kSize = 40;
    DrawFixture draw(kSize, kSize);
    std::mt19937 random(99);
    std::uniform_real_distribution<double> radius(3, 18), jitter(0, 1);
    double errors = 0;
    int edgePixels = 0;
    for (int trial = 0; trial < 60; ++trial) {
        // A star-shaped polygon around a centre: its vertices sorted by angle keep it simple.
        int n = 3 + trial % 10;
        // The centre lies between 20 and 22 and the radius stays below 18, so the points lie
        // between 2 and 40 and the polygon fits the 40 x 40 frame. Clipping plays no part in this
        // test.
        double cx = 20 + jitter(random) * 2, cy = 20 + jitter(random) * 2;
        std::vector<std::int32_t> points;
        std::vector<double> exact;
        for (int k = 0; k < n; ++k) {
            // The jitter moves a vertex by at most 0.8 of its sector, so vertex k stays ahead of
            // vertex k + 1 and the angular order holds.
            double angle = (k + 0.8 * jitter(random)) * 2 * M_PI / n;
            double r = radius(random);
            auto x = static_cast<std::int32_t>(std::lround((cx + r * std::cos(angle)) * 256));
            auto y = static_cast<std::int32_t>(std::lround((cy + r * std::sin(angle)) * 256));
            points.push_back(x);
            points.push_back(y);
            // The reference uses the rounded coordinates, not the ideal ones. Otherwise the
            // rounding to 1/256 would be counted as an error of the rasteriser.
            exact.push_back(x / 256.0);
            exact.push_back(y / 256.0);
        }
        // Odd trials use the even-odd rule. A simple polygon has the same inside under both rules,
        // so one expected area serves for both.
        auto ours = draw.rasterise({points}, trial % 2 == 1);
        for (int py = 0; py < kSize; ++py) {
            for (int px = 0; px < kSize; ++px) {
                // A full pixel has area 1, which scales to 256, while the largest coverage is 255;
                // hence the cap. Half a pixel gives 128.
                double expected = std::min(255.0, areaInPixel(exact, px, py) * 256);
                std::int32_t got = value(ours, static_cast<std::size_t>(py) * kSize + px);
                // Crossings are floored to the 1/256 grid at row and at column boundaries, and the
                // coverage itself is floored: each can cost up to one unit.
                ASSERT_LE(std::fabs(got - expected), 3.0)
                    << "trial " << trial << " pixel " << px << "," << py;
                // Empty and full pixels are left out of the mean. They are far more numerous and
                // would hide errors along the edges.
                if (expected > 0 && expected < 255) {
                    errors += std::fabs(got - expected);
                    ++edgePixels;
                }
            }
        }
    }
    EXPECT_LT(errors / edgePixels, 1.0);
}

// Corner list of an axis-parallel square, without repeating the first corner. The units are the
// caller's: tests going through rasterise pass 24.8 values, those calling the raster functions
// directly pass 16.16.
std::vector<std::int32_t> square(std::int32_t x, std::int32_t y, std::int32_t size) {
    return {x, y, x + size, y, x + size, y + size, x, y + size};
}

// Stacks coincident squares to check how windings add up. One square adds 256 to a full pixel.
// Under non-zero, 200 of them sum to 51200, which must be capped at 255. Under even-odd the sum
// counts modulo 512: two squares give 512, hence 0, and 201 give 51456, hence 256, capped to 255.
TEST(SvgRaster, SquaresUnderBothRules) {
    // Coordinates are in 24.8, so 1024 is pixel 4 and a square of size 1024 ends at pixel 8,
    // covering pixels 4 to 7.
    struct Case {
        const char* name;
        Polygons polygons;
        bool evenOdd;
        std::int32_t inside;  // coverage inside the 4 x 4 square at (4, 4); -1: nothing
    };
    const Case cases[] = {
        {"one square, non-zero", {square(1024, 1024, 1024)}, false, 255},
        {"one square, even-odd", {square(1024, 1024, 1024)}, true, 255},
        {"two squares, non-zero", {square(1024, 1024, 1024), square(1024, 1024, 1024)}, false, 255},
        {"two squares, even-odd", {square(1024, 1024, 1024), square(1024, 1024, 1024)}, true, -1},
        {"200 coincident squares, non-zero", Polygons(200, square(1024, 1024, 1024)), false, 255},
        {"201 coincident squares, even-odd", Polygons(201, square(1024, 1024, 1024)), true, 255},
    };
    DrawFixture draw(12, 12);
    for (const auto& c : cases) {
        auto coverage = draw.rasterise(c.polygons, c.evenOdd);
        for (std::int32_t y = 0; y < 12; ++y) {
            for (std::int32_t x = 0; x < 12; ++x) {
                bool in = x >= 4 && x < 8 && y >= 4 && y < 8;
                std::int32_t got = coverage[static_cast<std::size_t>(y) * 12 + x];
                if (in && c.inside >= 0) {
                    EXPECT_EQ(got, c.inside) << c.name << " at " << x << "," << y;
                } else {
                    // Accepts both -1 and 0, since a pixel may be left unreported or reported as
                    // empty.
                    EXPECT_LE(got, 0) << c.name << " at " << x << "," << y;
                }
            }
        }
    }
}

// Goes through the painting path instead of the coverage sink. Full coverage at opacity 255 must
// store the paint colour itself, with no rounding loss, and the neighbouring pixels must keep the
// background.
TEST(SvgRaster, PaintsTheSquareWithTheCurveAndNothingAround) {
    DrawFixture draw(12, 12);
    for (bool evenOdd : {false, true}) {
        draw.clear(0xFF000000u);
        SvgRasterizer* raster = svgRasterCreate(draw.arena, draw.renderer);
        // The fill rule is a flag of the rasteriser, which is created anew in each round, so it is
        // set after creation and before the points are added.
        if (evenOdd) raster->flags |= kRasterEvenOdd;
        draw.renderer->paintColour = 0xFFFFFFFFu;
        draw.renderer->paintOpacity = 255;
        auto points = square(4 << 16, 4 << 16, 4 << 16);
        // The count is in points, not in values: the vector holds eight numbers for four corners,
        // here in 16.16.
        svgRasterPolygon(raster, points.data(), 4);
        svgRasterFinish(raster, kPaintSolid);
        svgRasterDestroy(raster);
        for (std::int32_t y = 0; y < 12; ++y)
            for (std::int32_t x = 0; x < 12; ++x)
                EXPECT_EQ(draw.pixel(x, y), (x >= 4 && x < 8 && y >= 4 && y < 8) ? 0xFFFFFFFFu : 0xFF000000u);
    }
}

// Fixes the limit of the near-vertical rule at 4 sub-units, in both directions. The right edge
// starts at x = 2660 (pixel 10, fraction 100); when it ends at 2664 or 2656 it must look exactly
// as if it stayed at 2660, the x of its starting point. An end at 2665 must show a difference.
TEST(SvgRaster, NearVerticalEdgesWithinFourSubunitsAreDrawnVertical) {
    DrawFixture draw(20, 40);
    // A quad whose right edge leans by dx sub-units over 30 rows.
    auto quad = [](std::int32_t dx) {
        return Polygons{
            {2 * 256, 2 * 256, 10 * 256 + 100, 2 * 256, 10 * 256 + 100 + dx, 32 * 256, 2 * 256, 32 * 256}};
    };
    auto vertical = draw.rasterise(quad(0), false);
    EXPECT_EQ(difference(draw.rasterise(quad(4), false), vertical), 0);
    EXPECT_EQ(difference(draw.rasterise(quad(-4), false), vertical), 0);
    EXPECT_GT(difference(draw.rasterise(quad(5), false), vertical), 0);
}

// The shape is one edge and its way back at y = 5 + 30/256, inside row 5. No height is crossed, so
// no winding may build up to the right of it. The row may still be reported with coverage 0, which
// the check accepts.
TEST(SvgRaster, AHorizontalLineWithinARowDepositsNothing) {
    DrawFixture draw(20, 20);
    auto coverage = draw.rasterise({{2 * 256, 5 * 256 + 30, 15 * 256, 5 * 256 + 30}}, false);
    EXPECT_TRUE(std::all_of(coverage.begin(), coverage.end(), [](std::int32_t c) { return c <= 0; }));
}

// Draws each shape twice, with and without a clip, and requires equal coverage inside the box.
// Edges cut off on the left or above must therefore still contribute their winding to the pixels
// that remain. The shapes include coordinates near the end of the 16.16 range and a 64000 row edge
// leaning by 3 sub-units.
TEST(SvgRaster, TheClipKeepsTheCoverageInsideIt) {
    DrawFixture draw(40, 40);
    Polygons shapes[] = {
        {{-30 * 256, 3 * 256 + 17, 35 * 256 + 90, 10 * 256, 20 * 256, 36 * 256 + 200}},
        {{-32767 * 256, -32767 * 256, 32767 * 256, -32767 * 256, 20 * 256 + 7, 32767 * 256}},
        {{5 * 256, -32000 * 256, 5 * 256 + 3, 32000 * 256, 30 * 256 + 1, 20 * 256}},
    };
    for (const auto& shape : shapes) {
        auto whole = draw.rasterise(shape, false);
        // The box is given as left, top, right, bottom in 16.16 and its right and bottom pixels
        // belong to it, as the checks with <= below show. This is also why the full frame of 40
        // pixels ends at 39.
        SvgFixed box[4] = {10 << 16, 8 << 16, 30 << 16, 33 << 16};
        svgRendererSetClip(draw.renderer, box);
        auto clipped = draw.rasterise(shape, false);
        // The clip stays on the renderer after a shape is finished. It has to be widened again, or
        // the next shape's unclipped picture would be clipped too.
        SvgFixed all[4] = {0, 0, 39 << 16, 39 << 16};
        svgRendererSetClip(draw.renderer, all);
        for (std::int32_t y = 0; y < 40; ++y) {
            for (std::int32_t x = 0; x < 40; ++x) {
                std::size_t i = static_cast<std::size_t>(y) * 40 + x;
                bool in = x >= 10 && x <= 30 && y >= 8 && y <= 33;
                if (in) {
                    EXPECT_EQ(value(clipped, i), value(whole, i)) << x << "," << y;
                } else {
                    EXPECT_LE(clipped[i], 0) << x << "," << y;
                }
            }
        }
    }
}

TEST(SvgRaster, ManyCellsSpillIntoBlocksAndAnExhaustedArenaDrawsNothing) {
    DrawFixture draw(200, 200);
    // A many-sided polygon: far more than the pool's 800 cells.
    std::vector<std::int32_t> star;
    // The radius alternates between 60 and 95 pixels, so each of the 400 edges runs across at
    // least 35 pixels and leaves cells along the way. The outline stays between 5 and 195 and is
    // not clipped.
    for (int k = 0; k < 400; ++k) {
        double angle = k * 2 * M_PI / 400, r = (k % 2 ? 95 : 60) * 256.0;
        star.push_back(static_cast<std::int32_t>(100 * 256 + r * std::cos(angle)));
        star.push_back(static_cast<std::int32_t>(100 * 256 + r * std::sin(angle)));
    }
    auto full = draw.rasterise({star}, false);
    EXPECT_EQ(difference(full, aggCoverage({star}, false, 200, 200)), 0);

    // A second arena with room for the rasteriser but not for one block of cells.
    alignas(8) static std::uint8_t small[1024];
    SvgArena* tight = svgArenaInit(small, sizeof small);
    // The rasteriser is created while the arena still has room; the loop below then uses up the
    // rest. In the other order the creation itself would run out of memory and the cell store
    // would not be tested.
    SvgRasterizer* raster = svgRasterCreate(tight, draw.renderer);
    ASSERT_NE(raster, nullptr);
    while (svgArenaAlloc(tight, 64) != nullptr) {
    }
    // The first pair opens the path and the others extend it. The factor 256 turns the 24.8 values
    // into the 16.16 that these calls take.
    for (std::size_t i = 0; i < star.size(); i += 2)
        (i == 0 ? svgRasterMoveTo : svgRasterLineTo)(raster, star[i] * 256, star[i + 1] * 256);
    auto none = draw.finishInto(raster);
    // Running out of cells is recorded in the rasteriser and must suppress the whole shape,
    // instead of showing the part that fitted. The flag is read before the rasteriser is
    // destroyed.
    EXPECT_TRUE(raster->outOfMemory);
    svgRasterDestroy(raster);
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](std::int32_t c) { return c < 0; }));
    // The failed shape used the same renderer, so drawing the star once more shows that it left
    // nothing behind there.
    EXPECT_EQ(difference(draw.rasterise({star}, false), full), 0);
}

// Drawing the same shape repeatedly after a reset must neither change the picture nor take more
// memory from the arena.
TEST(SvgRaster, AResetShapeTakesTheSameBlocksAgain) {
    DrawFixture draw(200, 200);
    std::vector<std::int32_t> ring;
    for (int k = 0; k < 300; ++k) {
        double angle = k * 2 * M_PI / 300, r = (k % 2 ? 90 : 70) * 65536.0;
        ring.push_back(static_cast<std::int32_t>(100 * 65536 + r * std::cos(angle)));
        ring.push_back(static_cast<std::int32_t>(100 * 65536 + r * std::sin(angle)));
    }
    SvgRasterizer* raster = svgRasterCreate(draw.arena, draw.renderer);
    // Counts the blocks in use together with the spare ones. A reset may move blocks from one list
    // to the other without changing this sum; only newly taken or lost blocks change it.
    auto blocks = [&] {
        int n = 0;
        for (SvgRasterBlock* b = raster->blocks; b != nullptr; b = b->next) ++n;
        for (SvgRasterBlock* b = raster->spare; b != nullptr; b = b->next) ++n;
        return n;
    };
    svgRasterPolygon(raster, ring.data(), 300);
    auto first = draw.finishInto(raster);
    int used = blocks();
    // Makes sure that the shape does spill into blocks. Without this the equal counts below could
    // be met by zero blocks and would show nothing.
    EXPECT_GT(used, 0);
    for (int round = 0; round < 3; ++round) {
        svgRasterReset(raster);
        svgRasterPolygon(raster, ring.data(), 300);
        EXPECT_EQ(difference(draw.finishInto(raster), first), 0);
        EXPECT_EQ(blocks(), used);
    }
    svgRasterDestroy(raster);
}

TEST(SvgRaster, LeftOverSlotsAndWordEdgesDoNotChangeTheResult) {
    // Rows whose columns fall in several 64-column words, under clips whose sides lie inside a
    // word, over slots that still hold sums of an earlier shape: each pixel as without the clip
    // and as AGG gives it.
    constexpr std::int32_t kWidth = 200, kHeight = 24;
    DrawFixture draw(kWidth, kHeight);
    Polygons shape = {{-9 * 256, 2 * 256 + 31, 230 * 256 + 5, 7 * 256, 70 * 256 + 129, 22 * 256 + 200},
                      {63 * 256 + 200, 1 * 256, 64 * 256 + 10, 23 * 256, 128 * 256 + 1, 12 * 256}};
    auto whole = draw.rasterise(shape, false);
    EXPECT_EQ(difference(whole, aggCoverage(shape, false, kWidth, kHeight)), 0);
    // Column limits of the clips, both included. 63-64 takes one column on either side of a word
    // boundary, 64-127 is exactly one word, 60-130 spans three words and 0-199 is the full width.
    const std::int32_t clips[][2] = {{1, 198}, {63, 64}, {60, 130}, {64, 127}, {0, 199}};
    for (const auto& clip : clips) {
        // Fills the column slots with junk sums, including the one just past the last column. A
        // slot that were added to before being reset for its first use would shift the coverage
        // and fail the comparison with whole.
        for (std::int32_t i = 0; i <= kWidth; ++i) draw.renderer->slots[i] = SvgRasterSlot{1000 + i, -7 * i};
        SvgFixed box[4] = {clip[0] << 16, 3 << 16, clip[1] << 16, 20 << 16};
        svgRendererSetClip(draw.renderer, box);
        auto clipped = draw.rasterise(shape, false);
        SvgFixed all[4] = {0, 0, (kWidth - 1) << 16, (kHeight - 1) << 16};
        svgRendererSetClip(draw.renderer, all);
        for (std::int32_t y = 0; y < kHeight; ++y) {
            for (std::int32_t x = 0; x < kWidth; ++x) {
                std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
                if (x >= clip[0] && x <= clip[1] && y >= 3 && y <= 20) {
                    ASSERT_EQ(value(clipped, i), value(whole, i))
                        << clip[0] << "-" << clip[1] << ": " << x << "," << y;
                } else {
                    ASSERT_LE(clipped[i], 0) << clip[0] << "-" << clip[1] << ": " << x << "," << y;
                }
            }
        }
        // The words mark columns in use, 64 per word; for a width of 200, indices 0 to 3 are
        // checked. They must be zero after a shape, as a bit left set would carry a stale column
        // over into the next one.
        for (std::int32_t w = 0; w <= kWidth / 64; ++w) EXPECT_EQ(draw.renderer->columnBits[w], 0u);
    }
    EXPECT_EQ(difference(draw.rasterise(shape, false), whole), 0);
}

TEST(SvgRaster, HeldRectilinearShapesSweepAsTheirCells) {
    // Shapes whose edges are all vertical or horizontal are swept without cells unless the
    // plain paths are asked for: the same calls with the same coverage, run for run, under
    // clips whose sides cut them, both fill rules and either winding.
    struct Shape {
        const char* name;
        std::vector<std::vector<std::int32_t>> subpaths;  // 24.8; a list of one point is a lone move
    };
    auto rect = [](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
        return std::vector<std::int32_t>{x0, y0, x1, y0, x1, y1, x0, y1};
    };
    // Walks the pairs from the end, keeping x before y. This turns the winding round, so an inner
    // loop reversed against its outer one is a hole under the non-zero rule as well as under
    // even-odd.
    auto reversed = [](std::vector<std::int32_t> p) {
        std::vector<std::int32_t> out;
        for (std::size_t i = p.size(); i >= 2; i -= 2) {
            out.push_back(p[i - 2]);
            out.push_back(p[i - 1]);
        }
        return out;
    };
    // Repeats its first point at the end, so the implicit closing edge has no length. It must not
    // matter whether a path is closed this way or left for the rasteriser to close.
    std::vector<std::int32_t> closedAgain = rect(3 * 256 + 77, 2 * 256 + 5, 40 * 256 + 200, 9 * 256 + 130);
    closedAgain.insert(closedAgain.end(), {3 * 256 + 77, 2 * 256 + 5});
    std::vector<std::int32_t> staircase;  // 40 points: more than are held
    for (std::int32_t k = 0; k < 20; ++k)
        staircase.insert(staircase.end(), {(5 + 9 * k) * 256 + 31 * k, (2 + k) * 256 + 11 * k,
                                           (14 + 9 * k) * 256 + 31 * k, (2 + k) * 256 + 11 * k});
    // Two corners at row 36 lead back below the steps, and the closing edge then runs straight up
    // at x = 5 pixels.
    staircase.insert(staircase.end(), {190 * 256, 36 * 256, 5 * 256, 36 * 256});
    // The cases cover partial rows and columns, cancelling and overlapping loops, and shapes
    // larger than the frame. "one column" lies inside pixel (64, 1): it is 70/256 wide and 50/256
    // high, about 13.7 units of coverage. "no width" has two opposite edges at one x, which
    // cancel.
    const Shape shapes[] = {
        {"rect", {rect(3 * 256 + 77, 2 * 256 + 5, 140 * 256 + 200, 30 * 256 + 130)}},
        {"rect the other way round",
         {reversed(rect(3 * 256 + 77, 2 * 256 + 5, 140 * 256 + 200, 30 * 256 + 130))}},
        {"whole pixels", {rect(10 * 256, 4 * 256, 70 * 256, 20 * 256)}},
        {"one column", {rect(64 * 256 + 20, 1 * 256 + 200, 64 * 256 + 90, 1 * 256 + 250)}},
        {"no width", {rect(30 * 256 + 9, 3 * 256, 30 * 256 + 9, 20 * 256)}},
        {"closed on its first point", {closedAgain}},
        {"ring",
         {rect(2 * 256 + 128, 2 * 256 + 128, 190 * 256 + 64, 35 * 256 + 64),
          reversed(rect(4 * 256 + 200, 4 * 256 + 200, 187 * 256 + 3, 33 * 256 + 3))}},
        {"overlapping loops",
         {rect(5 * 256, 5 * 256 + 100, 100 * 256 + 100, 25 * 256),
          rect(50 * 256 + 60, 10 * 256, 150 * 256, 30 * 256 + 200)}},
        {"a lone move between",
         {rect(5 * 256, 5 * 256, 60 * 256, 15 * 256),
          {100 * 256, 20 * 256},
          rect(70 * 256 + 3, 6 * 256, 90 * 256, 30 * 256 + 8)}},
        {"far outside", {rect(-500 * 256, -300 * 256 + 7, 900 * 256 + 1, 600 * 256)}},
        {"staircase", {staircase}},
        {"slanted, not held",
         {{10 * 256, 3 * 256, 120 * 256 + 50, 5 * 256, 100 * 256, 30 * 256, 12 * 256, 28 * 256}}},
    };
    // Left, top, right and bottom pixel of each clip. The third has its sides on the boundaries of
    // a 64-column word and the last is a single row.
    const std::int32_t clips[][4] = {{0, 0, 199, 39}, {4, 3, 130, 25}, {64, 2, 127, 39}, {3, 10, 64, 10}};
    // One call of the sink. Comparing whole calls is stricter than comparing pixels: a run split
    // in two with the same coverage would fail.
    struct Call {
        std::int32_t y, x0, x1;
        std::uint32_t c;
        bool operator==(const Call&) const = default;
    };
    DrawFixture draw(200, 40);
    // Draws a shape with a new rasteriser and returns its runs in the order they were reported.
    // plainPaths is set before the first point, so it applies to the whole path.
    auto calls = [&](const Shape& shape, bool evenOdd, bool plain) {
        std::vector<Call> out;
        SvgRasterizer* raster = svgRasterCreate(draw.arena, draw.renderer);
        raster->plainPaths = plain ? 1 : 0;
        if (evenOdd) raster->flags |= kRasterEvenOdd;
        for (const auto& subpath : shape.subpaths) {
            for (std::size_t i = 0; i < subpath.size(); i += 2) {
                if (i == 0) {
                    svgRasterMoveTo(raster, subpath[i] * 256, subpath[i + 1] * 256);
                } else {
                    svgRasterLineTo(raster, subpath[i] * 256, subpath[i + 1] * 256);
                }
            }
        }
        // The lambda captures nothing and so converts to a plain function pointer; the vector
        // reaches it through the user pointer. Both the sink and the vector outlive the finishing
        // call that uses them.
        SvgCoverageSink sink{
            [](void* user, std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint32_t c) {
                static_cast<std::vector<Call>*>(user)->push_back(Call{y, x0, x1, c});
            },
            &out};
        svgRasterFinishInto(raster, &sink);
        svgRasterDestroy(raster);
        return out;
    };
    for (const auto& clip : clips) {
        SvgFixed box[4] = {clip[0] << 16, clip[1] << 16, clip[2] << 16, clip[3] << 16};
        svgRendererSetClip(draw.renderer, box);
        for (const Shape& shape : shapes) {
            for (bool evenOdd : {false, true}) {
                auto held = calls(shape, evenOdd, false);
                auto plain = calls(shape, evenOdd, true);
                ASSERT_TRUE(held == plain)
                    << shape.name << (evenOdd ? ", even-odd" : ", non-zero") << ", clip " << clip[0] << ","
                    << clip[1] << "-" << clip[2] << "," << clip[3] << ": " << held.size() << " runs against "
                    << plain.size();
                // Two empty lists would compare equal, so this makes sure that something was
                // drawn. The rectangle touches rows 2 to 30, which is 29 rows, so more than 50
                // runs means that some rows have several.
                if (clip[0] == 0 && std::string(shape.name) == "rect") {
                    EXPECT_GT(held.size(), 50u);
                }
            }
        }
    }
}

// When the overflow flag is raised in the middle of a path, the whole shape must be dropped,
// including the edge added before it. Once the flag is cleared the renderer must draw normally
// again.
TEST(SvgRaster, ASaturatedPointSkipsTheShapeButNotTheNext) {
    DrawFixture draw(20, 20);
    auto points = square(2 << 16, 2 << 16, 10 << 16);
    SvgRasterizer* raster = svgRasterCreate(draw.arena, draw.renderer);
    svgRasterMoveTo(raster, points[0], points[1]);
    svgRasterLineTo(raster, points[2], points[3]);
    // Sets the flag by hand between two points, standing for a coordinate that was saturated on
    // its way in.
    draw.renderer->flags |= kRendererOverflow;
    svgRasterLineTo(raster, points[4], points[5]);
    auto none = draw.finishInto(raster);
    svgRasterDestroy(raster);
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](std::int32_t c) { return c < 0; }));
    // The flag belongs to the renderer, not to the rasteriser, so destroying the rasteriser does
    // not clear it.
    draw.renderer->flags = 0;
    auto next = draw.rasterise({square(2 * 256, 2 * 256, 10 * 256)}, false);
    // Row 5, column 5 of the 20 pixel wide frame, well inside the square that covers pixels 2 to
    // 11.
    EXPECT_EQ(next[5 * 20 + 5], 255);
}

// A hit needs a paint weight above zero at the asked pixel, so a faint pixel counts and its
// uncovered neighbour does not. Hit testing must leave the frame alone even though the shape is
// finished with a solid paint.
TEST(SvgRaster, HitTestFindsTheFaintestCoveredPixelOnly) {
    DrawFixture draw(20, 20);
    // A sliver: pixel (5, 5) gets a coverage whose curve value is the smallest non-zero one.
    auto test = [&](std::int32_t x, std::int32_t y, const std::vector<std::int32_t>& points) {
        draw.renderer->hitTest = 1;
        draw.renderer->hitX = x;
        draw.renderer->hitY = y;
        draw.renderer->hitResult = 0;
        SvgRasterizer* raster = svgRasterCreate(draw.arena, draw.renderer);
        svgRasterPolygon(raster, points.data(), static_cast<std::uint32_t>(points.size() / 2));
        svgRasterFinish(raster, kPaintSolid);
        svgRasterDestroy(raster);
        draw.renderer->hitTest = 0;
        return draw.renderer->hitResult != 0;
    };
    // Curve B gives 1 from coverage 2: a rectangle 2/256 of a pixel wide over the whole row.
    std::vector<std::int32_t> sliver = {
        5 << 16, 5 << 16, (5 << 16) + 2 * 256, 5 << 16, (5 << 16) + 2 * 256, 6 << 16, 5 << 16, 6 << 16};
    EXPECT_TRUE(test(5, 5, sliver));
    EXPECT_FALSE(test(6, 5, sliver));
    auto block = square(3 << 16, 3 << 16, 4 << 16);
    EXPECT_TRUE(test(5, 5, block));
    // The block covers pixels 3 to 6, so pixel 7 is the first one past its right edge.
    EXPECT_FALSE(test(7, 5, block));
    EXPECT_EQ(draw.pixel(5, 5), 0xFF000000u);
}

TEST(SvgRaster, SolidPaintsBlendXorAndKeepOpacity) {
    // The expected colours follow from the weights. White over black gives 255 x 85 / 256 = 84
    // (0x54) for the half pixel, and 255 x 128 / 256 = 127 (0x7F) for the full one at opacity 128.
    // XOR ignores the weight: 0x10 ^ 0xFF is 0xEF in both pixels. In a frame keeping alpha, full
    // coverage replaces the background's alpha too, while the half pixel mixes both colours.
    struct Case {
        const char* name;
        std::uint8_t kind;
        bool keepAlpha;
        std::uint32_t background, colour;
        std::uint8_t opacity;
        std::uint32_t full, half;  // the fully covered pixel and the half covered one
    };
    // Curve B maps coverage 128 to 85; the half pixel is blended with that weight.
    const Case cases[] = {
        {"opaque frame", kPaintSolid, false, 0xFF000000u, 0xFFFFFFFFu, 255, 0xFFFFFFFFu, 0xFF545454u},
        {"opacity 128", kPaintSolid, false, 0xFF000000u, 0xFFFFFFFFu, 128, 0xFF7F7F7Fu, 0xFF292929u},
        {"XOR", kPaintXor, false, 0xFF102030u, 0x00FF00FFu, 255, 0xFFEF20CFu, 0xFFEF20CFu},
        {"frame keeping alpha", kPaintSolid, true, 0x00000000u, 0xFF204060u, 255, 0xFF204060u, 0x54204060u},
        {"alpha over alpha", kPaintSolid, true, 0x80FF0000u, 0x800000FFu, 255, 0x800000FFu, 0x95B70047u},
    };
    for (const auto& c : cases) {
        DrawFixture draw(8, 4);
        // This changes the surface's format, which is why the fixture is built anew for each case
        // and not shared.
        draw.surface->format.keepAlpha = c.keepAlpha;
        draw.clear(c.background);
        draw.renderer->paintColour = c.colour;
        draw.renderer->paintOpacity = c.opacity;
        SvgRasterizer* raster = svgRasterCreate(draw.arena, draw.renderer);
        // Pixel 1 fully covered, pixel 2 half covered (a vertical edge through its middle).
        std::vector<std::int32_t> points = {
            1 << 16, 1 << 16, (2 << 16) + 0x8000, 1 << 16, (2 << 16) + 0x8000, 2 << 16, 1 << 16, 2 << 16};
        svgRasterPolygon(raster, points.data(), 4);
        svgRasterFinish(raster, c.kind);
        svgRasterDestroy(raster);
        EXPECT_EQ(draw.pixel(1, 1), c.full) << c.name;
        EXPECT_EQ(draw.pixel(2, 1), c.half) << c.name;
        // The pixel right of the shape must keep its background bit for bit, alpha included.
        EXPECT_EQ(draw.pixel(3, 1), c.background) << c.name;
    }
}

// The mixing of partly covered pixels of a solid colour two channels at a time against the
// plain channel-by-channel mixing: every opacity over backgrounds whose pixels all differ, with
// full, slanted and self-crossing coverage under both rules.
TEST(SvgRaster, FastSolidMixingEqualsThePlainMixing) {
    constexpr std::int32_t kWidth = 256, kHeight = 6;
    struct Shape {
        const char* name;
        std::vector<std::int32_t> points;  // 16.16
        bool evenOdd;
    };
    const Shape shapes[] = {
        {"whole rows", {0, 1 << 16, kWidth << 16, 1 << 16, kWidth << 16, 3 << 16, 0, 3 << 16}, false},
        {"slanted edges",
         {0, 0, kWidth << 16, (2 << 16) + 0x4000, (kWidth - 7) << 16, 6 << 16, 3 << 16, 5 << 16},
         false},
        {"self-crossing, even-odd",
         {0, 0, kWidth << 16, 6 << 16, kWidth << 16, 0, 0, 6 << 16, (kWidth / 2) << 16, 0x8000},
         true},
        {"self-crossing, non-zero",
         {0, 0, kWidth << 16, 6 << 16, kWidth << 16, 0, 0, 6 << 16, (kWidth / 2) << 16, 0x8000},
         false},
    };
    const std::uint32_t colours[] = {0xFFFFFFFFu, 0xFF000000u, 0xFF30A0E0u, 0x00E04030u};
    auto draw = std::make_unique<DrawFixture>(kWidth, kHeight);
    auto paint = [&](const Shape& shape, std::uint32_t colour, std::uint8_t opacity, bool plain) {
        // The background is restored before each drawing, since blending depends on what is there.
        // Red is x and the top byte is y x 40, at most 200 for the last row, so no two pixels are
        // alike and a value taken from a wrong pixel would show.
        for (std::int32_t y = 0; y < kHeight; ++y)
            for (std::int32_t x = 0; x < kWidth; ++x)
                draw->pixel(x, y) = static_cast<std::uint32_t>(x) << 16 |
                                    static_cast<std::uint32_t>(255 - x) << 8 |
                                    static_cast<std::uint32_t>((x * 7 + y * 61) & 255) |
                                    static_cast<std::uint32_t>(y * 40) << 24;
        draw->renderer->paintColour = colour;
        draw->renderer->paintOpacity = opacity;
        SvgRasterizer* raster = svgRasterCreate(draw->arena, draw->renderer);
        raster->plainPaths = plain ? 1 : 0;
        if (shape.evenOdd) raster->flags |= kRasterEvenOdd;
        svgRasterPolygon(raster, shape.points.data(), static_cast<std::uint32_t>(shape.points.size() / 2));
        svgRasterFinish(raster, kPaintSolid);
        svgRasterDestroy(raster);
        // Returns the whole frame, so a write outside the shape is noticed as well as a wrong mix
        // inside it.
        std::vector<std::uint32_t> pixels;
        for (std::int32_t y = 0; y < kHeight; ++y)
            for (std::int32_t x = 0; x < kWidth; ++x) pixels.push_back(draw->pixel(x, y));
        return pixels;
    };
    for (const auto& shape : shapes) {
        for (std::uint32_t colour : colours) {
            // Steps one by one from 1 to 8, by sevens from 8 to 253, then to 254 and 255, so the
            // ends of the range, where rounding is most delicate, are covered closely. The counter
            // is 32 bits wide because an 8-bit one would wrap after 255 and the loop would not
            // end.
            for (std::uint32_t opacity = 1; opacity <= 255;
                 opacity += (opacity < 8 || opacity > 247) ? 1 : 7) {
                auto fast = paint(shape, colour, static_cast<std::uint8_t>(opacity), false);
                auto plain = paint(shape, colour, static_cast<std::uint8_t>(opacity), true);
                ASSERT_EQ(fast, plain)
                    << shape.name << " colour " << std::hex << colour << std::dec << " opacity " << opacity;
            }
        }
    }
}

// Measuring collects the extent of the points in 16.16 and is not limited by the 20 x 20 frame:
// the triangle reaches from -5 to 40 across and from 3 to 50 down.
TEST(SvgRaster, MeasuringGivesTheBoxAndPaintsNothing) {
    DrawFixture draw(20, 20);
    draw.renderer->measure = 1;
    draw.renderer->paintSuppressed = 1;
    SvgRasterizer* raster = svgRasterCreate(draw.arena, draw.renderer);
    std::vector<std::int32_t> points = {-5 << 16, 3 << 16, 40 << 16, 7 << 16, 9 << 16, 50 << 16};
    svgRasterPolygon(raster, points.data(), 3);
    svgRasterFinish(raster, kPaintSolid);
    svgRasterDestroy(raster);
    // The order is left, right, top, bottom, unlike the left, top, right, bottom order of the clip
    // box.
    EXPECT_EQ(draw.renderer->measuredBox[0], -5 << 16);
    EXPECT_EQ(draw.renderer->measuredBox[1], 40 << 16);
    EXPECT_EQ(draw.renderer->measuredBox[2], 3 << 16);
    EXPECT_EQ(draw.renderer->measuredBox[3], 50 << 16);
    for (std::int32_t y = 0; y < 20; ++y)
        for (std::int32_t x = 0; x < 20; ++x) EXPECT_EQ(draw.pixel(x, y), 0xFF000000u);
}

TEST(SvgPixels, BlendsAndConvertsForTheFormat) {
    SvgPixelFormat opaque;
    svgPixelFormatInit(&opaque);
    // Copied after the initialisation, so the two formats differ in keepAlpha alone.
    SvgPixelFormat alpha = opaque;
    alpha.keepAlpha = 1;
    EXPECT_EQ(svgColourBlend(&opaque, 0xFF000000u, 0xFFFFFFFFu, 128), 0xFF7F7F7Fu);
    // Weights 255 and 0 are exact ends: the result is the colour or the background unchanged. At
    // 255 even the alpha byte 0x9A goes through, although this format does not keep alpha.
    EXPECT_EQ(svgColourBlend(&opaque, 0x12345678u, 0x9ABCDEF0u, 255), 0x9ABCDEF0u);
    EXPECT_EQ(svgColourBlend(&opaque, 0x12345678u, 0x9ABCDEF0u, 0), 0x12345678u);
    // With alpha kept, a fully transparent colour adds nothing, whatever its weight: white with
    // alpha 0 at 128 leaves an empty pixel empty.
    EXPECT_EQ(svgColourBlend(&alpha, 0x00000000u, 0x00FFFFFFu, 128), 0u);
    // A format without alpha forces the top byte to 0xFF, while one that keeps alpha passes it on;
    // the colour channels are the same in both.
    EXPECT_EQ(svgColourForFormat(&opaque, 0x00123456u), 0xFF123456u);
    EXPECT_EQ(svgColourForFormat(&alpha, 0x00123456u), 0x00123456u);
    std::uint32_t words[2] = {0x01020304u, 0x80FFFFFFu};
    // Source and target are the same array, so converting in place has to work. The alpha bytes
    // 0x01 and 0x80 become 0xFF and the channels are not scaled by them.
    svgPixelsConvert(&opaque, words, words, 2);
    EXPECT_EQ(words[0], 0xFF020304u);
    EXPECT_EQ(words[1], 0xFFFFFFFFu);
}

}  // namespace
}  // namespace kel::svg::raster_test
