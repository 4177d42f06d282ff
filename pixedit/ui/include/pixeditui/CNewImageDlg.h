#pragma once
// The New Image dialog without its window: the size of a new image within the caller's limits,
// raised to the caller's size interval, and its number of colours.

#include <span>
#include <string>

#include "pixeditui/DialogUi.h"

namespace kel::pixedit {

class CNewImageDlg {
public:
    static constexpr int kWidthEdit = 2054;
    static constexpr int kHeightEdit = 2055;
    static constexpr int kColorList = 7008;
    static constexpr int kEditChars = 3;
    static constexpr int kColorCounts[3] = {256, 16, 2};

    // maxSize (width, height; 0: no limit) and interval stay the caller's.
    CNewImageDlg(std::span<const int, 2> maxSize, const int& interval);

    // DoModal's start: the preset becomes the size, the edits show it, "256 Color" is selected.
    void InitDialog();
    // OK: true when the dialog closes with IDOK (width, height and colorCount are then set);
    // false when a warning was shown and the dialog stays open.
    bool OnOK(DialogUi& ui);

    int width = 0;
    int height = 0;
    int presetWidth = 0;
    int presetHeight = 0;
    int colorCount = 256;

    EditState widthEdit;
    EditState heightEdit;
    int colorSelection = 0;

private:
    std::span<const int, 2> m_maxSize;
    const int& m_interval;
};

}  // namespace kel::pixedit
