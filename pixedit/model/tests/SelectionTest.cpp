// The selection: its area from added and subtracted shapes, the screen area at every zoom, the
// dashed outline and its tile.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "kelraster/DeviceContext.h"
#include "pixeditmodel/Selection.h"

namespace kel::pixedit {
namespace {

using raster::Point;
using raster::Rect;
using raster::Region;
using raster::RegionKind;

// The two corners of rect are both inside the shape, so {10, 10, 20, 20} covers eleven columns and
// eleven rows. Flags of 0 mean an added rectangle.
struct Shape {
    Rect rect;
    std::uint32_t flags;
};

// Appends to the two parallel vectors together, so that index i names one shape in both. Nothing
// is computed here: the regions and bounds stay as they were until the caller runs Rebuild.
void fill(CSelection& selection, const std::vector<Shape>& shapes) {
    for (const Shape& shape : shapes) {
        selection.m_shapes.push_back(shape.rect);
        selection.m_shapeFlags.push_back(shape.flags);
    }
}

TEST(Selection, AreaOfTheShapes) {
    struct Case {
        const char* what;
        std::vector<Shape> shapes;
        Region expected;
        Rect bounds;
        RegionKind kind;
    };
    // Inclusive corners become a half-open region: 10..20 turns into 10..21, whichever corner
    // comes first. In the last case the cut covers columns 5..24 of rows 0..4. Columns 0..4 still
    // reach row 0 and the ellipse still reaches column 29, so the bounds stay {0, 0, 30, 10}
    // although the area has lost pixels.
    const std::vector<Case> cases = {
        {"rectangle, inclusive",
         {{{10, 10, 20, 20}, 0}},
         Region::fromRect({10, 10, 21, 21}),
         {10, 10, 21, 21},
         RegionKind::Simple},
        {"corners swapped",
         {{{20, 20, 10, 10}, 0}},
         Region::fromRect({10, 10, 21, 21}),
         {10, 10, 21, 21},
         RegionKind::Simple},
        {"ellipse of zero width is a rectangle",
         {{{10, 10, 10, 20}, kSelectionEllipse}},
         Region::fromRect({10, 10, 11, 21}),
         {10, 10, 11, 21},
         RegionKind::Simple},
        {"ellipse",
         {{{0, 0, 9, 6}, kSelectionEllipse}},
         Region::fromEllipse({0, 0, 10, 7}),
         {0, 0, 10, 7},
         RegionKind::Complex},
        {"subtracting first shape adds",
         {{{10, 10, 20, 20}, kSelectionSubtract}},
         Region::fromRect({10, 10, 21, 21}),
         {10, 10, 21, 21},
         RegionKind::Simple},
        {"added, then taken away",
         {{{0, 0, 9, 9}, 0}, {{20, 0, 29, 9}, kSelectionEllipse}, {{5, 0, 24, 4}, kSelectionSubtract}},
         Region::combine(Region::combine(Region::fromRect({0, 0, 10, 10}),
                                         Region::fromEllipse({20, 0, 30, 10}), raster::CombineMode::Or),
                         Region::fromRect({5, 0, 25, 5}), raster::CombineMode::Diff),
         {0, 0, 30, 10},
         RegionKind::Complex},
    };
    for (const Case& c : cases) {
        CSelection selection;
        fill(selection, c.shapes);
        // A null device context means no mapping, which is why the screen region is compared with
        // the same expected area as the logical one below.
        EXPECT_EQ(selection.Rebuild(nullptr, true), c.kind) << c.what;
        ASSERT_NE(selection.m_region, nullptr) << c.what;
        EXPECT_EQ(*selection.m_region, c.expected) << c.what;
        EXPECT_EQ(*selection.m_screenRegion, c.expected) << c.what;
        EXPECT_EQ(selection.m_bounds, c.bounds) << c.what;
        // The discard argument is true here, yet the shapes must survive, because it takes effect
        // just when the resulting area is empty.
        EXPECT_EQ(selection.m_shapes.size(), c.shapes.size()) << c.what;
    }
}

TEST(Selection, EmptyAreasClearWhenAsked) {
    for (const bool discard : {true, false}) {
        CSelection selection;
        // The second shape covers 0..30 both ways and so swallows the first at 10..20. Shapes
        // exist but their area is empty, which is a different state from having no shapes.
        fill(selection, {{{10, 10, 20, 20}, 0}, {{0, 0, 30, 30}, kSelectionSubtract}});
        EXPECT_EQ(selection.Rebuild(nullptr, discard), RegionKind::Null);
        EXPECT_EQ(selection.m_bounds, Rect{});
        EXPECT_EQ(selection.m_shapes.empty(), discard);
        EXPECT_EQ(selection.m_shapeFlags.empty(), discard);
        // Without discarding, both region objects remain and are merely empty. Code that reads the
        // selection therefore has to cope with a null pointer as well as with an empty region.
        EXPECT_EQ(selection.m_region == nullptr, discard);
        EXPECT_EQ(selection.m_screenRegion == nullptr, discard);
    }
    // Without shapes there is no area.
    CSelection selection;
    // With no shapes the regions are null even though discarding was not asked for.
    EXPECT_EQ(selection.Rebuild(nullptr, false), RegionKind::Null);
    EXPECT_EQ(selection.m_region, nullptr);
    EXPECT_EQ(selection.m_screenRegion, nullptr);
    // Updating the screen side with no area present must be harmless and must not create a region.
    selection.UpdateScreenRegion(nullptr);
    EXPECT_EQ(selection.m_screenRegion, nullptr);
}

// Maps logical to device coordinates as logical * 2^shift + origin, from the ratio of the two
// extents. With shift 2 and origin (7, -4), logical (3, 1) lands on (3 * 4 + 7, 1 * 4 - 4) = (19,
// 0).
raster::DeviceContext viewMapping(int shift, Point origin) {
    raster::DeviceContext dc;
    dc.SetMapMode(raster::kMmAnisotropic);
    dc.SetWindowExt(16, 16);
    dc.SetViewportExt(16 << shift, 16 << shift);
    dc.SetViewportOrg(origin.x, origin.y);
    return dc;
}

TEST(Selection, ScreenRegionIsTheAreaInBlocksAtEveryZoom) {
    CSelection selection;
    fill(selection,
         {{{2, 1, 12, 9}, kSelectionEllipse}, {{9, 6, 15, 11}, 0}, {{5, 3, 7, 5}, kSelectionSubtract}});
    const Point origin{7, -4};
    for (int shift = 0; shift <= 6; ++shift) {
        const raster::DeviceContext dc = viewMapping(shift, origin);
        // The same selection is rebuilt at seven zooms. This works because the area is not empty,
        // so passing true leaves the shapes in place for the next round.
        selection.Rebuild(&dc, true);
        // Side of the device block that one logical pixel fills. At shift 0 the five sample points
        // below fall together on one pixel; at shift 3 their offsets are 0, 7 and 4.
        const int s = 1 << shift;
        // The area spans columns 2..15 and rows 1..11, so these ranges also probe pixels beyond it
        // on all four sides.
        for (int y = -1; y < 13; ++y)
            for (int x = -1; x < 17; ++x) {
                const bool inside = selection.m_region->contains(x, y);
                // The corners and the middle of the pixel's block.
                for (const Point at : {Point{0, 0}, Point{s - 1, 0}, Point{0, s - 1}, Point{s - 1, s - 1},
                                       Point{s / 2, s / 2}})
                    ASSERT_EQ(
                        selection.m_screenRegion->contains(x * s + origin.x + at.x, y * s + origin.y + at.y),
                        inside)
                        << "shift " << shift << " pixel " << x << ", " << y;
            }
        Rect bounds;
        selection.m_screenRegion->box(bounds);
        // The logical bounds {2, 1, 16, 12} are scaled and then shifted. At shift 2 that gives {8
        // + 7, 4 - 4, 64 + 7, 48 - 4} = {15, 0, 71, 44}.
        EXPECT_EQ(bounds, (Rect{2 * s + origin.x, 1 * s + origin.y, 16 * s + origin.x, 12 * s + origin.y}));
    }
    // A zoom change rebuilds the screen side alone.
    const raster::DeviceContext dc = viewMapping(1, {});
    // A copy rather than a reference, so the later comparison would notice if UpdateScreenRegion
    // changed the logical area. Until that call the screen region still holds the result for shift
    // 6.
    const Region area = *selection.m_region;
    selection.UpdateScreenRegion(&dc);
    EXPECT_EQ(*selection.m_screenRegion, dc.LPtoDP(area));
    EXPECT_EQ(*selection.m_region, area);
}

TEST(Selection, OutlineTileDiagonals) {
    constexpr raster::ColorRef kColour = 0x123456;
    // Phase 14 must give the same tile as phase 6, since the pattern repeats after eight steps.
    for (const int phase : {0, 6, 14}) {
        raster::Bitmap32 tile;
        CSelection::MakeOutlineTile(tile, phase, kColour);
        // Phase 0: x - y = 0, 1, 2, 3 (mod 8); phase 6 (and 14): 6, 7, 0, 1.
        const std::vector<int> diagonals =
            (phase & 7) == 0 ? std::vector<int>{0, 1, 2, 3} : std::vector<int>{6, 7, 0, 1};
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // The remainder takes the sign of the dividend in C++, hence the second step: for
                // x = 0 and y = 3, -3 % 8 is -3, and adding 8 gives diagonal 5.
                const int diagonal = ((x - y) % 8 + 8) % 8;
                const bool coloured =
                    std::find(diagonals.begin(), diagonals.end(), diagonal) != diagonals.end();
                // The other four diagonals hold the colour with its 24 bits inverted, here
                // 0xEDCBA9.
                EXPECT_EQ(raster::getPixel(tile, x, y), coloured ? kColour : kColour ^ 0xFFFFFF)
                    << "phase " << phase << " at " << x << ", " << y;
            }
    }
}

TEST(Selection, OutlineTouchesOnlyTheBorderOfTheScreenArea) {
    // Grey differs from both the outline colour 0x0000FF and its inverse 0xFFFF00, so a pixel that
    // was drawn on cannot be mistaken for an untouched one.
    constexpr raster::ColorRef kPaper = 0x808080;
    constexpr raster::ColorRef kColour = 0x0000FF;
    CSelection selection;
    fill(selection,
         {{{1, 1, 8, 6}, kSelectionEllipse}, {{6, 4, 11, 9}, 0}, {{3, 3, 4, 4}, kSelectionSubtract}});
    for (const int shift : {0, 2}) {
        const raster::DeviceContext map = viewMapping(shift, {});
        // DrawOutline works from the screen region, so Rebuild has to run with this zoom's mapping
        // first. The target context below carries no mapping of its own, and the outline stays one
        // device pixel thick at both zooms.
        selection.Rebuild(&map, true);
        raster::Bitmap32 screen;
        // The shapes end at column 11 and row 9, so the area touches the right and bottom edges of
        // the bitmap, and its border must be drawn there too.
        ASSERT_TRUE(raster::createBitmap32(screen, 12 << shift, 10 << shift, kPaper));
        raster::DeviceContext dc(&screen);
        selection.DrawOutline(&dc, 6, kColour);
        const Region& area = *selection.m_screenRegion;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x) {
                // A border pixel lies inside the area and has at least one of its four direct
                // neighbours outside. A pixel that meets the outside just at a corner is not
                // border, while the pixels around the subtracted hole are.
                const bool border =
                    area.contains(x, y) && (!area.contains(x - 1, y) || !area.contains(x + 1, y) ||
                                            !area.contains(x, y - 1) || !area.contains(x, y + 1));
                const raster::ColorRef pixel = raster::getPixel(screen, x, y);
                if (!border) {
                    ASSERT_EQ(pixel, kPaper) << "shift " << shift << " at " << x << ", " << y;
                    continue;
                }
                // The tile lies from the screen's origin.
                const int diagonal = ((x - y) % 8 + 8) % 8;
                // The diagonals for phase 6, the phase passed to DrawOutline above.
                const bool coloured = diagonal == 6 || diagonal == 7 || diagonal == 0 || diagonal == 1;
                ASSERT_EQ(pixel, coloured ? kColour : kColour ^ 0xFFFFFF)
                    << "shift " << shift << " at " << x << ", " << y;
            }
    }
}

