// The device context: fills against cairo's centre-sampled fills, cosmetic and geometric pens,
// shapes, brushes, clipping, frames and the mapping.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kelraster/Blit.h"
#include "kelraster/DeviceContext.h"
#include "testsupport/Tools.h"

namespace kel::raster {
namespace {

// Three different colours, so that a pixel read back tells pen, brush and untouched canvas apart.
constexpr ColorRef kInk = 0x0000FF;
constexpr ColorRef kPaper = 0xFFFFFF;
constexpr ColorRef kFill = 0x00FF00;

using Pixels = std::set<std::pair<int, int>>;

// The check is an EXPECT because an ASSERT cannot be used in a function that returns a value, so a
// failed creation is reported but the calling test goes on.
Bitmap32 canvas(int width, int height) {
    Bitmap32 bitmap;
    EXPECT_TRUE(createBitmap32(bitmap, width, height, kPaper));
    return bitmap;
}

// The result is a set of (x, y) pairs, so two drawings compare equal whatever order their pixels
// were painted in. The colour has to match exactly.
Pixels pixelsOf(const Bitmap32& bitmap, ColorRef colour) {
    Pixels pixels;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            if (getPixel(bitmap, x, y) == colour) pixels.insert({x, y});
    return pixels;
}

// Rows of '#' for the ink, 'o' for the fill, '.' for the rest.
std::string art(const Bitmap32& bitmap) {
    std::string text;
    for (int y = 0; y < bitmap.height(); ++y) {
        for (int x = 0; x < bitmap.width(); ++x) {
            const ColorRef c = getPixel(bitmap, x, y);
            text += c == kInk ? '#' : c == kFill ? 'o' : '.';
        }
        text += '\n';
    }
    return text;
}

// Ends every line with a newline, the last one too, as art() does; without that the two strings
// could not be equal.
std::string rows(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) text += std::string(line) + '\n';
    return text;
}

// cairo's aliased fill of the figures moved by half a pixel, so that it samples our points.
Pixels cairoFill(const std::vector<Figure>& figures, int width, int height, cairo_fill_rule_t rule) {
    // The surface starts out fully transparent and cairo's default source is opaque black, so with
    // antialiasing off a byte other than zero means a filled pixel.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, rule);
    for (const Figure& figure : figures) {
        cairo_move_to(cr, figure[0].x + 0.5, figure[0].y + 0.5);
        for (std::size_t i = 1; i < figure.size(); ++i)
            cairo_line_to(cr, figure[i].x + 0.5, figure[i].y + 0.5);
        cairo_close_path(cr);
    }
    cairo_fill(cr);
    // Cairo wants pending drawing flushed before the pixel memory is read directly. The rows in it
    // are stride bytes apart, which can be more than the width.
    cairo_surface_flush(surface);
    Pixels pixels;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (data[y * stride + x] != 0) pixels.insert({x, y});
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return pixels;
}

double distanceToSegment(PointF p, PointF a, PointF b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    // The position of the nearest point along the segment, held between its ends: for p = (5, 3)
    // and the segment (0, 0) to (4, 0) it is 20 / 16 = 1.25, cut to 1, so the distance is taken
    // from (4, 0). Two equal ends give 0 and the distance to that one point.
    double t = length2 == 0 ? 0 : ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Tells whether the pixel's point lies on the outline or within 1/256 of it. Rounding can put such
// a point on either side, so the comparison with cairo leaves it out.
bool nearEdge(const Figure& figure, int x, int y) {
    for (std::size_t i = 0; i < figure.size(); ++i)
        if (distanceToSegment({double(x), double(y)}, figure[i], figure[(i + 1) % figure.size()]) <=
            1.0 / 256)
            return true;
    return false;
}

// Collects the runs of scanFigures and also checks them: inserting a pixel a second time fails, so
// the runs of one call may not overlap.
Pixels scanned(const std::vector<Figure>& figures, FillRule rule, int width, int height) {
    Pixels pixels;
    scanFigures(figures, rule, {0, 0, width, height}, [&](std::int32_t y, std::int32_t l, std::int32_t r) {
        for (int x = l; x < r; ++x)
            EXPECT_TRUE(pixels.insert({x, y}).second) << "pixel twice " << x << ", " << y;
    });
    return pixels;
}

// The even-odd rule exactly, in doubled coordinates: the crossings at or left of the point.
bool exactlyInside(const Figure& figure, int x, int y) {
    int count = 0;
    for (std::size_t i = 0; i < figure.size(); ++i) {
        const PointF a = figure[i];
        const PointF b = figure[(i + 1) % figure.size()];
        // The polygons use whole and half coordinates, so doubling makes them integers and the
        // test below has no rounding at all.
        const std::int64_t ax = std::llround(a.x * 2), ay = std::llround(a.y * 2);
        const std::int64_t bx = std::llround(b.x * 2), by = std::llround(b.y * 2);
        const std::int64_t px = 2 * x, py = 2 * y;
        // An edge counts for the rows from its upper end up to but not including its lower end, as
        // in scanFigures, so a vertex between two edges is not counted twice and a horizontal edge
        // not at all.
        if (!((ay <= py && py < by) || (by <= py && py < ay))) continue;
        // The crossing lies at or left of px when (px - ax)(by - ay) - (py - ay)(bx - ax) has the
        // sign of (by - ay), or is zero.
        const std::int64_t side = (px - ax) * (by - ay) - (py - ay) * (bx - ax);
        if (side == 0 || (side > 0) == (by > ay)) ++count;
    }
    return count % 2 == 1;
}

// Random polygons with whole and half coordinates: every pixel follows the exact rule, and cairo's
// aliased fill of the same path moved by half a pixel agrees except at points on or near an edge.
// cairo's scan converter places some crossings inexactly (self-crossing figures most), so a few of
// its pixels within a pixel of an edge differ; they are counted, not compared one by one.
TEST(Fill, RandomPolygonsEqualTheExactRuleAndCairosCentreSampledFill) {
    // A fixed seed, so a failing polygon number names the same polygon in the next run.
    std::mt19937 random(104);
    constexpr int kSize = 48;
    int compared = 0;
    int apart = 0;
    for (int round = 0; round < 200; ++round) {
        Figure figure;
        const int vertices = 3 + static_cast<int>(random() % 10);
        // The vertices lie between 2 and 45.5, which keeps every polygon inside the 48-pixel
        // canvas.
        for (int i = 0; i < vertices; ++i)
            figure.push_back({(random() % 88) / 2.0 + 2, (random() % 88) / 2.0 + 2});
        const std::vector<Figure> figures{figure};
        const Pixels ours = scanned(figures, FillRule::EvenOdd, kSize, kSize);
        const Pixels theirs = cairoFill(figures, kSize, kSize, CAIRO_FILL_RULE_EVEN_ODD);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                // The exact rule is asserted for every pixel, those on edges included; the
                // comparison with cairo that follows is the looser one.
                ASSERT_EQ(ours.count({x, y}) != 0, exactlyInside(figure, x, y))
                    << "polygon " << round << " at " << x << ", " << y;
                if (nearEdge(figure, x, y)) continue;
                ++compared;
                if (ours.count({x, y}) == theirs.count({x, y})) continue;
                ++apart;
                double nearest = 1e9;
                for (std::size_t i = 0; i < figure.size(); ++i)
                    nearest = std::min(nearest, distanceToSegment({double(x), double(y)}, figure[i],
                                                                  figure[(i + 1) % figure.size()]));
                EXPECT_LT(nearest, 1.0) << "polygon " << round << " at " << x << ", " << y;
            }
    }
    // Makes sure that leaving out pixels near edges has not emptied the comparison: at least nine
    // tenths of the 460,800 pixels must have taken part. Of those, fewer than one in 500 may
    // differ.
    EXPECT_GT(compared, 200 * kSize * kSize * 9 / 10);
    EXPECT_LT(apart, compared / 500);
}

TEST(Fill, WindingAndEvenOddDifferOnlyInsideTwiceWoundParts) {
    // Two nested squares wound the same way: the non-zero rule keeps the hole.
    const std::vector<Figure> figures{{{2, 2}, {14, 2}, {14, 14}, {2, 14}},
                                      {{5, 5}, {11, 5}, {11, 11}, {5, 11}}};
    EXPECT_EQ(scanned(figures, FillRule::NonZero, 16, 16),
              cairoFill(figures, 16, 16, CAIRO_FILL_RULE_WINDING));
    // The inner square is wound twice. Two is not zero, so the non-zero rule fills it; two is
    // even, so this rule leaves it empty, and 144 - 36 = 108 pixels remain.
    EXPECT_EQ(scanned(figures, FillRule::EvenOdd, 16, 16),
              cairoFill(figures, 16, 16, CAIRO_FILL_RULE_EVEN_ODD));
    EXPECT_EQ(scanned(figures, FillRule::EvenOdd, 16, 16).size(), 12u * 12 - 6 * 6);
}

// cairo's aliased fill of the ellipse inscribed in the box's pixels, moved likewise, with the
// pixels near its edge left out of both.
TEST(Fill, EllipsesEqualCairosAndTheirRegions) {
    int compared = 0;
    int apart = 0;
    double farthest = 0;
    // Every size from 1 to 16 each way, so odd and even widths and boxes a single pixel wide are
    // covered. The largest box ends at (19, 18), inside the canvas.
    for (int w = 1; w <= 16; ++w)
        for (int h = 1; h <= 16; ++h) {
            const Rect box{3, 2, 3 + w, 2 + h};
            Bitmap32 bitmap = canvas(24, 24);
            DeviceContext dc(&bitmap);
            dc.SelectObject(CreatePen(kPsNull, 0, 0));
            dc.SelectObject(CreateSolidBrush(kFill));
            ASSERT_TRUE(dc.Ellipse(box.left, box.top, box.right, box.bottom));
            const Pixels ours = pixelsOf(bitmap, kFill);

            Pixels region;
            // The same box made into a region has to cover exactly the pixels that the context
            // fills.
            Region::fromEllipse(box).forEachSpan([&](std::int32_t y, std::int32_t l, std::int32_t r) {
                for (int x = l; x < r; ++x) region.insert({x, y});
            });
            EXPECT_EQ(ours, region) << w << " x " << h;

            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 24, 24);
            cairo_t* cr = cairo_create(surface);
            cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
            cairo_set_tolerance(cr, 1e-5);
            // The pixel points of the box run from left to right - 1, so their middle is the
            // centre, and the half added is cairo's shift. For left 3 and width 4 it is 4.5 in our
            // points and 5 in cairo's, with a radius of 2.
            const double cx = (box.left + box.right - 1) / 2.0 + 0.5;
            const double cy = (box.top + box.bottom - 1) / 2.0 + 0.5;
            cairo_translate(cr, cx, cy);
            cairo_scale(cr, w / 2.0, h / 2.0);
            cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
            // The arc was already transformed into device space when it was added, so resetting
            // the matrix leaves the ellipse as it is.
            cairo_identity_matrix(cr);
            cairo_fill(cr);
            cairo_surface_flush(surface);
            const unsigned char* data = cairo_image_surface_get_data(surface);
            const int stride = cairo_image_surface_get_stride(surface);
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 24; ++x) {
                    // Takes cairo's half pixel off again and scales by the radius, which makes the
                    // ellipse the unit circle. In the width 4 case the column x = 3 gives (3 -
                    // 4.5) / 2 = -0.75. A point exactly on the circle counts as outside.
                    const long double u = (x - (cx - 0.5L)) / (w / 2.0L);
                    const long double v = (y - (cy - 0.5L)) / (h / 2.0L);
                    const bool inside = u * u + v * v < 1;
                    ASSERT_EQ(ours.count({x, y}) != 0, inside) << w << " x " << h << " at " << x << ", " << y;
                    // The distance from the edge along the radius, in pixels.
                    const double off =
                        std::abs(std::sqrt(static_cast<double>(u * u + v * v)) - 1) * std::max(w, h) / 2.0;
                    if (off <= 1.0 / 256) continue;
                    ++compared;
                    // The assertion above has just shown that our fill equals the formula, so
                    // comparing the formula with cairo compares our fill with cairo as well.
                    if (inside == (data[y * stride + x] != 0)) continue;
                    ++apart;
                    farthest = std::max(farthest, off);
                }
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        }
    // cairo's curves stray by a few hundredths of a pixel.
    EXPECT_LT(apart, compared / 1000);
    // Besides being few, the differing pixels must all lie within a sixteenth of a pixel of the
    // edge.
    EXPECT_LT(farthest, 1.0 / 16);
}

