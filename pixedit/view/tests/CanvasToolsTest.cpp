// The Paint Bucket and its flood (against a plain reference fill and ImageMagick's floodfill), the
// Marquee and the Magic Wand with the floating drawing, and the Eyedropper, Pan and Zoom tools.

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "PixeditTestSupport.h"
#include "ToolTestSupport.h"
#include "pixedit/GestureScript.h"
#include "pixeditmodel/ClipArt.h"
#include "testsupport/ScratchDir.h"

namespace kel::pixedit {
namespace {

using raster::ColorRef;
using raster::Point;
using raster::Rect;
using tooltest::Editor;
using tooltest::maskOf;

using namespace viewtest::colours;

// ---- Flood

// A breadth-first 4-connected fill: what any correct fill covers.
std::vector<std::uint8_t> referenceFill(const raster::Bitmap32& bitmap, Point seed) {
    const int w = bitmap.width(), h = bitmap.height();
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(w) * h, 0);
    const ColorRef colour = raster::getPixel(bitmap, seed.x, seed.y);
    std::vector<Point> queue{seed};
    mask[seed.y * w + seed.x] = 1;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const Point p = queue[i];
        for (const Point d : {Point{1, 0}, Point{-1, 0}, Point{0, 1}, Point{0, -1}}) {
            const Point q{p.x + d.x, p.y + d.y};
            if (q.x < 0 || q.y < 0 || q.x >= w || q.y >= h || mask[q.y * w + q.x]) continue;
            if (raster::getPixel(bitmap, q.x, q.y) != colour) continue;
            mask[q.y * w + q.x] = 1;
            queue.push_back(q);
        }
    }
    return mask;
}

// Random walls (some touching only at corners) on white: the flood's spans cover the reference
// fill exactly once each, and a region grow that queues every matching neighbour finds the same
// spans in the same order.
TEST(Flood, SpansCoverTheReferenceFillOnceInTheFillsOrder) {
    std::mt19937 random(109);
    for (int round = 0; round < 30; ++round) {
        raster::Bitmap32 bitmap;
        raster::createBitmap32(bitmap, 23, 17, kWhite);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 23; ++x)
                if (random() % 100 < 38) raster::setPixelV(bitmap, x, y, kBlack);
        const Point seed{static_cast<int>(random() % 23), static_cast<int>(random() % 17)};
        const std::vector<raster::Span> spans = FloodSpans(bitmap, seed);
        std::vector<std::uint8_t> covered(23 * 17, 0);
        for (const raster::Span& s : spans)
            for (int x = s.left; x < s.right; ++x) ++covered[s.y * 23 + x];
        EXPECT_EQ(covered, referenceFill(bitmap, seed)) << "round " << round;

        // The region grow as written: every matching neighbour pushed, below before above.
        raster::Bitmap32 scratch = raster::copyBitmap32(bitmap);
        const ColorRef seedColour = raster::getPixel(scratch, seed.x, seed.y);
        const ColorRef mark = seedColour ^ 0xFFFFFF;
        std::vector<raster::Span> expected;
        std::vector<Point> stack{seed};
        while (!stack.empty()) {
            const Point p = stack.back();
            stack.pop_back();
            if (raster::getPixel(scratch, p.x, p.y) != seedColour) continue;
            int right = p.x;
            while (raster::getPixel(scratch, right, p.y) == seedColour)
                raster::setPixelV(scratch, right++, p.y, mark);
            int left = p.x;
            while (raster::getPixel(scratch, left - 1, p.y) == seedColour)
                raster::setPixelV(scratch, --left, p.y, mark);
            expected.push_back({p.y, left, right});
            for (int x = left; x < right; ++x) {
                if (raster::getPixel(scratch, x, p.y + 1) == seedColour) stack.push_back({x, p.y + 1});
                if (raster::getPixel(scratch, x, p.y - 1) == seedColour) stack.push_back({x, p.y - 1});
            }
        }
        ASSERT_EQ(spans.size(), expected.size()) << "round " << round;
        for (std::size_t i = 0; i < spans.size(); ++i)
            EXPECT_TRUE(spans[i].y == expected[i].y && spans[i].left == expected[i].left &&
                        spans[i].right == expected[i].right)
                << "round " << round << " span " << i;
    }
}

