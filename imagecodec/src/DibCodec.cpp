// Codes 1 (DIB) and 2 (BMP). Sizes are computed in 64 bits and every table and row is checked
// against the data before it is read.

#include <algorithm>
#include <bit>
#include <optional>
#include <stdexcept>

#include "CodecErrors.h"
#include "ImageCodecs.h"

namespace kel::imagecodec::detail {

namespace {

// The smallest header accepted. The 108- and 124-byte ones begin with the same 40 bytes, so one
// set of offsets serves all three.
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kCompressionRgb = 0;
constexpr std::uint32_t kCompressionRle8 = 1;
constexpr std::uint32_t kCompressionRle4 = 2;
constexpr std::uint32_t kCompressionBitfields = 3;
// Limit for each side, checked before the product. At 32 bits a pixel a row is then at most 262140
// bytes, so stride times height stays far inside 64 bits.
constexpr std::uint32_t kMaxSide = 65535;

// Little-endian, put together from single bytes, so neither the machine's byte order nor alignment
// matters. There is no bounds check: the caller must know that at + 1 is inside the data.
std::uint32_t readU16(std::span<const std::uint8_t> data, std::size_t at) {
    return data[at] | (std::uint32_t{data[at + 1]} << 8);
}

std::uint32_t readU32(std::span<const std::uint8_t> data, std::size_t at) {
    return readU16(data, at) | (readU16(data, at + 2) << 16);
}

void putU16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void putU32(std::uint8_t* at, std::uint32_t value) {
    putU16(at, value & 0xFFFF);
    putU16(at + 2, value >> 16);
}

// rowStride and the packing loops divide 8 by the depth, so a depth of 0 or 3 has to be stopped
// here first.
bool knownDepth(std::uint32_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Bytes of one stored row, rounded up to a multiple of 4. Nine pixels of 1 bit take (9 + 7) / 8 =
// 2 bytes, padded to 4; three pixels of 24 bits take 9, padded to 12.
std::uint64_t rowStride(std::uint64_t width, std::uint32_t bits) {
    std::uint64_t bytes = 0;
    if (bits >= 8) {
        bytes = width * bits / 8;
    } else {
        const std::uint32_t perByte = 8 / bits;
        bytes = (width + perByte - 1) / perByte;
    }
    return (bytes + 3) & ~std::uint64_t{3};
}

// One colour channel of a 16- or 32-bit pixel, widened to 8 bits by floor(v x 255 / max): for five
// bits that is 8v + floor(7v / 31), 31 giving 255.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    // A zero mask leaves shift and max at 0, because countr_zero would give 32, too large for a
    // 32-bit shift. For 0x7C00 shift is 10 and max is 31.
    explicit Channel(std::uint32_t bits) : mask(bits) {
        if (mask != 0) {
            shift = std::countr_zero(mask);
            max = mask >> shift;
        }
    }
    // With mask 0x7C00 a field of 16 gives 16 x 255 / 31 = 131. The product is taken in 64 bits
    // because a mask may cover all 32 bits. A channel without a mask reads as 0, which also avoids
    // dividing by zero.
    std::uint32_t operator()(std::uint32_t pixel) const {
        if (max == 0) return 0;
        return static_cast<std::uint32_t>(std::uint64_t{(pixel & mask) >> shift} * 255 / max);
    }
};

struct Masks {
    Channel red, green, blue;
    std::uint32_t colour(std::uint32_t pixel) const {
        return (red(pixel) << 16) | (green(pixel) << 8) | blue(pixel);
    }
};

// Run-length rows (8 bits a pixel in RLE8, 4 in RLE4), bottom row first, into the zeroed indices
// of `image`. Every run is checked against its row and the picture, every byte against the data;
// pixels that a delta skips keep index 0. A run may cover the row's padding (ImageMagick encodes
// the padded row): those pixels are dropped. Returns where the end-of-bitmap code ends.
std::uint64_t decodeRunLengths(std::span<const std::uint8_t> data, std::uint64_t start, std::uint32_t bits,
                               KelImagePixelInfo& image) {
    const std::uint64_t width = image.width;
    const std::uint64_t height = image.height;
    // The padded row counted in pixels: five RLE4 pixels take 3 bytes, padded to 4, so a run may
    // reach 8 pixels. x never passes this value, which keeps rowPixels - x from wrapping.
    const std::uint64_t rowPixels = rowStride(width, bits) * 8 / bits;
    std::uint64_t at = start;
    std::uint64_t x = 0;
    std::uint64_t y = 0;  // stored row, 0 the bottom one
    // Hands out the next count bytes and moves past them. The position never passes data.size(),
    // so the subtraction cannot wrap; this relies on start being inside the data, which
    // decodeDibAt checks.
    auto take = [&](std::uint64_t count) {
        if (count > data.size() - at) throw std::runtime_error(kDibTruncated);
        const std::uint64_t from = at;
        at += count;
        return data.data() + from;
    };
    // Room for `count` pixels from x in the current row; returns how many of them are inside the
    // picture and where they go.
    auto place = [&](std::uint64_t count, std::uint32_t*& target) {
        // An end-of-line code after the top row leaves y equal to height. That is accepted as long
        // as no run follows it.
        if (y >= height || count > rowPixels - x) throw std::runtime_error(kDibRunLength);
        target = image.pixels.data() + (height - 1 - y) * width + x;
        const std::uint64_t inside = x < width ? std::min(count, width - x) : 0;
        x += count;
        return inside;
    };
    // Each turn consumes at least two bytes, so the loop ends at the end-of-bitmap code or when
    // take throws at the end of the data.
    for (;;) {
        const std::uint8_t* pair = take(2);
        const std::uint32_t count = pair[0];
        std::uint32_t* target = nullptr;
        if (count != 0) {
            // An encoded run: the second byte repeated (RLE4: its two indices alternating).
            const std::uint32_t even = bits == 8 ? pair[1] : pair[1] >> 4;
            const std::uint32_t odd = bits == 8 ? pair[1] : pair[1] & 0x0F;
            const std::uint64_t inside = place(count, target);
            // The alternation starts at the run's first pixel, not at an even column: a count of 5
            // with byte 0x12 gives 1 2 1 2 1.
            for (std::uint64_t i = 0; i < inside; ++i) target[i] = i % 2 == 0 ? even : odd;
            continue;
        }
        switch (pair[1]) {
            case 0:  // end of line
                x = 0;
                ++y;
                break;
            case 1:  // end of bitmap
                return at;
            case 2: {  // delta: right, then up
                const std::uint8_t* move = take(2);
                // A delta of zero rows passes even when y already equals height, since nothing is
                // drawn until place checks the row. The move to the right may end in the padding.
                if (move[0] > rowPixels - x || (move[1] != 0 && y + move[1] >= height))
                    throw std::runtime_error(kDibRunLength);
                x += move[0];
                y += move[1];
                break;
            }
            default: {  // absolute run, padded to 16 bits
                const std::uint32_t pixels = pair[1];
                const std::uint64_t bytes = bits == 8 ? pixels : (pixels + 1) / 2;
                const std::uint64_t inside = place(pixels, target);
                // Five RLE4 pixels take 3 bytes, and 4 are consumed here. Without the rounding the
                // next pair would be read one byte early.
                const std::uint8_t* source = take((bytes + 1) & ~std::uint64_t{1});
                for (std::uint64_t i = 0; i < inside; ++i) {
                    if (bits == 8)
                        target[i] = source[i];
                    else
                        target[i] = i % 2 == 0 ? source[i / 2] >> 4 : source[i / 2] & 0x0F;
                }
                break;
            }
        }
    }
}

// Decodes the DIB at the start of `data`; `pixelOffset` (relative to `data`) places the rows where
// a BMP file header says, otherwise they follow the colour table.
std::size_t decodeDibAt(std::span<const std::uint8_t> data, std::optional<std::uint64_t> pixelOffset,
                        KelImagePixelInfo& image) {
    if (data.size() < kInfoHeaderSize) throw std::runtime_error(kDibTooSmall);
    const std::uint32_t headerSize = readU32(data, 0);
    if (headerSize != 40 && headerSize != 108 && headerSize != 124) throw std::runtime_error(kDibHeaderSize);
    if (data.size() < headerSize) throw std::runtime_error(kDibTruncated);

    const std::uint32_t width = readU32(data, 4);
    const auto signedHeight = static_cast<std::int32_t>(readU32(data, 8));
    const bool topDown = signedHeight < 0;
    // Negated in 64 bits because -2147483648 has no positive 32-bit counterpart; it becomes
    // 2147483648 and the side limit rejects it.
    const std::uint64_t height = topDown ? -std::int64_t{signedHeight} : signedHeight;
    if (width > kMaxSide || height > kMaxSide) throw std::runtime_error(kDibSizeInvalid);
    checkPictureSize(width, height, kDibSizeInvalid);

    const std::uint32_t bits = readU16(data, 14);
    if (!knownDepth(bits)) throw std::runtime_error(kDibBitCount);
    const std::uint32_t compression = readU32(data, 16);
    const std::uint32_t coloursUsed = readU32(data, 32);

    std::uint64_t tableStart = headerSize;
    // Layouts for pixels that bring no masks: 5 bits a channel at 16 bits, 8 bits a channel at 32.
    // Masks read from the data replace them.
    Masks masks{Channel(0x7C00), Channel(0x03E0), Channel(0x001F)};
    if (bits == 32) masks = Masks{Channel(0xFF0000), Channel(0x00FF00), Channel(0x0000FF)};
    if (compression == kCompressionBitfields) {
        if (bits != 16 && bits != 32) throw std::runtime_error(kDibCompression);
        // The three masks follow a 40-byte header and sit inside the larger ones.
        if (headerSize == kInfoHeaderSize) tableStart += 12;
        // tableStart is at least 52 here, and the masks lie at bytes 40 to 51 for every header
        // size, so this one check covers the three reads.
        if (data.size() < tableStart) throw std::runtime_error(kDibTruncated);
        masks = Masks{Channel(readU32(data, 40)), Channel(readU32(data, 44)), Channel(readU32(data, 48))};
    } else if (compression == kCompressionRle8 || compression == kCompressionRle4) {
        // Run lengths hold 8- or 4-bit indices and are stored bottom row first only.
        if (bits != (compression == kCompressionRle8 ? 8u : 4u) || topDown)
            throw std::runtime_error(kDibCompression);
    } else if (compression != kCompressionRgb) {
        throw std::runtime_error(kDibCompression);
    }
    const bool runLengths = compression == kCompressionRle8 || compression == kCompressionRle4;

    // A count of zero means a full table at the palette depths, 16 entries for 4 bits, and no
    // table from 16 bits up.
    std::uint64_t entries = (bits >= 16 || coloursUsed != 0) ? coloursUsed : std::uint64_t{1} << bits;
    std::uint64_t pixelStart = 0;
    if (pixelOffset) {
        if (*pixelOffset < tableStart) throw std::runtime_error(kBmpBadOffset);
        // The table may not run into the rows: with a 40-byte header and an offset of 104, 256
        // entries are cut to (104 - 40) / 4 = 16.
        entries = std::min(entries, (*pixelOffset - tableStart) / 4);
        pixelStart = *pixelOffset;
    } else {
        pixelStart = tableStart + 4 * entries;
    }
    if (tableStart + 4 * entries > data.size()) throw std::runtime_error(kDibTruncated);
    if (pixelStart > data.size()) throw std::runtime_error(kDibTruncated);
    const std::uint64_t stride = rowStride(width, bits);
    const std::uint64_t end = pixelStart + stride * height;
    // Run-length data have no length known in advance, so decodeRunLengths checks them as it goes.
    // For plain rows this test comes before the allocation, so a short input that claims a large
    // picture fails without asking for the memory.
    if (!runLengths && end > data.size()) throw std::runtime_error(kDibTruncated);

    image.bitsPerPixel = bits;
    image.width = width;
    image.height = static_cast<std::uint32_t>(height);
    image.palette.clear();
    // A true-colour DIB may carry a table (for display on palette devices); its pixels stay colours.
    if (bits <= 8) {
        image.palette.reserve(entries);
        for (std::uint64_t i = 0; i < entries; ++i) {
            const std::size_t at = tableStart + 4 * i;
            // A table entry is stored as blue, green, red and a fourth byte that is ignored.
            image.palette.push_back((std::uint32_t{data[at + 2]} << 16) | (std::uint32_t{data[at + 1]} << 8) |
                                    data[at]);
        }
    }
    image.pixels = allocatePixels(std::uint64_t{width} * height);
    if (runLengths) return static_cast<std::size_t>(decodeRunLengths(data, pixelStart, bits, image));

    for (std::uint64_t y = 0; y < height; ++y) {
        const std::uint64_t stored = topDown ? y : height - 1 - y;
        const std::uint8_t* row = data.data() + pixelStart + stored * stride;
        std::uint32_t* target = image.pixels.data() + y * width;
        if (bits < 8) {
            const std::uint32_t perByte = 8 / bits;
            const std::uint32_t valueMask = (1u << bits) - 1;
            for (std::uint32_t x = 0; x < width; ++x) {
                // The leftmost pixel sits in the highest bits: at 2 bits a pixel, x = 1 gives a
                // shift of 8 - 2 x 2 = 4.
                const std::uint32_t shift = 8 - (x % perByte + 1) * bits;
                target[x] = (row[x / perByte] >> shift) & valueMask;
            }
        } else if (bits == 8) {
            std::copy(row, row + width, target);
        } else if (bits == 16) {
            for (std::uint32_t x = 0; x < width; ++x)
                target[x] = masks.colour(row[2 * x] | (row[2 * x + 1] << 8));
        } else if (bits == 24) {
            for (std::uint32_t x = 0; x < width; ++x, row += 3)
                target[x] = (std::uint32_t{row[2]} << 16) | (std::uint32_t{row[1]} << 8) | row[0];
        } else {
            for (std::uint32_t x = 0; x < width; ++x, row += 4)
                target[x] =
                    masks.colour(row[0] | (row[1] << 8) | (row[2] << 16) | (std::uint32_t{row[3]} << 24));
        }
    }
    // Includes the padding of the last row and counts from the start of the DIB, so decodeBmp adds
    // its own 14 bytes.
    return static_cast<std::size_t>(end);
}

// Writes the DIB after `prefix` bytes that the caller fills.
void writeDib(const KelImagePixelInfo& image, bool topDown, std::size_t prefix,
              std::vector<std::uint8_t>& out) {
    std::uint32_t bits = image.bitsPerPixel;
    // Without a palette the pixels are colours, whatever depth the picture was read with.
    if (image.palette.empty() && bits <= 8) bits = 24;
    // Checked before out is touched, so an unsupported depth leaves the caller's vector as it was.
    if (!knownDepth(bits)) throw std::runtime_error(kDibBitCount);
    const std::uint64_t width = image.width;
    const std::uint64_t height = image.height;
    const std::uint64_t stride = rowStride(width, bits);
    // A palette is written at any depth. For 16 bits and up decodeDibAt steps over it again by the
    // count stored at byte 32.
    const std::uint64_t tableSize = 4 * std::uint64_t{image.palette.size()};
    const std::uint64_t pixelStart = prefix + kInfoHeaderSize + tableSize;

    // The zero fill is relied on below: row padding, the remaining header fields and the fourth
    // byte of table entries and 32-bit pixels are not written again, and indices under 8 bits are
    // merged in with OR.
    out.assign(static_cast<std::size_t>(pixelStart + stride * height), 0);
    std::uint8_t* header = out.data() + prefix;
    putU32(header, kInfoHeaderSize);
    putU32(header + 4, image.width);
    // A negative height marks rows stored top first; two rows become 0xFFFFFFFE.
    putU32(header + 8, topDown ? static_cast<std::uint32_t>(-std::int64_t{image.height}) : image.height);
    putU16(header + 12, 1);
    putU16(header + 14, bits);
    putU32(header + 16, kCompressionRgb);
    putU32(header + 20, static_cast<std::uint32_t>(stride * height));
    putU32(header + 32, static_cast<std::uint32_t>(image.palette.size()));
    std::uint8_t* table = header + kInfoHeaderSize;
    for (std::uint32_t colour : image.palette) {
        table[0] = static_cast<std::uint8_t>(colour);
        table[1] = static_cast<std::uint8_t>(colour >> 8);
        table[2] = static_cast<std::uint8_t>(colour >> 16);
        table += 4;
    }

    for (std::uint64_t y = 0; y < height; ++y) {
        const std::uint64_t stored = topDown ? y : height - 1 - y;
        std::uint8_t* row = out.data() + pixelStart + stored * stride;
        const std::uint32_t* source = image.pixels.data() + y * width;
        if (bits < 8) {
            const std::uint32_t perByte = 8 / bits;
            const std::uint32_t valueMask = (1u << bits) - 1;
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint32_t shift = 8 - (x % perByte + 1) * bits;
                // Bits of an index above the depth are cut off, or they would spill into the
                // neighbouring pixels of the byte.
                row[x / perByte] |= static_cast<std::uint8_t>((source[x] & valueMask) << shift);
            }
        } else if (bits == 8) {
            for (std::uint32_t x = 0; x < width; ++x) row[x] = static_cast<std::uint8_t>(source[x]);
        } else if (bits == 16) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint32_t c = source[x];
                // Keeps the top five bits of each channel, the layout decodeDibAt assumes without
                // masks. 0xFF8040 becomes 31, 16 and 8, stored as 0x7E08, and reads back as
                // 0xFF8341.
                putU16(row + 2 * x, ((c >> 19) & 0x1F) << 10 | ((c >> 11) & 0x1F) << 5 | ((c >> 3) & 0x1F));
            }
        } else {
            const std::uint32_t step = bits / 8;
            for (std::uint32_t x = 0; x < width; ++x, row += step) {
                row[0] = static_cast<std::uint8_t>(source[x]);
                row[1] = static_cast<std::uint8_t>(source[x] >> 8);
                row[2] = static_cast<std::uint8_t>(source[x] >> 16);
            }
        }
    }
}

}  // namespace

