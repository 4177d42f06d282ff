#pragma once
// A still picture: the encoded image file, its format and placement, and the first
// encoding kept by the image-format conversion. A PNG's size is taken from its header. The
// display bitmap is the picture as the handset engines decode it; copies share it.

#include <cstddef>
#include <optional>

#include "imagecodec/KelImage.h"
#include "kelforge/KelData.h"
#include "kelforgedecoders/PngHeader.h"

namespace kel::forge {

class KelDataPicture : public KelData {
public:
    static constexpr std::int32_t kFormatBmp = 1;
    static constexpr std::int32_t kFormatPng = 2;
    static constexpr std::int32_t kFormatJpeg = 3;
    // The most encoded bytes a picture packet carries: its 16-bit length less its 5-byte head.
    static constexpr std::size_t kMaxEncodedBytes = 65530;

    KelDataPicture() = default;
    KelDataType type() const override { return KelDataType::Picture; }
    std::unique_ptr<KelData> clone() const override { return std::make_unique<KelDataPicture>(*this); }
    bool hasFixedLength() const override { return false; }
    int getDecodeTimeMs() const override;
    void setFormatVersion(int major, int minor) override;
    void constructContents(BytePtr& pos, BytePtr end, std::uint32_t version) override;

    // Replaces the image; a PNG whose header is unreadable is refused (69006) and
    // leaves the picture as it was.
    void setEncoded(Bytes bytes, std::int32_t newFormat);
    void setEncoded(KelRawData bytes, std::int32_t newFormat);
    const KelRawData& encoded() const { return m_encoded; }
    std::int32_t format() const { return m_format; }
    // The size read from a PNG's header; 0 x 0 for other formats.
    PngSize pngSize() const { return m_size; }

    // The display bitmap, decoded from the encoded bytes when first asked for after they were
    // set (a 1 x 1 picture for formats other than BMP, PNG and JPEG). Decoder errors pass on.
    const imagecodec::KelImage& bitmap() const;
    void setBitmap(imagecodec::KelImage image) { m_bitmap = std::move(image); }
    // Decodes the encoded bytes again.
    void refreshBitmap();

    std::int32_t hAlign = 2;
    std::int32_t vAlign = 2;
    std::int32_t hOffset = 0;
    std::int32_t vOffset = 0;
    bool clearAtEnd = false;
    std::int32_t majorVersion = 0;
    std::int32_t minorVersion = 0;
    bool firstEncodingSaved = false;
    std::int32_t firstFormat = 0;
    KelRawData firstEncoding;

protected:
    void writeFields(KelFieldOut out) const override;

private:
    KelRawData m_encoded;
    std::int32_t m_format = 0;
    PngSize m_size;
    mutable std::optional<imagecodec::KelImage> m_bitmap;
};

}  // namespace kel::forge
