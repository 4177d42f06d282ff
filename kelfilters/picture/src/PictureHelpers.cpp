/*
 * Fills, copies, blends and converts pictures one row at a time, keeping no state between calls.
 * Rows are reached through Picture::row, counted from the top, so the loops need not know which
 * way up the memory lies. Sizes and depths are checked before the first byte is written. Blending
 * hands clipped rows to the routines of Blend.h. Rendering into a sample first gets a layout from
 * frameLayoutOf, then lets convertInto write straight into the sample's buffer.
 */
#include "kelpicture/PictureHelpers.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "Blend.h"
#include "PixelConvert.h"

namespace kel::picture {

namespace {

bool is32Bit(const Picture& picture) {
    return picture.hasBitmap() && picture.bitsPerPixel() == 32;
}

// Multiplied in 64 bits, so that a large width x height does not wrap before it is compared with a
// buffer's size.
std::uint64_t pixelBytes(const Picture& picture) {
    return std::uint64_t(picture.width()) * std::uint64_t(picture.height()) * 4;
}

}  // namespace

bool CreateFilledBitmap(Picture& picture, std::int32_t width, std::int32_t height, Transparency transparency,
                        std::uint32_t colour) {
    // Memory order is blue, green, red, alpha, while the colour has blue in bits 16 to 23: opaque
    // 0x000000FF becomes 0, 0, 255, 255, which is red.
    const std::uint8_t pixel[4] = {
        static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
        static_cast<std::uint8_t>(colour),
        static_cast<std::uint8_t>(transparency == Transparency::Transparent ? 0 : 255)};
    if (!picture.create(width, height, PixelFormat{}, AlphaChannel::Yes, pixel[0])) return false;
    // Opaque white and transparent black, the common fills, are one byte repeated.
    if (pixel[0] == pixel[1] && pixel[1] == pixel[2] && pixel[2] == pixel[3]) return true;
    // Only the top row is built pixel by pixel; the others are copies of it.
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
    // The signed height carries the row direction into the header; height() would lose it for
    // top-down pictures.
    header.biHeight = picture.signedHeight();
    header.biPlanes = 1;
    header.biBitCount = picture.bitsPerPixel();
    header.biCompression = graph::BI_RGB;
    // Comes last, because frameBytes works from the fields set above.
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
        // Reversed with height 3 sends picture rows 0, 1, 2 to buffer rows 2, 1, 0.
        const std::int32_t bufferRow = order == RowOrder::Same ? y : height - 1 - y;
        std::memcpy(buffer.data() + std::size_t(bufferRow) * rowBytes, picture.row(y), rowBytes);
    }
    return static_cast<std::int64_t>(pixelBytes(picture));
}

void CopyBitmapToSample(const Picture& picture, graph::IMediaSample* sample, RowOrder order) {
    if (sample == nullptr) return;
    graph::BYTE* data = nullptr;
    if (kel::base::FAILED(sample->GetPointer(&data)) || data == nullptr) return;
    // The size is signed, so zero or less becomes an empty span below instead of wrapping to a
    // huge length. The copy then returns -1 and the sample's actual length stays as it was.
    const graph::LONG size = sample->GetSize();
    const std::int64_t written =
        CopyBitmapToBuffer(picture, std::span<std::uint8_t>(data, size > 0 ? std::size_t(size) : 0), order);
    if (written >= 0) sample->SetActualDataLength(static_cast<graph::LONG>(written));
}

bool PremultiplyInto(const Picture& source, Picture& target) {
    if (!is32Bit(source)) return false;
    // Made apart first, so that the source may be the target.
    Picture made;
    if (!made.create(source.width(), source.signedHeight(), PixelFormat{}, AlphaChannel::Yes)) return false;
    for (std::int32_t y = 0; y < source.height(); ++y)
        premultiplyRow(source.row(y), made.row(y), std::size_t(source.width()));
    target = std::move(made);
    return true;
}

bool DrawLayer(const Picture& layer, std::int32_t x, std::int32_t y, Picture& target) {
    if (!is32Bit(target) || !is32Bit(layer)) return false;
    // The overlap is worked out in 64 bits, since x + width can pass the 32-bit range. A layer 6
    // wide at x = -2 on a target 10 wide gives left 0 and right 4, and reading starts at layer
    // column 2.
    const std::int64_t left = std::max<std::int64_t>(x, 0);
    const std::int64_t top = std::max<std::int64_t>(y, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + layer.width(), target.width());
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + layer.height(), target.height());
    // Without this return, right - left could be negative and turn into an enormous width in the
    // cast below. An empty vertical range needs no such test, as the loop then does not run.
    if (left >= right) return true;  // wholly off to one side
    for (std::int64_t row = top; row < bottom; ++row)
        drawRow(layer.row(static_cast<std::int32_t>(row - y)) + std::size_t(left - x) * 4,
                target.row(static_cast<std::int32_t>(row)) + std::size_t(left) * 4,
                std::size_t(right - left));
    return true;
}

bool CreateBitmapForMediaType(const graph::MediaType& type, Picture& picture) {
    // Destroyed before the type is read, so a refused type leaves no old bitmap behind.
    picture.destroy();
    std::optional<FrameLayout> layout = frameLayoutOf(type);
    return layout && picture.create(layout->width, layout->height, std::move(layout->format));
}

bool RenderCanvasToSample(const Picture& canvas, const graph::MediaType& type, graph::IMediaSample* sample) {
    if (!is32Bit(canvas) || sample == nullptr) return false;
    graph::BYTE* data = nullptr;
    if (kel::base::FAILED(sample->GetPointer(&data)) || data == nullptr) return false;
    const std::optional<FrameLayout> layout = frameLayoutOf(type);
    if (!layout) return false;
    const std::uint64_t rows = layout->rows, stride = layout->stride;
    const graph::LONG size = sample->GetSize();
    // Must come before any write into the sample. As the frame is no larger than a LONG here, the
    // cast for the actual length below cannot overflow either.
    if (size <= 0 || stride * rows > std::uint64_t(size)) return false;
    // The frame is written straight into the sample, as a picture of the type would hold it.
    const bool padded = stride != std::uint64_t(layout->width) * (layout->format.bitCount / 8u);
    // Clears only when the conversion would leave bytes unwritten: row padding, or an area the
    // canvas does not reach. Five 16-bit pixels, for example, fill 10 bytes of a 12-byte row.
    if (padded || canvas.width() < layout->width || canvas.height() < std::int64_t(rows))
        std::memset(data, 0, std::size_t(stride * rows));
    const auto pitch = static_cast<std::ptrdiff_t>(stride);
    // In a bottom-up frame the top row is the last one in memory, so writing starts there and the
    // pitch is negative.
    std::uint8_t* top = layout->height < 0 ? data : data + std::size_t(stride * (rows - 1));
    convertInto(canvas, top, layout->height < 0 ? pitch : -pitch, layout->width,
                static_cast<std::int32_t>(rows), layout->format);
    sample->SetActualDataLength(static_cast<graph::LONG>(stride * rows));
    return true;
}

}  // namespace kel::picture