std::size_t decodeDib(std::span<const std::uint8_t> data, KelImagePixelInfo& image) {
    return decodeDibAt(data, std::nullopt, image);
}

std::size_t decodeBmp(std::span<const std::uint8_t> data, KelImagePixelInfo& image) {
    // The offset field ends at byte 13, so 14 bytes cover the file header fields read here.
    if (data.size() <= 13) throw std::runtime_error(kBmpTooSmall);
    // Only a size field larger than the data is refused. With extra bytes at the end, the returned
    // count tells the caller where the picture stopped.
    if (data.size() < readU32(data, 2)) throw std::runtime_error(kBmpBadSize);
    if (readU16(data, 0) != 0x4D42) throw std::runtime_error(kBmpNotBmp);
    // An offset of 0 (written by some tools) means the rows follow the colour table.
    const std::uint32_t offset = readU32(data, 10);
    std::optional<std::uint64_t> pixelOffset;
    if (offset != 0) {
        if (offset < kFileHeaderSize) throw std::runtime_error(kBmpBadOffset);
        // The file counts the offset from its own start and decodeDibAt from the DIB: 54 becomes
        // 40, directly after a 40-byte header.
        pixelOffset = offset - kFileHeaderSize;
    }
    return kFileHeaderSize + decodeDibAt(data.subspan(kFileHeaderSize), pixelOffset, image);
}

void encodeDib(const KelImagePixelInfo& image, bool topDown, std::vector<std::uint8_t>& out) {
    writeDib(image, topDown, 0, out);
}

void encodeBmp(const KelImagePixelInfo& image, bool topDown, std::vector<std::uint8_t>& out) {
    // Has to run first: it sizes out for both headers and leaves the first 14 bytes zero for the
    // fields below. With 256 palette entries the pixel offset is then 14 + 40 + 1024 = 1078.
    writeDib(image, topDown, kFileHeaderSize, out);
    out[0] = 'B';
    out[1] = 'M';
    putU32(out.data() + 2, static_cast<std::uint32_t>(out.size()));
    putU32(out.data() + 10,
           kFileHeaderSize + kInfoHeaderSize + 4 * static_cast<std::uint32_t>(image.palette.size()));
}

}  // namespace kel::imagecodec::detail
