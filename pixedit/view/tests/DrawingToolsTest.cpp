// The drawing tools driven by gesture scripts over a view: the points their objects get, the
// pixels that reach the layer, the floating drawing, both histories, the hover dots, the
// Airbrush's timer on a fake clock, and undo and redo of every tool's result.

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "GestureTestSupport.h"
#include "pixedit/DrawingTools.h"
#include "pixedit/EditorKeys.h"
#include "pixedit/GestureScript.h"
#include "pixeditmodel/BrushEx.h"
#include "pixeditmodel/Curve.h"
#include "pixeditmodel/Ellipse.h"
#include "pixeditmodel/EraseScar.h"
#include "pixeditmodel/Polyline.h"
#include "pixeditmodel/SplayScar.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::pixedit {
namespace {

using raster::Bitmap32;
using raster::ColorRef;
using raster::Point;
using raster::Rect;
using viewtest::sameBitmap;
using Points = std::vector<Point>;

using namespace viewtest::colours;

// Plays text gesture scripts against a view holding one drawing tool and compares what they leave
// behind with expected points, pixels and history sizes. A test sets colours or panel choices
// first, then runs presses, moves, keys and waits. Until a merge the result is a floating drawing
// whose points can be read; after it the drawing is gone, and the layer and the image history hold
// the result. Expected bitmaps therefore have to be rendered from the floating object before the
// step that merges it. The last two tests turn to the option panels and to the script reader's
// errors.
struct DrawingEditor : viewtest::GestureEditor {
    using GestureEditor::GestureEditor;
    // Gives an empty list when nothing floats, so a comparison fails cleanly instead of
    // dereferencing null. It can't tell a missing drawing from one without points; tests that care
    // ask drawing() itself.
    Points points() { return drawing() ? drawing()->m_points : Points{}; }
    ColorRef pixel(std::int32_t x, std::int32_t y) { return raster::getPixel(layer(), x, y); }
    // Samples the middle of an image pixel's 8 by 8 cell in the back buffer, past the 20-pixel
    // margin: image pixel (10, 10) is read at (104, 104). This holds only for that margin and
    // zoom.
    ColorRef shown(std::int32_t x, std::int32_t y) {
        return raster::getPixel(view().m_backBuffer, 20 + 8 * x + 4, 20 + 8 * y + 4);
    }
    // The layer as it would be with the object drawn into a white one.
    Bitmap32 expected(const CContents& object) {
        // Matches the layer only if that was plain white and 20 by 20 before the merge, so it
        // doesn't suit a test that has already merged something else.
        Bitmap32 bitmap;
        raster::createBitmap32(bitmap, 20, 20, kWhite);
        raster::DeviceContext dc(&bitmap);
        object.Draw(&dc, nullptr);
        return bitmap;
    }
    // The top left corner of the pixel's cell, without the 4 that shown() adds to reach the
    // middle: (9, 3) gives (92, 44). Cursor warps are compared with this corner.
    Point client(std::int32_t x, std::int32_t y) { return {20 + 8 * x, 20 + 8 * y}; }
};

// Right and bottom are exclusive, so a pixel in column r.right counts as outside and an empty
// rectangle contains nothing.
bool inside(const Rect& r, Point p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// ---- Freehand tools

TEST(FreehandTools, BrushWithCtrlDrawsAStraightSegmentThenGoesOnFreehand) {
    DrawingEditor e(ID_TOOL_BRUSH);
    // The segment from (4, 2) follows the pointer while Ctrl is held.
    e.run(R"(press L 2,2
             move 4,2
             move 5,2
             move 7,5 ctrl
             move 10,8 ctrl
             move 11,8
             move 11,10
             release L 11,10)");
    // The first Ctrl move takes over the newest point, (5, 2), and the next one moves it on to
    // (10, 8), so neither (5, 2) nor (7, 5) survives. Without Ctrl the moves append again, and the
    // release at the last position adds no duplicate.
    EXPECT_EQ(e.points(), (Points{{2, 2}, {4, 2}, {10, 8}, {11, 8}, {11, 10}}));
    EXPECT_FALSE(e.view().m_bCapture);
    EXPECT_EQ(e.view().m_nHitHandle, -1);
    EXPECT_EQ(e.view().m_imageHistory.size(), 0);
    const auto& brush = static_cast<const CBrushEx&>(*e.drawing());
    // The default nib has the shape -1; comparing its low 16 bits makes the check independent of
    // the field's width and sign.
    EXPECT_EQ(static_cast<std::uint16_t>(brush.m_nibShape), 0xFFFF);
    EXPECT_EQ(brush.m_nibHalfLength, 1);
    // Rendered now because Enter takes the drawing away, and the reference to the brush must not
    // be used after that.
    const Bitmap32 want = e.expected(brush);
    e.run("key enter");
    EXPECT_FALSE(e.drawing());
    EXPECT_EQ(e.view().m_imageHistory.size(), 1);
    EXPECT_TRUE(sameBitmap(e.layer(), want));
    EXPECT_EQ(e.pixel(7, 5), kBlack);  // on the straight segment
}

// One list holds two nib properties: the shape is index / 3 - 1 and the half length index % 3 + 1.
// Item 7 gives shape 1 and half length 2, item 11 gives 2 and 3. A pen width is the index plus
// one, so item 6 is 7 pixels wide.
TEST(FreehandTools, PanelIndicesDecodeIntoTheObjects) {
    struct Case {
        std::int32_t tool, list, index;
        std::int32_t a,
            b;  // Brush: style, size; Pen: width, cap; Airbrush: width, height; Eraser: width, height
        std::int32_t c;  // Airbrush: density; Eraser: square code
    };
    // A row changes one list, and the columns that list doesn't control hold the panel's defaults.
    // The spray size row thus still expects density 5, and the density row a 5 by 5 spray.
    const Case cases[] = {
        {ID_TOOL_BRUSH, kListNib, 2, -1, 3, 0},
        {ID_TOOL_BRUSH, kListNib, 3, 0, 1, 0},
        {ID_TOOL_BRUSH, kListNib, 7, 1, 2, 0},
        {ID_TOOL_BRUSH, kListNib, 11, 2, 3, 0},
        {ID_TOOL_PEN, kListWidth, 6, 7, 0, 0},
        {ID_TOOL_PEN, kListEndCap, 2, 1, 0x200, 0},
        {ID_TOOL_AIRBRUSH, kListSpraySize, 4, 10, 15, 5},
        {ID_TOOL_AIRBRUSH, kListDensity, 4, 5, 5, 25},
        {ID_TOOL_ERASER, kListEraserSize, 8, 12, 9, 256},
        {ID_TOOL_ERASER, kListEraserShape, 1, 3, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tool) + " list " + std::to_string(c.list) + " item " +
                     std::to_string(c.index));
        DrawingEditor e(c.tool);
        ASSERT_TRUE(e.panels.PanelOf(c.tool)->Select(c.list, c.index));
        // The press creates the object, so the panel choice has to be made before it. No release
        // follows: an eraser would merge there and leave nothing to inspect.
        e.run("press L 5,5");
        ASSERT_TRUE(e.drawing());
        if (c.tool == ID_TOOL_BRUSH) {
            const auto& d = static_cast<const CBrushEx&>(*e.drawing());
            EXPECT_EQ(d.m_nibShape, c.a);
            EXPECT_EQ(d.m_nibHalfLength, c.b);
        } else if (c.tool == ID_TOOL_PEN) {
            const auto& d = static_cast<const CStroke&>(*e.drawing());
            EXPECT_EQ(d.m_width, c.a);
            EXPECT_EQ(d.m_penStyle, static_cast<std::uint32_t>(c.b));
            EXPECT_EQ(d.m_penColour, kBlack);
            EXPECT_EQ(d.m_fillColour, kBlack);
        } else if (c.tool == ID_TOOL_AIRBRUSH) {
            const auto& d = static_cast<const CSplayScar&>(*e.drawing());
            EXPECT_EQ(d.m_width, c.a);
            EXPECT_EQ(d.m_height, c.b);
            EXPECT_EQ(d.m_density, static_cast<std::uint32_t>(c.c));
        } else {
            // The Eraser is the one tool of the table left for this branch. A row for another tool
            // would be cast to the wrong class here, so it needs a branch of its own above.
            const auto& d = static_cast<const CEraseScar&>(*e.drawing());
            EXPECT_EQ(d.m_width, c.a);
            EXPECT_EQ(d.m_height, c.b);
            EXPECT_EQ(d.m_square, static_cast<std::uint32_t>(c.c));
        }
    }
}

TEST(FreehandTools, AirbrushHeldStillAddsADabEveryHalfSecondUntilTheRelease) {
    DrawingEditor e(ID_TOOL_AIRBRUSH);
    EXPECT_EQ(e.view().m_hCursor, kCursorAirbrush);
    SeedAirbrushRandom(7);
    std::vector<std::uint32_t> seeds;
    std::uint32_t state = 7;
    // Repeats the generator's arithmetic to predict a seed for each of the four dabs. From state 7
    // the first step gives 4029102, whose bits from 16 up make the seed 61. The unsigned product
    // wraps at 32 bits, which the sequence relies on.
    for (int i = 0; i < 4; ++i) {
        state = state * 214013u + 2531011u;
        seeds.push_back((state >> 16) & 0x7FFF);
    }
    e.run(R"(press L 5,5
             wait 499)");
    EXPECT_EQ(e.points().size(), 1u);
    // The fake clock now stands at 1500 ms after the press, so the timer has fired at 500, 1000
    // and 1500. With the dab of the press itself that makes four, all at the pointer's unchanged
    // position.
    e.run("wait 1001");
    const auto& spray = static_cast<const CSplayScar&>(*e.drawing());
    EXPECT_EQ(e.points(), (Points{{5, 5}, {5, 5}, {5, 5}, {5, 5}}));
    EXPECT_EQ(spray.m_seeds, seeds);
    // Two more seconds would bring four further dabs if the timer survived the release.
    e.run(R"(release L 5,5
             wait 2000)");
    EXPECT_EQ(e.points().size(), 4u);
    EXPECT_TRUE(e.gestures->m_timers.empty());
    EXPECT_FALSE(e.view().m_bCapture);
    // The dabs land in the layer as the object draws them.
    const Bitmap32 want = e.expected(spray);
    e.run("key enter");
    EXPECT_TRUE(sameBitmap(e.layer(), want));
}

// A seed of 0 would make the dab continue the shared sequence: the floating spray and the merged
// one would differ. The generator steps over it.
TEST(FreehandTools, AirbrushSeedsAreNeverZero) {
    const std::uint32_t a = 214013u;
    std::uint32_t inverse = a;
    // Newton's iteration for the inverse of an odd number modulo 2^32. An odd number is its own
    // inverse in the lowest 3 bits, and a round doubles the correct bits: 6, 12, 24, 48. Four
    // rounds would do; the fifth changes nothing.
    for (int i = 0; i < 5; ++i) inverse *= 2u - a * inverse;
    // The state before the one whose seed is 0.
    const std::uint32_t before = (0u - 2531011u) * inverse;
    SeedAirbrushRandom(before);
    // The state that follows 0 is 2531011, and its seed is 38. The generator has to return this
    // one in place of the 0.
    const std::uint32_t next = 0u * 214013u + 2531011u;
    EXPECT_EQ(NextAirbrushSeed(), (next >> 16) & 0x7FFF);

    DrawingEditor e(ID_TOOL_AIRBRUSH);
    e.panels.airbrush.Select(kListDensity, 4);
    // The direct call above has moved the sequence on; seeding again makes the press itself run
    // into the zero.
    SeedAirbrushRandom(before);
    e.run("press L 6,6\nrelease L 6,6");
    const auto& spray = static_cast<const CSplayScar&>(*e.drawing());
    ASSERT_EQ(spray.m_seeds.size(), 1u);
    EXPECT_NE(spray.m_seeds[0], 0u);
    // What the view shows floating is what the merge paints.
    const Bitmap32 floating = e.expected(spray);
    e.run("key enter");
    EXPECT_TRUE(sameBitmap(e.layer(), floating));
}

TEST(FreehandTools, EraserMergesAtTheReleaseInTheOtherColour) {
    struct Case {
        const char* script;
        ColorRef colour;
    };
    // Shift works the other way round from the Spline: a plain left drag erases in the background
    // colour, while Shift paints in the pressed button's own colour, black for the left and blue
    // for the right.
    for (const Case& c : {Case{"press L 3,3\nmove 9,3\nrelease L 9,3", kGreen},
                          Case{"press L 3,3 shift\nmove 9,3 shift\nrelease L 9,3 shift", kBlack},
                          Case{"press R 3,3 shift\nmove 9,3 shift\nrelease R 9,3 shift", kBlue}}) {
        SCOPED_TRACE(c.script);
        DrawingEditor e(ID_TOOL_ERASER);
        e.view().m_crBackground = kGreen;
        e.run(c.script);
        // No Enter is needed: unlike the other freehand tools, the Eraser leaves nothing floating
        // after its release.
        EXPECT_FALSE(e.drawing());
        EXPECT_FALSE(e.view().m_bCapture);
        EXPECT_EQ(e.view().m_imageHistory.size(), 1);
        EXPECT_EQ(e.pixel(6, 3), c.colour);
        EXPECT_EQ(e.pixel(6, 6), kWhite);
    }
}

TEST(FreehandTools, EscDuringAnEraserDragHidesTheTraceAndTheNextPressStartsAfresh) {
    DrawingEditor e(ID_TOOL_ERASER);
    e.view().m_crBackground = kGreen;
    e.run(R"(press L 3,3
             move 9,3
             key esc
             move 9,9
             release L 9,9)");
    // The release after Esc still gives up the capture but merges nothing: the history stays empty
    // and the row the eraser had crossed is white.
    EXPECT_FALSE(e.view().m_bCapture);
    EXPECT_EQ(e.view().m_imageHistory.size(), 0);
    EXPECT_EQ(e.pixel(6, 3), kWhite);
    EXPECT_EQ(e.view().m_drawingState.visible, 0);
    // The hidden trace must not leak into the new one. The points start again at this press, the
    // drawing is visible once more, and the release paints around (12, 12) without bringing back
    // the row at y = 3.
    e.run("press L 12,12");
    EXPECT_EQ(e.points(), (Points{{12, 12}}));
    EXPECT_EQ(e.view().m_drawingState.visible, 1);
    e.run("release L 12,12");
    EXPECT_EQ(e.pixel(12, 12), kGreen);
    EXPECT_EQ(e.pixel(6, 3), kWhite);
}

// The hover dot of a 5-pixel pen: a flat or square cap shows a square, a round one a disc.
TEST(FreehandTools, PenHoverDotOfAFlatCapIsSquare) {
    for (std::int32_t cap : {0, 1, 2}) {
        SCOPED_TRACE(cap);
        DrawingEditor e(ID_TOOL_PEN);
        e.view().m_crLeft = kRed;
        e.panels.pen.Select(kListWidth, 4);
        e.panels.pen.Select(kListEndCap, cap);
        e.run("move 10,10");
        EXPECT_EQ(e.shown(10, 10), kRed);
        // Five pixels around (10, 10) span 8 to 12, so (8, 8) is the corner of that square:
        // covered by a square dot, left out by a disc. Cap item 0 is the round one.
        EXPECT_EQ(e.shown(8, 8) == kRed, cap != 0);
        // The tracked rectangle is what the dot covers in the view. The dot lives in the back
        // buffer alone, so the layer stays white beneath it.
        EXPECT_FALSE(e.view().m_rcTrack.isEmpty());
        EXPECT_EQ(e.pixel(10, 10), kWhite);
        // The next move repaints the dot away.
        e.run("move 15,15");
        EXPECT_NE(e.shown(10, 10), kRed);
    }
}

// ---- Shape tools

TEST(ShapeTools, RectangleIgnoresClicksOnItsFixedCornersAndMergesOnlyWhenFinished) {
    DrawingEditor e(ID_TOOL_RECTANGLE);
    // The second click falls on the corner just fixed and must not fix another one there, which
    // would give a side of no length. The move then still drags the second point.
    e.run(R"(press L 2,2
             release L 2,2
             press L 2,2
             release L 2,2
             move 8,2)");
    EXPECT_EQ(e.points(), (Points{{2, 2}, {8, 2}}));
    // The tool lays out [p0, p1, c, p1, p0]; the rectangle derives its fourth corner.
    e.run(R"(press L 8,2
             release L 8,2
             move 8,6)");
    EXPECT_EQ(e.points(), (Points{{2, 2}, {8, 2}, {8, 6}, {2, 6}, {2, 2}}));
    // While the last corner is open, presses on the two fixed corners, Enter and a change of tool
    // all have to pass without effect: the capture, the tool, the history and the five points stay
    // as they were.
    e.run(R"(press L 2,2
             press L 8,2
             key enter
             tool 10020)");
    EXPECT_TRUE(e.view().m_bCapture);
    EXPECT_EQ(e.view().m_nTool, ID_TOOL_RECTANGLE);
    EXPECT_EQ(e.view().m_imageHistory.size(), 0);
    EXPECT_EQ(e.points(), (Points{{2, 2}, {8, 2}, {8, 6}, {2, 6}, {2, 2}}));
    // A press on the open corner completes the shape. That ends the capture but doesn't merge yet,
    // so the rectangle floats until Enter.
    e.run(R"(press L 8,6
             release L 8,6)");
    EXPECT_FALSE(e.view().m_bCapture);
    EXPECT_EQ(e.points(), (Points{{2, 2}, {8, 2}, {8, 6}, {2, 6}, {2, 2}}));
    const Bitmap32 want = e.expected(*e.drawing());
    e.run("key enter");
    EXPECT_FALSE(e.drawing());
    EXPECT_EQ(e.view().m_imageHistory.size(), 1);
    EXPECT_TRUE(sameBitmap(e.layer(), want));
    EXPECT_EQ(e.pixel(5, 2), kBlack);
    EXPECT_EQ(e.pixel(8, 4), kBlack);
    EXPECT_EQ(e.pixel(5, 4), kWhite);
}

// The sides of a thick flat-capped rectangle are filled quads: they show because the fill colour
// is the paint colour too.
TEST(ShapeTools, ThickFlatRectangleIsFilledInThePaintColour) {
    DrawingEditor e(ID_TOOL_RECTANGLE);
    e.view().m_crLeft = kRed;
    // Item 2 is a width of 3 pixels, and cap item 2 is the flat cap, seen in the pen style as
    // 0x200.
    e.panels.rectangle.Select(kListWidth, 2);
    e.panels.rectangle.Select(kListEndCap, 2);
    // Presses alone place the corners, so the releases can be left out. The third press finishes
    // the rectangle.
    e.run("press L 3,3\nmove 15,3\npress L 15,3\nmove 15,12\npress L 15,12");
    const auto& rect = static_cast<const CRectangleEx&>(*e.drawing());
    EXPECT_EQ(rect.m_penColour, kRed);
    EXPECT_EQ(rect.m_fillColour, kRed);
    EXPECT_EQ(rect.m_penStyle, 0x200u);
    EXPECT_FALSE(rect.m_quads.empty());
    e.run("key enter");
    // A side is 3 pixels thick around its line: the top at y = 3 covers rows 2 to 4, the right
    // side at x = 15 covers columns 14 to 16. The middle of the box stays white, because the quads
    // fill the sides and not the interior.
    for (const Point p : {Point{9, 2}, Point{9, 3}, Point{9, 4}, Point{14, 8}, Point{16, 8}, Point{9, 12}})
        EXPECT_EQ(e.pixel(p.x, p.y), kRed) << p.x << "," << p.y;
    EXPECT_EQ(e.pixel(9, 8), kWhite);
}

TEST(ShapeTools, EscStepsAnEllipseBackThenRemovesIt) {
    DrawingEditor e(ID_TOOL_ELLIPSE);
    e.run(R"(press L 3,3
             move 9,3
             press L 9,3
             move 9,8)");
    ASSERT_EQ(e.points().size(), 5u);
    EXPECT_EQ(e.points()[0], (Point{3, 3}));
    EXPECT_EQ(e.points()[1], (Point{9, 3}));
    EXPECT_EQ(e.points()[4], (Point{9, 8}));
    // Esc takes back the second fixed point and makes it the moving end again. The cursor is
    // warped there so that the pointer and the rubber band agree. With just two points left, the
    // next Esc removes the whole ellipse and ends the capture.
    e.run("key esc");
    EXPECT_EQ(e.points(), (Points{{3, 3}, {9, 3}}));
    EXPECT_TRUE(e.view().m_bCapture);
    EXPECT_EQ(e.view().m_cursorWarps, (std::vector<Point>{e.client(9, 3)}));
    e.run("key esc");
    EXPECT_FALSE(e.drawing());
    EXPECT_FALSE(e.view().m_bCapture);
    EXPECT_EQ(e.view().m_imageHistory.size(), 0);
    EXPECT_EQ(e.view().m_drawingState, DrawingState{});
}

TEST(ShapeTools, EllipseHoverMergesAFloatingStrokeAndALostCaptureIsTakenUpAgain) {
    DrawingEditor e(ID_TOOL_BRUSH);
    e.run(R"(press L 2,10
             move 8,10
             release L 8,10)");
    ASSERT_TRUE(e.drawing());
    e.view().SelectTool(ID_TOOL_ELLIPSE);
    // Moving the new tool over the view is enough to merge what the old one left floating; no
    // press or Enter is involved.
    e.run("move 12,12");
    EXPECT_FALSE(e.drawing());
    EXPECT_EQ(e.pixel(5, 10), kBlack);
    EXPECT_EQ(e.view().m_imageHistory.size(), 1);

    DrawingEditor r(ID_TOOL_RECTANGLE);
    // The capture is lost between two clicks. The next move takes it back and goes on with the
    // same rectangle, so the first corner (2, 2) is still there at the end.
    r.run(R"(press L 2,2
             release L 2,2
             lose-capture
             move 8,3)");
    EXPECT_TRUE(r.view().m_bCapture);
    r.run(R"(move 8,2
             press L 8,2
             move 8,7
             press L 8,7)");
    EXPECT_EQ(r.points(), (Points{{2, 2}, {8, 2}, {8, 7}, {2, 7}, {2, 2}}));
    EXPECT_FALSE(r.view().m_bCapture);
}

// The shape tools' objects next to ImageMagick: a one-pixel rectangle is the box's border; a
// horizontal line three pixels wide with flat caps is the polygon around it stroked one pixel wide.
TEST(ShapeTools, RectangleAndFlatLineMatchImageMagick) {
    if (!std::filesystem::exists("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
    std::vector<std::string> argv = {"/usr/bin/convert", "-size", "20x20", "xc:white"};
    const auto draw = [&](const char* fill, const char* primitive) {
        // Adds one parenthesised copy of the white canvas with a single primitive drawn on it.
        // Antialiasing is off, so the pixels are pure black or white and can be compared exactly.
        argv.insert(argv.end(), {"(", "-clone", "0", "-fill", fill, "-stroke", "black", "-strokewidth", "1",
                                 "+antialias", "-draw", primitive, ")"});
    };
    draw("none", "rectangle 2,3 12,8");
    // The outline of the line drawn below: from x = 4 to 14 at y = 14, 3 pixels wide, hence rows
    // 13 to 15.
    draw("black", "polygon 4,13 4,15 14,15 14,13");
    // Dropping image 0, the bare canvas, leaves the two drawings. They arrive as raw grey bytes,
    // one per pixel and one image after the other, 800 in all; drawing i starts at byte 400 * i.
    argv.insert(argv.end(), {"-delete", "0", "-depth", "8", "gray:-"});
    const testsupport::ToolResult magick = testsupport::runTool(argv);
    ASSERT_EQ(magick.output.size(), 2u * 400) << magick.errors;
    DrawingEditor rect(ID_TOOL_RECTANGLE);
    rect.run("press L 2,3\nmove 12,3\npress L 12,3\nmove 12,8\npress L 12,8\nkey enter");
    DrawingEditor line(ID_TOOL_LINE);
    line.panels.line.Select(kListWidth, 2);
    line.panels.line.Select(kListEndCap, 2);
    // A line takes any number of points, so a third press wouldn't finish it as it does the
    // rectangle. The double click does, and Enter then merges.
    line.run("press L 4,14\nmove 14,14\npress L 14,14\ndblclk L 14,14\nrelease L 14,14\nkey enter");
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "rectangle" : "line");
        DrawingEditor& e = i == 0 ? rect : line;
        EXPECT_EQ(e.view().m_imageHistory.size(), 1);
        for (std::int32_t y = 0; y < 20; ++y)
            for (std::int32_t x = 0; x < 20; ++x) {
                const auto grey =
                    static_cast<std::uint8_t>(magick.output[static_cast<std::size_t>(400 * i + 20 * y + x)]);
                ASSERT_EQ(e.pixel(x, y), raster::rgb(grey, grey, grey)) << x << "," << y;
            }
    }
}

// ---- Spline

TEST(SplineTool, ClicksPlacePointsAndDoubleClickFinishes) {
    DrawingEditor e(ID_TOOL_SPLINE);
    // Two clicks without a move place one point; the double click drops the rubber band.
    e.run(R"(press L 3,3
             release L 3,3
             press L 3,3
             release L 3,3)");
    // The two entries are the fixed point and the free end of the rubber band, which coincide
    // until the pointer moves. The second click must not add a third.
    EXPECT_EQ(e.points(), (Points{{3, 3}, {3, 3}}));
    e.run(R"(move 8,6
             press L 8,6
             release L 8,6
             move 12,3
             press L 12,3
             release L 12,3
             dblclk L 12,3
             release L 12,3)");
    // After the click at (12, 3) the band's free end lies there as well; the double click removes
    // that end and keeps the three placed points.
    EXPECT_EQ(e.points(), (Points{{3, 3}, {8, 6}, {12, 3}}));
    EXPECT_FALSE(e.view().m_bCapture);
    const auto& spline = static_cast<const CSpline&>(*e.drawing());
    EXPECT_EQ(spline.m_fillColour, 0xFFFFFFFFu);
    EXPECT_EQ(spline.m_penStyle, 0u);
    // The next press merges the curve, so its picture has to be taken first.
    const Bitmap32 want = e.expected(spline);
    // The next click merges the curve and starts the next one there.
    e.run("press L 15,15");
    EXPECT_EQ(e.view().m_imageHistory.size(), 1);
    EXPECT_TRUE(sameBitmap(e.layer(), want));
    EXPECT_EQ(e.points(), (Points{{15, 15}, {15, 15}}));
    EXPECT_TRUE(e.view().m_bCapture);
}

TEST(SplineTool, EscRemovesTheLastPointWithAWarpThenTheCurve) {
    DrawingEditor e(ID_TOOL_SPLINE);
    e.run(R"(press L 2,2
             move 5,5
             press L 5,5
             move 8,3
             press L 8,3
             move 10,10)");
    EXPECT_EQ(e.points(), (Points{{2, 2}, {5, 5}, {8, 3}, {10, 10}}));
    // The band's end at (10, 10) goes, and the last placed point, (8, 3), becomes the free end. A
    // second Esc does the same with (5, 5), and both warps are recorded in that order.
    e.run("key esc");
    EXPECT_EQ(e.points(), (Points{{2, 2}, {5, 5}, {8, 3}}));
    e.run("key esc");
    EXPECT_EQ(e.points(), (Points{{2, 2}, {5, 5}}));
    EXPECT_EQ(e.view().m_cursorWarps, (std::vector<Point>{e.client(8, 3), e.client(5, 5)}));
    // The rubber band follows the pointer again from the warp.
    e.run("move 6,9");
    EXPECT_EQ(e.points(), (Points{{2, 2}, {6, 9}}));
    // Two points are the least a curve under construction can have, so this Esc removes it
    // entirely and releases the capture.
    e.run("key esc");
    EXPECT_FALSE(e.drawing());
    EXPECT_FALSE(e.view().m_bCapture);
    EXPECT_EQ(e.view().m_imageHistory.size(), 0);
}

TEST(SplineTool, EscThenDragMovesAFinishedCurve) {
    DrawingEditor e(ID_TOOL_SPLINE);
    // Enter finishes the curve and leaves it floating; Esc then sets the hit handle to INT_MAX,
    // with which the next press drags the whole curve and not a single point.
    e.run(R"(press L 2,2
             move 6,6
             press L 6,6
             key enter
             key esc)");
    EXPECT_EQ(e.view().m_nHitHandle, INT_MAX);
    e.run(R"(press L 4,4
             move 5,7
             release L 6,9)");
    // The shift runs from the press to the release: (4, 4) to (6, 9) adds (2, 5) to both points.
    // The move in between counts for nothing of its own.
    EXPECT_EQ(e.points(), (Points{{4, 7}, {8, 11}}));
    // A drag is one step in the drawing history, however many moves it has. The layer's history
    // stays empty, and while the curve floats Undo takes back the drag.
    EXPECT_EQ(e.view().m_drawingHistory.size(), 1);
    EXPECT_EQ(e.view().m_imageHistory.size(), 0);
    e.view().OnCommand(kCmdUndo);
    EXPECT_EQ(e.points(), (Points{{2, 2}, {6, 6}}));
}

TEST(SplineTool, ShiftDrawsInTheBackgroundAndTheDotIsRoundInTheLeftColour) {
    DrawingEditor e(ID_TOOL_SPLINE);
    e.view().m_crBackground = kGreen;
    e.view().m_crLeft = kRed;
    e.run("press L 4,4 shift\nrelease L 4,4 shift");
    ASSERT_TRUE(e.drawing());
    EXPECT_EQ(static_cast<const CSpline&>(*e.drawing()).m_penColour, kGreen);
    // With two points, Esc removes the curve, so the right-button press below starts a new one
    // instead of adding to this one.
    e.run("key esc");
    EXPECT_FALSE(e.drawing());
    e.run("press R 4,4\nrelease R 4,4");
    ASSERT_TRUE(e.drawing());
    EXPECT_EQ(static_cast<const CSpline&>(*e.drawing()).m_penColour, kBlue);
    e.run("key esc");

    // Width 5; the hidden end-cap list says flat, the caps stay round.
    e.panels.spline.Select(kListWidth, 4);
    // Written straight into the list because Select() refuses the end-cap list on this panel.
    e.panels.spline.m_lists[2].index = 2;
    e.run("move 10,10");
    EXPECT_EQ(e.shown(10, 10), kRed);
    // The dot is 5 pixels wide and reaches 2 from its centre, so (12, 10) is red, while the corner
    // (8, 8) lies outside the disc.
    EXPECT_EQ(e.shown(12, 10), kRed);
    EXPECT_NE(e.shown(8, 8), kRed);
    EXPECT_EQ(e.view().m_rcTrack.width(), e.view().m_rcTrack.height());
    EXPECT_GE(e.view().m_rcTrack.width(), 5);
    e.run("press L 10,10");
    ASSERT_TRUE(e.drawing());
    EXPECT_EQ(static_cast<const CSpline&>(*e.drawing()).m_penStyle, 0u);
    EXPECT_EQ(static_cast<const CSpline&>(*e.drawing()).m_width, 5);
}

TEST(SplineTool, TheLineFinishesThroughTheSameHandlers) {
    DrawingEditor e(ID_TOOL_LINE);
    e.run(R"(press L 2,2
             move 8,2
             press L 8,2
             move 8,8
             press L 8,8
             dblclk L 8,8
             release L 8,8)");
    EXPECT_EQ(e.points(), (Points{{2, 2}, {8, 2}, {8, 8}}));
    EXPECT_FALSE(e.view().m_bCapture);
    e.run("key enter");
    EXPECT_FALSE(e.drawing());
    EXPECT_EQ(e.pixel(5, 2), kBlack);
    EXPECT_EQ(e.pixel(8, 5), kBlack);
}

// ---- Undo and redo

TEST(DrawingTools, UndoAndRedoOfEveryToolRestoreTheLayerBitForBit) {
    struct Case {
        std::int32_t tool;
        const char* script;
    };
    const Case cases[] = {
        {ID_TOOL_BRUSH, "press L 2,2\nmove 9,5\nmove 12,12\nrelease L 12,12\nkey enter"},
        {ID_TOOL_PEN, "press L 2,2\nmove 9,5\nmove 12,12\nrelease L 12,12\nkey enter"},
        {ID_TOOL_AIRBRUSH, "press L 6,6\nwait 1000\nmove 9,9\nrelease L 9,9\nkey enter"},
        {ID_TOOL_ERASER, "press L 6,6 shift\nmove 9,9 shift\nrelease L 9,9 shift"},
        {ID_TOOL_LINE, "press L 2,2\nmove 9,5\npress L 9,5\nmove 3,12\npress L 3,12\nkey enter\nkey enter"},
        {ID_TOOL_SPLINE, "press L 2,2\nmove 9,5\npress L 9,5\nmove 3,12\npress L 3,12\nkey enter\nkey enter"},
        {ID_TOOL_RECTANGLE, "press L 2,2\nmove 9,5\npress L 9,5\nmove 6,12\npress L 6,12\nkey enter"},
        {ID_TOOL_ELLIPSE, "press L 2,2\nmove 12,2\npress L 12,2\nmove 12,9\npress L 12,9\nkey enter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        DrawingEditor e(c.tool);
        // A fixed seed gives the Airbrush the same dabs on every run.
        SeedAirbrushRandom(3);
        // A copy is needed, as the merge changes the layer that this state is later compared with.
        const Bitmap32 before = raster::copyBitmap32(e.layer());
        e.run(c.script);
        ASSERT_FALSE(e.drawing());
        ASSERT_EQ(e.view().m_imageHistory.size(), 1);
        const Bitmap32 after = raster::copyBitmap32(e.layer());
        EXPECT_FALSE(sameBitmap(before, after));
        // The merge changed no pixel outside its record's rectangle: undo restores only that, and
        // the previews are composed again only there.
        const auto* record =
            dynamic_cast<const CPixelAction*>(e.view().m_imageHistory.m_records.back().get());
        // The cast gives null for a record of another kind; stopping here keeps the loop below
        // from reading through it.
        ASSERT_TRUE(record);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                if (raster::getPixel(before, x, y) != raster::getPixel(after, x, y)) {
                    EXPECT_TRUE(inside(record->m_rect, {x, y})) << x << "," << y;
                }
        // The image preview of the one layer: the layer itself.
        EXPECT_TRUE(viewtest::sameBytes(*e.image.m_pFullComposite, after));
        e.view().OnCommand(kCmdUndo);
        EXPECT_TRUE(viewtest::sameBytes(e.layer(), before));
        e.view().OnCommand(kCmdRedo);
        EXPECT_TRUE(viewtest::sameBytes(e.layer(), after));
    }
}

// At their widest, near the image's edges, the tools' objects change no pixel outside the bounds
// their merge records and refreshes the image preview over.
TEST(DrawingTools, WideObjectsChangeOnlyTheirRecordsRectangle) {
    struct Case {
        std::int32_t tool, list, index;
        const char* script;
    };
    const char* freehand = "press L 1,1\nmove 18,10\nmove 3,18\nmove 19,19\nrelease L 19,19\nkey enter";
    const char* line = "press L 0,1\nmove 19,5\npress L 19,5\nmove 2,19\npress L 2,19\nkey enter\nkey enter";
    const char* box = "press L 0,0\nmove 19,6\npress L 19,6\nmove 6,19\npress L 6,19\nkey enter";
    const Case cases[] = {
        {ID_TOOL_BRUSH, kListNib, 2, freehand},  {ID_TOOL_BRUSH, kListNib, 5, freehand},
        {ID_TOOL_BRUSH, kListNib, 8, freehand},  {ID_TOOL_BRUSH, kListNib, 11, freehand},
        {ID_TOOL_PEN, kListWidth, 6, freehand},  {ID_TOOL_AIRBRUSH, kListSpraySize, 6, freehand},
        {ID_TOOL_LINE, kListWidth, 6, line},     {ID_TOOL_SPLINE, kListWidth, 6, line},
        {ID_TOOL_RECTANGLE, kListWidth, 6, box}, {ID_TOOL_ELLIPSE, kListWidth, 6, box},
    };
    for (const Case& c : cases) {
        // Spline and Ellipse refuse a choice of cap, so their three rounds draw the same. That is
        // why the results of Select() aren't asserted here.
        for (std::int32_t cap : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(c.tool) + " item " + std::to_string(c.index) + " cap " +
                         std::to_string(cap));
            DrawingEditor e(c.tool);
            SeedAirbrushRandom(5);
            CToolOptionPanel* panel = e.panels.PanelOf(c.tool);
            ASSERT_TRUE(panel);
            panel->Select(c.list, c.index);
            panel->Select(kListEndCap, cap);
            const Bitmap32 before = raster::copyBitmap32(e.layer());
            e.run(c.script);
            ASSERT_EQ(e.view().m_imageHistory.size(), 1);
            const auto* record =
                dynamic_cast<const CPixelAction*>(e.view().m_imageHistory.m_records.back().get());
            ASSERT_TRUE(record);
            // Counts stray pixels and checks the total once, so a wide miss is reported as one
            // failure and not hundreds.
            int outside = 0;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 20; ++x)
                    outside += raster::getPixel(before, x, y) != raster::getPixel(e.layer(), x, y) &&
                               !inside(record->m_rect, {x, y});
            EXPECT_EQ(outside, 0);
            EXPECT_TRUE(viewtest::sameBytes(*e.image.m_pFullComposite, e.layer()));
        }
    }
}

