// The Image Insertion dialog's transform against ImageMagick's rotations and flops, its palette
// snap, its corners and outline, the preview's centring and panning and the colour pick.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "pixeditmodel/Picture.h"
#include "pixeditui/CImageInsertionDlg.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::pixedit {
namespace {

using raster::Bitmap32;
using raster::ColorRef;
using raster::Point;

// Runs the dialog object without a window and checks the bitmap, region and corners it writes
// through the pointers it was given. The fixture writes one generated picture, converts it to a
// BMP for the dialog and keeps the source for ImageMagick, whose raw pixels serve as the expected
// result. Tests set the transform fields first and then call LoadImage, which loads and transforms
// in one go. The sides differ, 13 by 7, so that an exchange of width and height cannot go
// unnoticed.
constexpr int kWidth = 13;
constexpr int kHeight = 7;

// Goes row by row from the top, the same order as imageMagick() returns, so the two vectors
// compare directly.
std::vector<ColorRef> coloursOf(const Bitmap32& bitmap) {
    std::vector<ColorRef> colours;
    for (std::int32_t y = 0; y < bitmap.height(); ++y)
        for (std::int32_t x = 0; x < bitmap.width(); ++x) colours.push_back(raster::getPixel(bitmap, x, y));
    return colours;
}

// ImageMagick's pixels of a file after its options, top row first.
std::vector<ColorRef> imageMagick(const std::filesystem::path& file,
                                  const std::vector<std::string>& options) {
    std::vector<std::string> argv = {"/usr/bin/convert", file.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-depth", "8", "rgb:-"});
    const testsupport::ToolResult result = testsupport::runTool(argv);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::vector<ColorRef> colours;
    for (std::size_t at = 0; at + 2 < result.output.size(); at += 3)
        colours.push_back(raster::rgb(static_cast<std::uint8_t>(result.output[at]),
                                      static_cast<std::uint8_t>(result.output[at + 1]),
                                      static_cast<std::uint8_t>(result.output[at + 2])));
    return colours;
}

class ImageInsertion : public ::testing::Test {
protected:
    testsupport::ScratchDir m_dir{"pixedit-insertion"};
    std::filesystem::path m_file = m_dir.path() / "picture.ppm";
    std::filesystem::path m_bmp = m_dir.path() / "picture.bmp";
    InsertionFrame m_frame;
    Bitmap32 m_result;
    raster::Region m_outline;
    std::array<Point, 4> m_corners{};

    void SetUp() override {
        // Every pixel its own colour, so that any misplaced pixel shows.
        std::ofstream out(m_file, std::ios::binary);
        out << "P6\n" << kWidth << ' ' << kHeight << "\n255\n";
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                out << char(x * 19) << char(y * 36) << char((x * 7 + y * 11) & 0xFF);
        // Closing flushes the pixels to disk before convert reads them.
        out.close();
        ASSERT_EQ(
            testsupport::runTool({"/usr/bin/convert", m_file.string(), "BMP3:" + m_bmp.string()}).exitCode,
            0);
    }
    CImageInsertionDlg dialog() {
        // Dialogs made here share the fixture's outputs, so the latest transform overwrites what
        // an earlier dialog left there.
        return CImageInsertionDlg(m_frame, 0xFFFFFF, 0, &m_result, &m_outline, &m_corners);
    }
};

TEST_F(ImageInsertion, TurnsMirrorsAndFlipsAsImageMagick) {
    struct Case {
        int step;
        bool mirror;
        bool flip;
        std::vector<std::string> options;
        int width;
        int height;
    };
    // A step is 5 degrees counter-clockwise while -rotate turns clockwise, so 18 steps, 90
    // degrees, match 270. Quarter turns exchange the sides, mirror and flip together equal a half
    // turn, and the last row shows that mirroring comes before the turn.
    const std::vector<Case> cases = {
        {0, false, false, {}, kWidth, kHeight},
        {18, false, false, {"-rotate", "270"}, kHeight, kWidth},
        {36, false, false, {"-rotate", "180"}, kWidth, kHeight},
        {54, false, false, {"-rotate", "90"}, kHeight, kWidth},
        {0, true, false, {"-flop"}, kWidth, kHeight},
        {0, false, true, {"-flip"}, kWidth, kHeight},
        {0, true, true, {"-rotate", "180"}, kWidth, kHeight},
        {18, true, false, {"-flop", "-rotate", "270"}, kHeight, kWidth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.step) + (c.mirror ? " mirror" : "") + (c.flip ? " flip" : ""));
        CImageInsertionDlg dlg = dialog();
        dlg.mirror = c.mirror;
        dlg.flip = c.flip;
        dlg.angleStep = c.step;
        ASSERT_TRUE(dlg.LoadImage(m_bmp)) << dlg.statusText;
        EXPECT_EQ(m_result.width(), c.width);
        EXPECT_EQ(m_result.height(), c.height);
        EXPECT_EQ(coloursOf(m_result), imageMagick(m_file, c.options));
    }
    CImageInsertionDlg dlg = dialog();
    ASSERT_TRUE(dlg.LoadImage(m_bmp));
    // The corners run top-left, bottom-left, bottom-right, top-right, with the far edges one past
    // the last pixel: 13 and 7, not 12 and 6.
    EXPECT_EQ(m_corners, (std::array<Point, 4>{Point{0, 0}, Point{0, kHeight}, Point{kWidth, kHeight},
                                               Point{kWidth, 0}}));
    raster::Rect box{};
    m_outline.box(box);
    EXPECT_EQ(box, (raster::Rect{0, 0, kWidth, kHeight}));
    EXPECT_EQ(CImageInsertionDlg::AngleLabel(0), "0");
    EXPECT_EQ(CImageInsertionDlg::AngleLabel(18), "270");
    // The label is the clockwise angle: 360 - 71 * 5 = 5.
    EXPECT_EQ(CImageInsertionDlg::AngleLabel(71), "5");
}

TEST(ImageInsertionPoints, RotatePointsRoundsHalfAwayFromZero) {
    struct Case {
        double degrees;
        Point centre;
        Point in;
        Point out;
    };
    // With y growing downwards a positive angle turns counter-clockwise on screen: 90 degrees take
    // (10, 0) to (0, -10). At 60 degrees (3, 0) becomes (1.5, -2.6) and rounds to (2, -3), and
    // (-1, 0) becomes (-0.5, 0.87) and rounds to (-1, 1).
    const std::vector<Case> cases = {
        {90, {0, 0}, {10, 0}, {0, -10}}, {90, {0, 0}, {0, 7}, {7, 0}},   {180, {0, 0}, {3, 4}, {-3, -4}},
        {45, {0, 0}, {1, 0}, {1, -1}},   {45, {0, 0}, {-1, 0}, {-1, 1}}, {60, {0, 0}, {1, 0}, {1, -1}},
        {60, {0, 0}, {-1, 0}, {-1, 1}},  {60, {0, 0}, {3, 0}, {2, -3}},  {90, {5, 5}, {10, 5}, {5, 0}},
        {270, {0, 0}, {2, 0}, {0, 2}},   {0, {2, 3}, {-4, 9}, {-4, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.degrees) + " " + std::to_string(c.in.x) + "," + std::to_string(c.in.y));
        std::array<Point, 1> points = {c.in};
        CImageInsertionDlg::RotatePoints(c.degrees * std::acos(-1.0) / 180, c.centre, points);
        EXPECT_EQ(points[0], c.out);
    }
}

TEST_F(ImageInsertion, AFixedPaletteSnapsEveryPixelAndAFreeOneRepaintsOnce) {
    const std::vector<ColorRef> sixteen = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                           0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                           0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    int repaints = 0;
    m_frame.palette = sixteen;
    m_frame.onPaletteChanged = [&] { ++repaints; };
    CImageInsertionDlg dlg = dialog();
    // 35 degrees: a slanted result leaves areas of the bitmap outside the outline, which the loop
    // below skips.
    dlg.angleStep = 7;
    ASSERT_TRUE(dlg.LoadImage(m_bmp));
    for (std::int32_t y = 0; y < m_result.height(); ++y)
        for (std::int32_t x = 0; x < m_result.width(); ++x)
            if (m_outline.contains(x, y)) {
                EXPECT_NE(std::find(sixteen.begin(), sixteen.end(), raster::getPixel(m_result, x, y)),
                          sixteen.end());
            }
    EXPECT_EQ(repaints, 0);

    m_frame.flexibility = true;
    CImageInsertionDlg free = dialog();
    ASSERT_TRUE(free.LoadImage(m_bmp));
    EXPECT_EQ(repaints, 1);  // one for all of the picture's 91 colours
    EXPECT_EQ(coloursOf(m_result), imageMagick(m_file, {}));
}

TEST_F(ImageInsertion, PreviewCentresASmallResultAndPansALargeOne) {
    CImageInsertionDlg dlg = dialog();
    dlg.SetPreviewSize(40, 30);
    ASSERT_TRUE(dlg.LoadImage(m_bmp));
    // (40 - 13) / 2 = 13 and (30 - 7) / 2 = 11. A result that fits has nothing to scroll, so the
    // pan below leaves both positions at 0.
    EXPECT_EQ(dlg.PreviewOrigin(), (Point{(40 - kWidth) / 2, (30 - kHeight) / 2}));
    dlg.Pan({20, 20}, {5, 2});
    EXPECT_EQ(dlg.scrollX, 0);
    EXPECT_EQ(dlg.scrollY, 0);

    dlg.SetPreviewSize(5, 3);
    // After this transform the view sits in the middle of the larger result: (13 - 5) / 2 = 4 and
    // (7 - 3) / 2 = 2.
    dlg.Transform();
    EXPECT_EQ(dlg.PreviewOrigin(), (Point{0, 0}));
    EXPECT_EQ(dlg.scrollX, (kWidth - 5) / 2);
    EXPECT_EQ(dlg.scrollY, (kHeight - 3) / 2);
    // Dragging to the left and up scrolls right and down; the positions stop at 13 - 1 - 5 = 7 and
    // 7 - 1 - 3 = 3.
    dlg.Pan({0, 0}, {-100, -100});
    EXPECT_EQ(dlg.scrollX, kWidth - 1 - 5);
    EXPECT_EQ(dlg.scrollY, kHeight - 1 - 3);
    dlg.Pan({0, 0}, {100, 100});
    EXPECT_EQ(dlg.scrollX, 0);
    EXPECT_EQ(dlg.scrollY, 0);
}

TEST_F(ImageInsertion, APickTakesTheResultsColourAndOutsideOnlyEndsPicking) {
    CImageInsertionDlg dlg = dialog();
    dlg.SetPreviewSize(40, 30);
    dlg.angleStep = 18;
    ASSERT_TRUE(dlg.LoadImage(m_bmp));
    const Point origin = dlg.PreviewOrigin();
    dlg.pick = true;
    // One pixel left of the result: the pick mode ends and the initial white stays.
    dlg.PickRelease({origin.x - 1, origin.y});
    EXPECT_FALSE(dlg.pick);
    EXPECT_EQ(dlg.transparentColor, 0xFFFFFFu);

    dlg.pick = true;
    dlg.PickRelease({origin.x + 2, origin.y + 3});
    EXPECT_FALSE(dlg.pick);
    EXPECT_EQ(dlg.transparentColor, raster::getPixel(m_result, 2, 3));
    // The generated picture has no white pixel, its red reaching at most 12 * 19 = 228, so this
    // proves that the colour was replaced.
    EXPECT_NE(dlg.transparentColor, 0xFFFFFFu);
}

TEST_F(ImageInsertion, AFailedLoadKeepsThePictureAndShowsTheReason) {
    CImageInsertionDlg dlg = dialog();
    ASSERT_TRUE(dlg.LoadImage(m_bmp));
    const std::vector<ColorRef> before = coloursOf(m_result);
    const std::filesystem::path emf = m_dir.path() / "x.emf";
    // A type of 1 in the first record and the signature at byte 40 mark an enhanced metafile; the
    // rest is zero, and the load reports it as damaged.
    std::string bytes(88, '\0');
    bytes[0] = 1;
    bytes.replace(40, 4, " EMF");
    // The temporary stream closes at the end of this statement, so the file is complete when it is
    // loaded.
    std::ofstream(emf, std::ios::binary) << bytes;
    EXPECT_FALSE(dlg.LoadImage(emf));
    EXPECT_EQ(dlg.statusText, kPictureDamaged);
    EXPECT_TRUE(dlg.HasPicture());
    EXPECT_EQ(dlg.sourceWidth, kWidth);
    EXPECT_EQ(coloursOf(m_result), before);
}

}  // namespace
}  // namespace kel::pixedit
