/*
 * Keeps a still picture in its encoded form and decodes it to a bitmap on demand. New bytes come
 * in through setEncoded, which checks a PNG header, records the size and drops the cached bitmap;
 * bitmap then rebuilds it at the next request. Loading from a workspace ends in the same
 * setEncoded, so loaded pictures meet the same checks.
 */
#include "kelforge/KelDataPicture.h"

#include "kelforge/ModelError.h"
#include "kelforge/PictureDecodeTime.h"
#include "kelforgedecoders/StillImageDecoder.h"

namespace kel::forge {

using namespace KelFieldIo;

// JPEG counts as kind 1, PNG as 2 and other formats as 0. Only PNG has a size read from its
// header; the others pass a default PngSize.
int KelDataPicture::getDecodeTimeMs() const {
    const int kind = m_format == kFormatJpeg ? 1 : m_format == kFormatPng ? 2 : 0;
    return static_cast<int>(estimatePictureDecodeTime(static_cast<std::uint32_t>(majorVersion),
                                                      static_cast<std::uint32_t>(minorVersion), kind,
                                                      m_size.width, m_size.height));
}

void KelDataPicture::setFormatVersion(int major, int minor) {
    majorVersion = major;
    minorVersion = minor;
}

void KelDataPicture::setEncoded(Bytes bytes, std::int32_t newFormat) {
    setEncoded(KelRawData(std::move(bytes)), newFormat);
}

// The PNG header is read before any member changes, so a bad one throws and leaves the old picture
// whole.
void KelDataPicture::setEncoded(KelRawData bytes, std::int32_t newFormat) {
    PngSize size;
    if (newFormat == kFormatPng) {
        const auto header = readPngSize(bytes);
        if (!header) throw KelModelError(msg::kBadPngHeader);
        size = *header;
    }
    m_encoded = std::move(bytes);
    m_format = newFormat;
    m_size = size;
    m_bitmap.reset();
}

// The first call fills the cache although the method is const. The reference lasts until
// setEncoded drops the bitmap.
const imagecodec::KelImage& KelDataPicture::bitmap() const {
    if (!m_bitmap) const_cast<KelDataPicture*>(this)->refreshBitmap();
    return *m_bitmap;
}

// Decodes into a local image, so an exception does not disturb the cache. A format that is none of
// the three keeps the initial image, and that is cached too.
void KelDataPicture::refreshBitmap() {
    imagecodec::KelImage image(24, 1, 1);
    if (m_format == kFormatBmp)
        image.load(imagecodec::KelImageCodec::Bmp, m_encoded.span());
    else if (m_format == kFormatPng)
        makeBitmap(image, m_encoded.span(), kPictureKindPng);
    else if (m_format == kFormatJpeg)
        makeBitmap(image, m_encoded.span(), kPictureKindJpeg);
    m_bitmap = std::move(image);
}

void KelDataPicture::writeFields(KelFieldOut out) const {
    writeInt32(out, m_format);
    writeInt32(out, hAlign);
    writeInt32(out, vAlign);
    writeInt32(out, hOffset);
    writeInt32(out, vOffset);
    writeRawData(out, m_encoded);
    writeByte(out, clearAtEnd ? 1 : 0);
    writeInt32(out, majorVersion);
    writeInt32(out, minorVersion);
    writeByte(out, firstEncodingSaved ? 1 : 0);
    // The field is written even when no first encoding is saved, as 0, so that the layout stays
    // fixed.
    writeInt32(out, firstEncodingSaved ? firstFormat : 0);
    writeRawData(out, firstEncoding);
}

void KelDataPicture::constructContents(BytePtr& pos, BytePtr end, std::uint32_t version) {
    version = effectiveVersion(version);
    const std::int32_t newFormat = readInt32(pos, end);
    hAlign = readInt32(pos, end);
    vAlign = readInt32(pos, end);
    hOffset = readInt32(pos, end);
    vOffset = readInt32(pos, end);
    KelRawData bytes;
    readRawData(bytes, pos, end);
    // Version 1.0 has a bitmap after the encoded bytes; it is read just to move pos past it.
    if (version == workspaceVersion(1, 0)) readCBitmap(pos, end);
    // The order of these tests matters, as the newest range must match first. A stored 0 means
    // false from 1.10 on but true from 1.4 to 1.9; older data has no such byte.
    if (version >= workspaceVersion(1, 10))
        clearAtEnd = readByte(pos, end) != 0;
    else if (version >= workspaceVersion(1, 4))
        clearAtEnd = readByte(pos, end) == 0;  // these versions stored the opposite
    else
        clearAtEnd = true;
    // Data before 1.13 names no format version and counts as 4.0.
    majorVersion = 4;
    minorVersion = 0;
    if (version >= workspaceVersion(1, 13)) {
        majorVersion = readInt32(pos, end);
        minorVersion = readInt32(pos, end);
    }
    if (version >= workspaceVersion(1, 14)) {
        firstEncodingSaved = readByte(pos, end) != 0;
        firstFormat = readInt32(pos, end);
        readRawData(firstEncoding, pos, end);
    }
    // Runs after all fields are read, so a bad PNG header makes the load fail at this point.
    setEncoded(std::move(bytes), newFormat);
}

}  // namespace kel::forge
