#include "kelpicture/PictureHelpers.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "PixelConvert.h"
#include "graph/Guids.h"

namespace kel::picture {

namespace {

bool is32Bit(const Picture& picture) {
    return picture.hasBitmap() && picture.bitsPerPixel() == 32;
}

std::uint64_t pixelBytes(const Picture& picture) {
    return std::uint64_t(picture.width()) * std::uint64_t(picture.height()) * 4;
}

// Premultiplied source row over target row, width pixels.
void blendRow(const std::uint8_t* source, std::uint8_t* target, std::int64_t width) {
    for (std::int64_t x = 0; x < width; ++x, source += 4, target += 4) {
        const std::uint32_t keep = 255u - source[3];
        for (int byte = 0; byte < 4; ++byte)
            target[byte] = static_cast<std::uint8_t>(source[byte] + target[byte] * keep / 255u);
    }
}

}  // namespace

bool CreateFilledBitmap(Picture& picture, std::int32_t width, std::int32_t height, Transparency transparency,
                        std::uint32_t colour) {
    if (!picture.create(width, height, PixelFormat{}, AlphaChannel::Yes)) return false;
    const std::uint8_t pixel[4] = {
        static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
        static_cast<std::uint8_t>(colour),
        static_cast<std::uint8_t>(transparency == Transparency::Transparent ? 0 : 255)};
    std::uint8_t* first = picture.row(0);
    for (std::int32_t x = 0; x < width; ++x) std::memcpy(first + std::size_t(x) * 4, pixel, 4);
    for (std::int32_t y = 1; y < picture.height(); ++y)
        std::memcpy(picture.row(y), first, std::size_t(width) * 4);
    return true;
}

bool SetBitmapAlpha(Picture& picture, std::uint8_t alpha) {
    if (!is32Bit(picture)) return false;
    for (std::int32_t y = 0; y < picture.height(); ++y) {
        std::uint8_t* row = picture.row(y);
        for (std::int32_t x = 0; x < picture.width(); ++x) row[std::size_t(x) * 4 + 3] = alpha;
    }
    return true;
}

void FillBitmapInfoHeader(const Picture& picture, graph::BitmapInfoHeader& header) {
    header = graph::BitmapInfoHeader{};
    header.biSize = graph::kBitmapInfoHeaderSize;
    header.biWidth = picture.width();
    header.biHeight = picture.signedHeight();
    header.biPlanes = 1;
    header.biBitCount = picture.bitsPerPixel();
    header.biCompression = graph::BI_RGB;
    header.biSizeImage = static_cast<std::uint32_t>(graph::frameBytes(header));
}

void CopyBufferToBitmap(std::span<const std::uint8_t> pixels, Picture& picture) {
    if (!is32Bit(picture) || pixels.size() < pixelBytes(picture)) return;
    const std::size_t rowBytes = std::size_t(picture.width()) * 4;
    for (std::int32_t y = 0; y < picture.height(); ++y)
        std::memcpy(picture.row(y), pixels.data() + std::size_t(y) * rowBytes, rowBytes);
}

std::int64_t CopyBitmapToBuffer(const Picture& picture, std::span<std::uint8_t> buffer, RowOrder order) {
    if (!is32Bit(picture) || buffer.size() < pixelBytes(picture)) return -1;
    const std::size_t rowBytes = std::size_t(picture.width()) * 4;
    const std::int32_t height = picture.height();
    for (std::int32_t y = 0; y < height; ++y) {
        const std::int32_t bufferRow = order == RowOrder::Same ? y : height - 1 - y;
        std::memcpy(buffer.data() + std::size_t(bufferRow) * rowBytes, picture.row(y), rowBytes);
    }
    return static_cast<std::int64_t>(pixelBytes(picture));
}

void CopyBitmapToSample(const Picture& picture, graph::IMediaSample* sample, RowOrder order) {
    if (sample == nullptr) return;
    graph::BYTE* data = nullptr;
    if (kel::base::FAILED(sample->GetPointer(&data)) || data == nullptr) return;
    const graph::LONG size = sample->GetSize();
    const std::int64_t written =
        CopyBitmapToBuffer(picture, std::span<std::uint8_t>(data, size > 0 ? std::size_t(size) : 0), order);
    if (written >= 0) sample->SetActualDataLength(static_cast<graph::LONG>(written));
}

bool PremultiplyInto(const Picture& source, Picture& target) {
    if (!is32Bit(source)) return false;
    Picture made;
    if (!CreateFilledBitmap(made, source.width(), source.signedHeight(), Transparency::Transparent, kWhite))
        return false;
    for (std::int32_t y = 0; y < source.height(); ++y) {
        const std::uint8_t* in = source.row(y);
        std::uint8_t* out = made.row(y);
        for (std::int32_t x = 0; x < source.width(); ++x, in += 4, out += 4) {
            const std::uint32_t alpha = in[3];
            out[0] = static_cast<std::uint8_t>(in[0] * alpha / 255u);
            out[1] = static_cast<std::uint8_t>(in[1] * alpha / 255u);
            out[2] = static_cast<std::uint8_t>(in[2] * alpha / 255u);
            out[3] = static_cast<std::uint8_t>(alpha);
        }
    }
    // Made apart first, so that the source may be the target.
    target = std::move(made);
    return true;
}

bool DrawLayer(const Picture& layer, std::int32_t x, std::int32_t y, Picture& target) {
    if (!is32Bit(target)) return false;
    Picture premultiplied;
    if (!PremultiplyInto(layer, premultiplied)) return false;
    const std::int64_t left = std::max<std::int64_t>(x, 0);
    const std::int64_t top = std::max<std::int64_t>(y, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + layer.width(), target.width());
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + layer.height(), target.height());
    for (std::int64_t row = top; row < bottom; ++row) {
        const std::uint8_t* source =
            premultiplied.row(static_cast<std::int32_t>(row - y)) + std::size_t(left - x) * 4;
        blendRow(source, target.row(static_cast<std::int32_t>(row)) + std::size_t(left) * 4, right - left);
    }
    return true;
}

