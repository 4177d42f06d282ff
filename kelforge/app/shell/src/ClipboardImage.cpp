/*
 * Turns the clipboard's picture into a 24-bit KelImage and hands it to the document; without a
 * picture the paste returns false and the document is not touched.
 */
#include "kelforgeshell/ClipboardImage.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kel::forge::shell {

kel::imagecodec::KelImage kelImageFromQImage(const QImage& image) {
    if (image.isNull()) return kel::imagecodec::KelImage(24, 0, 0);
    // The conversion gives every source format the same 32-bit pixels, which the loop below reads
    // as QRgb.
    const QImage colours = image.convertToFormat(QImage::Format_RGB32);
    const auto width = static_cast<std::uint32_t>(colours.width());
    const auto height = static_cast<std::uint32_t>(colours.height());
    kel::imagecodec::KelImage picture(24, width, height);
    const auto pixels = picture.mutablePixels();
    for (std::uint32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(colours.constScanLine(static_cast<int>(y)));
        // The mask drops the alpha byte: 0xFF102030 becomes 0x102030.
        for (std::uint32_t x = 0; x < width; ++x) pixels[y * width + x] = row[x] & 0xFFFFFF;
    }
    return picture;
}

bool pasteClipboardImage(doc::KelMixerDoc& document) {
    const QImage image = QGuiApplication::clipboard()->image();
    if (image.isNull()) return false;
    return document.insertBitmap(kelImageFromQImage(image));
}

}  // namespace kel::forge::shell
