#pragma once
// The pictures of the editor's panels, drawn in code: the tool buttons' icon pairs, the items of
// the tools' option lists with their texts, and the small icons of the colour and layer panels.

#include <QPixmap>
#include <QString>
#include <cstdint>
#include <vector>

#include "kelraster/Bitmap32.h"

namespace kel::pixedit {

// A copy of the bitmap's pixels as an opaque picture.
QImage ImageOfBitmap(const raster::Bitmap32& bitmap);

// A tool's icon (24 x 24): the plain one shown while the button is up, the other while it is
// checked or pressed.
QPixmap ToolIcon(std::int32_t toolId, bool checked);

// New Layer 2060, Layer Down 2061, Layer Up 2062, Remove Layer 2063, Palette 2064 and Used Color
// 2065 (16 x 16); the layer line's "in the image" 7001 and "on the canvas" 7002 (14 x 14).
QPixmap PanelIcon(int id);

struct OptionItem {
    QPixmap picture;
    QString text;
};
// The items of an option list by its control id, in order.
std::vector<OptionItem> OptionListItems(std::int32_t listId);

}  // namespace kel::pixedit