TEST(CosmeticPen, LinesInAllOctantsLeaveOutTheirLastPixel) {
    const std::vector<Point> ends = {{14, 11}, {11, 14}, {5, 14}, {2, 11}, {2, 5}, {5, 2},   {11, 2},
                                     {14, 5},  {8, 8},   {16, 8}, {8, 0},  {0, 8}, {16, 16}, {0, 0}};
    for (const Point end : ends) {
        Bitmap32 bitmap = canvas(17, 17);
        DeviceContext dc(&bitmap);
        dc.SelectObject(CreatePen(kPsSolid, 0, kInk));
        dc.MoveTo(8, 8);
        ASSERT_TRUE(dc.LineTo(end.x, end.y));
        const Pixels line = pixelsOf(bitmap, kInk);
        const int dx = end.x - 8;
        const int dy = end.y - 8;
        const int major = std::max(std::abs(dx), std::abs(dy));
        // The number of pixels equals the longer of the two distances: to (14, 11) that is 6, the
        // columns 8 to 13. The end (8, 8) is a line of length 0, which must draw nothing and has
        // no steps to check.
        EXPECT_EQ(line.size(), static_cast<std::size_t>(major)) << end.x << ", " << end.y;
        if (major == 0) continue;
        EXPECT_TRUE(line.count({8, 8})) << end.x << ", " << end.y;
        EXPECT_FALSE(line.count({end.x, end.y})) << end.x << ", " << end.y;
        // One pixel per step of the major axis, each within half a pixel of the true line.
        for (int i = 0; i < major; ++i) {
            const double ideal =
                std::abs(dx) >= std::abs(dy) ? 8 + dy * double(i) / major : 8 + dx * double(i) / major;
            const int step =
                std::abs(dx) >= std::abs(dy) ? 8 + i * (dx > 0 ? 1 : -1) : 8 + i * (dy > 0 ? 1 : -1);
            // Exactly one pixel per step, so the line has neither gaps nor doubled pixels. The
            // tolerance accepts both choices when the true line passes halfway between two pixels,
            // as it does at step 1 to (14, 11), where it is at 8.5.
            int found = 0;
            for (const auto& [x, y] : line) {
                const int along = std::abs(dx) >= std::abs(dy) ? x : y;
                const int across = std::abs(dx) >= std::abs(dy) ? y : x;
                if (along == step) {
                    ++found;
                    EXPECT_LE(std::abs(across - ideal), 0.5) << end.x << ", " << end.y << " step " << i;
                }
            }
            EXPECT_EQ(found, 1) << end.x << ", " << end.y << " step " << i;
        }
    }
}

