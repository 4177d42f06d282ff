#pragma once
// Pictures from the clipboard into the workspace.

#include <QImage>

#include "imagecodec/KelImage.h"
#include "kelforgedoc/KelMixerDoc.h"

namespace kel::forge::shell {

// The picture's colours at 24 bits per pixel (alpha dropped); an empty picture for a null one.
kel::imagecodec::KelImage kelImageFromQImage(const QImage& image);

// Inserts the clipboard's picture through the document; false when it holds none or no
// resource was made.
bool pasteClipboardImage(doc::KelMixerDoc& document);

}  // namespace kel::forge::shell