TEST(DrawingTools, SavingPutsTheShownFloatingDrawingIntoTheFile) {
    testsupport::ScratchDir dir{"pixeditsavefloat"};
    DrawingEditor e(ID_TOOL_PEN);
    // There is no Enter after the stroke, so it is still floating when the image is saved, and the
    // save has to merge it.
    e.run("press L 2,2\nmove 9,5\nmove 12,12\nrelease L 12,12");
    ASSERT_TRUE(e.drawing());
    const Bitmap32 want = e.expected(*e.drawing());
    ASSERT_TRUE(e.image.SaveImage(dir.path() / "saved.bmp")) << e.image.lastError();
    // The stroke is in the layer, as one undoable step, and the image is clean.
    EXPECT_FALSE(e.drawing());
    EXPECT_EQ(e.view().m_imageHistory.size(), 1);
    EXPECT_TRUE(sameBitmap(e.layer(), want));
    // The merge adds a history record, yet the image must count as unmodified: the saved state has
    // to include that merge.
    EXPECT_FALSE(e.image.IsImageModified());
    // A second image object reads the file, so the pixels compared come from disk and not from the
    // saved image's memory.
    PixeditImage reader;
    const std::optional<Bitmap32> saved = reader.LoadBmpFile(dir.path() / "saved.bmp");
    ASSERT_TRUE(saved);
    EXPECT_TRUE(sameBitmap(*saved, want));
}

