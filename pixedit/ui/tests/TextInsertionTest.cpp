// The Text Insertion dialog's line layout (DejaVu Sans only, as the raster tests see it), the font
// record of a font dialog's choice, the colour and the text's limit.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pixeditmodel/ClipArt.h"
#include "pixeditui/CTextInsertionDlg.h"

namespace kel::pixedit {
namespace {

using raster::Point;
using raster::Rect;

// Tests the text dialog by calling its helpers and handlers directly and reading back what they
// write. The expected boxes are built from text extents measured at run time, so only the line
// pitch of 13 is a fixed number. A dialog gets pointers to the caller's font, origins and bounds:
// FontChosen changes the font, and OnOK stores the angle in it and lays the text out again. This
// variable is set during static initialisation, before a test can load a font, because fontconfig
// reads FONTCONFIG_FILE when it starts up; the tests that measure text assert it first.
const bool g_fonts = setenv("FONTCONFIG_FILE", PIXEDIT_FONTS_CONF, 1) == 0;

raster::LogFont tenPoint() {
    return CTextInsertionDlg::FontRecord("DejaVu Sans", 10, 400, false, false, false);
}

// Uses EXPECT because a fatal assertion cannot stand in a function that returns a value. A font
// that fails to load gives an empty size.
raster::Size extentOf(const raster::LogFont& font, const std::string& line) {
    const raster::FontPtr made = raster::CreateFontIndirect(font);
    EXPECT_TRUE(made);
    return made ? raster::GetTextExtent(*made, line) : raster::Size{};
}

TEST(TextInsertion, LinesAreLaidOutTurnedAboutTheirOrigin) {
    ASSERT_TRUE(g_fonts);
    const raster::LogFont font = tenPoint();
    // The origins below step by this height: line n starts at 13 * n, so the third line is at 26.
    ASSERT_EQ(font.lfHeight, -13);
    const raster::Size a = extentOf(font, "A");
    const raster::Size bc = extentOf(font, "Bc");
    // With an empty extent the expected boxes would collapse, and a layout that measured nothing
    // could pass.
    ASSERT_GT(a.cx, 0);
    ASSERT_GT(a.cy, 0);
    struct Case {
        const char* text;
        int angle;
        std::vector<Point> origins;
        Rect bounds;
    };
    // Angles are in tenths of a degree. Unturned, the box is as wide as the widest line and ends
    // at the last line's origin plus its height. At 900 the far corner (w, 13 + h) becomes (13 +
    // h, -w), so the top is negative and the bottom 0. A trailing line break adds an entry without
    // a position and leaves the box as it was.
    const std::vector<Case> cases = {
        {"A", 0, {{0, 0}}, {0, 0, a.cx, a.cy}},
        {"A\r\nBc", 0, {{0, 0}, {0, 13}}, {0, 0, std::max(a.cx, bc.cx), 13 + bc.cy}},
        // A quarter turn counter-clockwise: (x, y) becomes (y, -x).
        {"A", 900, {{0, 0}}, {0, -a.cx, a.cy, 0}},
        {"A\r\nBc", 900, {{0, 0}, {13, 0}}, {0, -std::max(a.cx, bc.cx), 13 + bc.cy, 0}},
        {"A\r\n", 0, {{0, 0}, CTextEx::kNoPosition}, {0, 0, a.cx, a.cy}},
        // An empty line has no position; the line after it keeps its number.
        {"A\r\n\r\nBc",
         0,
         {{0, 0}, CTextEx::kNoPosition, {0, 26}},
         {0, 0, std::max(a.cx, bc.cx), 26 + bc.cy}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.angle));
        // Stale values on purpose: LayOut must replace the whole vector, also when it was longer,
        // and must not merge its box with the old one.
        std::vector<Point> origins = {{5, 5}, {6, 6}, {7, 7}, {8, 8}};
        Rect bounds{1, 2, 3, 4};
        CTextInsertionDlg::LayOut(c.text, font, c.angle, origins, bounds);
        EXPECT_EQ(origins, c.origins);
        EXPECT_EQ(bounds, c.bounds);
    }
    // Wholly empty text differs from an empty line: both outputs keep what they held.
    std::vector<Point> origins = {{5, 5}};
    Rect bounds{1, 2, 3, 4};
    CTextInsertionDlg::LayOut("", font, 0, origins, bounds);
    EXPECT_EQ(origins, (std::vector<Point>{{5, 5}}));
    EXPECT_EQ(bounds, (Rect{1, 2, 3, 4}));
}

TEST(TextInsertion, OkLaysOutTheFinalTextWithoutAPreviewPaint) {
    ASSERT_TRUE(g_fonts);
    const InsertionFrame frame;
    raster::LogFont font = tenPoint();
    std::vector<Point> origins;
    Rect bounds{};
    CTextInsertionDlg dlg(frame, &font, 0x0000FF, &origins, &bounds);
    dlg.SetText("one");
    dlg.Preview(origins, bounds);  // the last paint saw one line
    // One entry now, three after OnOK, so the final result cannot be left over from the preview.
    ASSERT_EQ(origins.size(), 1u);
    dlg.SetText("one\r\ntwo\r\n");
    dlg.angle = 900;
    dlg.OnOK();
    EXPECT_EQ(font.lfEscapement, 900);
    EXPECT_EQ(origins, (std::vector<Point>{{0, 0}, {13, 0}, CTextEx::kNoPosition}));
    EXPECT_EQ(bounds.left, 0);
    // After the quarter turn the line height runs along x: the second origin at 13 plus the height
    // of "two".
    EXPECT_EQ(bounds.right, 13 + extentOf(font, "two").cy);
}

// The font step's colour (black unless changed) replaces the tool's, snapped to a fixed palette;
// a colour from the popup is used as it is.
TEST(TextInsertion, TheFontStepsColourIsSnappedAndPopupColoursAreUsedAsTheyAre) {
    InsertionFrame frame;
    frame.palette = {0x000000, 0xFFFFFF};
    raster::LogFont font = tenPoint();
    std::vector<Point> origins;
    Rect bounds{};
    CTextInsertionDlg dlg(frame, &font, 0x123456, &origins, &bounds);
    raster::LogFont chosen = CTextInsertionDlg::FontRecord("DejaVu Sans", 14, 700, true, true, false);
    chosen.lfEscapement = 450;
    dlg.FontChosen(chosen, 0x000000);
    EXPECT_EQ(dlg.textColor, 0x000000u) << "the colour box starts at black";
    EXPECT_EQ(dlg.angle, 450);
    // 14 points are 14 * 96 / 72 = 18.67, rounded to 19; the minus sign marks a character height.
    EXPECT_EQ(font.lfHeight, -19);
    EXPECT_EQ(font.lfWeight, 700);
    EXPECT_EQ(font.lfItalic, 1);
    EXPECT_EQ(font.lfUnderline, 1);
    EXPECT_EQ(font.lfStrikeOut, 0);
    EXPECT_STREQ(font.lfFaceName, "DejaVu Sans");
    struct Case {
        bool flexible;
        raster::ColorRef chosen, kept;
    };
    // 0xE0 is 31 away from 0xFF but 224 from 0, so the first colour goes to white; 0x20 is 32 from
    // 0, so the second goes to black.
    for (const Case& c :
         {Case{false, 0xE0E0D0, 0xFFFFFF}, Case{false, 0x202030, 0x000000}, Case{true, 0xE0E0D0, 0xE0E0D0}}) {
        // Changed after the dialog was built: the dialog has to see the caller's frame as it is
        // now, not a copy from construction.
        frame.flexibility = c.flexible;
        dlg.FontChosen(chosen, c.chosen);
        EXPECT_EQ(dlg.textColor, c.kept) << std::hex << c.chosen << " flexible " << c.flexible;
    }
    // Back to the fixed palette, or the popup check at the end would prove nothing about snapping.
    frame.flexibility = false;
    InsertionFrame trueColour;
    CTextInsertionDlg free(trueColour, &font, 0x123456, &origins, &bounds);
    free.FontChosen(chosen, 0x0000C0);
    EXPECT_EQ(free.textColor, 0x0000C0u);
    dlg.PopupPicked(0x808080);  // not in the palette, and kept
    EXPECT_EQ(dlg.textColor, 0x808080u);
}

TEST(TextInsertion, LabelsHeightsAndTheTextLimit) {
    struct Label {
        int position;
        const char* text;
    };
    // The label runs against the position: (3600 - position) / 10, so 900 reads 270.0. Position 0
    // reads 0.0 and not 360.0.
    for (const Label& l : {Label{0, "0.0"}, Label{1, "359.9"}, Label{900, "270.0"}, Label{3599, "0.1"}})
        EXPECT_EQ(CTextInsertionDlg::AngleLabel(l.position), l.text);
    for (const auto& [points, height] : {std::pair{10.0, -13}, {9.0, -12}, {12.0, -16}, {72.0, -96}})
        EXPECT_EQ(CTextInsertionDlg::FontRecord("", points, 400, false, false, false).lfHeight, height);
    // A longer face name is cut to 31 characters and still ends in a null, which the conversion to
    // std::string relies on.
    const std::string face(40, 'f');
    EXPECT_EQ(std::string(CTextInsertionDlg::FontRecord(face, 10, 400, false, false, false).lfFaceName),
              face.substr(0, 31));

    const InsertionFrame frame;
    CTextInsertionDlg dlg(frame, nullptr, 0, nullptr, nullptr);
    std::string twoByte;
    // Two UTF-8 bytes a character: 300 characters are 600 bytes. The limit counts characters, so
    // 255 of them, 510 bytes, remain.
    for (int i = 0; i < 300; ++i) twoByte += "\xC3\xA9";
    dlg.SetText(twoByte);
    EXPECT_EQ(dlg.text.size(), 2u * 255u);
    dlg.SetText(std::string(255, 'x'));
    EXPECT_EQ(dlg.text.size(), 255u);
}

}  // namespace
}  // namespace kel::pixedit
