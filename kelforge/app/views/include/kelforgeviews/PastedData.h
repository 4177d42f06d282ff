#pragma once
// What is pasted or dropped onto the views, read one way for all of them: the formats they
// take, pictures, and dropped files.

#include <QImage>
#include <QMimeData>

#include <optional>
#include <string>

#include "imagecodec/KelImage.h"
#include "kelforgedoc/KelMixerDoc.h"

namespace kel::forge::views {

// Whether the data holds something the views paste: a picture, files, text, wave audio or a
// resource of this process.
bool pasteable(const QMimeData* data);

// The bytes of a dropped file; nullopt for what is no regular file or cannot be read.
std::optional<Bytes> readDroppedFile(const std::string& path);

// The picture's colours at 24 bits per pixel (alpha dropped); an empty picture for a null one.
kel::imagecodec::KelImage kelImageFromQImage(const QImage& image);

// A pasted or dropped picture into the pool: one way for every view, through the document's
// bitmap insertion. False when the picture is null or no resource was made.
bool insertPicture(doc::KelMixerDoc& document, const QImage& image);

}  // namespace kel::forge::views