TEST(CosmeticPen, OctantStarIsFrozen) {
    // One line into each octant from the centre; each leaves out its end.
    Bitmap32 bitmap = canvas(17, 17);
    DeviceContext dc(&bitmap);
    dc.SelectObject(CreatePen(kPsSolid, 0, kInk));
    for (const Point end : {Point{16, 11}, Point{11, 16}, Point{5, 16}, Point{0, 11}, Point{0, 5},
                            Point{5, 0}, Point{11, 0}, Point{16, 5}}) {
        dc.MoveTo(8, 8);
        dc.LineTo(end.x, end.y);
    }
    // Pins down the ties that the half-pixel tolerance of the test above leaves open. Towards (16,
    // 11) the true line is at y = 9.5 in column 12, and the picture has the pixel in row 9, nearer
    // the start; its mirror image towards (16, 5) likewise takes row 7 for 6.5.
    EXPECT_EQ(art(bitmap), rows({".................",  //
                                 ".....#.....#.....",  //
                                 "......#...#......",  //
                                 "......#...#......",  //
                                 ".......#.#.......",  //
                                 ".#.....#.#.....#.",  //
                                 "..##...#.#...##..",  //
                                 "....###.#.###....",  //
                                 ".......###.......",  //
                                 "....###.#.###....",  //
                                 "..##...#.#...##..",  //
                                 ".#.....#.#.....#.",  //
                                 ".......#.#.......",  //
                                 "......#...#......",  //
                                 "......#...#......",  //
                                 ".....#.....#.....",  //
                                 "................."}));
}

