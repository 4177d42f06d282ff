// The Image menu's pixel commands: where pixels go, what the selection limits, when a command is
// disabled, what undo gives back, and the results next to ImageMagick's on whole images.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "PixeditTestSupport.h"
#include "ViewTestSupport.h"
#include "pixedit/EditorKeys.h"
#include "pixeditmodel/Stroke.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::pixedit {
namespace {

using raster::Bitmap32;
using raster::ColorRef;
using raster::Rect;
using viewtest::sameBitmap;

// The quarter turns, kRotate90 and kRotate270, run only on a square area; the other four also take
// one that is not square. The five commands that move pixels want a selection of one rectangle,
// while kInvert also works on several.
constexpr std::int32_t kInvert = 33410, kMirror = 33420, kFlip = 33430, kRotate90 = 33441, kRotate180 = 33442,
                       kRotate270 = 33443;

// A colour of its own for every pixel.
ColorRef tag(std::int32_t x, std::int32_t y) {
    // Red grows only with x and green only with y, so a colour found after a command tells which
    // pixel it came from: tag(2, 3) is rgb(50, 105, 50). The bytes do not wrap up to x = 12 and y
    // = 8, which covers the images used here; a larger image would need smaller steps.
    return raster::rgb(static_cast<std::uint8_t>(10 + 20 * x), static_cast<std::uint8_t>(15 + 30 * y),
                       static_cast<std::uint8_t>(7 * x + 11 * y + 3));
}

// One layer filled with the tag pattern, so that a test can predict a pixel's colour from the
// coordinates it started at. Two editors of the same size start with identical pixels, which the
// ImageMagick comparison relies on.
struct ImageEditor {
    ImageEditor(std::int32_t width, std::int32_t height) {
        image.m_pRepaint = &recorder;
        image.width = width;
        image.height = height;
        image.m_pActiveView = image.InsertLayerLine(std::make_unique<CPixeditView>(&image));
        image.InstallNewImage();
        view().OnSize(200, 200);
        // The pattern is written straight into the bitmap and not through a command, so the image
        // history is still empty and the record counts in the tests start at 0.
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x) raster::setPixelV(bitmap(), x, y, tag(x, y));
        // Cleared last, so that a set flag later on comes from the command under test and undo has
        // an unmodified state to return to.
        image.m_bModified = false;
    }
    CPixeditView& view() { return *image.m_pActiveView; }
    Bitmap32& bitmap() { return *view().m_pLayerBitmap; }
    ColorRef at(std::int32_t x, std::int32_t y) { return raster::getPixel(bitmap(), x, y); }
    // Selection rectangles, right and bottom inclusive as the marquee gives them.
    void select(const std::vector<Rect>& shapes) {
        // The selection is built by hand and replaces the one the view had. The flags need one
        // entry per shape, and Rebuild comes after both lists are filled because it works from
        // them.
        auto selection = std::make_unique<CSelection>();
        selection->m_shapes = shapes;
        selection->m_shapeFlags.assign(shapes.size(), 0);
        selection->Rebuild(nullptr, false);
        view().m_pSelection = std::move(selection);
    }
    PixeditImage image;
    viewtest::Recorder recorder;
};