// ---- Paint Bucket

TEST(PaintBucket, DiagonalsStopTheFillAndGapsLetItThrough) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        bool reachesCorner;  // does a fill from (0, 0) reach (6, 6)?
    };
    const Case cases[] = {
        {"anti-diagonal",
         {"......#", ".....#.", "....#..", "...#...", "..#....", ".#.....", "#......"},
         false},
        {"anti-diagonal with a gap",
         {"......#", ".....#.", "....#..", ".......", "..#....", ".#.....", "#......"},
         true},
        {"wall with a gap",
         {"...#...", "...#...", "...#...", ".......", "...#...", "...#...", "...#..."},
         true},
        {"closed wall", {"...#...", "...#...", "...#...", "...#...", "...#...", "...#...", "...#..."}, false},
    };
    for (const Case& c : cases) {
        Editor e(7, 7);
        e.paint(c.rows, {{'#', kBlack}});
        e.tool(ID_TOOL_PAINT_BUCKET);
        e.view->m_crLeft = kRed;
        e.click({0, 0});
        EXPECT_EQ(e.pixel(0, 0), kRed) << c.name;
        EXPECT_EQ(e.pixel(6, 6) == kRed, c.reachesCorner) << c.name;
    }
}

TEST(PaintBucket, SameColourShiftSelectionAndUndo) {
    Editor e(12, 8);
    e.tool(ID_TOOL_PAINT_BUCKET);
    e.view->m_crLeft = kWhite;
    e.view->m_crRight = kRed;
    e.view->m_crBackground = kGreen;
    // The pixel has the colour already: nothing is recorded.
    e.click({3, 3});
    EXPECT_EQ(e.view->m_imageHistory.size(), 0);
    EXPECT_FALSE(e.image.m_bModified);
    // Shift fills with the background, whatever the button.
    e.click({3, 3}, MK_SHIFT, 2);
    EXPECT_EQ(e.pixel(11, 7), kGreen);
    EXPECT_EQ(e.view->m_imageHistory.size(), 1);
    EXPECT_TRUE(e.image.m_bModified);
    // Undo brings the whole layer back.
    e.view->OnCommand(kCmdUndo);
    EXPECT_EQ(e.pixel(0, 0), kWhite);
    EXPECT_EQ(e.pixel(11, 7), kWhite);

    // With a selection (2..5 x 2..5): outside does nothing, inside fills only the selection.
    e.view->m_pSelection = std::make_unique<CSelection>();
    e.view->m_pSelection->m_shapes.push_back({2, 2, 5, 5});
    e.view->m_pSelection->m_shapeFlags.push_back(0);
    RebuildSelection(*e.view, true);
    const std::int32_t records = e.view->m_imageHistory.size();
    e.click({8, 3}, 0, 2);
    EXPECT_EQ(e.view->m_imageHistory.size(), records);
    EXPECT_EQ(e.pixel(8, 3), kWhite);
    e.click({3, 3}, 0, 2);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(e.pixel(x, y), (x >= 2 && x <= 5 && y >= 2 && y <= 5) ? kRed : kWhite) << x << "," << y;
}

TEST(PaintBucket, OffTheImageOnlyShowsNotAllowed) {
    Editor e(10, 10);
    e.tool(ID_TOOL_PAINT_BUCKET);
    e.view->m_crLeft = kRed;
    e.click({50, 50});
    EXPECT_EQ(e.view->m_hToolCursor, kCursorNotAllowed);
    EXPECT_EQ(e.view->m_imageHistory.size(), 0);
    e.view->OnMouseMove(0, {4, 5});
    EXPECT_EQ(e.view->m_statusPanes[1], "x = 4, y = 5");
    EXPECT_EQ(e.view->m_hCursor, kCursorPaintBucket);
    e.view->OnMouseMove(0, {40, 5});
    EXPECT_EQ(e.view->m_statusPanes[1], "");
    EXPECT_EQ(e.view->m_hCursor, kCursorNotAllowed);
}