TEST(CosmeticPen, LinesFromFarOutsideAreWalkedOnlyOnTheBitmap) {
    struct Case {
        Point from;
        Point to;
        std::uint32_t style;
        Point nearFrom;  // the same line started on or near the bitmap
    };
    // The first line is 4,000,000,000 pixels long, more than a signed 32-bit integer holds. The
    // dashed ones start 2,400,000 pixels before their near counterparts, so the pattern has to be
    // at the right phase when the line enters the bitmap, although the pixels before it are not
    // walked.
    const std::vector<Case> cases = {
        {{-2000000000, 5}, {2000000000, 5}, kPsSolid, {-1, 5}},
        {{-1000000, -1000000}, {1000000, 1000000}, kPsSolid, {-1, -1}},
        {{2000000, 2000000 + 7}, {-2000000, -2000000 + 7}, kPsSolid, {40, 47}},
        {{-24 * 100000, 3}, {100, 3}, kPsDash, {0, 3}},
        {{5, -24 * 100000 + 2}, {5, 100}, kPsDashDot, {5, 2}},
    };
    for (const Case& c : cases) {
        Bitmap32 far = canvas(40, 40);
        Bitmap32 near = canvas(40, 40);
        // Both lines end at the same point and differ only in where they start.
        for (auto [bitmap, from] : {std::pair{&far, c.from}, std::pair{&near, c.nearFrom}}) {
            DeviceContext dc(bitmap);
            dc.SetBkMode(kTransparent);
            dc.SelectObject(CreatePen(c.style, 0, kInk));
            dc.MoveTo(from.x, from.y);
            ASSERT_TRUE(dc.LineTo(c.to.x, c.to.y));
        }
        // Two empty bitmaps would also be equal, so the far line must have left some ink.
        EXPECT_FALSE(pixelsOf(far, kInk).empty());
        EXPECT_EQ(art(far), art(near)) << c.from.x << ", " << c.from.y;
    }
}

TEST(CosmeticPen, DashesRunOnAcrossVertices) {
    Bitmap32 bitmap = canvas(8, 8);
    DeviceContext dc(&bitmap);
    dc.SetBkMode(kTransparent);
    dc.SelectObject(CreatePen(kPsDot, 1, kInk));
    const Point points[] = {{0, 0}, {4, 0}, {4, 7}, {1, 7}};
    ASSERT_TRUE(dc.Polyline(points));
    // The pattern is three pixels on and three off, counted along the whole polyline. Pixels 0 to
    // 2 are inked, 3 to 5 skipped, and the corner (4, 0) is pixel 4; ink comes back at pixel 6,
    // which is (4, 2). Pixels 12 and 13 are (3, 7) and (2, 7), and the end (1, 7) is left out.
    EXPECT_EQ(art(bitmap), rows({"###.....",  //
                                 "........",  //
                                 "....#...",  //
                                 "....#...",  //
                                 "....#...",  //
                                 "........",  //
                                 "........",  //
                                 "..##...."}));

    // An opaque background paints the gaps.
    Bitmap32 opaque = canvas(8, 1);
    // This context keeps its initial background mode, which the expected picture shows to be
    // opaque: the three pixels of the gap take the background colour.
    DeviceContext second(&opaque);
    second.SetBkColor(kFill);
    second.SelectObject(CreatePen(kPsDot, 0, kInk));
    second.MoveTo(0, 0);
    second.LineTo(8, 0);
    EXPECT_EQ(art(opaque), "###ooo##\n");
}

TEST(Shapes, RectangleOutlinesInsideTheBoxAndFillsTheRest) {
    struct Case {
        std::uint32_t penStyle;
        int penWidth;
        bool hollow;
        std::string expected;
    };
    // The box covers columns and rows 1 to 4. A pen of width 2 takes two pixels from each side and
    // leaves no interior, while without a pen the brush reaches the edge. The dotted outline runs
    // clockwise from (1, 1) through 12 pixels: 0 to 2 are inked along the top, 3 to 5 skipped
    // round the right side, 6 to 8 inked along the bottom and the rest skipped.
    const std::vector<Case> cases = {
        {kPsSolid, 1, false, rows({"......", ".####.", ".#oo#.", ".#oo#.", ".####.", "......"})},
        {kPsSolid, 2, false, rows({"......", ".####.", ".####.", ".####.", ".####.", "......"})},
        {kPsNull, 1, false, rows({"......", ".oooo.", ".oooo.", ".oooo.", ".oooo.", "......"})},
        {kPsSolid, 0, true, rows({"......", ".####.", ".#..#.", ".#..#.", ".####.", "......"})},
        {kPsDot, 0, true, rows({"......", ".###..", "......", "......", "..###.", "......"})},
    };
    for (const Case& c : cases) {
        Bitmap32 bitmap = canvas(6, 6);
        DeviceContext dc(&bitmap);
        dc.SetBkMode(kTransparent);
        dc.SelectObject(CreatePen(c.penStyle, c.penWidth, kInk));
        dc.SelectObject(c.hollow ? HollowBrush() : CreateSolidBrush(kFill));
        // Corners given the wrong way round are normalised.
        ASSERT_TRUE(dc.Rectangle(5, 5, 1, 1));
        EXPECT_EQ(art(bitmap), c.expected) << c.penStyle << " width " << c.penWidth;
    }
}