// Spot checks by coordinates: after the command, the pixel at "to" must hold the colour that was
// at "from". A move onto itself pins a pixel that must stay, such as the middle column of a mirror
// or a pixel outside the selection.
TEST(ImageCommands, PixelsGoWhereTheCommandsSay) {
    struct Move {
        raster::Point from, to;
    };
    struct Case {
        const char* name;
        std::int32_t width, height, command;
        std::vector<Rect> selection;
        std::vector<Move> moves;
    };
    // In a square of side n a clockwise turn takes (x, y) to (n - 1 - y, x), so with n = 4 pixel
    // (1, 2) lands on (1, 1). With a selection the same holds relative to its corner: in the 3 x 3
    // block at (2, 1), pixel (4, 3) is (2, 2) inside, goes to (0, 2) and so ends at (2, 3).
    const Case cases[] = {
        // Columns 1 to 5 selected: 1 and 5, 2 and 4 swap, 3 stays; column 0 is outside.
        {"mirror of five columns",
         8,
         3,
         kMirror,
         {{1, 0, 5, 2}},
         {{{1, 1}, {5, 1}}, {{2, 0}, {4, 0}}, {{3, 2}, {3, 2}}, {{0, 1}, {0, 1}}}},
        {"flip", 3, 4, kFlip, {}, {{{0, 0}, {0, 3}}, {{2, 1}, {2, 2}}}},
        {"rotate 90 clockwise", 4, 4, kRotate90, {}, {{{0, 0}, {3, 0}}, {{3, 0}, {3, 3}}, {{1, 2}, {1, 1}}}},
        {"rotate 270", 4, 4, kRotate270, {}, {{{0, 0}, {0, 3}}, {{3, 0}, {0, 0}}}},
        {"rotate 180 of a wide image",
         3,
         2,
         kRotate180,
         {},
         {{{0, 0}, {2, 1}}, {{1, 0}, {1, 1}}, {{2, 1}, {0, 0}}}},
        {"rotate 90 of a square selection",
         6,
         5,
         kRotate90,
         {{2, 1, 4, 3}},
         {{{2, 1}, {4, 1}}, {{4, 3}, {2, 3}}, {{0, 0}, {0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageEditor e(c.width, c.height);
        // An empty list installs no selection at all, and the command then takes the whole image.
        if (!c.selection.empty()) e.select(c.selection);
        ASSERT_TRUE(e.view().ImageCommandEnabled(c.command));
        ASSERT_TRUE(e.view().OnImageCommand(c.command));
        for (const Move& m : c.moves)
            EXPECT_EQ(e.at(m.to.x, m.to.y), tag(m.from.x, m.from.y)) << m.from.x << "," << m.from.y;
        EXPECT_TRUE(e.image.m_bModified);
        // One command leaves one record, however many pixels it moved.
        EXPECT_EQ(e.view().m_imageHistory.size(), 1);
    }
}

// Both areas are square, 3 x 3 for the selection and 5 x 5 for the image, so that the quarter
// turns are enabled in both rounds.
TEST(ImageCommands, UndoTurnsBackAndRedoAgain) {
    for (const bool selected : {true, false})
        for (std::int32_t command : {kMirror, kFlip, kRotate90, kRotate180, kRotate270, kInvert}) {
            SCOPED_TRACE(std::to_string(command) + (selected ? " on a selection" : " on the image"));
            ImageEditor e(5, 5);
            if (selected) e.select({{1, 1, 3, 3}});
            const Bitmap32 before = raster::copyBitmap32(e.bitmap());
            e.view().OnImageCommand(command);
            const Bitmap32 after = raster::copyBitmap32(e.bitmap());
            // Without this check a command that did nothing would pass the undo and redo
            // comparisons below.
            EXPECT_FALSE(sameBitmap(before, after));
            ASSERT_TRUE(e.view().OnCommand(kCmdUndo));
            EXPECT_TRUE(sameBitmap(e.bitmap(), before));
            // Undoing the only change also takes back the modified flag, not just the pixels.
            EXPECT_FALSE(e.image.m_bModified);
            ASSERT_TRUE(e.view().OnCommand(kCmdRedo));
            EXPECT_TRUE(sameBitmap(e.bitmap(), after));
        }
}

// The handler is called even though the command reports itself disabled: it has to refuse on its
// own, without counting on the menu to hold the call back.
TEST(ImageCommands, DisabledCommandsDoNothingAndLeaveNoRecord) {
    {
        SCOPED_TRACE("not square");
        ImageEditor e(4, 3);
        const Bitmap32 before = raster::copyBitmap32(e.bitmap());
        for (std::int32_t command : {kRotate90, kRotate270}) {
            EXPECT_FALSE(e.view().ImageCommandEnabled(command));
            e.view().OnImageCommand(command);
        }
        EXPECT_TRUE(sameBitmap(e.bitmap(), before));
        EXPECT_EQ(e.view().m_imageHistory.size(), 0);
        // A half turn keeps width and height, so 4 x 3 is no obstacle: (0, 0) goes to (4 - 1, 3 -
        // 1) = (3, 2).
        EXPECT_TRUE(e.view().ImageCommandEnabled(kRotate180));
        e.view().OnImageCommand(kRotate180);
        EXPECT_EQ(e.at(3, 2), tag(0, 0));
    }
    {
        SCOPED_TRACE("two rectangles");
        ImageEditor e(8, 8);
        // Two separate pieces, 2 x 2 and 3 x 2 pixels. Their common box is not a filled rectangle,
        // so there is no single area to turn or mirror.
        e.select({{0, 0, 1, 1}, {4, 4, 6, 5}});
        const Bitmap32 before = raster::copyBitmap32(e.bitmap());
        for (std::int32_t command : {kMirror, kFlip, kRotate90, kRotate180, kRotate270}) {
            EXPECT_FALSE(e.view().ImageCommandEnabled(command)) << command;
            e.view().OnImageCommand(command);
        }
        EXPECT_TRUE(sameBitmap(e.bitmap(), before));
        EXPECT_EQ(e.view().m_imageHistory.size(), 0);
        // Invert changes exactly the selected pixels.
        ASSERT_TRUE(e.view().ImageCommandEnabled(kInvert));
        e.view().OnImageCommand(kInvert);
        for (std::int32_t y = 0; y < 8; ++y)
            for (std::int32_t x = 0; x < 8; ++x) {
                // The same two shapes with their right and bottom edges included, 4 + 6 = 10
                // pixels. The refused commands above left the pattern untouched, so tag still
                // gives the colours before the inversion.
                const bool inside = (x <= 1 && y <= 1) || (x >= 4 && x <= 6 && y >= 4 && y <= 5);
                EXPECT_EQ(e.at(x, y), inside ? tag(x, y) ^ 0xFFFFFF : tag(x, y)) << x << "," << y;
            }
    }
    {
        SCOPED_TRACE("capture and edit mode");
        ImageEditor e(4, 4);
        e.view().SetCapture();
        for (std::int32_t command : {kInvert, kMirror, kFlip, kRotate90, kRotate180, kRotate270})
            EXPECT_FALSE(e.view().ImageCommandEnabled(command)) << command;
        // The capture has to go first, since it disables all six commands and would hide what the
        // hit handle does.
        e.view().ReleaseCapture();
        // This value alone, with no drawing present, blocks Mirror but not Invert, so the two
        // commands do not share the same condition.
        e.view().m_nHitHandle = INT_MAX;
        EXPECT_FALSE(e.view().ImageCommandEnabled(kMirror));
        EXPECT_TRUE(e.view().ImageCommandEnabled(kInvert));
    }
}

// A floating drawing disables Invert, but Mirror accepts it, merges it into the layer and then
// mirrors the result, so the drawing's pixels move too.
TEST(ImageCommands, MirrorMergesTheFloatingDrawingFirst) {
    ImageEditor e(6, 6);
    auto stroke = std::make_unique<CStroke>();
    stroke->m_penColour = stroke->m_fillColour = 0x0000FF;
    stroke->m_width = 1;
    // A single point of width 1 marks one pixel, (0, 2). In a 6 pixel wide image the mirror takes
    // it to 5 - 0 = 5, hence the check at (5, 2).
    stroke->m_points = {{0, 2}};
    stroke->RecalcBounds(nullptr);
    e.view().m_pCurrentDrawing = std::move(stroke);
    EXPECT_FALSE(e.view().ImageCommandEnabled(kInvert));
    ASSERT_TRUE(e.view().ImageCommandEnabled(kMirror));
    e.view().OnImageCommand(kMirror);
    EXPECT_FALSE(e.view().m_pCurrentDrawing);
    EXPECT_EQ(e.at(5, 2), 0x0000FFu);
    // The merge and the mirror are recorded separately.
    EXPECT_EQ(e.view().m_imageHistory.size(), 2);
}

// With flexibility 0 the inverted colours have to be members of the image's palette; with 1 the
// plain complement is kept even if the palette lacks it.
TEST(ImageCommands, InvertInAFixedPaletteGivesPaletteColoursOnly) {
    ImageEditor e(6, 5);
    e.image.newImageColours = 16;
    ASSERT_TRUE(e.image.MakeNewImagePalette());
    // Taken before the command, so that the result is measured against the palette the image had
    // when it was inverted.
    const std::vector<ColorRef> palette = e.image.realizedColours();
    e.image.flexibility = 0;
    e.view().OnImageCommand(kInvert);
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 6; ++x)
            EXPECT_NE(std::find(palette.begin(), palette.end(), e.at(x, y)), palette.end()) << x << "," << y;
    // With flexibility the complement stays as it is.
    ImageEditor f(6, 5);
    // A second editor is needed because the first one's pixels are already inverted and no longer
    // follow tag.
    f.image.newImageColours = 16;
    ASSERT_TRUE(f.image.MakeNewImagePalette());
    f.image.flexibility = 1;
    f.view().OnImageCommand(kInvert);
    // tag(2, 3) is (50, 105, 50), so its complement is (205, 150, 205).
    EXPECT_EQ(f.at(2, 3), tag(2, 3) ^ 0xFFFFFF);
}

// One ImageMagick run per image: every operation on a copy of it, the results in a row.
TEST(ImageCommands, WholeImagesMatchImageMagick) {
    // The pattern goes to ImageMagick as a PPM file, and its raw output is compared pixel by pixel
    // with what the editor's own command gives.
    testsupport::ScratchDir dir("pixedit-imagecommands");
    struct Op {
        std::int32_t command;
        const char* magick;
    };
    const Op ops[] = {{kMirror, "-flop"},          {kFlip, "-flip"},
                      {kRotate90, "-rotate 90"},   {kRotate180, "-rotate 180"},
                      {kRotate270, "-rotate 270"}, {kInvert, "-negate"}};
    for (const raster::Size size : {raster::Size{6, 6}, raster::Size{7, 7}, raster::Size{7, 4}}) {
        SCOPED_TRACE(std::to_string(size.cx) + "x" + std::to_string(size.cy));
        const bool square = size.cx == size.cy;
        ImageEditor source(size.cx, size.cy);
        const std::filesystem::path in = dir.path() / "in.ppm";
        test::writePpm(in, source.bitmap());
        std::vector<std::string> argv = {"/usr/bin/convert", in.string()};
        std::vector<Op> done;
        for (const Op& op : ops) {
            // The quarter turns are disabled on the 7 x 4 image, so ImageMagick must not produce a
            // frame for them either.
            if (!square && (op.command == kRotate90 || op.command == kRotate270)) continue;
            // The parentheses confine an operation to its own clone of image 0, so the operations
            // do not pile up on one another.
            argv.insert(argv.end(), {"(", "-clone", "0"});
            const std::string m = op.magick;
            // The option and its value must be two arguments: "-rotate 90" becomes "-rotate" and
            // "90". For "-flop" there is no space, and substr up to npos yields the whole word.
            const auto space = m.find(' ');
            argv.push_back(m.substr(0, space));
            if (space != std::string::npos) argv.push_back(m.substr(space + 1));
            argv.push_back(")");
            // Keeps the order of the frames in the output, so that frame i belongs to done[i] even
            // when operations were left out.
            done.push_back(op);
        }
        // Deleting image 0 drops the untouched source. The rest comes out as bare RGB bytes with
        // no header, one image after another.
        argv.insert(argv.end(), {"-delete", "0", "-depth", "8", "rgb:-"});
        if (!std::filesystem::exists(argv[0])) GTEST_SKIP() << "ImageMagick is not installed";
        const testsupport::ToolResult magick = testsupport::runTool(argv);
        // Three bytes a pixel: a 7 x 4 frame is 84 bytes, and its four operations give 336.
        const std::size_t frame = static_cast<std::size_t>(size.cx * size.cy * 3);
        // The reads below index into the output without a further check, so a short or failed run
        // has to stop here.
        ASSERT_EQ(magick.output.size(), frame * done.size()) << magick.errors;
        for (std::size_t i = 0; i < done.size(); ++i) {
            SCOPED_TRACE(done[i].magick);
            // A new editor for each operation starts from the same pattern that was written to the
            // file.
            ImageEditor e(size.cx, size.cy);
            e.view().OnImageCommand(done[i].command);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(magick.output.data()) + frame * i;
            for (std::int32_t y = 0; y < size.cy; ++y)
                for (std::int32_t x = 0; x < size.cx; ++x) {
                    // Rows follow each other without padding: in the 7 pixel wide image, (2, 1)
                    // starts at byte 3 * (7 + 2) = 27 of its frame.
                    const auto* p = bytes + 3 * (y * size.cx + x);
                    ASSERT_EQ(e.at(x, y), raster::rgb(p[0], p[1], p[2])) << x << "," << y;
                }
        }
    }
}

}  // namespace
}  // namespace kel::pixedit
