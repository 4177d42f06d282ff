// Strokes, lines and rectangles: dabs, the flat-capped outline with its snapped end offsets and
// mitred joins, and what they paint.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "DrawingTestSupport.h"
#include "kelraster/Region.h"
#include "pixeditmodel/Polyline.h"
#include "pixeditmodel/Stroke.h"

namespace kel::pixedit {
namespace {

using raster::Point;
using raster::Rect;
using testing::Canvas;
using Pixels = std::set<std::pair<int, int>>;

// Expands the half-open spans of an ellipse region into single coordinates: a span from 8 to 12
// gives columns 8..11. The box is likewise exclusive at its right and bottom.
Pixels ellipsePixels(const Rect& box) {
    Pixels pixels;
    raster::Region::fromEllipse(box).forEachSpan([&](std::int32_t y, std::int32_t left, std::int32_t right) {
        for (int x = left; x < right; ++x) pixels.insert({x, y});
    });
    return pixels;
}

TEST(StrokeShapes, DabsAreTheWidthAcross) {
    struct Case {
        const char* what;
        std::int32_t width;
        std::uint32_t style;
        std::vector<Point> points;
        Pixels expected;
    };
    // A dab starts at the point minus width / 2 in integer division and is width pixels across.
    // Around 10, width 4 covers 8..11, width 5 covers 8..12 and width 7 covers 7..13. Square and
    // flat caps both give a square, style 0 a circle.
    const std::vector<Case> cases = {
        {"width 1: one pixel", 1, 0, {{10, 10}}, {{10, 10}}},
        {"two equal points are a dab", 1, 0, {{10, 10}, {10, 10}}, {{10, 10}}},
        {"width 4 square", 4, raster::kPsEndcapSquare, {{10, 10}}, testing::boxPixels(8, 8, 12, 12)},
        {"width 5 square", 5, raster::kPsEndcapFlat, {{10, 10}}, testing::boxPixels(8, 8, 13, 13)},
        {"width 4 circle", 4, 0, {{10, 10}}, ellipsePixels({8, 8, 12, 12})},
        {"width 7 circle", 7, 0, {{10, 10}, {10, 10}}, ellipsePixels({7, 7, 14, 14})},
    };
    for (const Case& c : cases) {
        CStroke stroke;
        stroke.m_width = c.width;
        stroke.m_penStyle = c.style;
        stroke.m_penColour = 0x0000FF;
        // Pen and fill share one colour, so the edge and the inside of a dab look alike to the
        // checks below.
        stroke.m_fillColour = 0x0000FF;
        stroke.m_points = c.points;
        Canvas canvas(24, 24);
        stroke.Draw(canvas.dc.get(), nullptr);
        EXPECT_EQ(canvas.painted(), c.expected) << c.what;
        // The painted set holds positions without colours, so the colour is checked separately at
        // the centre.
        EXPECT_EQ(raster::getPixel(canvas.bitmap, 10, 10), 0x0000FFu) << c.what;
    }
}

TEST(StrokeShapes, StrokeBounds) {
    CStroke stroke;
    stroke.m_width = 5;
    const Point first{10, 20};
    stroke.m_points = {first};
    // Passing a point grows the existing bounds by the dab at that point: width 5 reaches 2 to the
    // left and 3 to the right, exclusive. The second point adds {28, 3, 33, 8} to the first box.
    stroke.RecalcBounds(&first);
    EXPECT_EQ(stroke.m_bounds, (Rect{8, 18, 13, 23}));
    const Point second{30, 5};
    stroke.m_points.push_back(second);
    stroke.RecalcBounds(&second);
    EXPECT_EQ(stroke.m_bounds, (Rect{8, 3, 33, 23}));
    // Null recomputes the box from all the points with the wider margin 5 / 2 + 1 = 3, so 10 gives
    // 7 and 30 gives 30 + 3 + 1 = 34.
    stroke.RecalcBounds(nullptr);
    EXPECT_EQ(stroke.m_bounds, (Rect{7, 2, 34, 24})) << "margin width / 2 + 1, and 1 more right and bottom";
}

TEST(StrokeShapes, FlatLineOfWidthThreeFillsItsRows) {
    CPolyline line;
    line.m_width = 3;
    line.m_penStyle = raster::kPsEndcapFlat;
    line.m_penColour = line.m_fillColour = 0;
    line.m_points = {{10, 10}, {20, 10}};
    // Must come before Draw, because this call computes the outline pairs as well as the bounds.
    line.RecalcBounds(nullptr);
    EXPECT_EQ(line.m_quads, (std::vector<OutlinePair>{{{10, 9}, {10, 11}}, {{20, 9}, {20, 11}}}));
    // With an outline, the bounds follow the pairs and not the width margin: 10..20 and 9..11,
    // plus one for the exclusive edges.
    EXPECT_EQ(line.m_bounds, (Rect{10, 9, 21, 12}));
    // ImageMagick fills the same pixels for the polygon 10,9 10,11 20,11 20,9 stroked one pixel
    // wide without antialiasing.
    Canvas canvas(32, 32);
    line.Draw(canvas.dc.get(), nullptr);
    EXPECT_EQ(canvas.painted(), testing::boxPixels(10, 9, 21, 12));
}

TEST(StrokeShapes, OutlinePairs) {
    struct Case {
        const char* what;
        std::int32_t width;
        std::uint32_t style;
        std::vector<Point> points;
        std::vector<OutlinePair> quads;
    };
    // Mitre joins with width 4 (half-width 1.5, no snapping) at V = (50, 50) coming from (20, 50):
    // the pair is V -/+ 1.5 (n1 + n2) / (1 + n1.n2) with n1, n2 the unit left normals, truncated
    // after adding 0.00001.
    const std::vector<Case> cases = {
        {"collinear segments take the end offsets",
         3,
         raster::kPsEndcapFlat,
         {{10, 10}, {20, 10}, {30, 10}},
         {{{10, 9}, {10, 11}}, {{20, 9}, {20, 11}}, {{30, 9}, {30, 11}}}},
        {"vertical, falling",
         3,
         raster::kPsEndcapFlat,
         {{10, 10}, {10, 20}},
         {{{11, 10}, {9, 10}}, {{11, 20}, {9, 20}}}},
        {"a flat pen of width 1 has no quads", 1, raster::kPsEndcapFlat, {{10, 10}, {20, 10}}, {}},
        {"round caps have no quads", 5, raster::kPsEndcapRound, {{10, 10}, {20, 10}}, {}},
        {"mitre at 30 degrees",
         4,
         raster::kPsEndcapFlat,
         {{20, 50}, {50, 50}, {24, 35}},
         {{{20, 48}, {20, 51}}, {{44, 48}, {55, 51}}, {{23, 36}, {24, 33}}}},
        {"mitre at 45 degrees",
         4,
         raster::kPsEndcapFlat,
         {{20, 50}, {50, 50}, {30, 30}},
         {{{20, 48}, {20, 51}}, {{46, 48}, {53, 51}}, {{28, 31}, {31, 28}}}},
        {"mitre at 90 degrees",
         4,
         raster::kPsEndcapFlat,
         {{20, 50}, {50, 50}, {50, 30}},
         {{{20, 48}, {20, 51}}, {{48, 48}, {51, 51}}, {{48, 30}, {51, 30}}}},
        {"mitre at 150 degrees",
         4,
         raster::kPsEndcapFlat,
         {{20, 50}, {50, 50}, {76, 35}},
         {{{20, 48}, {20, 51}}, {{49, 48}, {50, 51}}, {{75, 33}, {76, 36}}}},
    };
    for (const Case& c : cases) {
        CPolyline line;
        line.m_width = c.width;
        line.m_penStyle = c.style;
        line.m_points = c.points;
        line.RecalcBounds(nullptr);
        EXPECT_EQ(line.m_quads, c.quads) << c.what;
    }
}

TEST(StrokeShapes, FlatLineOfWidthOneDrawsWithAGeometricPen) {
    CPolyline line;
    line.m_width = 1;
    line.m_penStyle = raster::kPsEndcapFlat;
    line.m_points = {{10, 10}, {20, 10}};
    line.RecalcBounds(nullptr);
    EXPECT_TRUE(line.m_quads.empty());
    // Without pairs the bounds fall back to the margin around the points: 1 / 2 + 1 = 1, and one
    // more at the right and bottom.
    EXPECT_EQ(line.m_bounds, (Rect{9, 9, 22, 12}));
    Canvas canvas(32, 32);
    line.Draw(canvas.dc.get(), nullptr);
    const Pixels painted = canvas.painted();
    // Just the middle column is examined, which leaves open how the pen treats the two ends.
    EXPECT_TRUE(painted.count({15, 10}));
    EXPECT_FALSE(painted.count({15, 9}) || painted.count({15, 11}));
}

TEST(StrokeShapes, Rectangles) {
    CRectangleEx square;
    square.m_width = 4;
    square.m_penStyle = raster::kPsEndcapFlat;
    square.m_penColour = 0;
    // This value stands for no fill, so the inside of the frame must stay unpainted.
    square.m_fillColour = 0xFFFFFFFF;
    square.m_points = {{10, 10}, {30, 10}, {30, 30}, {0, 0}, {10, 10}};
    square.RecalcBounds(nullptr);
    // The fourth corner is derived and its stored value overwritten: first + third - second = (10
    // + 30 - 30, 10 + 30 - 10).
    EXPECT_EQ(square.m_points[3], (Point{10, 30}));
    // Four pairs for five points, as the closing point repeats the first. Each pair holds the
    // outer corner, then the inner: 10 - 1.5 and 10 + 1.5 truncate to 8 and 11.
    EXPECT_EQ(square.m_quads,
              (std::vector<OutlinePair>{
                  {{8, 8}, {11, 11}}, {{31, 8}, {28, 11}}, {{31, 31}, {28, 28}}, {{8, 31}, {11, 28}}}));
    EXPECT_EQ(square.m_bounds, (Rect{8, 8, 32, 32}));
    Canvas canvas(40, 40);
    square.Draw(canvas.dc.get(), nullptr);
    Pixels ring = testing::boxPixels(8, 8, 32, 32);
    // The inner corners at 11 and 28 belong to the frame, so the hole is columns and rows 12..27.
    for (const auto& inner : testing::boxPixels(12, 12, 28, 28)) ring.erase(inner);
    EXPECT_EQ(canvas.painted(), ring) << "a frame four pixels wide, without fill";

    // A third corner on the first leaves no outline, whatever the pen.
    CRectangleEx flat = square;
    flat.m_points = {{10, 10}, {30, 10}, {10, 10}, {0, 0}, {10, 10}};
    // The copy brings along the four pairs of the square, so this call has to clear them.
    flat.RecalcBounds(nullptr);
    EXPECT_TRUE(flat.m_quads.empty());
    // The fourth corner becomes (10 + 10 - 30, 10) = (-10, 10). The margin of 3 then gives -13 on
    // the left and 30 + 3 + 1 = 34 on the right.
    EXPECT_EQ(flat.m_bounds, (Rect{-13, 7, 34, 14}));

    // A two-point rectangle with a thick flat pen is a line with its outline.
    CRectangleEx placing = square;
    placing.m_points = {{10, 10}, {20, 10}};
    placing.RecalcBounds(nullptr);
    // One pair for each of the two points, replacing the four that were copied.
    EXPECT_EQ(placing.m_quads.size(), 2u);
}

}  // namespace
}  // namespace kel::pixedit
