#pragma once
// Pictures of the workspace as Qt shows them.

#include <QImage>

#include "imagecodec/KelImage.h"

namespace kel::forge::views {

// The picture's colours (palette indices looked up, an index past the palette black) in a 32-bit
// image; a null image for an empty picture.
QImage qImageOf(const imagecodec::KelImage& picture);

}  // namespace kel::forge::views