// Leaving the bucket must not hand the floating drawing's records to the image history: undone
// there after the drawing was gone they would act on nothing (or on another drawing).
TEST(PaintBucket, LeavingDiscardsTheDrawingHistory) {
    Editor e(10, 10);
    e.tool(ID_TOOL_PAINT_BUCKET);
    e.view->m_drawingHistory.Push(std::make_unique<CDrawingMoveAction>(e.view, 2, 2));
    e.view->m_drawingHistory.Push(std::make_unique<CDrawingAction>(e.view));
    ASSERT_TRUE(e.tool(ID_TOOL_PEN));
    EXPECT_EQ(e.view->m_imageHistory.size(), 0);
    EXPECT_EQ(e.view->m_drawingHistory.size(), 0);
    EXPECT_FALSE(e.view->OnCommand(kCmdUndo) && e.view->m_imageHistory.m_nPosition != 0);
}

// Twenty random mazes stacked with walls between them, one fill each: the bucket paints exactly
// the pixels ImageMagick's floodfill paints, and the wand selects them.
TEST(PaintBucket, MazesEqualImageMagicksFloodfill) {
    if (!std::filesystem::exists("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
    constexpr int kSide = 21, kMazes = 20;
    const int height = kMazes * (kSide + 1);
    Editor e(kSide, height);
    std::mt19937 random(7);
    std::vector<Point> seeds;
    for (int m = 0; m < kMazes; ++m) {
        const int top = m * (kSide + 1);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if (static_cast<int>(random() % 100) < 30 + m)
                    raster::setPixelV(e.layer(), x, top + y, kBlack);
        // The row between two mazes: a third colour no fill crosses.
        for (int x = 0; x < kSide; ++x) raster::setPixelV(e.layer(), x, top + kSide, 0x808080);
        Point seed{static_cast<int>(random() % kSide), top + static_cast<int>(random() % kSide)};
        raster::setPixelV(e.layer(), seed.x, seed.y, kWhite);
        seeds.push_back(seed);
    }
    const raster::Bitmap32 before = raster::copyBitmap32(e.layer());

    testsupport::ScratchDir dir{"pixeditflood"};
    const auto in = dir.path() / "maze.ppm";
    const auto out = dir.path() / "filled.ppm";
    test::writePpm(in, before);
    std::string draw;
    for (const Point& s : seeds)
        draw += "color " + std::to_string(s.x) + "," + std::to_string(s.y) + " floodfill ";
    test::run(
        {"/usr/bin/convert", in.string(), "-fuzz", "0", "-fill", "#FF0000", "-draw", draw, out.string()});
    const std::vector<ColorRef> theirs = test::imageMagickColours(out);
    ASSERT_EQ(theirs.size(), static_cast<std::size_t>(kSide * height));

    e.tool(ID_TOOL_PAINT_BUCKET);
    e.view->m_crLeft = kRed;
    e.view->m_nZoomShift = 0;
    e.view->OnSize(kSide, height);
    for (const Point& s : seeds) e.click(s);
    int apart = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < kSide; ++x) apart += e.pixel(x, y) != theirs[y * kSide + x];
    EXPECT_EQ(apart, 0);

    // The wand from each seed on the maze as it was selects what ImageMagick filled there.
    e.layer() = raster::copyBitmap32(before);
    e.tool(ID_TOOL_MAGIC_WAND);
    for (int m = 0; m < kMazes; m += 3) {
        e.view->m_pSelection.reset();
        e.click(seeds[m]);
        ASSERT_TRUE(HasSelectionRegion(*e.view));
        const std::vector<std::uint8_t> mask = maskOf(*e.view->m_pSelection->m_region, kSide, height);
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < kSide; ++x) {
                const bool inMaze = y / (kSide + 1) == m;
                const bool filled =
                    inMaze && theirs[y * kSide + x] == kRed && raster::getPixel(before, x, y) != kRed;
                wrong += (mask[y * kSide + x] != 0) != filled;
            }
        EXPECT_EQ(wrong, 0) << "maze " << m;
    }
}

