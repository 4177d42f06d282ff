// The panels' arithmetic: the tool box's places, the colour wells, the stacked sections, the
// preview's scroll and pan, and the layer list's drops and buttons on a real image.

#include "pixeditui/PanelLayout.h"

#include <gtest/gtest.h>

#include <vector>

#include "PanelTestSupport.h"
#include "kelraster/Bitmap32.h"

namespace kel::pixedit {
namespace {

TEST(ToolBoxLayout, TwoColumnsOfRowsWithTheirGaps) {
    const int tops[] = {7, 42, 75, 110, 143, 178, 213, 248};
    for (int width : {75, 80}) {
        const int right = (width - 1) / 2;
        for (int i = 0; i < 16; ++i) {
            const QRect r = ToolButtonRect(i, width);
            EXPECT_EQ(r.top(), tops[i / 2]) << i;
            EXPECT_EQ(r.height(), 32);
            EXPECT_EQ(r.width(), right - 4);
            EXPECT_EQ(r.left(), i % 2 == 0 ? 4 : width - right) << i;
        }
        // The wells 4 pixels below Pan, 0.72 of their width high; the option panels 3 below them.
        const QRect wells = ColourWellsRect(width);
        EXPECT_EQ(wells, QRect(2, 248 + 32 + 4, width - 6, static_cast<int>(0.72 * (width - 6))));
        EXPECT_EQ(OptionPanelRect(width), QRect(2, wells.bottom() + 4, width - 6, 5 * (width - 6)));
    }
    EXPECT_STREQ(ToolButtonTip(kToolButtonOrder[0]), "Marquee");
    EXPECT_STREQ(ToolButtonTip(kToolButtonOrder[15]), "Zoom");
    EXPECT_STREQ(ToolButtonTip(10070), "");
    EXPECT_EQ(DialogUnitsToPixels({50, 360}, {6, 13}), QSize(75, 585));
}

TEST(ColourWells, OneWellPerButtonInTheirOrder) {
    struct Case {
        int buttons;
        std::vector<int> slotOf;
    };
    const QSize client(69, 49);
    for (const Case& c : {Case{1, {0}}, Case{2, {0, 1}}, Case{3, {0, 2, 1}}}) {
        const ColourWells w = ColourWellsLayout(client, c.buttons);
        EXPECT_EQ(w.area, QRect(QPoint(9, 9), QPoint(59, 39)));
        ASSERT_EQ(w.wells.size(), c.slotOf.size());
        EXPECT_EQ(w.slotOf, c.slotOf);
        for (std::size_t i = 0; i < w.wells.size(); ++i)
            EXPECT_EQ(ColourWellSlot(w, w.wells[i].center()), c.slotOf[i]) << c.buttons << " " << i;
        // Outside every well: the background colour.
        EXPECT_EQ(ColourWellSlot(w, {2, 2}), -1);
        EXPECT_EQ(ColourWellSlot(w, {client.width() - 3, 20}), -1);
    }
}

TEST(Sections, CollapsingMovesTheOthersAndTheLastAbsorbs) {
    SectionLayout layout;
    layout.Add(120, 60);
    layout.Add(118, 150);
    layout.Add(120, 200);
    EXPECT_EQ(layout.PreferredSize(), QSize(122, 410));
    layout.Resize({122, 500});
    const std::vector<QRect> start = {layout.Geometry(0), layout.Geometry(1), layout.Geometry(2)};
    EXPECT_EQ(start[2], QRect(0, 210, 120, 290));

    // The top one collapsed: the two below up by 36, the bottom one 36 taller.
    layout.SetCollapsed(0, true);
    EXPECT_EQ(layout.Geometry(0), QRect(0, 0, 120, 24));
    EXPECT_EQ(layout.Geometry(1), start[1].translated(0, -36));
    EXPECT_EQ(layout.Geometry(2), QRect(0, 174, 120, 326));
    layout.SetCollapsed(0, false);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(layout.Geometry(i), start[i]) << i;

    // The bottom one collapsed only shrinks; expanded it comes back.
    layout.SetCollapsed(2, true);
    EXPECT_EQ(layout.Geometry(0), start[0]);
    EXPECT_EQ(layout.Geometry(1), start[1]);
    EXPECT_EQ(layout.Geometry(2), QRect(0, 210, 120, 24));
    layout.SetCollapsed(2, false);
    EXPECT_EQ(layout.Geometry(2), start[2]);
    // A middle one collapsed, the bar resized: the last one still reaches the bottom.
    layout.SetCollapsed(1, true);
    layout.Resize({122, 600});
    EXPECT_EQ(layout.Geometry(2).bottom() + 1, 600);
}

TEST(PreviewScroll, CentredThenPannedWithinTheImage) {
    PreviewScroll s;
    s.Update({100, 100}, {300, 50});
    EXPECT_EQ(s.scrollX, 100);
    EXPECT_EQ(s.scrollY, 0);
    EXPECT_TRUE(PreviewScroll::BarShown(100, 300));
    EXPECT_FALSE(PreviewScroll::BarShown(100, 50));
    EXPECT_EQ(s.Origin({100, 100}), QPoint(0, 25));
    struct Step {
        int dx;
        int x;
    };
    // Dragging right by the pointer shows the left part (last - now < 0).
    for (const Step& step : {Step{-60, 40}, Step{-60, 0}, Step{150, 150}, Step{150, 199}, Step{-1, 198}}) {
        s.Pan({step.dx, 7}, {100, 100});
        EXPECT_EQ(s.scrollX, step.x) << step.dx;
        EXPECT_EQ(s.scrollY, 0);
    }
    // Smaller than the window: centred, and a drag does not move it.
    s.Update({100, 100}, {40, 20});
    s.Pan({30, 30}, {100, 100});
    EXPECT_EQ(s.scrollX, 0);
    EXPECT_EQ(s.scrollY, 0);
    EXPECT_EQ(s.Origin({100, 100}), QPoint(30, 40));
}

class LayerListTest : public ::testing::Test {
protected:
    void SetUp() override { test::makeImage(image, 8, 6, 3); }
    std::vector<CPixeditView*> lines() const {
        std::vector<CPixeditView*> result;
        for (const auto& layer : image.m_layers) result.push_back(layer.get());
        return result;
    }
    PixeditImage image;
};

TEST_F(LayerListTest, DragCursorsByTarget) {
    struct Case {
        int from;
        bool inside;
        int target;
        bool ctrl;
        bool overCanvas;
        DragCursor cursor;
    };
    const Case cases[] = {
        {0, true, 2, false, false, DragCursor::Move},   // down onto a layer
        {2, true, 0, false, false, DragCursor::Move},   // up
        {0, true, 3, false, false, DragCursor::Stop},   // the blank line below
        {0, true, 3, true, false, DragCursor::Copy},    // a copy goes above the blank line
        {1, true, 1, false, false, DragCursor::Stop},   // itself
        {1, true, -1, false, false, DragCursor::Stop},  // no line
        {3, true, 0, false, false, DragCursor::Stop},   // the blank line is never dragged
        {1, false, -1, false, true, DragCursor::Move},  // over the canvas
        {1, false, -1, false, false, DragCursor::Stop},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LayerDragCursor(image, c.from, c.inside, c.target, c.ctrl, c.overCanvas), c.cursor)
            << c.from << "->" << c.target << " ctrl " << c.ctrl;
    EXPECT_FALSE(LayerDragBegins(image, 1, true));
    EXPECT_FALSE(LayerDragBegins(image, 3, false));
    EXPECT_TRUE(LayerDragBegins(image, 1, false));
}

TEST_F(LayerListTest, DropsMoveCopyOrChangeNothing) {
    const auto before = lines();
    // Onto the blank line: nothing moves and no layer goes.
    EXPECT_FALSE(DropLayerLine(image, 0, 3, false));
    EXPECT_EQ(lines(), before);
    // Down and up: the layer lands on the target's line, selected.
    EXPECT_TRUE(DropLayerLine(image, 0, 2, false));
    EXPECT_EQ(lines(), (std::vector<CPixeditView*>{before[1], before[2], before[0]}));
    EXPECT_EQ(image.m_nSelectedLine, 2);
    EXPECT_TRUE(DropLayerLine(image, 2, 0, false));
    EXPECT_EQ(lines(), before);

    // Ctrl: a copy above the target with the source's pixels and background.
    CPixeditView& source = *image.m_layers[2];
    source.m_crBackground = 0x00FF00;
    raster::setPixelV(*source.m_pLayerBitmap, 3, 4, 0x123456);
    EXPECT_TRUE(DropLayerLine(image, 2, 1, true));
    ASSERT_EQ(image.m_layers.size(), 4u);
    const CPixeditView& copy = *image.m_layers[1];
    EXPECT_NE(&copy, &source);
    EXPECT_EQ(image.m_layers[3].get(), &source);
    EXPECT_EQ(copy.m_crBackground, 0x00FF00u);
    EXPECT_EQ(raster::getPixel(*copy.m_pLayerBitmap, 3, 4), 0x123456u);
    EXPECT_EQ(raster::getPixel(*copy.m_pLayerBitmap, 0, 0), raster::getPixel(*source.m_pLayerBitmap, 0, 0));
    EXPECT_EQ(image.m_nSelectedLine, 1);
}

TEST_F(LayerListTest, ButtonsFollowTheSelectedLine) {
    PixeditImage single;
    test::makeImage(single, 4, 4, 1);
    single.m_nSelectedLine = 0;
    EXPECT_FALSE(CanRemoveLayer(single));
    EXPECT_FALSE(CanMoveLayerUp(single));
    EXPECT_FALSE(CanMoveLayerDown(single));
    EXPECT_TRUE(CanAddLayer(single));

    image.m_nSelectedLine = 0;
    EXPECT_FALSE(CanMoveLayerUp(image));
    EXPECT_TRUE(CanMoveLayerDown(image));
    const auto before = lines();
    EXPECT_TRUE(MoveSelectedLayer(image, +1));
    EXPECT_EQ(lines(), (std::vector<CPixeditView*>{before[1], before[0], before[2]}));
    EXPECT_EQ(image.m_nSelectedLine, 1);
    // The active layer removed: the one now on its line becomes active.
    image.ActivateLayer(before[0]);
    EXPECT_TRUE(RemoveSelectedLayer(image));
    EXPECT_EQ(lines(), (std::vector<CPixeditView*>{before[1], before[2]}));
    EXPECT_EQ(image.m_pActiveView, before[2]);

    // New Layer up to 15 layers (16 lines with the blank one).
    while (CanAddLayer(image)) ASSERT_TRUE(AddLayer(image));
    EXPECT_EQ(image.m_layers.size(), 15u);
    EXPECT_EQ(LayerLineCount(image), 16);
    EXPECT_FALSE(AddLayer(image));
}

TEST_F(LayerListTest, TheLastVisibleLayerStays) {
    EXPECT_TRUE(ToggleLayerVisible(image, 0));
    EXPECT_TRUE(ToggleLayerVisible(image, 1));
    EXPECT_FALSE(ToggleLayerVisible(image, 2));
    EXPECT_TRUE(image.m_layers[2]->m_bVisible);
    EXPECT_TRUE(ToggleLayerVisible(image, 0));
    EXPECT_TRUE(image.m_layers[0]->m_bVisible);
    EXPECT_FALSE(ToggleLayerVisible(image, 3));
    EXPECT_TRUE(ToggleLayerOnCanvas(image, 1));
    EXPECT_TRUE(image.m_layers[1]->m_bShowOnCanvas);
}

TEST(LayerLine, BoxesAndThumbnail) {
    const QSize line(200, 64);
    EXPECT_EQ(LayerBoxRect(0, line), QRect(141, 23, 18, 18));
    EXPECT_EQ(LayerBoxAt({170, 32}, line), 1);
    EXPECT_EQ(LayerBoxAt({190, 32}, line), 2);
    EXPECT_EQ(LayerBoxAt({60, 32}, line), -1);
    // A wide image: full width, height centred; a tall one: full height, width centred.
    EXPECT_EQ(FitThumbnail({0, 0, 140, 64}, {280, 64}), QRect(0, 16, 140, 32));
    EXPECT_EQ(FitThumbnail({0, 0, 140, 64}, {32, 64}), QRect(54, 0, 32, 64));
}

}  // namespace
}  // namespace kel::pixedit
