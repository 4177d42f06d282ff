// The objects that carry pixels or text: clip art cut through the selection, placed pictures and
// text blocks.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "DrawingTestSupport.h"
#include "pixeditmodel/ClipArt.h"
#include "pixeditmodel/DrawingClasses.h"
#include "pixeditmodel/Selection.h"

namespace kel::pixedit {
namespace {

using raster::ColorRef;
using raster::Point;
using raster::Rect;
using raster::Region;
using testing::Canvas;
using testing::kWhite;

// Before fontconfig starts: the text tests see DejaVu Sans only.
const bool g_fonts = setenv("FONTCONFIG_FILE", PIXEDIT_FONTS_CONF, 1) == 0;

// Lies below the plain colours of patternedLayer, which run from 0x100000 to 0x102F3F, so a pixel
// equals it only where the pattern puts it.
constexpr ColorRef kKey = 0x0000FF;

// A layer whose pixels all differ, with every seventh pixel the key colour.
Canvas patternedLayer() {
    Canvas layer(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            raster::setPixelV(layer.bitmap, x, y, (x + y) % 7 == 0 ? kKey : 0x100000 + y * 256 + x);
    return layer;
}

// A clip art cut from the layer through the selection, as the view's cut does it.
CClipArt cut(const CSelection& selection, Canvas& layer, bool transparent, ColorRef colour) {
    // The selection must have been rebuilt first, because FillClipArt copies the bounds it holds
    // at that moment. The anchor comes from those bounds, so it has to follow the fill.
    CClipArt art;
    selection.FillClipArt(&art, transparent, colour);
    const Rect& b = art.m_bounds;
    // The anchor is the middle of the bounds: {10, 8, 30, 22} gives (20, 15). RecalcBounds is
    // expected to find the clip art already centred there and leave it in place.
    art.m_points.push_back({(b.left + b.right) / 2, (b.top + b.bottom) / 2});
    art.CaptureFrom(layer.dc.get());
    art.RecalcBounds(nullptr);
    return art;
}

// An ellipse with a rectangular hole is cut out, cloned, moved and drawn, then compared pixel by
// pixel with the layer. This covers the clip region and the three ways the key colour can be
// chosen.
TEST(ClipArt, CutThroughAnEllipseDrawsOnlyInsideIt) {
    Canvas layer = patternedLayer();
    CSelection selection;
    // Last rows and columns count as part of a shape, so the ellipse gives the bounds {10, 8, 30,
    // 22} and the hole removes columns 16 to 20 of rows 12 to 15.
    selection.m_shapes = {{10, 8, 29, 21}, {16, 12, 20, 15}};
    selection.m_shapeFlags = {kSelectionEllipse, kSelectionSubtract};
    selection.m_transparent = 1;
    selection.m_transparentColour = kKey;
    // Fills m_region and m_bounds, which the cut and the comparison rely on. Without a device
    // context the areas stay in image coordinates.
    selection.Rebuild(nullptr, false);
    const Region area = *selection.m_region;

    struct Case {
        bool transparent;
        // From 0x1000000 up, FillClipArt takes this as no colour and ignores the transparent flag
        // beside it in favour of the selection's own pair.
        ColorRef colour;
        // Whether pixels of the key colour are expected to stay white.
        bool keyLeftOut;
    } cases[] = {
        {false, kKey, false},      // given: opaque
        {true, kKey, true},        // given: the key left out
        {false, 0x1000000, true},  // the selection's own: transparent with the key
    };
    for (const Case& c : cases) {
        const CClipArt art = cut(selection, layer, c.transparent, c.colour);
        EXPECT_EQ(art.m_bounds, (Rect{10, 8, 30, 22}));
        ASSERT_TRUE(art.m_pClipRegion);
        EXPECT_EQ(*art.m_pClipRegion, area);
        // Drawn moved, from a copy, so that the copy carries everything.
        std::unique_ptr<CContents> copy = art.Clone();
        // Moves the bounds to {35, 28, 55, 42}, still wholly on the 64 x 48 canvas, so nothing is
        // lost at an edge.
        copy->Offset({25, 20}, false);
        Canvas target(64, 48);
        copy->Draw(target.dc.get(), nullptr);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                // Near the top and left these coordinates are negative. The value read there has
                // no effect, as the expected colour outside the area is white.
                const ColorRef source = raster::getPixel(layer.bitmap, x - 25, y - 20);
                const bool inside = area.contains(x - 25, y - 20);
                const ColorRef expected = inside && !(c.keyLeftOut && source == kKey) ? source : kWhite;
                ASSERT_EQ(raster::getPixel(target.bitmap, x, y), expected)
                    << x << "," << y << " transparent " << c.transparent;
            }
    }
}

// Guards against drift: recalculating after a move must not shift the shapes, the clip region or
// the bounds by a rounding step.
TEST(ClipArt, RecalcBoundsAfterOffsetLeavesEverythingWhereOffsetPutIt) {
    Canvas layer = patternedLayer();
    CSelection selection;
    // The bounds come to {3, 2, 42, 18}. Their horizontal edges add up to the odd number 45, so
    // the centre is rounded to 22, which is where a repeated centring could slip by a pixel.
    selection.m_shapes = {{3, 4, 20, 17}, {30, 2, 41, 9}, {8, 8, 12, 11}};
    selection.m_shapeFlags = {kSelectionEllipse, 0, kSelectionSubtract};
    selection.Rebuild(nullptr, false);
    CClipArt art = cut(selection, layer, false, 0);
    // The moves add up: the left edge goes from 3 to 10, then -3, then -2, which also tries the
    // rounding near and below zero.
    for (const Point delta : {Point{7, -3}, Point{-13, 22}, Point{1, 1}}) {
        art.Offset(delta, false);
        // Taken after the move and before the recalculation, so that only the latter can cause a
        // difference.
        const auto shapes = art.m_shapes;
        const Region region = *art.m_pClipRegion;
        const Rect bounds = art.m_bounds;
        art.RecalcBounds(nullptr);
        EXPECT_EQ(art.m_shapes, shapes);
        EXPECT_EQ(*art.m_pClipRegion, region);
        EXPECT_EQ(art.m_bounds, bounds);
    }
    // A clip art whose anchor was put elsewhere is centred on it.
    art.m_points[0] = {100, 100};
    art.RecalcBounds(nullptr);
    // With the width of 39 kept, the edges are 81 and 120, and 201 / 2 gives 100.
    EXPECT_EQ((art.m_bounds.left + art.m_bounds.right) / 2, 100);
    EXPECT_EQ((art.m_bounds.top + art.m_bounds.bottom) / 2, 100);
}

// Follows a picture from unplaced to placed, moved and drawn. Bounds and clip region end up in
// image coordinates, whereas the corners stay relative to the anchor.
TEST(ImageEx, IsCentredOnItsAnchorOnceAndDrawnInsideItsClip) {
    CImageEx image;
    raster::createBitmap32(image.m_bitmap, 10, 6, 0x00AA00);
    raster::setPixelV(image.m_bitmap, 0, 0, kKey);
    // Before placement the corners and the clip region both start at the origin and match the 10 x
    // 6 bitmap.
    image.m_corners = {Point{0, 0}, Point{10, 0}, Point{10, 6}, Point{0, 6}};
    image.m_clipRegion = Region::fromRect({0, 0, 10, 6});
    image.m_transparent = 1;
    image.m_transparentColour = kKey;

    Canvas before;
    image.Draw(before.dc.get(), nullptr);  // no anchor yet
    EXPECT_TRUE(before.painted().empty());

    const Point anchor{30, 20};
    image.m_points.push_back(anchor);
    // Passing the anchor places the picture: half of 10 x 6 is taken off (30, 20), giving the top
    // left (25, 17). The corners become offsets from the centre, -5 to 5 and -3 to 3.
    image.RecalcBounds(&anchor);
    EXPECT_EQ(image.m_bounds, (Rect{25, 17, 35, 23}));
    EXPECT_EQ(image.m_corners,
              (std::array<Point, 4>{Point{-5, -3}, Point{5, -3}, Point{5, 3}, Point{-5, 3}}));
    EXPECT_EQ(image.m_clipRegion, Region::fromRect({25, 17, 35, 23}));
    // A second call, now without a point, must not centre the picture again.
    image.RecalcBounds(nullptr);
    EXPECT_EQ(image.m_bounds, (Rect{25, 17, 35, 23}));

    image.Offset({2, 3}, false);
    // The corners are relative to the anchor, so moving the picture leaves them alone.
    EXPECT_EQ(image.m_corners[0], (Point{-5, -3}));
    Canvas canvas;
    image.Clone()->Draw(canvas.dc.get(), nullptr);
    auto expected = testing::boxPixels(27, 20, 37, 26);
    // The key pixel was set at (0, 0) of the bitmap, which the move has brought to (27, 20).
    expected.erase({27, 20});  // the key
    EXPECT_EQ(canvas.painted(), expected);
}

raster::LogFont dejaVu(std::int32_t height) {
    raster::LogFont font;
    font.lfHeight = height;
    std::strcpy(font.lfFaceName, "DejaVu Sans");
    return font;
}

// CR LF counts as one break, a lone CR or LF as one each. A break at the end opens a further empty
// line, and an empty text is still one line. The numbers matter because they index the line
// positions.
TEST(TextEx, LinesAreNumberedAcrossEmptyOnes) {
    using Lines = std::vector<std::pair<std::size_t, std::string_view>>;
    struct Case {
        std::string text;
        Lines lines;
    } cases[] = {
        {"A\r\n\r\nB", {{0, "A"}, {1, ""}, {2, "B"}}},
        {"", {{0, ""}}},
        {"one", {{0, "one"}}},
        {"A\nB\rC", {{0, "A"}, {1, "B"}, {2, "C"}}},
        {"A\r\n", {{0, "A"}, {1, ""}}},
        {"\r\n\r\n", {{0, ""}, {1, ""}, {2, ""}}},
    };
    // The string views compare by their characters, so it does not matter which buffer they point
    // into.
    for (const Case& c : cases) EXPECT_EQ(CTextEx::Lines(c.text), c.lines) << c.text;
}

// The positions are relative to the anchor: with the anchor (4, 2), the position (6, 40) draws at
// (10, 42).
CTextEx textAt(Point anchor, std::string text, std::vector<Point> positions) {
    CTextEx block;
    block.m_points.push_back(anchor);
    block.m_text = std::move(text);
    block.m_font = dejaVu(-20);
    block.m_textColour = 0x3366CC;
    block.m_linePositions = std::move(positions);
    return block;
}

// What TextOut draws for the lines given, in the block's font and colour.
Canvas expectedText(const CTextEx& block, const std::vector<std::pair<Point, std::string>>& lines) {
    Canvas canvas;
    canvas.dc->SelectObject(raster::CreateFontIndirect(block.m_font));
    canvas.dc->SetTextColor(block.m_textColour);
    // Leaves the background unpainted, so painted() holds just the glyph pixels.
    canvas.dc->SetBkMode(raster::kTransparent);
    for (const auto& [at, line] : lines) canvas.dc->TextOut(at.x, at.y, line);
    return canvas;
}

// The empty middle line uses up the position (0, 20), so "B" must take the third one and not the
// second.
TEST(TextEx, EachLineIsDrawnAtItsOwnPositionInTheTextColourOnly) {
    // Without the font setting the glyphs would depend on the machine.
    ASSERT_TRUE(g_fonts);
    const CTextEx block = textAt({4, 2}, "A\r\n\r\nB", {{0, 0}, {0, 20}, {6, 40}});
    Canvas canvas;
    // Opaque mode and black text differ from what the block needs, so a setting it fails to make,
    // or to put back, shows up below.
    canvas.dc->SetBkMode(raster::kOpaque);
    canvas.dc->SetTextColor(0);
    block.Clone()->Draw(canvas.dc.get(), nullptr);
    const Canvas expected = expectedText(block, {{{4, 2}, "A"}, {{10, 42}, "B"}});
    EXPECT_EQ(canvas.painted(), expected.painted());
    // Two blank canvases would also be equal, so this makes sure that something was drawn.
    EXPECT_FALSE(canvas.painted().empty());
    // One exact colour means that no blended edge pixels and no background were painted.
    for (const auto& [x, y] : canvas.painted()) ASSERT_EQ(raster::getPixel(canvas.bitmap, x, y), 0x3366CCu);
    // The context is left as it was.
    EXPECT_EQ(canvas.dc->GetBkMode(), raster::kOpaque);
    EXPECT_EQ(canvas.dc->GetTextColor(), 0u);
    EXPECT_FALSE(canvas.dc->font());
}

TEST(TextEx, LinesWithoutAPositionAreNotDrawn) {
    // Three lines, two positions: the third is left out; so is a line at (-1, -1).
    const CTextEx shortOfPositions = textAt({0, 0}, "A\r\nB\r\nC", {{0, 0}, {0, 30}});
    Canvas canvas;
    shortOfPositions.Draw(canvas.dc.get(), nullptr);
    EXPECT_EQ(canvas.painted(), expectedText(shortOfPositions, {{{0, 0}, "A"}, {{0, 30}, "B"}}).painted());

    // The unplaced line still takes index 0, so "B" keeps the position at index 1.
    const CTextEx unplaced = textAt({0, 0}, "A\r\nB", {CTextEx::kNoPosition, {0, 30}});
    Canvas second;
    unplaced.Draw(second.dc.get(), nullptr);
    EXPECT_EQ(second.painted(), expectedText(unplaced, {{{0, 30}, "B"}}).painted());

    const CTextEx none = textAt({0, 0}, "A", {});
    Canvas third;
    none.Draw(third.dc.get(), nullptr);
    EXPECT_TRUE(third.painted().empty());
}

TEST(TextEx, AnEmptyTextDrawsNothingAndMakesNoFont) {
    const CTextEx block = textAt({5, 5}, "", {{0, 0}});
    // Read before drawing, as the counter may already include fonts made by other tests.
    const std::uint64_t fonts = raster::CreatedFontCount();
    Canvas canvas;
    block.Draw(canvas.dc.get(), nullptr);
    EXPECT_EQ(raster::CreatedFontCount(), fonts);
    EXPECT_TRUE(canvas.painted().empty());
}

// Without a point the bounds stay relative to the anchor; with the anchor they are moved by it, so
// 12 + 40 = 52 and 23 + 30 = 53.
TEST(TextEx, PlacementMovesTheRelativeBoundsByTheAnchor) {
    CTextEx block = textAt({40, 30}, "A", {{0, 0}});
    block.m_bounds = {0, 0, 12, 23};
    block.RecalcBounds(nullptr);
    EXPECT_EQ(block.m_bounds, (Rect{0, 0, 12, 23}));
    const Point anchor = block.m_points[0];
    block.RecalcBounds(&anchor);
    EXPECT_EQ(block.m_bounds, (Rect{40, 30, 52, 53}));
}

TEST(FloatingObjects, AreReadByNameAsContents) {
    for (const char* name : {"CClipArt", "CImageEx", "CTextEx"}) {
        const RuntimeClass* c = nullptr;
        // Converted to std::string to compare the characters rather than the pointers.
        for (const RuntimeClass* each : DrawingClasses().classes())
            if (std::string(each->name) == name) c = each;
        ASSERT_NE(c, nullptr) << name;
        EXPECT_TRUE(c->IsDerivedFrom(&CContents::kClass));
    }
}

}  // namespace
}  // namespace kel::pixedit