// ---- Marquee and Magic Wand

TEST(Marquee, ClicksDragsEllipsesAndSubtraction) {
    Editor e(40, 30);
    e.tool(ID_TOOL_MARQUEE);
    // A click without moving: one pixel.
    e.click({5, 6});
    ASSERT_TRUE(HasSelectionRegion(*e.view));
    EXPECT_EQ(tooltest::areaOf(*e.view->m_pSelection->m_region), 1);
    EXPECT_TRUE(e.view->m_pSelection->m_region->contains(5, 6));
    e.view->OnCommand(kCmdCancel);
    EXPECT_FALSE(e.view->m_pSelection);

    // Ctrl-drag: the ellipse inscribed in the corners; a one-pixel-wide one stays a rectangle.
    e.drag({2, 2}, {21, 13}, MK_CONTROL);
    ASSERT_TRUE(HasSelectionRegion(*e.view));
    EXPECT_TRUE(*e.view->m_pSelection->m_region == raster::Region::fromEllipse({2, 2, 22, 14}));
    EXPECT_FALSE(e.view->m_pSelection->m_region->contains(2, 2));
    e.view->OnCommand(kCmdCancel);
    e.drag({7, 3}, {7, 20}, MK_CONTROL);
    EXPECT_EQ(tooltest::areaOf(*e.view->m_pSelection->m_region), 18);
    e.view->OnCommand(kCmdCancel);

    // Shift-drag takes away; taking everything leaves no region (but the selection object).
    e.drag({0, 0}, {9, 9});
    e.drag({0, 0}, {4, 9}, MK_SHIFT);
    EXPECT_EQ(tooltest::areaOf(*e.view->m_pSelection->m_region), 50);
    EXPECT_FALSE(e.view->m_pSelection->m_region->contains(2, 2));
    e.drag({5, 0}, {9, 9}, MK_SHIFT);
    ASSERT_TRUE(e.view->m_pSelection);
    EXPECT_FALSE(HasSelectionRegion(*e.view));

    // Dragging off the image is clamped to it.
    e.view->OnCommand(kCmdCancel);
    e.drag({30, 20}, {150, 120});
    EXPECT_EQ(e.view->m_pSelection->m_bounds, (Rect{30, 20, 40, 30}));
}

TEST(Marquee, StatusDuringADrag) {
    Editor e(40, 30);
    e.tool(ID_TOOL_MARQUEE);
    e.view->OnMouseMove(0, {3, 4});
    EXPECT_EQ(e.view->m_statusPanes[1], "x = 3, y = 4");
    e.view->OnButtonDown(0, MK_LBUTTON, {3, 4});
    e.view->OnMouseMove(MK_LBUTTON, {10, 8});
    EXPECT_EQ(e.view->m_statusPanes[0], "W = 8, H = 5");
    EXPECT_EQ(e.view->m_statusPanes[1], "x = 3, y = 4");
    e.view->OnMouseMove(MK_LBUTTON, {10, 4});
    EXPECT_EQ(e.view->m_statusPanes[0], "");
    EXPECT_EQ(e.view->m_statusPanes[1], "");
    e.view->OnMouseMove(MK_LBUTTON, {0, 0});
    EXPECT_EQ(e.view->m_statusPanes[0], "W = 4, H = 5");
    e.view->OnButtonUp(0, 0, {0, 0});
    EXPECT_FALSE(e.view->m_bCapture);
}

