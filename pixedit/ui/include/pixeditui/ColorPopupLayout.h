#pragma once
// The colour popup's geometry and keyboard walk as plain functions: the grid's shape, the
// buttons' and cells' rectangles, where the window opens on the screen, and the cell each arrow
// key leads to.

#include <string>

#include "kelraster/Bitmap32.h"
#include "kelraster/Region.h"

namespace kel::pixedit {

// Cell coding of the popup: 0 to count - 1 colour cells in row-major order.
inline constexpr int kCellNone = -1;
inline constexpr int kCellCustom = -2;
inline constexpr int kCellDefault = -3;

// The most colours a popup shows.
inline constexpr int kMaxPopupColors = 256;

struct PopupLayoutInput {
    int count = 0;            // colours shown (at most kMaxPopupColors)
    int cellSize = 16;        // side of a cell
    int edge = 2;             // the 3-D edge width
    bool hasDefault = false;  // a default button above the grid
    bool hasCustom = false;   // a custom button below the grid
    raster::Size text;        // the widest and the tallest of the two button texts
    raster::Point position;   // the requested top-left corner on the screen
    raster::Size screen;      // the screen's size
    int ownerHeight = 0;      // height of the owner window
    bool captioned = false;   // a tool window with a caption and a frame
};

struct PopupLayout {
    int columns = 0;
    int rows = 0;
    raster::Rect window;         // screen rectangle of the client area
    raster::Rect frame;          // screen rectangle with the caption and frame (captioned mode)
    raster::Rect defaultButton;  // client rectangles; empty without the button
    raster::Rect customButton;
    int gridTop = 0;  // client y of the first row
};

// The cell size: 16, but at least twice the edge plus 7.
int popupCellSize(int edge);
PopupLayout layoutColorPopup(const PopupLayoutInput& in);
// Client rectangle of colour cell i.
raster::Rect popupCellRect(const PopupLayout& layout, const PopupLayoutInput& in, int cell);
// The cell (or button) under a client point, kCellNone for nothing: the custom button, then the
// default button, then the cells.
int popupHitTest(const PopupLayout& layout, const PopupLayoutInput& in, raster::Point p);

enum class PopupKey { Up, Down, Left, Right };

struct PopupGrid {
    int count = 0;
    int columns = 8;
    bool hasDefault = false;
    bool hasCustom = false;
};

// The cell an arrow key moves the hot cell to. The buttons are rows of their own, before the
// first and after the last row; none counts as row -1.
int popupKeyStep(PopupKey key, int hot, const PopupGrid& grid);

// The tip text of a swatch: its red, green and blue values on three lines ("R:%d", "G:%d", "B:%d").
std::string popupTipText(raster::ColorRef colour);

}  // namespace kel::pixedit
