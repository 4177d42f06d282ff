/*
 * Computes where a colour popup and its parts lie, which part a point hits, and where an arrow key
 * moves the hot cell. layoutColorPopup runs first, and its result feeds popupCellRect and
 * popupHitTest, so painting and hit testing can share one geometry. Parts are in window
 * coordinates, while window and frame are on the screen. Cells are indexes from 0, and the two
 * buttons and "nothing" have codes of their own.
 */
#include "pixeditui/ColorPopupLayout.h"

#include <algorithm>

#include "pixeditmodel/Rects.h"
#include "pixeditui/SystemLook.h"

namespace kel::pixedit {

namespace {

int rowsFor(int count, int columns) {
    // Rounds up: 20 cells in 8 columns need 3 rows.
    return columns > 0 ? (count + columns - 1) / columns : 0;
}

// The grid's row and column of a cell; the buttons are their own code in both.
int rowOf(int cell, const PopupGrid& g) {
    if (cell == kCellCustom || cell == kCellDefault) return cell;
    if (cell < 0 || cell >= g.count) return kCellNone;
    return cell / g.columns;
}
int columnOf(int cell, const PopupGrid& g) {
    if (cell == kCellCustom || cell == kCellDefault) return cell;
    if (cell < 0 || cell >= g.count) return kCellNone;
    return cell % g.columns;
}
// The reverse of rowOf and columnOf. A place past the last cell of a partly filled row gives
// kCellNone, which the key steps use to notice the end of the grid.
int indexOf(int row, int column, const PopupGrid& g) {
    if (row == kCellCustom || column == kCellCustom) return kCellCustom;
    if (row == kCellDefault || column == kCellDefault) return kCellDefault;
    if (row < 0 || column < 0 || column >= g.columns) return kCellNone;
    const long index = static_cast<long>(row) * g.columns + column;
    return index < g.count ? static_cast<int>(index) : kCellNone;
}

}  // namespace

int popupCellSize(int edge) {
    // Edge 2 would give 11 and is raised to 16; edge 5 gives 17.
    return std::max(16, 2 * edge + 7);
}

PopupLayout layoutColorPopup(const PopupLayoutInput& in) {
    PopupLayout out;
    const int s = in.cellSize;
    const int e = in.edge;
    const int count = std::clamp(in.count, 0, kMaxPopupColors);
    const bool buttons = in.hasDefault || in.hasCustom;
    const int textWidth = buttons ? in.text.cx + 2 * e : 0;
    const int textHeight = buttons ? in.text.cy + 4 * e + 2 : 0;

    // More columns until the grid ends on the screen or the colours take one row.
    out.columns = 8;
    // With 40 colours, cell 16, edge 2, top 700 and screen height 768, 8 columns make 5 rows
    // ending at 784, so 10 columns are tried: 4 rows end at 764 and fit.
    while (in.position.y + rowsFor(count, out.columns) * s + 2 * e > in.screen.cy && out.columns < count)
        out.columns += 2;
    out.rows = rowsFor(count, out.columns);

    int width = out.columns * s + 2 * e;
    int height = out.rows * s + 2 * e;
    if (in.hasDefault) {
        width = std::max(width, textWidth);
        out.defaultButton = {e, e, width - e, textHeight + 2 * e};
        height += textHeight + 3 * e;
    }
    if (in.hasCustom) {
        // Both buttons use the same textWidth, so this cannot widen the window beyond the right
        // edge already given to the default button.
        width = std::max(width, textWidth);
        // height is still the bottom of everything placed so far, so the button must be set before
        // height grows.
        out.customButton = {e, height, width - e, height + textHeight + e};
        height += textHeight + 3 * e;
    }
    out.gridTop = e + (in.hasDefault ? out.defaultButton.height() + e : 0);

    raster::Rect w{in.position.x, in.position.y, in.position.x + width, in.position.y + height};
    // Shifted left to fit first; the test of the left edge comes after it, so a popup wider than
    // the screen starts at 0 and runs off on the right.
    if (w.right > in.screen.cx) {
        w.left -= w.right - in.screen.cx;
        w.right = in.screen.cx;
    }
    if (w.left < 0) {
        w.right -= w.left;
        w.left = 0;
    }
    if (w.bottom > in.screen.cy) {
        // Flips the popup above its owner. With position.y at the owner's bottom edge 700, height
        // 100 and owner height 20, it spans 580 to 680 and ends at the owner's top.
        const int up = height + in.ownerHeight;
        w.top -= up;
        w.bottom -= up;
    }
    out.window = w;
    out.frame = w;
    // A captioned popup needs room for its title bar and borders; window keeps the size of the
    // contents.
    if (in.captioned) {
        out.frame.right += 2 * (look::kCxDlgFrame + look::kCxBorder);
        out.frame.bottom += look::kCySmCaption + 2 * (look::kCyDlgFrame + look::kCyBorder);
    }
    return out;
}

raster::Rect popupCellRect(const PopupLayout& layout, const PopupLayoutInput& in, int cell) {
    const int column = cell % layout.columns;
    const int row = cell / layout.columns;
    const int left = column * in.cellSize + in.edge;
    const int top = row * in.cellSize + layout.gridTop;
    return {left, top, left + in.cellSize, top + in.cellSize};
}

int popupHitTest(const PopupLayout& layout, const PopupLayoutInput& in, raster::Point p) {
    if (in.hasCustom) {
        raster::Rect drawn = layout.customButton;
        // The clickable part starts two edges below the top of the button's rectangle, so a point
        // in that gap hits nothing.
        drawn.top += 2 * in.edge;
        if (RectContains(drawn, p)) return kCellCustom;
    }
    if (in.hasDefault && RectContains(layout.defaultButton, p)) return kCellDefault;
    const int count = std::min(in.count, kMaxPopupColors);
    for (int i = 0; i < count; ++i)
        if (RectContains(popupCellRect(layout, in, i), p)) return i;
    return kCellNone;
}

int popupKeyStep(PopupKey key, int hot, const PopupGrid& g) {
    // Also protects rowOf and columnOf, which divide by g.columns.
    if (g.count <= 0 || g.columns <= 0) return hot;
    int row = rowOf(hot, g);
    int column = columnOf(hot, g);
    const int last = g.count - 1;
    // Where a walk past either end of the grid lands, in the order of preference.
    const auto afterEnd = [&] { return g.hasCustom ? kCellCustom : g.hasDefault ? kCellDefault : 0; };
    const auto beforeStart = [&] { return g.hasDefault ? kCellDefault : g.hasCustom ? kCellCustom : last; };
    // With nothing hot the walk starts before cell 0.
    if (row == kCellNone) return key == PopupKey::Down || key == PopupKey::Right ? 0 : beforeStart();
    switch (key) {
        case PopupKey::Down:
            if (row == kCellDefault) return 0;
            if (row == kCellCustom) return g.hasDefault ? kCellDefault : 0;
            ++row;
            // With 20 cells in 8 columns, Down from 13 aims at 21, which does not exist, so the
            // walk leaves the grid even though row 2 has cells.
            if (const int next = indexOf(row, column, g); next >= 0) return next;
            return afterEnd();
        case PopupKey::Up:
            if (row == kCellDefault) return g.hasCustom ? kCellCustom : last;
            if (row == kCellCustom) return last;
            if (row > 0) return indexOf(row - 1, column, g);
            return beforeStart();
        case PopupKey::Right:
            if (row == kCellDefault) return 0;
            if (row == kCellCustom) return g.hasDefault ? kCellDefault : 0;
            // Right from the last column goes on to the first cell of the next row, as Left goes
            // back from column 0 to the end of the row above.
            if (++column == g.columns) {
                column = 0;
                ++row;
            }
            if (const int next = indexOf(row, column, g); next >= 0) return next;
            return afterEnd();
        case PopupKey::Left:
            if (row == kCellDefault) return g.hasCustom ? kCellCustom : last;
            if (row == kCellCustom) return last;
            if (column > 0) return indexOf(row, column - 1, g);
            if (row > 0) return indexOf(row - 1, g.columns - 1, g);
            return beforeStart();
    }
    return hot;
}

std::string popupTipText(raster::ColorRef colour) {
    return "R:" + std::to_string(look::redOf(colour)) + "\nG:" + std::to_string(look::greenOf(colour)) +
           "\nB:" + std::to_string(look::blueOf(colour));
}

}  // namespace kel::pixedit
