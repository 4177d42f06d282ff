// The Text and Picture tools driven by gesture scripts, their dialogs answered by a script: the
// remembered font, the press colours, the floating block's moves and Esc steps, and what a
// cancelled or empty insertion leaves.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "GestureTestSupport.h"
#include "pixedit/GestureScript.h"
#include "pixedit/InsertionTools.h"
#include "pixedit/ToolOptions.h"
#include "pixedit/UndoRecords.h"
#include "pixeditmodel/ClipArt.h"

namespace kel::pixedit {
namespace {

using raster::Bitmap32;
using raster::ColorRef;
using raster::Point;
using raster::Rect;

using namespace viewtest::colours;

// The dialogs' answers: OK or Cancel, the text (a 6 x 5 box at the anchor) with the font the test
// confirms, or a 4 x 2 red picture.
struct ScriptedDialogs : InsertionDialogs {
    // What both dialogs return. The results are filled in regardless, so a cancelled dialog also
    // shows that the tool ignores what was put into them.
    bool ok = true;
    std::string text = "Hi";
    // While this is empty the dialog confirms the font it was offered.
    std::optional<raster::LogFont> confirmedFont;
    // False leaves the result's bitmap, corners and outline as they came, which together with ok
    // stands for OK pressed without a picture.
    bool picture = true;
    // Gets an entry for each text dialog, cancelled ones included.
    std::vector<raster::LogFont> proposedFonts;
    std::vector<ColorRef> colours;  // the text colour, or the transparent and the other colour

    // The colours are noted before the answer is given, so a test can read them even after a
    // cancel. The tests also use the length of that list to count dialogs: a text dialog adds one
    // entry and a picture dialog two.
    bool RunTextInsertion(const PixeditImage*, const raster::LogFont& font, ColorRef colour,
                          TextInsertionResult& result) override {
        proposedFonts.push_back(font);
        colours.push_back(colour);
        result.text = text;
        result.colour = colour;
        result.font = confirmedFont.value_or(font);
        result.lineOrigins = {{0, 0}};
        // Relative to the anchor: a press at (5, 5) gives the block (5, 5, 11, 10).
        result.bounds = {0, 0, 6, 5};
        return ok;
    }
    bool RunImageInsertion(const PixeditImage*, ColorRef transparent, ColorRef other,
                           ImageInsertionResult& result) override {
        colours.push_back(transparent);
        colours.push_back(other);
        if (picture) {
            raster::createBitmap32(result.bitmap, 4, 2, kRed);
            // Top left, bottom left, bottom right, top right, with right and bottom exclusive, to
            // match the 4 x 2 bitmap and the outline.
            result.corners = {Point{0, 0}, Point{0, 2}, Point{4, 2}, Point{4, 0}};
            result.outline = raster::Region::fromRect({0, 0, 4, 2});
        }
        return ok;
    }
};

// The shared editor with the scripted dialogs.
struct InsertionEditor : viewtest::GestureEditor {
    // The base constructor has already selected the tool by the time the dialogs are attached;
    // they are first asked at a press.
    explicit InsertionEditor(std::int32_t tool) : GestureEditor(tool) {
        view().m_pInsertionDialogs = &dialogs;
    }
    // An empty rectangle when nothing floats, so that a comparison fails instead of reading
    // through a null pointer.
    Rect bounds() { return drawing() ? drawing()->m_bounds : Rect{}; }

