// The change of tool through the tool box (its buttons, panels, Tab and Ctrl+Tab, Delete), and the
// Edit commands on the editor's clipboard history.

#include <gtest/gtest.h>

#include <climits>

#include "ToolTestSupport.h"
#include "pixeditmodel/ClipArt.h"

namespace kel::pixedit {
namespace {

using raster::ColorRef;
using raster::Point;
using raster::Rect;
using tooltest::Editor;

using namespace viewtest::colours;

// A red 4 x 3 block at (10, 10) on white, selected with the Marquee.
struct Block : Editor {
    Block() : Editor(40, 30) {
        for (int y = 10; y < 13; ++y)
            for (int x = 10; x < 14; ++x) raster::setPixelV(layer(), x, y, kRed);
        tool(ID_TOOL_MARQUEE);
        drag({10, 10}, {13, 12});
    }
};

// ---- Switching

TEST(ToolBox, PanelsChecksAndRefusals) {
    Editor e(20, 20);
    struct Case {
        std::int32_t tool, panel;
    };
    for (const Case& c : {Case{ID_TOOL_ERASER, kPanelEraser}, Case{ID_TOOL_LINE, kPanelLine},
                          Case{ID_TOOL_TEXT, 0}, Case{ID_TOOL_MARQUEE, kPanelMarquee},
                          Case{ID_TOOL_MAGIC_WAND, 0}, Case{ID_TOOL_RECTANGLE, kPanelRectangle}}) {
        ASSERT_TRUE(e.tool(c.tool));
        EXPECT_EQ(e.box.m_nCheckedTool, c.tool);
        EXPECT_EQ(e.box.m_nShownPanel, c.panel) << c.tool;
        EXPECT_EQ(e.view->m_nTool, c.tool);
        EXPECT_TRUE(e.box.ToolCommandState(c.tool).checked);
        EXPECT_FALSE(e.box.ToolCommandState(ID_TOOL_PAN).checked);
    }
    // The hidden ids are picked by no command.
    EXPECT_FALSE(e.tool(10070));
    EXPECT_FALSE(e.tool(ID_TOOL_POSITION));
    EXPECT_EQ(e.view->m_nTool, ID_TOOL_RECTANGLE);

    // A line being entered: the tool will not be left; button and panel stay.
    ASSERT_TRUE(e.tool(ID_TOOL_LINE));
    e.view->SetCapture();
    e.view->m_nHitHandle = -1;
    EXPECT_FALSE(e.tool(ID_TOOL_MARQUEE));
    e.view->OnCommand(ID_TOOL_BRUSH);
    EXPECT_EQ(e.view->m_nTool, ID_TOOL_LINE);
    EXPECT_EQ(e.box.m_nCheckedTool, ID_TOOL_LINE);
    EXPECT_EQ(e.box.m_nShownPanel, kPanelLine);

    // Without an active view every tool button is disabled and nothing changes.
    e.view->ReleaseCapture();
    e.image.m_pActiveView = nullptr;
    EXPECT_FALSE(e.box.ToolCommandState(ID_TOOL_LINE).enabled);
    EXPECT_FALSE(e.tool(ID_TOOL_PAN));
    e.image.m_pActiveView = e.view;
}

TEST(ToolBox, LayerSwitchesShowTheLayersTool) {
    Editor e(20, 20);
    ASSERT_TRUE(e.tool(ID_TOOL_MARQUEE));
    CPixeditView* first = e.view;
    CPixeditView* added = e.image.ActivateLayer(nullptr);
    ASSERT_TRUE(added);
    EXPECT_EQ(e.box.m_nCheckedTool, added->m_nTool);
    EXPECT_EQ(e.box.m_nShownPanel, kOptionPanels[ToolSlot(added->m_nTool)]);
    e.image.ActivateLayer(first);
    EXPECT_EQ(e.box.m_nCheckedTool, ID_TOOL_MARQUEE);
    EXPECT_EQ(e.box.m_nShownPanel, kPanelMarquee);
    e.image.ResetImage();
    EXPECT_EQ(e.box.m_nCheckedTool, 0);
}

TEST(ToolBox, TabAndCtrlTabToggle) {
    Editor e(20, 20);
    e.view->BuildAccelerators();
    const std::uint16_t tab = e.view->TranslateKey(0x09, 0);
    const std::uint16_t ctrlTab = e.view->TranslateKey(0x09, MK_CONTROL);
    ASSERT_TRUE(e.tool(ID_TOOL_RECTANGLE));
    ASSERT_TRUE(e.tool(ID_TOOL_BRUSH));
    // Picking the current tool again does not lose the tool before it.
    ASSERT_TRUE(e.tool(ID_TOOL_BRUSH));
    e.view->OnCommand(tab);
    EXPECT_EQ(e.view->m_nTool, ID_TOOL_RECTANGLE);
    EXPECT_EQ(e.box.m_nCheckedTool, ID_TOOL_RECTANGLE);
    e.view->OnCommand(tab);
    EXPECT_EQ(e.view->m_nTool, ID_TOOL_BRUSH);
    // Ctrl+Tab: from the wand to the last drawing tool and back.
    ASSERT_TRUE(e.tool(ID_TOOL_MAGIC_WAND));
    e.view->OnCommand(ctrlTab);
    EXPECT_EQ(e.view->m_nTool, ID_TOOL_BRUSH);
    EXPECT_EQ(e.box.m_nCheckedTool, ID_TOOL_BRUSH);
    e.view->OnCommand(ctrlTab);
    EXPECT_EQ(e.view->m_nTool, ID_TOOL_MAGIC_WAND);
}

TEST(ToolBox, DeleteKeyWithThePenDeletesTheSelection) {
    Block b;
    ASSERT_TRUE(b.tool(ID_TOOL_PEN));
    ASSERT_TRUE(HasSelectionRegion(*b.view));  // the selection survives the change
    b.view->m_crBackground = kBlue;
    b.view->BuildAccelerators();
    b.view->OnCommand(b.view->TranslateKey(0x2E, 0));
    EXPECT_EQ(b.pixel(12, 11), kBlue);
    EXPECT_EQ(b.pixel(14, 11), kWhite);
    EXPECT_FALSE(b.view->m_pSelection);
    EXPECT_EQ(b.view->m_nTool, ID_TOOL_PEN);
}

TEST(ToolBox, PickingTheCurrentToolMergesTheFloatingDrawing) {
    Block b;
    EditCommand(*b.view, kCmdCut);
    b.drag({11, 11}, {21, 11});
    ASSERT_EQ(b.view->m_drawingHistory.size(), 1);
    const std::int32_t previous = b.view->m_nPrevTool;
    ASSERT_TRUE(b.tool(ID_TOOL_MARQUEE));
    EXPECT_FALSE(b.view->m_pCurrentDrawing);
    EXPECT_EQ(b.view->m_drawingHistory.size(), 0);
    EXPECT_EQ(b.pixel(21, 11), kRed);
    EXPECT_EQ(b.view->m_nTool, ID_TOOL_MARQUEE);
    EXPECT_EQ(b.view->m_nPrevTool, previous);
}

// ---- Edit commands

TEST(EditCommands, CopyKeepsThePixelsAndAddsOneEntry) {
    Block b;
    EditCommand(*b.view, kCmdCopy);
    EXPECT_FALSE(b.view->m_pSelection);
    EXPECT_EQ(b.image.m_clipboardHistory.size(), 1u);
    EXPECT_EQ(b.pixel(10, 10), kRed);
    EXPECT_EQ(b.view->m_imageHistory.size(), 0);
    const auto& art = static_cast<const CClipArt&>(*b.image.m_clipboardHistory.back()->m_pDrawing);
    EXPECT_EQ(art.m_bitmap.width(), 4);
    EXPECT_EQ(raster::getPixel(art.m_bitmap, 3, 2), kRed);
    // Nothing selected now: Copy does nothing.
    EditCommand(*b.view, kCmdCopy);
    EXPECT_EQ(b.image.m_clipboardHistory.size(), 1u);
}

// The lifted pixels take the Marquee panel's transparency and the background colour of the moment;
// an entry dropped on the view floats centred on the drop point.
TEST(EditCommands, TransparencyOfTheLiftAndADroppedEntry) {
    Block b;
    ASSERT_TRUE(b.box.m_panels.marquee.Select(kListMarqueeBackground, 1));
    b.view->m_crBackground = kBlue;
    EditCommand(*b.view, kCmdCopy);
    const auto& art = static_cast<const CClipArt&>(*b.image.m_clipboardHistory.back()->m_pDrawing);
    EXPECT_EQ(art.m_transparent, 1);
    EXPECT_EQ(art.m_transparentColour, kBlue);

    DropClipping(*b.view, *b.image.m_clipboardHistory.back(), {30, 20});
    ASSERT_TRUE(b.view->DrawingShown());
    EXPECT_EQ(b.view->m_pCurrentDrawing->m_bounds, (Rect{28, 19, 32, 22}));
    EXPECT_EQ(b.view->m_nTool, ID_TOOL_MARQUEE);
    // A second drop merges the first.
    DropClipping(*b.view, *b.image.m_clipboardHistory.back(), {5, 5});
    EXPECT_EQ(b.pixel(29, 20), kRed);
    EXPECT_EQ(b.view->m_pCurrentDrawing->m_bounds, (Rect{3, 4, 7, 7}));
}

TEST(EditCommands, CutFillsInOneStepAndFloatsThePixelsInPlace) {
    Block b;
    b.tool(ID_TOOL_PEN);
    b.view->m_crBackground = kBlue;
    EditCommand(*b.view, kCmdCut);
    EXPECT_EQ(b.view->m_nTool, ID_TOOL_MARQUEE);
    EXPECT_EQ(b.box.m_nCheckedTool, ID_TOOL_MARQUEE);
    EXPECT_EQ(b.pixel(11, 11), kBlue);
    EXPECT_EQ(b.view->m_imageHistory.size(), 1);
    EXPECT_EQ(b.image.m_clipboardHistory.size(), 1u);
    ASSERT_TRUE(b.view->DrawingShown());
    EXPECT_EQ(b.view->m_pCurrentDrawing->m_bounds, (Rect{10, 10, 14, 13}));
    EXPECT_EQ(b.view->m_nHitHandle, INT_MAX);
    // Enter puts the pixels back where they were.
    b.view->OnCommand(kCmdCommit);
    EXPECT_EQ(b.pixel(11, 11), kRed);
}

TEST(EditCommands, DeleteHidesTheFloatingDrawingAndUndoShowsIt) {
    Block b;
    EditCommand(*b.view, kCmdCut);
    EditCommand(*b.view, kCmdDelete);
    EXPECT_TRUE(b.view->m_pCurrentDrawing);
    EXPECT_FALSE(b.view->DrawingShown());
    b.view->OnCommand(kCmdUndo);
    EXPECT_TRUE(b.view->DrawingShown());
}

TEST(EditCommands, ClearMergesTheFloatingDrawingThenFillsTheLayer) {
    Block b;
    EditCommand(*b.view, kCmdCut);
    b.drag({11, 11}, {21, 16});
    b.view->m_crBackground = kBlue;
    EditCommand(*b.view, kCmdClear);
    EXPECT_FALSE(b.view->m_pCurrentDrawing);
    EXPECT_FALSE(b.view->m_pSelection);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(b.pixel(x, y), kBlue) << x << "," << y;
    // The merge first, then the fill: two steps back show the moved pixels.
    b.view->OnCommand(kCmdUndo);
    EXPECT_EQ(b.pixel(21, 16), kRed);
    EXPECT_EQ(b.pixel(11, 11), kWhite);
}

TEST(EditCommands, TwoPastesGiveTwoCopiesTheFirstMerged) {
    Block b;
    EditCommand(*b.view, kCmdCopy);
    EditCommand(*b.view, kCmdPaste);
    ASSERT_TRUE(b.view->DrawingShown());
    // The centre of the client area (200 x 150) at scale 1.
    EXPECT_EQ(b.view->m_pCurrentDrawing->m_bounds, (Rect{98, 74, 102, 77}));
    b.drag({99, 75}, {21, 21});
    EditCommand(*b.view, kCmdPaste);
    ASSERT_TRUE(b.view->DrawingShown());
    EXPECT_EQ(b.pixel(21, 21), kRed);  // the first, merged
    EXPECT_EQ(b.view->m_pCurrentDrawing->m_bounds, (Rect{98, 74, 102, 77}));
    EXPECT_EQ(b.image.m_clipboardHistory.size(), 1u);
    // The second copy is its own: moving it leaves the merged first where it is.
    b.drag({99, 75}, {31, 21});
    b.view->OnCommand(kCmdCommit);
    EXPECT_EQ(b.pixel(21, 21), kRed);
    EXPECT_EQ(b.pixel(31, 21), kRed);
}

TEST(EditCommands, PasteIntoASelectionCentreOrTheClientCentre) {
    Block b;
    EditCommand(*b.view, kCmdCopy);
    b.drag({0, 0}, {8, 6});
    EditCommand(*b.view, kCmdPaste);
    // The selection's box (0, 0, 9, 7) has its centre at (4, 3).
    EXPECT_EQ(b.view->m_pCurrentDrawing->m_bounds, (Rect{2, 2, 6, 5}));
    b.view->OnCommand(kCmdCommit);
    // Every shape taken away: no selection, so the client centre.
    b.drag({0, 0}, {8, 6});
    b.drag({0, 0}, {8, 6}, MK_SHIFT);
    ASSERT_TRUE(b.view->m_pSelection);
    EditCommand(*b.view, kCmdPaste);
    EXPECT_EQ(b.view->m_pCurrentDrawing->m_bounds, (Rect{98, 74, 102, 77}));
    // Copy and Delete see no selection either.
    b.view->OnCommand(kCmdCommit);
    b.drag({0, 0}, {8, 6});
    b.drag({0, 0}, {8, 6}, MK_SHIFT);
    const std::int32_t records = b.view->m_imageHistory.size();
    EditCommand(*b.view, kCmdDelete);
    EditCommand(*b.view, kCmdCopy);
    EXPECT_EQ(b.view->m_imageHistory.size(), records);
    EXPECT_EQ(b.image.m_clipboardHistory.size(), 1u);
}

TEST(EditCommands, SelectAllOnOnePixelAndNothingWhileHeld) {
    Editor e(1, 1);
    EditCommand(*e.view, kCmdSelectAll);
    ASSERT_TRUE(HasSelectionRegion(*e.view));
    EXPECT_EQ(tooltest::areaOf(*e.view->m_pSelection->m_region), 1);

    Block b;
    b.view->SetCapture();
    for (std::int32_t id : {kCmdCut, kCmdCopy, kCmdPaste, kCmdDelete, kCmdClear, kCmdSelectAll}) {
        EXPECT_FALSE(EditCommandEnabled(*b.view, id));
        EXPECT_TRUE(EditCommand(*b.view, id));
    }
    EXPECT_TRUE(b.image.m_clipboardHistory.empty());
    EXPECT_EQ(b.view->m_imageHistory.size(), 0);
    EXPECT_EQ(b.view->m_pSelection->m_bounds, (Rect{10, 10, 14, 13}));
    b.view->ReleaseCapture();
    EXPECT_TRUE(EditCommandEnabled(*b.view, kCmdPaste));
}

}  // namespace
}  // namespace kel::pixedit