TEST(Shapes, EllipseRingAndInterior) {
    Bitmap32 bitmap = canvas(9, 7);
    DeviceContext dc(&bitmap);
    dc.SelectObject(CreatePen(kPsSolid, 1, kInk));
    dc.SelectObject(CreateSolidBrush(kFill));
    ASSERT_TRUE(dc.Ellipse(0, 0, 9, 7));
    // The ring lies inside the box and is one pixel thick: the ink at (1, 1) and (2, 0) meets only
    // at a corner, with fill at (2, 1) just inside.
    EXPECT_EQ(art(bitmap), rows({"..#####..",  //
                                 ".#ooooo#.",  //
                                 "#ooooooo#",  //
                                 "#ooooooo#",  //
                                 "#ooooooo#",  //
                                 ".#ooooo#.",  //
                                 "..#####.."}));
}

TEST(Shapes, ObjectsThatCannotBeMadeDrawNothing) {
    EXPECT_EQ(CreatePen(kPsSolid, -1, kInk), nullptr);
    EXPECT_EQ(ExtCreatePen(kPsGeometric, -3, kInk), nullptr);
    EXPECT_EQ(CreatePatternBrush(Bitmap32()), nullptr);
    Bitmap32 bitmap = canvas(8, 8);
    DeviceContext dc(&bitmap);
    // Selecting returns the object held before. A new context already has a pen, so the old one is
    // not null, and the null pen takes its place, as the selection further down shows by returning
    // null.
    const PenPtr old = dc.SelectObject(CreatePen(kPsSolid, -1, kInk));
    EXPECT_NE(old, nullptr);
    dc.SelectObject(CreatePatternBrush(Bitmap32()));
    dc.MoveTo(0, 0);
    dc.LineTo(7, 7);
    dc.Rectangle(0, 0, 8, 8);
    const Point triangle[] = {{0, 0}, {7, 0}, {0, 7}};
    dc.Polygon(triangle);
    EXPECT_EQ(dc.SelectObject(old), nullptr);
    // All 64 pixels are still paper: the line, the rectangle and the polygon drew nothing without
    // a pen and a brush.
    EXPECT_EQ(pixelsOf(bitmap, kPaper).size(), 64u);
}

TEST(Shapes, ClipLimitsEveryCall) {
    const Region clip = Region::fromEllipse({2, 2, 14, 12});
    Bitmap32 bitmap = canvas(16, 16);
    DeviceContext dc(&bitmap);
    // The rectangle alone would ink the whole canvas, with pen and brush in the same colour. The
    // ink found afterwards is therefore the clip's own shape, and any call that ignored the clip
    // would show outside it.
    EXPECT_EQ(dc.SelectClipRgn(&clip), RegionKind::Complex);
    dc.SelectObject(CreatePen(kPsSolid, 3, kInk));
    dc.SelectObject(CreateSolidBrush(kInk));
    dc.Rectangle(0, 0, 16, 16);
    dc.MoveTo(0, 0);
    dc.LineTo(16, 16);
    dc.SetPixelV(0, 0, kInk);
    Pixels inside;
    clip.forEachSpan([&](std::int32_t y, std::int32_t l, std::int32_t r) {
        for (int x = l; x < r; ++x) inside.insert({x, y});
    });
    EXPECT_EQ(pixelsOf(bitmap, kInk), inside);
    // Selecting a null region removes the clip, so the pixel refused above is now painted.
    dc.SelectClipRgn(nullptr);
    dc.SetPixelV(0, 0, kInk);
    EXPECT_EQ(getPixel(bitmap, 0, 0), kInk);
}

TEST(Shapes, FrameRgnPaintsTheBorderWithAPatternFromTheDeviceOrigin) {
    Bitmap32 tile;
    ASSERT_TRUE(createBitmap32(tile, 2, 2, kInk));
    // Makes a chequered tile with ink where x + y is even. The pattern starts at the device origin
    // and not at the region's corner, so the same parity can be read off the expected picture: (1,
    // 1) is ink and (2, 1) is fill.
    setPixelV(tile, 1, 0, kFill);
    setPixelV(tile, 0, 1, kFill);
    const Region region =
        Region::combine(Region::fromRect({1, 1, 9, 7}), Region::fromRect({4, 3, 6, 5}), CombineMode::Diff);
    Bitmap32 bitmap = canvas(10, 8);
    DeviceContext dc(&bitmap);
    ASSERT_TRUE(dc.FrameRgn(region, CreatePatternBrush(tile), 1, 1));
    // The frame lies inside the region, along the hole as well as along the outside. A pixel that
    // touches the hole only at a corner, such as (3, 2), is not part of it.
    EXPECT_EQ(art(bitmap), rows({"..........",  //
                                 ".#o#o#o#o.",  //
                                 ".o..#o..#.",  //
                                 ".#.#..o.o.",  //
                                 ".o.o..#.#.",  //
                                 ".#..o#..o.",  //
                                 ".o#o#o#o#.",  //
                                 ".........."}));
}