    ScriptedDialogs dialogs;
};

// The remembered font is shared by all editors and outlives them. The test therefore resets it at
// the start, to see the default, and at the end, so that later tests do not inherit its font.
TEST(InsertionTools, TheFirstTextProposesTenPointsAndTheNextTheLastConfirmedInAnyEditor) {
    ResetRememberedTextFont();
    InsertionEditor first(ID_TOOL_TEXT);
    raster::LogFont big = RememberedTextFont();
    big.lfHeight = -20;
    big.lfWeight = 700;
    first.dialogs.confirmedFont = big;
    first.run("press L 5,5\nrelease L 5,5");
    ASSERT_EQ(first.dialogs.proposedFonts.size(), 1u);
    // Ten points at 96 dots per inch are 10 * 96 / 72 = 13.3 pixels; the minus sign marks a
    // character height.
    EXPECT_EQ(first.dialogs.proposedFonts[0].lfHeight, -13);
    EXPECT_EQ(first.dialogs.proposedFonts[0].lfFaceName[0], '\0');
    ASSERT_TRUE(first.drawing());
    EXPECT_EQ(static_cast<const CTextEx*>(first.drawing())->m_font.lfHeight, -20);

    // A cancelled dialog's font is not remembered.
    InsertionEditor second(ID_TOOL_TEXT);
    raster::LogFont unused = big;
    // A third height, so that the checks can tell the default (-13), the first editor's font (-20)
    // and this one (-40) apart.
    unused.lfHeight = -40;
    second.dialogs.confirmedFont = unused;
    second.dialogs.ok = false;
    second.run("press L 3,3\nrelease L 3,3");
    second.dialogs.ok = true;
    second.run("press L 3,3\nrelease L 3,3");
    ASSERT_EQ(second.dialogs.proposedFonts.size(), 2u);
    EXPECT_EQ(second.dialogs.proposedFonts[0].lfHeight, -20);
    EXPECT_EQ(second.dialogs.proposedFonts[0].lfWeight, 700);
    // Still -20 after the cancelled dialog offered -40. Only the second, confirmed dialog makes
    // -40 the remembered height.
    EXPECT_EQ(second.dialogs.proposedFonts[1].lfHeight, -20);
    EXPECT_EQ(RememberedTextFont().lfHeight, -40);
    ResetRememberedTextFont();
}

// A press has two colours: the button's own, then the background. Shift exchanges them. Text uses
// the first; Picture takes the second as transparent and the first as the other colour.
TEST(InsertionTools, ShiftSwapsThePressColours) {
    struct Case {
        std::int32_t tool;
        const char* press;
        std::vector<ColorRef> colours;
    };
    const std::vector<Case> cases = {
        {ID_TOOL_TEXT, "press L 5,5", {kBlack}},
        {ID_TOOL_TEXT, "press L 5,5 shift", {kWhite}},
        {ID_TOOL_TEXT, "press R 5,5", {kBlue}},
        {ID_TOOL_TEXT, "press R 5,5 shift", {kWhite}},
        // The Picture tool: the transparent colour (the second press colour), then the first.
        {ID_TOOL_PICTURE, "press L 5,5", {kWhite, kBlack}},
        {ID_TOOL_PICTURE, "press L 5,5 shift", {kBlack, kWhite}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press);
        InsertionEditor e(c.tool);
        // Cancelling is enough here, since the dialog has received the colours by then and no
        // block is left floating.
        e.dialogs.ok = false;
        e.run(c.press);
        EXPECT_EQ(e.dialogs.colours, c.colours);
    }
    InsertionEditor e(ID_TOOL_TEXT);
    e.run("press L 5,5 shift\nrelease L 5,5");
    ASSERT_TRUE(e.drawing());
    // The swapped colour has to reach the placed text as well, not just the dialog.
    EXPECT_EQ(static_cast<const CTextEx*>(e.drawing())->m_textColour, kWhite);
}

// A press inside the floating block starts a move instead of asking again, and its release is
// recorded even when the block did not go anywhere.
TEST(InsertionTools, APressAndReleaseInsideTheBlockRecordsAMoveOfZero) {
    InsertionEditor e(ID_TOOL_TEXT);
    e.run("press L 5,5\nrelease L 5,5");
    ASSERT_TRUE(e.drawing());
    EXPECT_EQ(e.bounds(), (Rect{5, 5, 11, 10}));
    EXPECT_EQ(e.view().m_nHitHandle, INT_MAX);
    EXPECT_EQ(e.dialogs.colours.size(), 1u);
    e.run("press L 7,7\nrelease L 7,7");
    EXPECT_EQ(e.dialogs.colours.size(), 1u);  // no second dialog
    ASSERT_EQ(e.view().m_drawingHistory.size(), 1);
    // The type is checked too, because the size of the history alone would not show that the
    // record is a move.
    const auto* move = dynamic_cast<const CDrawingMoveAction*>(e.view().m_drawingHistory.m_records[0].get());
    ASSERT_TRUE(move);
    EXPECT_EQ(move->m_dx, 0);
    EXPECT_EQ(move->m_dy, 0);
    EXPECT_EQ(e.bounds(), (Rect{5, 5, 11, 10}));
}

// Each drag is one step back, and once no move is left, Esc hides the block without destroying it.
TEST(InsertionTools, EscStepsBackTwoMovesAndThenHidesTheBlock) {
    InsertionEditor e(ID_TOOL_PICTURE);
    e.run("press L 6,6\nrelease L 6,6");
    ASSERT_TRUE(e.drawing());
    const Rect placed = e.bounds();
    EXPECT_EQ(placed, (Rect{4, 5, 8, 7}));  // centred on the anchor
    // The distance runs from press to release, (8, 6) - (5, 5) = (3, 1), so (4, 5, 8, 7) becomes
    // (7, 6, 11, 8). The move in between adds no step of its own.
    e.run("press L 5,5\nmove 7,6\nrelease L 8,6");
    const Rect once = e.bounds();
    EXPECT_EQ(once, (Rect{7, 6, 11, 8}));
    // The press must hit the block where it is now: (8, 7) lies inside (7, 6, 11, 8). The drag
    // adds (0, 3).
    e.run("press L 8,7\nmove 8,9\nrelease L 8,10");
    EXPECT_EQ(e.bounds(), (Rect{7, 9, 11, 11}));
    e.run("key esc");
    EXPECT_EQ(e.bounds(), once);
    e.run("key esc");
    EXPECT_EQ(e.bounds(), placed);
    EXPECT_TRUE(e.view().DrawingShown());
    e.run("key esc");
    EXPECT_FALSE(e.view().DrawingShown());
    // The hidden block goes at the next press, which asks for a new one.
    e.dialogs.ok = false;
    // The dialog is cancelled this time, so an empty view afterwards means that the press itself
    // removed the hidden block.
    e.run("press L 6,6\nrelease L 6,6");
    EXPECT_FALSE(e.drawing());
}

// The block stays where the last move put it, (4, 4) further on, and the capture ends, but no
// record is made.
TEST(InsertionTools, AReleaseOutsideTheViewKeepsTheDragUnrecorded) {
    InsertionEditor e(ID_TOOL_PICTURE);
    e.run("press L 6,6\nrelease L 6,6\npress L 5,5\nmove 9,9\nrelease L @300,300");
    EXPECT_EQ(e.bounds(), (Rect{8, 9, 12, 11}));
    EXPECT_FALSE(e.view().m_bCapture);
    EXPECT_EQ(e.view().m_drawingHistory.size(), 0);
    e.run("key esc");
    EXPECT_FALSE(e.view().DrawingShown());  // no move to step back: the block hides
}

// Four ways to end a dialog with nothing to place. The layer and both histories must stay as they
// were.
TEST(InsertionTools, CancelAnEmptyTextOrNoPictureChangeNothing) {
    struct Case {
        const char* name;
        std::int32_t tool;
        bool ok;
        std::string text;
        bool picture;
    };
    const std::vector<Case> cases = {
        {"text cancelled", ID_TOOL_TEXT, false, "Hi", true},
        {"empty text", ID_TOOL_TEXT, true, "", true},
        {"picture cancelled", ID_TOOL_PICTURE, false, "", true},
        {"no picture", ID_TOOL_PICTURE, true, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InsertionEditor e(c.tool);
        e.dialogs.ok = c.ok;
        e.dialogs.text = c.text;
        e.dialogs.picture = c.picture;
        const Bitmap32 before = raster::copyBitmap32(e.layer());
        // The closing Enter would merge a block left behind by mistake, and the layer or the
        // history would then show it.
        e.run("press L 6,6\nrelease L 6,6\nkey enter");
        EXPECT_FALSE(e.drawing());
        EXPECT_TRUE(viewtest::sameBitmap(e.layer(), before));
        EXPECT_EQ(e.view().m_imageHistory.size(), 0);
        EXPECT_EQ(e.view().m_drawingHistory.size(), 0);
    }
}

// Enter merges the block and asks for nothing more; a press outside the block merges it and opens
// the next dialog in the same gesture.
TEST(InsertionTools, EnterMergesThePictureAndAPressOutsideMergesAndAsksAgain) {
    InsertionEditor e(ID_TOOL_PICTURE);
    e.run("press L 6,6\nrelease L 6,6\nkey enter");
    EXPECT_FALSE(e.drawing());
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(raster::getPixel(e.layer(), x, y), x >= 4 && x < 8 && y >= 5 && y < 7 ? kRed : kWhite)
                << x << ", " << y;
    EXPECT_EQ(e.view().m_imageHistory.size(), 1);

    // The second block sits at (13, 14, 17, 16). The press at (2, 2) misses it, merges it and
    // places a third one centred there.
    e.run("press L 15,15\nrelease L 15,15\npress L 2,2\nrelease L 2,2");
    EXPECT_EQ(e.dialogs.colours.size(), 6u);  // three dialogs
    // The top left pixel of the merged second block.
    EXPECT_EQ(raster::getPixel(e.layer(), 13, 14), kRed);
    EXPECT_EQ(e.bounds(), (Rect{0, 1, 4, 3}));
}

}  // namespace
}  // namespace kel::pixedit
