/*
 * Reads a media type into a checked pixel layout and packs 32-bit B G R A rows into such a layout.
 * frameLayoutOf does the checking; convertInto relies on a format that has passed it. convertInto
 * limits the area to what source and target share, works out the channel fields once, and passes
 * each row to convertRow, which chooses between palette search, plain copy and bit packing by
 * depth.
 */
#include "PixelConvert.h"

#include <algorithm>
#include <cstring>

#include "graph/FormatBlocks.h"
#include "graph/Guids.h"
#include "kelpicture/ChannelMask.h"

namespace kel::picture {

std::uint8_t nearestColour(std::span<const std::uint32_t> table, std::uint8_t red, std::uint8_t green,
                           std::uint8_t blue) {
    std::size_t best = 0;
    std::uint32_t bestDistance = UINT32_MAX;
    // An exact match ends the search early. The strict comparison below keeps the lowest index on
    // a tie, and the first entry always replaces the start value, as a distance is at most 3 x 255
    // x 255 = 195075.
    for (std::size_t index = 0; index < table.size() && bestDistance != 0; ++index) {
        const int dr = int(table[index] >> 16 & 0xFF) - red;
        const int dg = int(table[index] >> 8 & 0xFF) - green;
        const int db = int(table[index] & 0xFF) - blue;
        const auto distance = static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = index;
        }
    }
    return static_cast<std::uint8_t>(best);
}

std::optional<FrameLayout> frameLayoutOf(const graph::MediaType& type) {
    if (type.formattype != graph::FORMAT_VideoInfo) return std::nullopt;
    const std::optional<graph::VideoInfoHeader> info = graph::readVideoInfoHeader(type.format());
    if (!info) return std::nullopt;
    const graph::BitmapInfoHeader& header = info->bmiHeader;
    FrameLayout layout;
    layout.width = header.biWidth;
    layout.height = header.biHeight;
    layout.format.bitCount = header.biBitCount;
    layout.format.compression = header.biCompression;
    if (header.biCompression == graph::BI_BITFIELDS) {
        // Masks the block announces but does not hold are not made up.
        if (info->colours.size() != 3) return std::nullopt;
        layout.format.masks = {info->colours[0], info->colours[1], info->colours[2]};
    } else if (header.biBitCount <= 8) {
        // The top byte of an entry is dropped, leaving 0x00RRGGBB as nearestColour expects.
        for (std::uint32_t entry : info->colours) layout.format.colours.push_back(entry & 0x00FFFFFF);
    }
    // Turning away height 0 here also keeps the stride division below from dividing by zero.
    if (layout.width <= 0 || layout.height == 0 || !drawableFormat(layout.format)) return std::nullopt;
    // Negated in 64 bits because the lowest 32-bit height has no positive 32-bit counterpart; it
    // gives 2147483648 rows.
    layout.rows =
        layout.height < 0 ? std::uint32_t(-std::int64_t{layout.height}) : std::uint32_t(layout.height);
    // The padded frame size divided by its rows: 5 x 3 at 16 bits is 36 bytes, so 12 per row, 2 of
    // them padding.
    layout.stride = graph::frameBytes(header) / layout.rows;
    return layout;
}

namespace {

// The masks of a 16- or 32-bit layout: its own for BI_BITFIELDS, 5-5-5 or 8-8-8 otherwise.
std::array<ChannelField, 3> packedFields(const PixelFormat& format) {
    // The fields are dereferenced unchecked, so the masks must be ones that channelField accepts
    // at this depth.
    if (format.compression == graph::BI_BITFIELDS)
        return {*channelField(format.masks[0], format.bitCount),
                *channelField(format.masks[1], format.bitCount),
                *channelField(format.masks[2], format.bitCount)};
    if (format.bitCount == 16) return {ChannelField{10, 5}, ChannelField{5, 5}, ChannelField{0, 5}};
    return {ChannelField{16, 8}, ChannelField{8, 8}, ChannelField{0, 8}};
}

void convertRow(const std::uint8_t* source, std::uint8_t* target, std::int32_t width,
                const PixelFormat& format, const std::array<ChannelField, 3>& fields) {
    switch (format.bitCount) {
        case 8:
            for (std::int32_t x = 0; x < width; ++x, source += 4)
                target[x] = nearestColour(format.colours, source[2], source[1], source[0]);
            return;
        case 24:
            // Source and target share the order blue, green, red; only the alpha byte is left out.
            for (std::int32_t x = 0; x < width; ++x, source += 4, target += 3) std::memcpy(target, source, 3);
            return;
        default:
            break;
    }
    // Plain 32-bit rows are copied whole, so the canvas's alpha reaches the sample in the fourth
    // byte.
    if (format.bitCount == 32 && format.compression == graph::BI_RGB) {
        std::memcpy(target, source, std::size_t(width) * 4);
        return;
    }
    // Two or four bytes per pixel, lowest first: full red in 5-5-5 packs to 0x7C00 and is stored
    // as 00 7C.
    const unsigned bytes = format.bitCount / 8u;
    for (std::int32_t x = 0; x < width; ++x, source += 4, target += bytes) {
        const std::uint32_t value = packChannel(source[2], fields[0]) | packChannel(source[1], fields[1]) |
                                    packChannel(source[0], fields[2]);
        for (unsigned byte = 0; byte < bytes; ++byte)
            target[byte] = static_cast<std::uint8_t>(value >> (8 * byte));
    }
}

}  // namespace

void convertInto(const Picture& source, std::uint8_t* top, std::ptrdiff_t pitch, std::int32_t width,
                 std::int32_t height, const PixelFormat& format) {
    if (!source.hasBitmap() || source.bitsPerPixel() != 32) return;
    const std::int32_t columns = std::min(source.width(), width);
    const std::int32_t rows = std::min(source.height(), height);
    std::array<ChannelField, 3> fields{};
    // The fields stay zero at 8 and 24 bits, where convertRow returns before reading them.
    if (format.bitCount == 16 || format.bitCount == 32) fields = packedFields(format);
    for (std::int32_t y = 0; y < rows; ++y)
        convertRow(source.row(y), top + y * pitch, columns, format, fields);
}

}  // namespace kel::picture