TEST(GeometricPen, CapsAndWidths) {
    struct Case {
        std::uint32_t cap;
        std::string expected;
    };
    // A line of width 3 from (3, 2) to (7, 2).
    const std::vector<Case> cases = {
        {kPsEndcapFlat, rows({"..........", "...####...", "...####...", "...####...", ".........."})},
        {kPsEndcapSquare, rows({"..........", "..#######.", "..#######.", "..#######.", ".........."})},
        {kPsEndcapRound, rows({"..........", "..#######.", "..#######.", "..#######.", ".........."})},
    };
    for (const Case& c : cases) {
        Bitmap32 bitmap = canvas(10, 5);
        DeviceContext dc(&bitmap);
        dc.SelectObject(ExtCreatePen(kPsGeometric | c.cap, 3, kInk));
        dc.MoveTo(3, 2);
        ASSERT_TRUE(dc.LineTo(7, 2));
        EXPECT_EQ(art(bitmap), c.expected) << c.cap;
    }
    // The flat line of width 3 at y = 10 fills rows 9 to 11 exactly.
    Bitmap32 bitmap = canvas(32, 16);
    DeviceContext dc(&bitmap);
    dc.SelectObject(ExtCreatePen(kPsGeometric | kPsEndcapFlat, 3, kInk));
    dc.MoveTo(10, 10);
    dc.LineTo(21, 10);
    Pixels expected;
    for (int y = 9; y <= 11; ++y)
        for (int x = 10; x <= 20; ++x) expected.insert({x, y});
    EXPECT_EQ(pixelsOf(bitmap, kInk), expected);
}

TEST(GeometricPen, DashesInProportionToTheWidthAcrossVertices) {
    // Width 2: dashes of 6 on and 2 off, running on round the corner.
    Bitmap32 bitmap = canvas(12, 12);
    DeviceContext dc(&bitmap);
    dc.SelectObject(ExtCreatePen(kPsGeometric | kPsDash | kPsEndcapFlat | kPsJoinMiter, 2, kInk));
    const Point points[] = {{0, 2}, {10, 2}, {10, 12}};
    ASSERT_TRUE(dc.Polyline(points));
    // The path is 20 long. Ink covers 0 to 6 and returns from 8 to 14: two units up to the corner
    // at 10, then four down to y = 6. The gap takes rows 6 and 7, and the last dash begins at 16,
    // which is y = 8, and is cut off by the end at y = 12.
    EXPECT_EQ(art(bitmap), rows({"............",  //
                                 "######..###.",  //
                                 "######..###.",  //
                                 ".........##.",  //
                                 ".........##.",  //
                                 ".........##.",  //
                                 "............",  //
                                 "............",  //
                                 ".........##.",  //
                                 ".........##.",  //
                                 ".........##.",  //
                                 ".........##."}));
}

TEST(GeometricPen, Joins) {
    struct Case {
        std::uint32_t join;
        std::string expected;
    };
    // The three joins differ in one pixel, (9, 8), at the outer corner. The miter reaches (9.5,
    // 8.5) and covers it. The bevel cuts along x + y = 16.5 and loses it, since 9 + 8 = 17. The
    // round join keeps it, being 1.41 from the vertex with a radius of 1.5.
    const std::vector<Case> cases = {
        {kPsJoinMiter,
         rows({"...........", "...........", ".......###.", ".......###.", ".......###.", ".......###.",
               "..########.", "..########.", "..########.", "...........", "..........."})},
        {kPsJoinBevel,
         rows({"...........", "...........", ".......###.", ".......###.", ".......###.", ".......###.",
               "..########.", "..########.", "..#######..", "...........", "..........."})},
        {kPsJoinRound,
         rows({"...........", "...........", ".......###.", ".......###.", ".......###.", ".......###.",
               "..########.", "..########.", "..########.", "...........", "..........."})},
    };
    for (const Case& c : cases) {
        Bitmap32 bitmap = canvas(11, 11);
        DeviceContext dc(&bitmap);
        dc.SelectObject(ExtCreatePen(kPsGeometric | kPsEndcapFlat | c.join, 3, kInk));
        const Point points[] = {{2, 7}, {8, 7}, {8, 2}};
        ASSERT_TRUE(dc.Polyline(points));
        EXPECT_EQ(art(bitmap), c.expected) << c.join;
    }
}

