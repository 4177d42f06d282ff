// The editable list's geometry: the column under a point, the in-place editor's place and width,
// and the header's divider zones.

#include <gtest/gtest.h>

#include <vector>

#include "pixeditui/ListGeometry.h"

namespace kel::pixedit {
namespace {

const std::vector<int> kWidths{60, 80, 4, 50};

TEST(ListGeometry, ColumnUnderAPoint) {
    struct Case {
        int x, rowLeft, column;
    } const cases[] = {
        {0, 0, 0},   {60, 0, 0},   {61, 0, 1},  {140, 0, 1},  {141, 0, 2},
        {194, 0, 3}, {195, 0, -1}, {-1, 0, -1}, {30, -40, 1},  // scrolled 40 pixels: the second column
    };
    for (const Case& c : cases) EXPECT_EQ(listColumnAt(c.x, c.rowLeft, kWidths), c.column) << c.x;
}

TEST(ListGeometry, SubLabelEditorPlace) {
    const raster::Rect row{0, 20, 194, 37};
    auto place = subLabelPlace(row, kWidths, 1, 300);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->editor, (raster::Rect{64, 20, 141, 37}));
    EXPECT_EQ(place->scrollBy, 0);
    // Narrow or missing columns refuse.
    EXPECT_FALSE(subLabelPlace(row, kWidths, 2, 300));
    EXPECT_FALSE(subLabelPlace(row, kWidths, 4, 300));
    EXPECT_FALSE(subLabelPlace(row, kWidths, -1, 300));
    // The editor stops at the client's right edge.
    place = subLabelPlace(row, kWidths, 1, 100);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->editor.right, 100);
    // A column left of the client area scrolls it in first.
    place = subLabelPlace({-100, 20, 94, 37}, kWidths, 1, 300);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->scrollBy, -40);
    EXPECT_EQ(place->editor.left, 4);
    // One right of it too.
    place = subLabelPlace(row, kWidths, 3, 120);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->scrollBy, 144);
    EXPECT_EQ(place->editor.left, 4);
}

TEST(ListGeometry, EditorWidensToTheTextUpToTheEdge) {
    EXPECT_EQ(inPlaceEditWidth(77, 60, 64, 300), 77);
    EXPECT_EQ(inPlaceEditWidth(77, 100, 64, 300), 105);
    EXPECT_EQ(inPlaceEditWidth(77, 400, 64, 300), 236);
    EXPECT_EQ(inPlaceEditWidth(77, 400, 64, 100), 77);  // never narrower than it is
}

TEST(ListGeometry, HeaderPressesNearADividerAreDropped) {
    // Sections at 0..60, 60..140, 140..144, 144..194; the cursor is 32 wide: 8-pixel zones.
    struct Case {
        int x;
        bool passes;
    } const cases[] = {
        {0, true},  {51, true},  {52, false},  {59, false}, {60, false},  {67, false},
        {68, true}, {131, true}, {132, false}, {185, true}, {186, false},
    };
    for (const Case& c : cases) EXPECT_EQ(headerPressPasses(c.x, kWidths, 0, 32), c.passes) << c.x;
}

}  // namespace
}  // namespace kel::pixedit