bool CreateBitmapForMediaType(const graph::MediaType& type, Picture& picture) {
    picture.destroy();
    if (type.formattype != graph::FORMAT_VideoInfo) return false;
    const std::optional<graph::VideoInfoHeader> info = graph::readVideoInfoHeader(type.format());
    if (!info) return false;
    const graph::BitmapInfoHeader& header = info->bmiHeader;
    PixelFormat format;
    format.bitCount = header.biBitCount;
    format.compression = header.biCompression;
    if (header.biCompression == graph::BI_BITFIELDS) {
        if (info->colours.size() != 3) return false;
        format.masks = {info->colours[0], info->colours[1], info->colours[2]};
    } else if (header.biBitCount <= 8) {
        for (std::uint32_t entry : info->colours) format.colours.push_back(entry & 0x00FFFFFF);
    }
    return picture.create(header.biWidth, header.biHeight, std::move(format));
}

bool RenderCanvasToSample(const Picture& canvas, const graph::MediaType& type, graph::IMediaSample* sample) {
    if (!canvas.hasBitmap() || type.formattype != graph::FORMAT_VideoInfo || sample == nullptr) return false;
    graph::BYTE* data = nullptr;
    if (kel::base::FAILED(sample->GetPointer(&data)) || data == nullptr) return false;
    const std::optional<graph::VideoInfoHeader> info = graph::readVideoInfoHeader(type.format());
    const graph::LONG size = sample->GetSize();
    // Checked before a picture of the type's size is made.
    if (!info || size <= 0 || graph::frameBytes(info->bmiHeader) > std::uint64_t(size)) return false;
    Picture frame;
    if (!CreateBitmapForMediaType(type, frame)) return false;
    convertInto(canvas, frame);
    const std::span<const std::uint8_t> bytes = frame.memory();
    std::memcpy(data, bytes.data(), bytes.size());
    sample->SetActualDataLength(static_cast<graph::LONG>(bytes.size()));
    return true;
}

}  // namespace kel::picture
