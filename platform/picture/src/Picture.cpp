/*
 * Validates pixel formats and manages the single memory block behind a picture. Creation empties
 * the picture first and sets the size fields only once the block exists, so a failure leaves it
 * empty. Row access then turns a row counted from the top into a place in memory, using the stored
 * stride and the sign of the height.
 */
#include "kelpicture/Picture.h"

#include <cstring>
#include <new>

#include "kelpicture/ChannelMask.h"

namespace kel::picture {

std::optional<ChannelField> channelField(std::uint32_t mask, unsigned bitCount) {
    // Must come first: counting the trailing zeros of 0 is undefined.
    if (mask == 0) return std::nullopt;
    const unsigned shift = static_cast<unsigned>(__builtin_ctz(mask));
    const std::uint32_t run = mask >> shift;
    // Adding 1 to a run of ones clears it all: mask 0x07E0 gives run 0x3F, and 0x3F & 0x40 is 0,
    // so shift 5 and width 6. A run of 5 leaves 5 & 6 = 4 and is refused.
    if ((run & (run + 1)) != 0) return std::nullopt;  // not one run of ones
    const unsigned width = static_cast<unsigned>(__builtin_popcount(run));
    if (width > 8 || shift + width > bitCount) return std::nullopt;
    return ChannelField{shift, width};
}

bool drawableFormat(const PixelFormat& format) {
    switch (format.compression) {
        case kBiRgb:
            if (format.bitCount == 8) return !format.colours.empty() && format.colours.size() <= 256;
            return format.bitCount == 16 || format.bitCount == 24 || format.bitCount == 32;
        case kBiBitfields:
            if (format.bitCount != 16 && format.bitCount != 32) return false;
            for (std::uint32_t mask : format.masks)
                if (!channelField(mask, format.bitCount)) return false;
            return true;
        default:
            return false;
    }
}

bool Picture::create(std::int32_t width, std::int32_t height, PixelFormat format, AlphaChannel alpha,
                     std::uint8_t fill) {
    // The format parameter is a copy, so passing this picture's own format() survives the reset.
    destroy();
    if (width <= 0 || height == 0 || !drawableFormat(format)) return false;
    // Widened before negating, since the lowest 32-bit height has no positive 32-bit counterpart.
    const std::uint64_t rows = height < 0 ? std::uint64_t(-std::int64_t{height}) : std::uint64_t(height);
    // Rounds the row's bits up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) /
    // 32 = 3 words, 12 bytes.
    const std::uint64_t stride = (std::uint64_t(width) * format.bitCount + 31) / 32 * 4;
    // At no more than 32 bits per pixel the product still fits 64 bits. The limit also keeps rows
    // within what height() can return.
    if (stride * rows > kMaxBytes) return false;
    m_bits.reset(new (std::nothrow) std::uint8_t[stride * rows]);
    if (m_bits == nullptr) return false;
    std::memset(m_bits.get(), fill, stride * rows);
    m_size = static_cast<std::size_t>(stride * rows);
    m_stride = static_cast<std::size_t>(stride);
    m_width = width;
    m_height = height;
    m_rows = static_cast<std::uint32_t>(rows);
    m_format = std::move(format);
    m_alpha = alpha;
    return true;
}

void Picture::destroy() {
    m_bits.reset();
    m_size = m_stride = 0;
    m_width = m_height = 0;
    m_rows = 0;
    m_format = PixelFormat{};
    m_alpha = AlphaChannel::No;
}

// y must lie inside the picture; nothing here checks it. In a bottom-up picture of 10 rows, row 0
// is memory row 9.
std::size_t Picture::rowOffset(std::int32_t y) const {
    const std::uint32_t memoryRow = isTopDown() ? std::uint32_t(y) : m_rows - 1 - std::uint32_t(y);
    return std::size_t{memoryRow} * m_stride;
}

std::uint8_t* Picture::row(std::int32_t y) {
    return m_bits.get() + rowOffset(y);
}

const std::uint8_t* Picture::row(std::int32_t y) const {
    return m_bits.get() + rowOffset(y);
}

std::ptrdiff_t Picture::pitch() const {
    const auto stride = static_cast<std::ptrdiff_t>(m_stride);
    return isTopDown() ? stride : -stride;
}

}  // namespace kel::picture
