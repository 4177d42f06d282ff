// The colour popup's layout on the screen and its keyboard walk, as plain functions.

#include <gtest/gtest.h>

#include "pixeditui/ColorPopupLayout.h"

namespace kel::pixedit {
namespace {

using raster::Rect;

// Checks the popup's layout arithmetic and keyboard walk without creating a window. This helper
// makes the input the layout tests start from: a count and a position on a 1024 by 768 screen,
// with an owner 22 pixels high and no buttons or caption. A test changes what it needs, calls
// layoutColorPopup and hands that layout, together with the same input, to popupCellRect and
// popupHitTest. The keyboard walk needs no layout, only a count, a column number and two flags for
// the buttons.
PopupLayoutInput grid(int count, int x, int y) {
    PopupLayoutInput in;
    in.count = count;
    in.position = {x, y};
    in.screen = {1024, 768};
    in.ownerHeight = 22;
    return in;
}

TEST(ColorPopupLayout, GrowsColumnsByTwoUntilTheGridFitsThenOpensAboveTheOwner) {
    struct Case {
        // The first line is the input, the second the expected result. Row counts round up: 256
        // colours in 10 columns take 26 rows, the last one only partly filled.
        int count, y;
        int columns, rows, top;
    } const cases[] = {
        {256, 10, 8, 32, 10},     // 516 pixels high: fits
        {256, 252, 8, 32, 252},   // ends exactly on the screen's bottom edge
        {256, 253, 10, 26, 253},  // one pixel more: 10 columns
        {256, 400, 12, 22, 400},  // 8 and 10 columns end below the screen
        {256, 500, 16, 16, 500},  // 12 and 14 too
        {16, 760, 16, 1, 718},    // one row still ends below: above the owner (760 - 20 - 22)
        {5, 700, 8, 1, 700},      // fewer colours than columns
        {300, 10, 8, 32, 10},     // only the first 256 count
    };
    for (const Case& c : cases) {
        const PopupLayout l = layoutColorPopup(grid(c.count, 100, c.y));
        EXPECT_EQ(l.columns, c.columns) << c.count << " at " << c.y;
        EXPECT_EQ(l.rows, c.rows) << c.count << " at " << c.y;
        EXPECT_EQ(l.window.top, c.top) << c.count << " at " << c.y;
        // Cells are 16 pixels and the border is 2 on each side, so 8 columns give 8 * 16 + 4 =
        // 132. The height follows the same rule from the rows.
        EXPECT_EQ(l.window.width(), c.columns * 16 + 4) << c.count << " at " << c.y;
        EXPECT_EQ(l.window.height(), c.rows * 16 + 4) << c.count << " at " << c.y;
    }
}

TEST(ColorPopupLayout, StaysOnTheScreenSideways) {
    // Eight columns make the window 132 wide, so at x 1000 it moves left to 1024 - 132 = 892. At
    // -50 it moves right to 0 and keeps its width.
    EXPECT_EQ(layoutColorPopup(grid(16, 1000, 10)).window, (Rect{892, 10, 1024, 46}));
    EXPECT_EQ(layoutColorPopup(grid(16, -50, 10)).window, (Rect{0, 10, 132, 46}));
    PopupLayoutInput captioned = grid(16, 10, 10);
    captioned.captioned = true;
    const PopupLayout l = layoutColorPopup(captioned);
    EXPECT_EQ(l.window, (Rect{10, 10, 142, 46}));
    EXPECT_EQ(l.frame, (Rect{10, 10, 150, 69}));  // frame and border twice, the small caption
}

TEST(ColorPopupLayout, ButtonsFrameTheGridAndTheCellsFollowTheDefaultButton) {
    PopupLayoutInput in = grid(16, 10, 10);
    in.hasDefault = in.hasCustom = true;
    in.text = {80, 13};  // button height 13 + 4e + 2 = 23
    PopupLayout l = layoutColorPopup(in);
    // Button and cell rectangles are relative to the window, while the window itself is in screen
    // coordinates. Down the window: default button 2 to 27, a gap of 2, two rows of cells from 29
    // to 61, a gap of 4, then the custom button from 65 to 90.
    EXPECT_EQ(l.defaultButton, (Rect{2, 2, 130, 27}));
    EXPECT_EQ(l.customButton, (Rect{2, 65, 130, 90}));
    EXPECT_EQ(l.window, (Rect{10, 10, 142, 104}));
    EXPECT_EQ(popupCellRect(l, in, 0), (Rect{2, 29, 18, 45}));
    EXPECT_EQ(popupCellRect(l, in, 15), (Rect{114, 45, 130, 61}));

    // Hit test: the custom button is drawn from 2e below its top.
    EXPECT_EQ(popupHitTest(l, in, {10, 10}), kCellDefault);
    // (20 - 2) / 16 is column 1, and y 30 lies in the first row, so cell 1 is hit.
    EXPECT_EQ(popupHitTest(l, in, {20, 30}), 1);
    EXPECT_EQ(popupHitTest(l, in, {10, 66}), kCellNone);
    EXPECT_EQ(popupHitTest(l, in, {10, 69}), kCellCustom);
    EXPECT_EQ(popupHitTest(l, in, {131, 30}), kCellNone);

    // A text wider than the grid widens the window and both buttons.
    in.text = {200, 13};
    l = layoutColorPopup(in);
    EXPECT_EQ(l.window.width(), 204);
    EXPECT_EQ(l.defaultButton.right, 202);
    EXPECT_EQ(l.customButton.right, 202);

    // Without buttons the grid starts at the edge.
    in.hasDefault = in.hasCustom = false;
    l = layoutColorPopup(in);
    EXPECT_EQ(popupCellRect(l, in, 0), (Rect{2, 2, 18, 18}));
    EXPECT_TRUE(l.defaultButton.isEmpty());
}

TEST(ColorPopupLayout, CellSizeAndTips) {
    EXPECT_EQ(popupCellSize(2), 16);
    EXPECT_EQ(popupCellSize(5), 17);
    // The lowest byte of a ColorRef is red, so 0x00030201 reads as 1, 2, 3.
    EXPECT_EQ(popupTipText(0x00030201), "R:1\nG:2\nB:3");
}

TEST(ColorPopupLayout, KeyboardWalk) {
    // Twenty cells in rows of 8, so the last row holds only cells 16 to 19. The walk is a ring:
    // default button, cells 0 to 19, custom button, then round again, leaving out a button that is
    // not there. Up and Down move by 8 and go to the next stop of the ring when that leaves the
    // grid: Down from 12 would be 20, so it goes to 0. kCellNone acts as a place between the
    // default button and cell 0.
    const PopupGrid none{20, 8, false, false};
    const PopupGrid both{20, 8, true, true};
    const PopupGrid defaultOnly{20, 8, true, false};
    const PopupGrid customOnly{20, 8, false, true};
    using K = PopupKey;
    struct Case {
        PopupKey key;
        int from;
        const PopupGrid* grid;
        int to;
    } const cases[] = {
        {K::Left, 0, &none, 19},
        {K::Right, 19, &none, 0},
        {K::Left, 8, &none, 7},
        {K::Right, 7, &none, 8},
        {K::Down, 3, &none, 11},
        {K::Down, 12, &none, 0},  // no cell below
        {K::Up, 11, &none, 3},
        {K::Up, 3, &none, 19},
        {K::Down, 19, &none, 0},
        {K::Left, 0, &both, kCellDefault},
        {K::Left, kCellDefault, &both, kCellCustom},
        {K::Left, kCellCustom, &both, 19},
        {K::Right, 19, &both, kCellCustom},
        {K::Right, kCellCustom, &both, kCellDefault},
        {K::Right, kCellDefault, &both, 0},
        {K::Down, kCellDefault, &both, 0},
        {K::Down, kCellCustom, &both, kCellDefault},
        {K::Down, 19, &both, kCellCustom},
        {K::Up, 3, &both, kCellDefault},
        {K::Up, kCellDefault, &both, kCellCustom},
        {K::Up, kCellCustom, &both, 19},
        {K::Down, 19, &defaultOnly, kCellDefault},
        {K::Up, kCellDefault, &defaultOnly, 19},
        {K::Left, kCellDefault, &defaultOnly, 19},
        {K::Up, 2, &customOnly, kCellCustom},
        {K::Down, kCellCustom, &customOnly, 0},
        {K::Right, kCellCustom, &customOnly, 0},
        {K::Down, kCellNone, &both, 0},
        {K::Right, kCellNone, &both, 0},
        {K::Up, kCellNone, &both, kCellDefault},
        {K::Left, kCellNone, &none, 19},
    };
    for (const Case& c : cases)
        EXPECT_EQ(popupKeyStep(c.key, c.from, *c.grid), c.to)
            << "key " << static_cast<int>(c.key) << " from " << c.from << " (" << c.grid->hasDefault
            << c.grid->hasCustom << ")";
}

}  // namespace
}  // namespace kel::pixedit