TEST(ToolOptionPanels, FlatCapLocksTheLineStyleAndHiddenListsStayAtTheirFirstItem) {
    ToolOptionPanels panels;
    // The cast brings both pointers to one type, which the braced list needs.
    for (CLineOptionPanel* panel : {&panels.line, static_cast<CLineOptionPanel*>(&panels.rectangle)}) {
        ASSERT_TRUE(panel->Select(kListLineStyle, 3));
        ASSERT_TRUE(panel->Select(kListEndCap, 2));
        // Choosing the flat cap puts the line style back to its first item and locks it there.
        // Going back to cap 0 unlocks the list but doesn't restore item 3.
        EXPECT_EQ(panel->GetCurSel(kListLineStyle), 0);
        EXPECT_FALSE(panel->Select(kListLineStyle, 1));
        ASSERT_TRUE(panel->Select(kListEndCap, 0));
        EXPECT_EQ(panel->GetCurSel(kListLineStyle), 0);
        EXPECT_TRUE(panel->Select(kListLineStyle, 4));
        // Item 4 is accepted and 5 is not: an index past the end is refused.
        EXPECT_FALSE(panel->Select(kListLineStyle, 5));
    }
    // The Pen's flat cap locks nothing; the Spline's and Ellipse's cap lists cannot be chosen.
    ASSERT_TRUE(panels.pen.Select(kListEndCap, 2));
    EXPECT_EQ(panels.pen.GetCurSel(kListLineStyle), -1);
    EXPECT_FALSE(panels.spline.Select(kListEndCap, 2));
    EXPECT_FALSE(panels.ellipse.Select(kListEndCap, 1));
    EXPECT_EQ(panels.ellipse.GetCurSel(kListEndCap), 0);
    struct Case {
        std::int32_t tool;
        const CToolOptionPanel* panel;
    };
    // Several tools can share one panel, and the text tool has none, so a caller of PanelOf() must
    // be ready for null. Comparing addresses proves that it is the same panel and not an equal
    // one.
    for (const Case& c : {Case{10070, &panels.line}, Case{ID_TOOL_POSITION, &panels.line},
                          Case{ID_TOOL_MAGIC_WAND, &panels.marquee}, Case{ID_TOOL_TEXT, nullptr},
                          Case{ID_TOOL_AIRBRUSH, &panels.airbrush}})
        EXPECT_EQ(panels.PanelOf(c.tool), c.panel) << c.tool;
}

TEST(GestureScripts, BadLinesStopTheRunWithTheirNumber) {
    DrawingEditor e(ID_TOOL_PEN);
    // One line for each kind of mistake: an unknown button, a missing coordinate, a negative wait,
    // an unknown key, an unknown command and an unknown modifier.
    for (const char* bad : {"press X 1,1", "move 1", "wait -5", "key home", "fly 2,2", "press L 1,1 alt"}) {
        GestureScript script(e.view());
        EXPECT_FALSE(script.Run(std::string("# a comment\n\n") + bad)) << bad;
        // Searching backwards from position 0 can match just at the start, so this tests for the
        // prefix and leaves the rest of the message free.
        EXPECT_EQ(script.error().rfind("line 3: ", 0), 0u) << script.error();
    }
}

}  // namespace
}  // namespace kel::pixedit