TEST(Paths, FillStrokeAndEllipses) {
    // An ellipse added to a path fills the same pixels as Ellipse.
    Bitmap32 drawn = canvas(20, 20);
    DeviceContext first(&drawn);
    first.SelectObject(CreatePen(kPsNull, 0, 0));
    first.SelectObject(CreateSolidBrush(kFill));
    first.Ellipse(2, 3, 17, 12);
    Bitmap32 path = canvas(20, 20);
    DeviceContext second(&path);
    second.SelectObject(CreateSolidBrush(kFill));
    // Between BeginPath and EndPath the shape is recorded instead of painted; FillPath then paints
    // it with the brush alone, which is why the directly drawn ellipse uses a null pen.
    ASSERT_TRUE(second.BeginPath());
    second.Ellipse(2, 3, 17, 12);
    ASSERT_TRUE(second.EndPath());
    ASSERT_TRUE(second.FillPath());
    EXPECT_EQ(pixelsOf(path, kFill), pixelsOf(drawn, kFill));
    EXPECT_FALSE(second.FillPath());  // the path is used up

    // StrokeAndFillPath fills and then strokes over the fill.
    Bitmap32 both = canvas(8, 8);
    DeviceContext dc(&both);
    dc.SelectObject(CreatePen(kPsSolid, 1, kInk));
    dc.SelectObject(CreateSolidBrush(kFill));
    dc.BeginPath();
    dc.MoveTo(1, 1);
    dc.LineTo(6, 1);
    dc.LineTo(6, 6);
    dc.LineTo(1, 6);
    // Adds the left side from (1, 6) back to (1, 1), so the stroke shows a complete frame.
    dc.CloseFigure();
    dc.EndPath();
    ASSERT_TRUE(dc.StrokeAndFillPath());
    EXPECT_EQ(art(both), rows({"........", ".######.", ".#oooo#.", ".#oooo#.", ".#oooo#.", ".#oooo#.",
                               ".######.", "........"}));

    // The four quarters of an ellipse as cubics make one figure, which fills like Ellipse but for
    // pixels at its edge (the curves pass through the box's pixel points, half a pixel inside the
    // inscribed ellipse, so about half the rim differs). Four figures would leave out the middle.
    Bitmap32 quarters = canvas(40, 30);
    DeviceContext fourth(&quarters);
    fourth.SelectObject(CreateSolidBrush(kFill));
    // Half of 4/3 * (sqrt(2) - 1), the usual control distance for a quarter circle, because it is
    // multiplied by the full width and height and not by the radii. Here 32 and 24 give 8.8 and
    // 6.6, cut to 8 and 6.
    const double k = 0.27614237491539667;
    const int l = 4, t = 3, r = 36, b = 27, cx = 20, cy = 15;
    const int dx = static_cast<int>(k * (r - l)), dy = static_cast<int>(k * (b - t));
    // Thirteen points for four cubics: each quarter starts at the point where the one before it
    // ended, hence the starts 0, 3, 6 and 9, and the last point repeats the first.
    const Point outline[] = {{l, cy},      {l, cy - dy}, {cx - dx, t}, {cx, t},      {cx + dx, t},
                             {r, cy - dy}, {r, cy},      {r, cy + dy}, {cx + dx, b}, {cx, b},
                             {cx - dx, b}, {l, cy + dy}, {l, cy}};
    fourth.BeginPath();
    for (int start : {0, 3, 6, 9}) ASSERT_TRUE(fourth.PolyBezier(std::span<const Point>(outline + start, 4)));
    fourth.EndPath();
    ASSERT_TRUE(fourth.FillPath());
    Bitmap32 plain = canvas(40, 30);
    DeviceContext fifth(&plain);
    fifth.SelectObject(CreatePen(kPsNull, 0, 0));
    fifth.SelectObject(CreateSolidBrush(kFill));
    // One is added to the right and bottom because Ellipse leaves those sides of its box out,
    // while the curves pass through r and b themselves.
    fifth.Ellipse(l, t, r + 1, b + 1);
    const Pixels curved = pixelsOf(quarters, kFill);
    const Pixels exact = pixelsOf(plain, kFill);
    // Filled as four separate figures, the quarters would be thin slivers along the rim and the
    // centre would stay empty.
    EXPECT_TRUE(curved.count({cx, cy}));
    // Counts the pixels found in just one of the two fills, whichever it is, and allows an eighth
    // of the ellipse.
    std::size_t differing = 0;
    for (const auto& p : curved) differing += exact.count(p) == 0;
    for (const auto& p : exact) differing += curved.count(p) == 0;
    EXPECT_LT(differing, exact.size() / 8);

    // A cubic along a straight line is that line.
    Bitmap32 curve = canvas(12, 3);
    DeviceContext third(&curve);
    third.SelectObject(CreatePen(kPsSolid, 1, kInk));
    const Point controls[] = {{1, 1}, {4, 1}, {7, 1}, {10, 1}};
    ASSERT_TRUE(third.PolyBezier(controls));
    // The curve keeps the rule for lines: it runs from column 1 to column 9 and leaves out its end
    // at column 10.
    EXPECT_EQ(art(curve), rows({"............", ".#########..", "............"}));
}

TEST(Mapping, RoundTripsAndMappedLines) {
    std::mt19937 random(7);
    for (int shift = 0; shift <= 6; ++shift) {
        // No bitmap is needed here, since the conversions depend on the mapping alone.
        DeviceContext dc;
        dc.SetMapMode(kMmAnisotropic);
        dc.SetWindowExt(16, 16);
        dc.SetViewportExt(16 << shift, 16 << shift);
        dc.SetViewportOrg(-37, 21);
        for (int i = 0; i < 200; ++i) {
            const Point p{static_cast<int>(random() % 4000) - 2000, static_cast<int>(random() % 4000) - 2000};
            const Point d = dc.LPtoDP(p);
            // The scale is applied first and the viewport origin added afterwards: at shift 3 the
            // point (5, -2) becomes (40 - 37, -16 + 21) = (3, 5). The scale is a whole number, so
            // converting back returns the same point exactly.
            EXPECT_EQ(d, (Point{(p.x << shift) - 37, (p.y << shift) + 21}));
            EXPECT_EQ(dc.DPtoLP(d), p);
            // A size is scaled but not moved by the origin; an origin wrongly applied in one
            // direction only would show up in this round trip.
            const Size s{p.x, p.y};
            EXPECT_EQ(dc.DPtoLP(dc.LPtoDP(s)), s);
        }
    }
    // A width-0 line at shift 3 lands on the mapped pixel boundary.
    Bitmap32 bitmap = canvas(64, 32);
    DeviceContext dc(&bitmap);
    dc.SetMapMode(kMmAnisotropic);
    dc.SetWindowExt(16, 16);
    dc.SetViewportExt(128, 128);
    dc.SelectObject(CreatePen(kPsSolid, 0, kInk));
    dc.MoveTo(1, 2);
    dc.LineTo(5, 2);
    // Scaled by 8, the line runs from 8 to 40 in row 16, without its end. The pen of width 0 stays
    // one pixel thick whatever the scale.
    Pixels expected;
    for (int x = 8; x < 40; ++x) expected.insert({x, 16});
    EXPECT_EQ(pixelsOf(bitmap, kInk), expected);
}

