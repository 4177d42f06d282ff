#pragma once
// The editable list's geometry as plain functions: the column under a point, the in-place
// editor's rectangle, how far the editor widens, and where the fixed header lets a press through.

#include <optional>
#include <span>

#include "kelraster/Region.h"

namespace kel::pixedit {

// The column whose span [left, left + width] holds x, walking from the row's left edge; a point
// on a boundary belongs to the left column. -1 when none does.
int listColumnAt(int x, int rowLeft, std::span<const int> widths);

struct SubLabelPlace {
    raster::Rect editor;  // the editor's rectangle in the list's client area
    int scrollBy = 0;     // horizontal scroll the list makes first (0 for none)
};

// Where the in-place editor of a column opens, for a row whose bounds are `row` in a client area
// `clientWidth` wide; none for a missing column or one 4 pixels wide or narrower.
std::optional<SubLabelPlace> subLabelPlace(const raster::Rect& row, std::span<const int> widths, int column,
                                           int clientWidth);

// The editor's width after typing: at least the text width + 5, but not past the client's right edge.
int inPlaceEditWidth(int width, int textWidth, int editorLeft, int clientRight);

// Whether a press at x reaches the header: inside a section shrunk by a quarter of the cursor width
// at its right edge, and at its left edge too for all but the first section.
bool headerPressPasses(int x, std::span<const int> widths, int headerLeft, int cursorWidth);

}  // namespace kel::pixedit
