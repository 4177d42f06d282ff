#pragma once
// The Resize Image dialog without its window: the new canvas size in pixels or in percent of
// the current size, within the caller's maximum and raised to its interval, and the anchor
// that places the old image in the new canvas.

#include <span>
#include <string>

#include "pixeditui/DialogUi.h"

namespace kel::pixedit {

class CResizeImageDlg {
public:
    static constexpr int kNewWidthEdit = 1038;
    static constexpr int kNewHeightEdit = 1037;
    static constexpr int kCurrentWidthEdit = 1039;
    static constexpr int kCurrentHeightEdit = 1040;
    static constexpr int kWidthPercentEdit = 1043;
    static constexpr int kHeightPercentEdit = 1044;
    static constexpr int kHorzAdjustEdit = 1041;
    static constexpr int kVertAdjustEdit = 1042;
    static constexpr int kWidthUnitList = 2080;
    static constexpr int kHeightUnitList = 2081;
    static constexpr int kFirstAnchorRadio = 2090;
    static constexpr int kPixelChars = 4;
    static constexpr int kPercentChars = 7;

    enum class Result { StayOpen, Ok, Cancel };
    enum Dimension { Width = 0, Height = 1 };

    CResizeImageDlg(int currentWidth, int currentHeight, std::span<const int, 2> maxSize,
                    const int& interval);

    void InitDialog();
    // The unit list of a dimension changed to selection (0 pixels, 1 percent).
    void UnitChanged(Dimension dimension, int selection);
    void AnchorClicked(int index);
    // OK: Ok when the size changed, Cancel when it did not, StayOpen after a warning.
    Result OnOK(DialogUi& ui);

    int newWidth = 0;
    int newHeight = 0;
    double widthPercent = 100.0;
    double heightPercent = 100.0;
    int widthUnit = 0;
    int heightUnit = 0;
    int anchor = 0;
    int horzAdjust = 0;
    int vertAdjust = 0;
    int currentWidth = 0;
    int currentHeight = 0;

    EditState currentWidthEdit;
    EditState currentHeightEdit;
    EditState newWidthEdit;
    EditState newHeightEdit;
    EditState widthPercentEdit;
    EditState heightPercentEdit;
    EditState horzAdjustEdit;
    EditState vertAdjustEdit;

private:
    struct Twin;
    Twin twin(Dimension dimension);
    void loadControls();
    void saveControls();
    bool checkRange(Dimension dimension, DialogUi& ui);

    std::span<const int, 2> m_maxSize;
    const int& m_interval;
};

}  // namespace kel::pixedit
