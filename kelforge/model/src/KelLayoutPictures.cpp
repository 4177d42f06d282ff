/*
 * Changes the encoding of pictures held in pool entries, between JPEG and PNG one at a time or to
 * palette PNG for the whole pool. Each path decodes into a KelImage, encodes into a separate
 * buffer and compares that with kMaxEncodedBytes before touching the picture, so an oversized
 * result leaves it as it was. After a new encoding is stored, the bitmap is refreshed, the entry's
 * lead is taken from the decode time, and leadChanged gets the entry last.
 */
#include <algorithm>
#include <stdexcept>

#include "imagecodec/KelImage.h"
#include "kelforge/KelDataPicture.h"
#include "kelforge/KelLayout.h"
#include "kelforge/ModelError.h"
#include "kelforge/ModelReporter.h"

namespace kel::forge {

namespace {

using imagecodec::KelImage;
using imagecodec::KelImageCodec;

KelImageCodec pictureCodecOf(std::int32_t format) {
    switch (format) {
        case KelDataPicture::kFormatBmp:
            return KelImageCodec::Bmp;
        case KelDataPicture::kFormatJpeg:
            return KelImageCodec::Jpeg;
        default:
            // PNG and any value not listed above are both read as PNG.
            return KelImageCodec::Png;
    }
}

// The picture as an 8-bit palette PNG.
Bytes palettePng(KelImage image) {
    // An image already at 8 bits keeps its palette. The parameter is a copy, so quantizing leaves
    // the caller's image alone.
    if (image.bitsPerPixel() != 8) image.quantize(false);
    Bytes png;
    image.save(KelImageCodec::Png, png);
    return png;
}

void updateLead(KelResourceInfo& entry, const KelDataPicture& picture) {
    // Clamped before the cast, since -1 would otherwise become a lead of 4294967295 ms.
    entry.lead = static_cast<std::uint32_t>(std::max(0, picture.getDecodeTimeMs()));
}

}  // namespace

// Toggles between the first encoding seen here and its counterpart. A JPEG becomes a palette PNG
// on the first call, and the second call puts the saved JPEG bytes back instead of encoding again,
// so repeated toggling loses no quality.
bool KelLayout::convertImageFormat(std::uint32_t id) {
    KelResourceInfo& entry = findPoolEntry(id);
    auto* picture = dynamic_cast<KelDataPicture*>(entry.data.get());
    if (entry.type != static_cast<int>(KelLayoutType::Image) || !picture) return false;
    if (!picture->firstEncodingSaved) {
        picture->firstEncoding = picture->encoded();
        picture->firstFormat = picture->format();
        picture->firstEncodingSaved = true;
    }
    const Bytes first(picture->firstEncoding.begin(), picture->firstEncoding.end());
    if (picture->format() == picture->firstFormat) {
        Bytes converted;
        std::int32_t format = 0;
        KelImage image(24, 1, 1);
        if (picture->firstFormat == KelDataPicture::kFormatPng) {
            image.load(KelImageCodec::Png, first);
            image.save(KelImageCodec::Jpeg, converted);
            format = KelDataPicture::kFormatJpeg;
        } else if (picture->firstFormat == KelDataPicture::kFormatJpeg) {
            image.load(KelImageCodec::Jpeg, first);
            converted = palettePng(image);
            format = KelDataPicture::kFormatPng;
        } else {
            return false;
        }
        if (converted.size() > KelDataPicture::kMaxEncodedBytes) {
            // The picture still holds its first encoding, which stays.
            if (m_reporter)
                m_reporter->notify(msg::kConvertedImageTooLarge, modelText(msg::kConvertedImageTooLarge));
            // True although nothing was converted: only the reporter's message tells the two
            // outcomes apart.
            return true;
        }
        picture->setEncoded(std::move(converted), format);
    } else {
        picture->setEncoded(first, picture->firstFormat);
    }
    picture->refreshBitmap();
    updateLead(entry, *picture);
    leadChanged(entry);
    return true;
}

// Returns false only when the PNG is too large. An entry that is no JPEG picture needs no work and
// counts as success.
bool KelLayout::convertJpegToBitmap(std::uint32_t id, bool palette) {
    KelResourceInfo& entry = findPoolEntry(id);
    auto* picture = dynamic_cast<KelDataPicture*>(entry.data.get());
    if (entry.type != static_cast<int>(KelLayoutType::Image) || !picture ||
        picture->format() != KelDataPicture::kFormatJpeg)
        return true;
    Bytes converted;
    try {
        KelImage image(24, 1, 1);
        image.load(KelImageCodec::Jpeg, picture->encoded().span());
        if (palette)
            converted = palettePng(image);
        else
            image.save(KelImageCodec::Png, converted);
    } catch (const KelModelError&) {
        // Model errors keep their own message; other runtime errors are reported as an undecodable
        // picture.
        throw;
    } catch (const std::runtime_error& e) {
        throw KelModelError(msg::kPictureNotDecodable, e.what());
    }
    if (converted.size() > KelDataPicture::kMaxEncodedBytes) return false;
    picture->setEncoded(std::move(converted), KelDataPicture::kFormatPng);
    picture->refreshBitmap();
    updateLead(entry, *picture);
    leadChanged(entry);
    return true;
}

void KelLayout::reencodeImages() {
    for (auto& [id, entry] : m_pool) {
        if (entry->type != static_cast<int>(KelLayoutType::Image)) continue;
        auto* picture = dynamic_cast<KelDataPicture*>(entry->data.get());
        if (!picture) continue;
        try {
            KelImage image(24, 1, 1);
            image.load(pictureCodecOf(picture->format()), picture->encoded().span());
            // Already in the target form, so its bytes and lead stay; a 24-bit PNG goes on and is
            // quantized.
            if (picture->format() == KelDataPicture::kFormatPng && image.bitsPerPixel() == 8) continue;
            Bytes converted = palettePng(image);
            // A photo can make a palette PNG larger than a picture packet holds, where its JPEG
            // was not: the picture then stays as it came, which its packet held, instead of
            // stopping the export.
            if (converted.size() > KelDataPicture::kMaxEncodedBytes) {
                if (m_reporter)
                    m_reporter->notify(msg::kConvertedImageTooLarge, modelText(msg::kConvertedImageTooLarge));
                // Also skips the lead update below, as the old encoding is still in place.
                continue;
            }
            picture->setEncoded(std::move(converted), KelDataPicture::kFormatPng);
            picture->refreshBitmap();
        } catch (const KelModelError&) {
            throw;
        } catch (const std::runtime_error& e) {
            throw KelModelError(msg::kPictureNotDecodable, e.what());
        }
        // Outside the try block, so an error raised here is not reported as an undecodable
        // picture.
        updateLead(*entry, *picture);
        leadChanged(*entry);
    }
}

}  // namespace kel::forge