TEST(MagicWand, ConnectedPartColourSelectAndShiftFirst) {
    Editor e(12, 6);
    e.paint({"##..##......", "##..##......", "............", "......##....", "......##....", "#..........#"},
            {{'#', kRed}});
    e.tool(ID_TOOL_MAGIC_WAND);
    // Shift before any region: nothing.
    e.click({0, 0}, MK_SHIFT);
    EXPECT_FALSE(HasSelectionRegion(*e.view));
    // The connected part only.
    e.click({0, 0});
    EXPECT_EQ(tooltest::areaOf(*e.view->m_pSelection->m_region), 4);
    EXPECT_EQ(e.view->m_pSelection->m_shapes.size(), 2u);
    // Ctrl: every red pixel.
    e.view->m_pSelection.reset();
    e.click({0, 0}, MK_CONTROL);
    EXPECT_EQ(tooltest::areaOf(*e.view->m_pSelection->m_region), 14);
    // Shift takes the connected part away again.
    e.click({4, 1}, MK_SHIFT);
    EXPECT_EQ(tooltest::areaOf(*e.view->m_pSelection->m_region), 10);
    EXPECT_FALSE(e.view->m_pSelection->m_region->contains(5, 0));
    // The read-out under the pointer.
    e.view->OnMouseMove(0, {6, 3});
    EXPECT_EQ(e.view->m_statusPanes[0], "R:255, G:0, B:0");
    EXPECT_EQ(e.view->m_statusPanes[1], "x = 6, y = 3");
}

// A picture wider than 32,768 pixels: seeds past that column keep their coordinates.
TEST(MagicWand, GrowsAcrossAVeryWidePicture) {
    Editor e(40000, 2, 100, 100);
    raster::setPixelV(e.layer(), 10, 0, kBlack);
    raster::setPixelV(e.layer(), 35000, 1, kBlack);
    raster::setPixelV(e.layer(), 39998, 0, kBlack);
    e.tool(ID_TOOL_MAGIC_WAND);
    e.view->m_ptScroll.x = -(40000 - 100) / 2;  // the right end in view
    ASSERT_EQ(e.view->ClientToImage(Point{95, 1}), (Point{39995, 1}));
    e.click({95, 1});
    ASSERT_TRUE(HasSelectionRegion(*e.view));
    EXPECT_EQ(tooltest::areaOf(*e.view->m_pSelection->m_region), 80000 - 3);
    EXPECT_FALSE(e.view->m_pSelection->m_region->contains(35000, 1));
}

// A pasted drawing floats: the selection tools move it, copy it and put it back.
struct Floating : Editor {
    Floating() : Editor(40, 30) {
        paint({"", "", "", "", "", "", "", "", "", "", "          ####", "          ####", "          ####"},
              {{'#', kRed}});
        tool(ID_TOOL_MARQUEE);
        drag({10, 10}, {13, 12});
        EditCommand(*view, kCmdCut);
        EXPECT_TRUE(view->DrawingShown());
        EXPECT_EQ(view->m_pCurrentDrawing->m_bounds, (Rect{10, 10, 14, 13}));
    }
};

