/*
 * Logic of a new-image dialog, free of widgets. InitDialog loads the presets into the edit states;
 * OnOK reads them back, checks the range, fits both sizes to the interval and sets the colour
 * count, returning false while the dialog must stay open.
 */
#include "pixeditui/CNewImageDlg.h"

#include <cstdio>

#include "DialogMath.h"

namespace kel::pixedit {

namespace {

// The smallest size with a limit; without one, 1 (a size of 0 makes no image) up to what the
// three-digit edit holds.
constexpr int kSmallest = 8;
constexpr int kLargestTyped = 999;

struct Bounds {
    int low;
    int high;
};

// A maximum of 0 means no limit and gives 1 to 999; a maximum of 64 gives 8 to 64.
Bounds boundsFor(int maximum) {
    return maximum != 0 ? Bounds{kSmallest, maximum} : Bounds{1, kLargestTyped};
}

std::string rangeMessage(int low, int high) {
    char text[96];
    std::snprintf(text, sizeof text, "Please enter a number between %d and %d.", low, high);
    return text;
}

}  // namespace

CNewImageDlg::CNewImageDlg(std::span<const int, 2> maxSize, const int& interval)
    : m_maxSize(maxSize), m_interval(interval) {}

void CNewImageDlg::InitDialog() {
    width = presetWidth;
    height = presetHeight;
    widthEdit.set(decimal(width));
    heightEdit.set(decimal(height));
    colorSelection = 0;
}

bool CNewImageDlg::OnOK(DialogUi& ui) {
    width = readInt(widthEdit.text, width);
    height = readInt(heightEdit.text, height);

    EditState* edits[2] = {&widthEdit, &heightEdit};
    const int ids[2] = {kWidthEdit, kHeightEdit};
    const int values[2] = {width, height};
    for (int d = 0; d < 2; ++d) {
        const Bounds bounds = boundsFor(m_maxSize[d]);
        // The first size out of range ends the check: with a maximum of 64, a typed 3 is replaced
        // by 8 and the user is asked again.
        if (values[d] >= bounds.low && values[d] <= bounds.high) continue;
        ui.warn(rangeMessage(bounds.low, bounds.high));
        if (values[d] < bounds.low) edits[d]->set(decimal(bounds.low));
        if (values[d] > bounds.high) edits[d]->set(decimal(bounds.high));
        ui.focusControl(ids[d]);
        return false;
    }

    // Raised to the interval, but never past the maximum: the largest multiple within it.
    int fitted[2] = {width, height};
    for (int d = 0; d < 2; ++d) {
        fitted[d] = fitToInterval(values[d], m_interval, m_maxSize[d]);
        // Fitting downwards can end below the low bound, which is refused.
        if (fitted[d] >= boundsFor(m_maxSize[d]).low) continue;
        ui.warn(rangeMessage(kSmallest, m_maxSize[d]));
        ui.focusControl(ids[d]);
        return false;
    }
    width = fitted[0];
    height = fitted[1];
    widthEdit.set(decimal(width));
    heightEdit.set(decimal(height));
    // A selection outside the table, such as -1 from an empty choice, counts as the first entry.
    colorCount = kColorCounts[colorSelection >= 0 && colorSelection < 3 ? colorSelection : 0];
    return true;
}

}  // namespace kel::pixedit
