#pragma once
// What the Text and Picture tools' dialogs read of the image they insert into.

#include <functional>

#include "pixeditui/CImageInsertionDlg.h"

namespace kel::pixedit {

class PixeditImage;

// The image's realized palette, its flexibility and colour depth (none of them for a true-colour
// image or no image), and what a transform that noted new colours calls.
InsertionFrame InsertionFrameOf(const PixeditImage* image, std::function<void()> paletteChanged);

}  // namespace kel::pixedit