TEST(MagicWand, MovesCopiesAndPutsBackAFloatingDrawing) {
    for (std::int32_t id : {ID_TOOL_MARQUEE, ID_TOOL_MAGIC_WAND}) {
        Floating f;
        CPixeditView& v = *f.view;
        // The drawing floats on under either tool (a change of tool would merge it).
        v.m_nTool = id;
        // A press outside only sets the cursor.
        const std::int32_t records = v.m_imageHistory.size();
        f.click({30, 25});
        EXPECT_EQ(v.m_hCursor, id == ID_TOOL_MARQUEE ? kCursorMarquee : kCursorMagicWand);
        EXPECT_TRUE(v.DrawingShown());
        EXPECT_FALSE(v.m_pSelection);
        EXPECT_EQ(v.m_imageHistory.size(), records);
        // A drag inside moves it.
        f.drag({11, 11}, {16, 14});
        EXPECT_EQ(v.m_pCurrentDrawing->m_bounds, (Rect{15, 13, 19, 16}));
        // Esc during a drag puts it back where the drag began.
        v.OnButtonDown(0, MK_LBUTTON, {16, 14});
        v.OnMouseMove(MK_LBUTTON, {26, 20});
        EXPECT_EQ(v.m_pCurrentDrawing->m_bounds, (Rect{25, 19, 29, 22}));
        v.OnCommand(kCmdCancel);
        EXPECT_FALSE(v.m_bCapture);
        EXPECT_EQ(v.m_pCurrentDrawing->m_bounds, (Rect{15, 13, 19, 16}));
        // Esc afterwards steps the move back, then at the start hides it.
        v.OnCommand(kCmdCancel);
        EXPECT_EQ(v.m_pCurrentDrawing->m_bounds, (Rect{10, 10, 14, 13}));
        v.OnCommand(kCmdCancel);
        EXPECT_FALSE(v.DrawingShown());
        EXPECT_EQ(f.pixel(11, 11), kWhite);
    }
}

