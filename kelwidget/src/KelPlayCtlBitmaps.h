#pragma once
// The control's own pictures, drawn once in code so they are the same on every machine.

#include <QImage>

namespace kel::widget {

inline constexpr int kBitmapDigits = 128;
inline constexpr int kBitmapPlay = 129;
inline constexpr int kBitmapPause = 130;
inline constexpr int kBitmapStop = 132;
inline constexpr int kBitmapSelectFile = 133;
inline constexpr int kBitmapVolume = 148;

// The time display's strip: ten digits 19 x 25 from x 0, a colon 4 wide at x 190 and a
// point 3 wide at x 194, on black.
inline constexpr int kDigitWidth = 19;
inline constexpr int kDigitHeight = 25;
inline constexpr int kColonX = 190;
inline constexpr int kColonWidth = 4;
inline constexpr int kPointX = 194;
inline constexpr int kPointWidth = 3;

// A null image for an id the module does not have.
QImage playCtlBitmap(int id);

}  // namespace kel::widget
