/*
 * Turns what a clipboard or a drop offers into forms the document takes. A cheap check of the
 * offered formats comes first; a dropped path is then read whole into bytes, while a picture is
 * converted to 24-bit pixels and inserted. Input that can't be used comes back as false or as no
 * value, and a failed file read doesn't throw past this code.
 */
#include "kelforgeviews/PastedData.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "base/SharedBytes.h"
#include "kelforgeviews/ResourceToken.h"

namespace kel::forge::views {

namespace {

// The largest file a drop reads: far beyond what a handset plays.
constexpr std::uint64_t kMaxDroppedBytes = std::uint64_t{256} << 20;

}  // namespace

bool pasteable(const QMimeData* data) {
    // Asks which formats are on offer without fetching the data, so a true answer doesn't promise
    // that the content can be read.
    return data && (data->hasImage() || data->hasUrls() || data->hasText() ||
                    data->hasFormat(QStringLiteral("audio/wav")) ||
                    data->hasFormat(QStringLiteral("audio/x-wav")) || data->hasFormat(kResourceMimeType));
}

std::optional<Bytes> readDroppedFile(const std::string& path) {
    // Read only: a file the author may not change still drops in.
    std::error_code error;
    // The error-code form answers false for a missing path instead of throwing, and directories
    // stop here too.
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    try {
        const kel::base::SharedBytes file = kel::base::SharedBytes::readFile(path, kMaxDroppedBytes);
        return Bytes(file.begin(), file.end());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

kel::imagecodec::KelImage kelImageFromQImage(const QImage& image) {
    // A null image has no rows to read, so it becomes an empty 0 x 0 picture.
    if (image.isNull()) return kel::imagecodec::KelImage(24, 0, 0);
    const QImage colours = image.convertToFormat(QImage::Format_RGB32);
    const auto width = static_cast<std::uint32_t>(colours.width());
    const auto height = static_cast<std::uint32_t>(colours.height());
    kel::imagecodec::KelImage picture(24, width, height);
    const auto pixels = picture.mutablePixels();
    for (std::uint32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(colours.constScanLine(static_cast<int>(y)));
        // The top byte of a QRgb is alpha and must not reach a 24-bit pixel: 0xFFFF8000 is stored
        // as 0xFF8000.
        for (std::uint32_t x = 0; x < width; ++x) pixels[y * width + x] = row[x] & 0xFFFFFF;
    }
    return picture;
}

bool insertPicture(doc::KelMixerDoc& document, const QImage& image) {
    if (image.isNull()) return false;
    return document.insertBitmap(kelImageFromQImage(image));
}

}  // namespace kel::forge::views