// The same walk as a gesture script: an ellipse dragged and dropped with Esc, then the cut pixels
// dragged, a second drag taken back with Esc, the move stepped back and the drawing hidden.
TEST(Marquee, GestureScriptWalk) {
    Floating f;
    GestureScript script(*f.view);
    ASSERT_TRUE(script.Run(R"(
        press L 11,11
        move 16,14
        release L 16,14
        press L 16,14
        move 30,25
    )")) << script.error();
    EXPECT_EQ(f.view->m_pCurrentDrawing->m_bounds, (Rect{29, 24, 33, 27}));
    ASSERT_TRUE(script.Run("key esc")) << script.error();
    EXPECT_EQ(f.view->m_pCurrentDrawing->m_bounds, (Rect{15, 13, 19, 16}));
    ASSERT_TRUE(script.Run("key esc\nkey esc")) << script.error();
    EXPECT_FALSE(f.view->DrawingShown());
    ASSERT_TRUE(script.Run(R"(
        press L 2,2 ctrl
        move 21,13 ctrl
        release L 21,13 ctrl
    )")) << script.error();
    ASSERT_TRUE(HasSelectionRegion(*f.view));
    EXPECT_TRUE(*f.view->m_pSelection->m_region == raster::Region::fromEllipse({2, 2, 22, 14}));
    ASSERT_TRUE(script.Run("key esc")) << script.error();
    EXPECT_FALSE(f.view->m_pSelection);
}

TEST(Marquee, CtrlDragLeavesACopyAndEnterOrAToolChangeMerges) {
    {
        Floating f;
        f.drag({11, 11}, {21, 11}, MK_CONTROL);
        EXPECT_EQ(f.pixel(11, 11), kRed);  // the copy left behind
        EXPECT_EQ(f.pixel(21, 11), kWhite);
        EXPECT_EQ(f.view->m_pCurrentDrawing->m_bounds, (Rect{20, 10, 24, 13}));
        f.view->OnCommand(kCmdCommit);
        EXPECT_FALSE(f.view->m_pCurrentDrawing);
        EXPECT_EQ(f.pixel(21, 11), kRed);
    }
    {
        Floating f;
        f.drag({11, 11}, {11, 21});
        ASSERT_TRUE(f.tool(ID_TOOL_BRUSH));
        EXPECT_FALSE(f.view->m_pCurrentDrawing);
        EXPECT_EQ(f.pixel(11, 21), kRed);
        EXPECT_EQ(f.pixel(11, 11), kWhite);
    }
}

// ---- Eyedropper, Pan and Zoom

TEST(Eyedropper, PicksGoBackInReverseOrder) {
    Editor e(10, 10);
    e.paint({"RG"}, {{'R', kRed}, {'G', kGreen}});
    e.tool(ID_TOOL_EYEDROPPER);
    e.view->m_crLeft = 0x111111;
    e.view->m_crRight = 0x222222;
    e.view->m_crBackground = 0x333333;
    // Ctrl does not make it the background: Esc restores the clicked button's slot.
    e.click({0, 0}, MK_CONTROL, 2);
    EXPECT_EQ(e.view->m_crRight, kRed);
    e.view->OnCommand(kCmdCancel);
    EXPECT_EQ(e.view->m_crRight, 0x222222u);
    EXPECT_EQ(e.view->m_crBackground, 0x333333u);
    // Two buttons, two Esc.
    e.click({0, 0}, 0, 0);
    e.click({1, 0}, MK_SHIFT, 1);
    EXPECT_EQ(e.view->m_crLeft, kRed);
    EXPECT_EQ(e.view->m_crBackground, kGreen);
    e.view->OnCommand(kCmdCancel);
    EXPECT_EQ(e.view->m_crBackground, 0x333333u);
    EXPECT_EQ(e.view->m_crLeft, kRed);
    e.view->OnCommand(kCmdCancel);
    EXPECT_EQ(e.view->m_crLeft, 0x111111u);
    e.view->OnMouseMove(0, {1, 0});
    EXPECT_EQ(e.view->m_statusPanes[0], "R:0, G:255, B:0");
    e.click({50, 50});
    EXPECT_EQ(e.view->m_hToolCursor, kCursorNotAllowed);
}

TEST(Pan, StaysWithinHalfTheOverhangAndEscRestores) {
    // Smaller than the view: nothing moves.
    {
        Editor e(50, 40, 200, 150);
        e.view->m_nZoomShift = 1;
        e.tool(ID_TOOL_PAN);
        const Point scroll = e.view->m_ptScroll;
        e.view->m_bFrameChanged = false;
        e.drag({10, 10}, {100, 90});
        EXPECT_EQ(e.view->m_ptScroll, scroll);
        EXPECT_FALSE(e.view->m_bFrameChanged);
    }
    // Wider than the view only: x moves within (2 x 150 - 200) / 2 = 50 either way, y stays.
    Editor e(150, 40, 200, 150);
    e.view->m_nZoomShift = 1;
    e.view->m_ptScroll = {0, -35};  // at the bound of y, as a resize leaves it
    e.tool(ID_TOOL_PAN);
    e.drag({100, 50}, {130, 80});
    EXPECT_EQ(e.view->m_ptScroll, (Point{30, -35}));
    e.drag({100, 50}, {190, 80});
    EXPECT_EQ(e.view->m_ptScroll, (Point{50, -35}));
    e.drag({100, 50}, {-100, 50});
    EXPECT_EQ(e.view->m_ptScroll, (Point{-50, -35}));
    e.view->OnCommand(kCmdCancel);
    EXPECT_EQ(e.view->m_ptScroll, (Point{50, -35}));
    e.view->OnCommand(kCmdCancel);
    EXPECT_EQ(e.view->m_ptScroll, (Point{30, -35}));
    // After switching to the Eyedropper, Esc does not take the pan back.
    e.tool(ID_TOOL_EYEDROPPER);
    e.view->OnCommand(kCmdCancel);
    EXPECT_EQ(e.view->m_ptScroll, (Point{30, -35}));
}

// An 8,000-pixel-wide image at zoom 64 scrolls more than 16 bits: Esc restores it exactly.
TEST(Pan, LargeOffsetsComeBackExactly) {
    Editor e(8000, 10, 400, 300);
    e.view->m_nZoomShift = kMaxZoomShift;
    e.tool(ID_TOOL_PAN);
    e.drag({200, 100}, {100200, 100});
    ASSERT_EQ(e.view->m_ptScroll.x, 100000);
    e.drag({200, 100}, {-49800, 100});
    EXPECT_EQ(e.view->m_ptScroll.x, 50000);
    e.view->OnCommand(kCmdCancel);
    EXPECT_EQ(e.view->m_ptScroll.x, 100000);
    e.view->OnCommand(kCmdCancel);
    EXPECT_EQ(e.view->m_ptScroll.x, 0);
}

TEST(Zoom, ThePixelUnderThePointerStaysAtEveryPairOfShifts) {
    Editor e(400, 300, 200, 150);
    for (int from = 0; from <= kMaxZoomShift; ++from)
        for (int to = 0; to <= kMaxZoomShift; ++to)
            for (const Point pointer : {Point{100, 75}, Point{37, 120}, Point{181, 9}}) {
                e.view->m_nZoomShift = from;
                e.view->m_ptScroll = {};
                const Point before = e.view->ClientToImage(pointer);
                ZoomAt(*e.view, to, pointer);
                EXPECT_EQ(e.view->m_nZoomShift, to);
                EXPECT_EQ(e.view->ClientToImage(pointer), before)
                    << from << "->" << to << " at " << pointer.x;
            }
    EXPECT_EQ(e.view->m_statusPanes[2], "Size:400 x 300, Scale:6400%");
}

TEST(Zoom, KeysWorkWithEveryToolAndShiftEightIsEightHundred) {
    Editor e(30, 20);
    e.view->BuildAccelerators();
    e.view->m_ptCursor = {5, 5};
    for (std::int32_t tool = ID_TOOL_ERASER; tool <= ID_TOOL_MAGIC_WAND; tool += 10) {
        if (!IsSelectableTool(tool)) continue;
        ASSERT_TRUE(e.tool(tool)) << tool;
        struct Key {
            std::uint16_t key;
            std::uint32_t modifiers;
            std::int32_t shift;
        };
        for (const Key& k : {Key{'8', MK_SHIFT, 3}, Key{'1', 0, 0}, Key{'8', 0, 3}, Key{'2', MK_SHIFT, 5},
                             Key{0x6D, 0, 4}, Key{'4', MK_SHIFT, 6}, Key{0x6B, 0, 6}, Key{'2', 0, 1}}) {
            e.view->OnCommand(e.view->TranslateKey(k.key, k.modifiers));
            EXPECT_EQ(e.view->m_nZoomShift, k.shift) << tool << " key " << k.key;
        }
    }
    // Not while the view holds the mouse.
    e.view->SetCapture();
    e.view->OnCommand(42100);
    EXPECT_EQ(e.view->m_nZoomShift, 1);
}

TEST(Zoom, ButtonsStepWithinTheLimitsAndTheMiddleButtonPans) {
    Editor e(300, 300, 200, 150);
    e.tool(ID_TOOL_ZOOM);
    e.view->m_nZoomShift = 5;
    e.click({100, 75});
    EXPECT_EQ(e.view->m_nZoomShift, 6);
    e.click({100, 75});
    EXPECT_EQ(e.view->m_nZoomShift, 6);
    e.click({100, 75}, MK_SHIFT);
    EXPECT_EQ(e.view->m_hToolCursor, kCursorZoomOut);
    EXPECT_EQ(e.view->m_nZoomShift, 5);
    e.click({100, 75}, 0, 2);
    EXPECT_EQ(e.view->m_nZoomShift, 4);
    const Point scroll = e.view->m_ptScroll;
    e.drag({100, 75}, {90, 70}, 0, 1);
    EXPECT_EQ(e.view->m_ptScroll, (Point{scroll.x - 10, scroll.y - 5}));
    e.view->OnCommand(kCmdCancel);
    EXPECT_EQ(e.view->m_ptScroll, scroll);
    // Shift going down changes the cursor at once.
    e.view->OnKeyDown(16, 1, MK_SHIFT);
    EXPECT_EQ(e.view->m_hCursor, kCursorZoomOut);
    e.view->OnKeyUp(16, 1, 0);
    EXPECT_EQ(e.view->m_hCursor, kCursorZoom);
}

}  // namespace
}  // namespace kel::pixedit
