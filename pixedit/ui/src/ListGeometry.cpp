/*
 * Works out pixel geometry for a multi-column list and its header: which column a click hits,
 * where an in-place cell editor goes and how wide it may grow, and whether a header press lands
 * away from the dividers. The functions keep no state. Columns are given as widths only, so each
 * function that needs an edge sums the widths from a left origin that the caller has already
 * adjusted for scrolling.
 */
#include "pixeditui/ListGeometry.h"

#include <algorithm>
#include <vector>

namespace kel::pixedit {

int listColumnAt(int x, int rowLeft, std::span<const int> widths) {
    int left = rowLeft;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        // Both edges count, so a shared edge belongs to the left column: with widths 50 and 30
        // from 0, x = 50 gives column 0 and x = 51 gives column 1.
        if (x >= left && x <= left + widths[i]) return static_cast<int>(i);
        left += widths[i];
    }
    return -1;
}

std::optional<SubLabelPlace> subLabelPlace(const raster::Rect& row, std::span<const int> widths, int column,
                                           int clientWidth) {
    // The cast comes after the negative test, since a negative column would turn into a huge
    // unsigned value. Columns of 4 pixels or less are refused because the editor starts 4 pixels
    // in.
    if (column < 0 || static_cast<std::size_t>(column) >= widths.size() || widths[column] <= 4)
        return std::nullopt;
    int offset = 0;
    for (int i = 0; i < column; ++i) offset += widths[i];
    SubLabelPlace place;
    int rowLeft = row.left;
    // A cell starting outside the client area is brought to its left edge. With row.left = -120
    // and offset = 100, scrollBy is -20, rowLeft becomes -100 and the editor starts at 4. The
    // caller has to scroll by scrollBy for the rectangle to match.
    if (rowLeft + offset < 0 || rowLeft + offset > clientWidth) {
        place.scrollBy = rowLeft + offset;
        rowLeft -= place.scrollBy;
    }
    const int left = rowLeft + offset + 4;
    const int right = std::min(left + widths[column] - 3, clientWidth);
    place.editor = {left, row.top, right, row.bottom};
    return place;
}

// The editor only grows: width 40 with text 60 wants 65, but from left 100 to clientRight 150 it
// gets 50. The outer max keeps the current width when even less room is left.
int inPlaceEditWidth(int width, int textWidth, int editorLeft, int clientRight) {
    if (width >= textWidth + 5) return width;
    return std::max(width, std::min(textWidth + 5, clientRight - editorLeft));
}

bool headerPressPasses(int x, std::span<const int> widths, int headerLeft, int cursorWidth) {
    const int margin = cursorWidth / 4;
    int left = headerLeft;
    std::vector<raster::Rect> sections;
    for (const int w : widths) {
        sections.push_back({left, 0, left + w, 1});
        left += w;
    }
    // Each section is trimmed by a quarter of the cursor width at its dividers; only the very
    // first left edge stays whole. Widths 100 and 50 with a 32-pixel cursor pass presses in 0..91
    // and 108..141.
    for (std::size_t i = sections.size(); i-- > 0;) {
        raster::Rect r = sections[i];
        r.right -= margin;
        if (i > 0) r.left += margin;
        if (x >= r.left && x < r.right) return true;
    }
    return false;
}

}  // namespace kel::pixedit