TEST(Selection, OffsetMovesTheShapesOnly) {
    CSelection selection;
    fill(selection, {{{10, 10, 20, 20}, 0}});
    selection.Rebuild(nullptr, true);
    selection.Offset({0, 0}, false);
    EXPECT_EQ(selection.m_shapes[0], (Rect{10, 10, 20, 20}));
    selection.Offset({3, -4}, false);
    EXPECT_EQ(selection.m_shapes[0], (Rect{13, 6, 23, 16}));
    // The bounds still describe the old position: Offset leaves the derived data stale until the
    // next Rebuild, which then yields {13, 6, 24, 17}.
    EXPECT_EQ(selection.m_bounds, (Rect{10, 10, 21, 21}));
    selection.Offset({0, 0}, true);
    EXPECT_EQ(selection.m_shapes[0], (Rect{13, 6, 23, 16}));
    selection.Rebuild(nullptr, true);
    EXPECT_EQ(selection.m_bounds, (Rect{13, 6, 24, 17}));
}

// The area joins runs of added or taken shapes in one union each (one-row shapes in row order in
// one pass): the same pixels as taking the shapes one by one, for any mix, order and mapping.
TEST(SelectionArea, JoinedRunsEqualShapesTakenOneByOne) {
    // A fixed seed repeats the same draws on each run, so a failing round number can be
    // reproduced.
    std::mt19937 random(125);
    // Gives a value from 0 to n - 1; n must be positive.
    const auto pick = [&](int n) { return static_cast<std::int32_t>(random() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 60; ++round) {
        std::vector<Rect> shapes;
        std::vector<std::uint32_t> flags;
        const int count = 1 + pick(40);
        const bool spans = round % 3 == 0;
        for (int i = 0; i < count; ++i) {
            if (spans) {
                // Row order, as the Magic Wand appends them (reversed corners now and then).
                const std::int32_t left = (i % 3) * 10 + pick(5), right = left + pick(8);
                shapes.push_back(pick(4) == 0 ? Rect{right, i / 3, left, i / 3}
                                              : Rect{left, i / 3, right, i / 3});
            } else if (pick(3) == 0) {
                const std::int32_t y = pick(30);
                shapes.push_back({pick(30), y, pick(30), y});
            } else {
                // Corners are drawn independently, so either axis may come out reversed.
                shapes.push_back({pick(30), pick(30), pick(30), pick(30)});
            }
            flags.push_back((pick(4) == 0 ? kSelectionSubtract : 0u) |
                            (pick(3) == 0 ? kSelectionEllipse : 0u));
        }
        raster::DeviceContext dc;
        dc.SetMapMode(raster::kMmAnisotropic);
        dc.SetWindowExt(16, 16);
        // Scales 1, 2, 4 and 8 in turn. The cycle of four against the cycle of three for spans
        // pairs both kinds of round with each scale.
        dc.SetViewportExt(16 << (round % 4), 16 << (round % 4));
        dc.SetViewportOrg(7, -3);
        const raster::DeviceContext* maps[] = {nullptr, &dc};
        for (const raster::DeviceContext* map : maps) {
            Region expected;
            for (std::size_t i = 0; i < shapes.size(); ++i) {
                // The reference result takes one shape at a time with the subtract bit masked off,
                // so the mode is decided here and not inside ShapeArea.
                Region one = ShapeArea({shapes[i]}, {flags[i] & kSelectionEllipse}, map);
                // The first shape is taken as it is even when flagged as subtracting; a Diff
                // against the empty region would lose it.
                expected = i == 0
                               ? one
                               : Region::combine(expected, one,
                                                 (flags[i] & kSelectionSubtract) ? raster::CombineMode::Diff
                                                                                 : raster::CombineMode::Or);
            }
            EXPECT_TRUE(ShapeArea(shapes, flags, map) == expected)
                << "round " << round << (map ? " mapped" : "");
        }
    }
}

}  // namespace
}  // namespace kel::pixedit
