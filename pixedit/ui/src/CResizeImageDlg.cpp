/*
 * Logic of a resize dialog in which width and height can each be given in pixels or percent. The
 * edit states hold text, the plain members hold numbers, and saveControls and loadControls move
 * between them. Twin bundles the members of one dimension, so that unit changes and range checks
 * are written once. OnOK saves the text, checks both ranges, converts percentages, fits the sizes
 * to the interval and reports whether to stay open, go ahead or treat the request as cancelled.
 */
#include "pixeditui/CResizeImageDlg.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "DialogMath.h"

namespace kel::pixedit {

namespace {

constexpr int kResizeSmallest = 8;
// Without a limit a size runs from 1 (0 makes no image) to what the four-digit edit holds.
constexpr int kResizeLargestTyped = 9999;

struct ResizeBounds {
    int low;
    int high;
};

// A maximum of 0 stands for no limit.
ResizeBounds resizeBoundsFor(int maximum) {
    return maximum != 0 ? ResizeBounds{kResizeSmallest, maximum} : ResizeBounds{1, kResizeLargestTyped};
}

std::string format(const char* pattern, double a, double b) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

std::string pixelMessage(int low, int high) {
    char text[96];
    std::snprintf(text, sizeof text, "Please enter a number between %d and %d.", low, high);
    return text;
}

// truncate(current x percent) / 100, within int; not a number gives 0.
int pixelsOf(int current, double percent) {
    // The fraction is cut twice, here and in the division: 50.5 percent of 33 is 1666.5, then
    // 1666, then 16.
    const double product = std::trunc(static_cast<double>(current) * percent);
    if (!std::isfinite(product)) return 0;
    // Converting a double beyond the range of int is undefined, so the product is capped first;
    // the largest answer is 21474836.
    if (product >= 2147483647.0) return 2147483647 / 100;
    if (product <= -2147483648.0) return -2147483647 / 100;
    return static_cast<int>(product) / 100;
}

std::string percentText(double percent) {
    char text[64];
    // Prints up to 15 significant digits without trailing zeros, so 100.0 appears as 100.
    std::snprintf(text, sizeof text, "%.15g", percent);
    return text;
}

}  // namespace

// View of one dimension. The references write through to the dialog, while current and maximum are
// copies. The order of the fields must match the braced lists in twin.
struct CResizeImageDlg::Twin {
    int& size;
    double& percent;
    int& unit;
    int current;
    int maximum;
    EditState& pixelEdit;
    EditState& percentEdit;
    int pixelId;
    int percentId;
};

CResizeImageDlg::CResizeImageDlg(int currentWidth_, int currentHeight_, std::span<const int, 2> maxSize,
                                 const int& interval)
    : newWidth(currentWidth_),
      newHeight(currentHeight_),
      currentWidth(currentWidth_),
      currentHeight(currentHeight_),
      m_maxSize(maxSize),
      m_interval(interval) {}

CResizeImageDlg::Twin CResizeImageDlg::twin(Dimension dimension) {
    if (dimension == Width)
        return {newWidth,     widthPercent,     widthUnit,     currentWidth,     m_maxSize[0],
                newWidthEdit, widthPercentEdit, kNewWidthEdit, kWidthPercentEdit};
    return {newHeight,     heightPercent,     heightUnit,     currentHeight,     m_maxSize[1],
            newHeightEdit, heightPercentEdit, kNewHeightEdit, kHeightPercentEdit};
}

void CResizeImageDlg::InitDialog() {
    currentWidthEdit.set(decimal(currentWidth));
    currentHeightEdit.set(decimal(currentHeight));
    // Unit 0 is pixels and 1 is percent, so the dialog opens with the pixel edits showing.
    widthUnit = heightUnit = 0;
    for (EditState* edit : {&widthPercentEdit, &heightPercentEdit}) edit->visible = false;
    for (EditState* edit : {&newWidthEdit, &newHeightEdit}) edit->visible = true;
    anchor = 0;
    loadControls();
}

void CResizeImageDlg::loadControls() {
    newWidthEdit.set(decimal(newWidth));
    newHeightEdit.set(decimal(newHeight));
    widthPercentEdit.set(percentText(widthPercent));
    heightPercentEdit.set(percentText(heightPercent));
    horzAdjustEdit.set(decimal(horzAdjust));
    vertAdjustEdit.set(decimal(vertAdjust));
}

void CResizeImageDlg::saveControls() {
    newWidth = readInt(newWidthEdit.text, newWidth);
    newHeight = readInt(newHeightEdit.text, newHeight);
    // An empty percent edit keeps the previous number, whereas text that strtod cannot read gives
    // 0.
    if (!heightPercentEdit.text.empty()) heightPercent = std::strtod(heightPercentEdit.text.c_str(), nullptr);
    if (!widthPercentEdit.text.empty()) widthPercent = std::strtod(widthPercentEdit.text.c_str(), nullptr);
    horzAdjust = readInt(horzAdjustEdit.text, horzAdjust);
    vertAdjust = readInt(vertAdjustEdit.text, vertAdjust);
}

// The text is saved first, so the conversion works on what was just typed. With a current width of
// 200, a typed 50 pixels becomes 25.00 percent, and 25 percent becomes 50 pixels. An edit not
// marked as modified is not converted, which avoids rounding a value the user left alone.
void CResizeImageDlg::UnitChanged(Dimension dimension, int selection) {
    saveControls();
    Twin t = twin(dimension);
    t.unit = selection;
    if (selection == 1) {
        t.pixelEdit.visible = false;
        t.percentEdit.visible = true;
        if (t.pixelEdit.modified) {
            char text[64];
            std::snprintf(text, sizeof text, "%.2f", static_cast<double>(t.size) * 100.0 / t.current);
            t.pixelEdit.modified = false;
            t.percentEdit.set(text);
        }
    } else {
        t.percentEdit.visible = false;
        t.pixelEdit.visible = true;
        if (t.percentEdit.modified) {
            t.percentEdit.modified = false;
            t.pixelEdit.set(decimal(pixelsOf(t.current, t.percent)));
        }
    }
}

void CResizeImageDlg::AnchorClicked(int index) {
    // Other indexes are ignored, which keeps anchor usable as an index into nine buttons.
    if (index >= 0 && index <= 8) anchor = index;
}

bool CResizeImageDlg::checkRange(Dimension dimension, DialogUi& ui) {
    Twin t = twin(dimension);
    const ResizeBounds bounds = resizeBoundsFor(t.maximum);
    if (t.unit == 1) {
        // The pixel bounds expressed in percent: 8 to 400 pixels with a current size of 200 allows
        // 4 to 200 percent.
        const double low = bounds.low * 100.0 / t.current;
        const double high = 100.0 * bounds.high / t.current;
        // Within the bounds and at least one pixel (a fraction of a pixel truncates to none).
        if (t.percent >= low && t.percent <= high && pixelsOf(t.current, t.percent) >= 1) return true;
        // The quoted limits are rounded inwards to tenths, so they lie within the range: 8 of 300
        // pixels is 2.67 percent and is shown as 2.7.
        ui.warn(format("Please enter a number between %.1f and %.1f",
                       std::ceil(bounds.low * 1000.0 / t.current) * 0.1,
                       std::floor(1000.0 * bounds.high / t.current) * 0.1));
        // A refused entry falls back to the current size, here as a percentage and below in
        // pixels.
        t.percentEdit.set("100.00");
        ui.focusControl(t.percentId);
        return false;
    }
    if (t.size >= bounds.low && t.size <= bounds.high) return true;
    ui.warn(pixelMessage(bounds.low, bounds.high));
    t.pixelEdit.set(decimal(t.current));
    ui.focusControl(t.pixelId);
    return false;
}

CResizeImageDlg::Result CResizeImageDlg::OnOK(DialogUi& ui) {
    saveControls();
    // The height is not checked when the width fails, so the user gets one warning at a time.
    if (!checkRange(Width, ui) || !checkRange(Height, ui)) return Result::StayOpen;

    int sizes[2] = {newWidth, newHeight};
    for (Dimension d : {Height, Width}) {
        Twin t = twin(d);
        // Only a percentage marked as modified replaces the pixel size; otherwise the pixel count
        // stands, with no detour through a rounded percentage.
        if (t.unit == 1 && t.percentEdit.modified) sizes[d] = pixelsOf(t.current, t.percent);
    }
    // Raised to the interval, but never past the maximum: the largest multiple within it.
    for (Dimension d : {Width, Height}) {
        Twin t = twin(d);
        sizes[d] = fitToInterval(sizes[d], m_interval, t.maximum);
        if (sizes[d] >= resizeBoundsFor(t.maximum).low) continue;
        ui.warn(pixelMessage(kResizeSmallest, t.maximum));
        // The focus goes to the edit that belongs to the chosen unit, as the other one is hidden.
        ui.focusControl(t.unit == 1 ? t.percentId : t.pixelId);
        return Result::StayOpen;
    }
    newWidth = sizes[Width];
    newHeight = sizes[Height];
    loadControls();
    // An unchanged size leaves nothing to do and is reported as a cancel.
    return newWidth != currentWidth || newHeight != currentHeight ? Result::Ok : Result::Cancel;
}

}  // namespace kel::pixedit