// ImageMagick's +antialias drawing where it samples pixels as we do: a filled rectangle, a
// one-pixel-stroked thin polygon and a one-pixel rectangle outline.
Pixels imageMagickDraw(const std::vector<std::string>& settings, const std::string& primitive) {
    // Runs the installed convert program. The drawing settings go before -draw because they affect
    // the operations that follow them, and the picture comes back on standard output as raw grey
    // bytes without a header.
    std::vector<std::string> argv = {"/usr/bin/convert", "-size", "32x32", "xc:white", "+antialias"};
    argv.insert(argv.end(), settings.begin(), settings.end());
    argv.insert(argv.end(), {"-draw", primitive, "-depth", "8", "gray:-"});
    const testsupport::ToolResult result = testsupport::runTool(argv);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    Pixels pixels;
    // One byte per pixel, row after row, 32 to a row: byte 330 is column 10 of row 10. Values
    // below 128 count as ink.
    for (std::size_t i = 0; i < result.output.size(); ++i)
        if (static_cast<unsigned char>(result.output[i]) < 128)
            pixels.insert({static_cast<int>(i % 32), static_cast<int>(i / 32)});
    return pixels;
}

TEST(DrawInterop, ShapesEqualImageMagicksWhereItSamplesPoints) {
    // Gives each drawing a fresh canvas and context, so no pen or brush carries over from one
    // comparison to the next.
    const auto ours = [](auto draw) {
        Bitmap32 bitmap = canvas(32, 32);
        DeviceContext dc(&bitmap);
        draw(dc);
        return pixelsOf(bitmap, kInk);
    };
    // ImageMagick's rectangle includes its second corner while ours leaves out the right and
    // bottom sides, so 20 there corresponds to 21 here.
    EXPECT_EQ(ours([](DeviceContext& dc) {
                  dc.SelectObject(CreatePen(kPsNull, 0, 0));
                  dc.SelectObject(CreateSolidBrush(kInk));
                  dc.Rectangle(10, 10, 21, 21);
              }),
              imageMagickDraw({"-fill", "black", "-stroke", "none"}, "rectangle 10,10 20,20"));
    // The stroked polygon covers columns 10 to 20 of rows 9 to 11, the same pixels as a flat line
    // of width 3 from x = 10 to 21 at y = 10.
    EXPECT_EQ(ours([](DeviceContext& dc) {
                  dc.SelectObject(ExtCreatePen(kPsGeometric | kPsEndcapFlat, 3, kInk));
                  dc.MoveTo(10, 10);
                  dc.LineTo(21, 10);
              }),
              imageMagickDraw({"-fill", "black", "-stroke", "black", "-strokewidth", "1"},
                              "polygon 10,9 10,11 20,11 20,9"));
    EXPECT_EQ(
        ours([](DeviceContext& dc) {
            dc.SelectObject(CreatePen(kPsSolid, 1, kInk));
            dc.SelectObject(HollowBrush());
            dc.Rectangle(10, 10, 21, 21);
        }),
        imageMagickDraw({"-fill", "none", "-stroke", "black", "-strokewidth", "1"}, "rectangle 10,10 20,20"));
}

// The context's copies keep to its clip; without one they are the plain blits. A copy within one
// bitmap reads the pixels as they were.
TEST(Blit, ContextCopiesKeepToTheClip) {
    Bitmap32 source;
    ASSERT_TRUE(createBitmap32(source, 20, 20));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) setPixelV(source, x, y, (x + y) % 3 == 0 ? kFill : 0x010000 * x + y);
    // Cutting the columns 8 to 10 out of the ellipse leaves rows with two separate spans, so a
    // copy has to keep to each of them and not just to the clip's outer bounds.
    const Region clip = Region::combine(Region::fromEllipse({2, 2, 18, 14}), Region::fromRect({8, 0, 11, 20}),
                                        CombineMode::Diff);
    for (bool keyed : {false, true}) {
        for (bool same : {false, true}) {
            Bitmap32 target = canvas(20, 20);
            // For a copy within one bitmap the target first becomes the source itself, pattern
            // included, and the snapshot below records it before anything moves.
            if (same) bitBlt(target, 0, 0, 20, 20, source, 0, 0);
            const Bitmap32 before = copyBitmap32(target);
            DeviceContext dc(&target);
            dc.SelectClipRgn(&clip);
            const Bitmap32& from = same ? target : source;
            if (keyed)
                ASSERT_TRUE(dc.DrawTransparent(3, -2, 15, 30, from, 1, 0, kFill));
            else
                ASSERT_TRUE(dc.BitBlt(3, -2, 15, 30, from, 1, 0));
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 20; ++x) {
                    // The copy puts source (1, 0) at (3, -2), so the pixel at (x, y) comes from (x
                    // - 2, y + 2). When source and target are the same bitmap, the value is taken
                    // from the snapshot: source and destination overlap, and a copy that read its
                    // own output would differ from it.
                    const ColorRef was = getPixel(same ? before : source, x - 2, y + 2);
                    // The pixels expected to change lie in the clip and in columns 3 to 17 and
                    // have a source row that exists, which ends them at row 17 although the copy
                    // asks for 30 rows. In a keyed copy, source pixels of the key colour also
                    // leave the target as it was.
                    const bool copied = clip.contains(x, y) && x >= 3 && x < 18 && x - 2 >= 0 && y + 2 < 20 &&
                                        !(keyed && was == kFill);
                    ASSERT_EQ(getPixel(target, x, y), copied ? was : getPixel(before, x, y))
                        << x << "," << y << " keyed " << keyed << " same " << same;
                }
        }
    }
}

}  // namespace
}  // namespace kel::raster
