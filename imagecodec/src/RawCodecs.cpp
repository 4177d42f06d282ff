// Codes 6-10: raw pixel layouts of the picture's own size. The parameters are checked before any
// byte is read or written, the data's length before decoding.

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "CodecErrors.h"
#include "ImageCodecs.h"

namespace kel::imagecodec::detail {

namespace {

// Ends the call by throwing, so the layout builders can treat each value that passed its test as
// valid from there on.
[[noreturn]] void badParameter(const char* name) {
    throw std::runtime_error(std::string("Raw layout parameter is invalid: ") + name);
}

// Data longer than required is accepted. The rest is ignored, and decodeRaw returns the length it
// used rather than data.size().
void checkLength(std::span<const std::uint8_t> data, std::uint64_t required) {
    if (data.size() < required) throw std::runtime_error(kRawTooShort);
}

// A stream of bit fields, most significant bit first within each byte; with the swap, byte i is
// stored at i XOR 1.
class BitStream {
public:
    // Keeps the pointer without owning the bytes or knowing their length, so callers must check or
    // size the buffer before the first access.
    BitStream(std::uint8_t* bytes, bool swap) : m_bytes(bytes), m_swap(swap) {}

    // Joins the bytes the field touches into one number, shifts off the bits after the field and
    // masks those before it. For position 5 and 6 bits it joins bytes 0 and 1, shifts right by 16
    // - 11 = 5 and masks with 63. bits must be at least 1; the layouts give at most 16, which
    // touches three bytes at worst.
    std::uint32_t read(std::uint64_t position, std::uint32_t bits) const {
        std::uint64_t value = 0;
        const std::uint64_t first = position / 8;
        const std::uint64_t last = (position + bits - 1) / 8;
        for (std::uint64_t i = first; i <= last; ++i) value = (value << 8) | byteAt(i);
        const std::uint64_t shift = (last + 1) * 8 - (position + bits);
        return static_cast<std::uint32_t>((value >> shift) & ((std::uint64_t{1} << bits) - 1));
    }
    // Sets the one bits and leaves zeros as they are, so the buffer must be zeroed first and each
    // position written once.
    void write(std::uint64_t position, std::uint32_t bits, std::uint32_t value) {
        for (std::uint32_t i = 0; i < bits; ++i) {
            const std::uint64_t at = position + i;
            if ((value >> (bits - 1 - i)) & 1)
                m_bytes[index(at / 8)] |= static_cast<std::uint8_t>(0x80 >> (at % 8));
        }
    }

private:
    // XOR 1 exchanges the two bytes of each pair: 0 with 1, 2 with 3. With the swap the buffer
    // needs an even length, or the last byte's partner lies outside it.
    std::uint64_t index(std::uint64_t i) const { return m_swap ? i ^ 1 : i; }
    std::uint8_t byteAt(std::uint64_t i) const { return m_bytes[index(i)]; }

    std::uint8_t* m_bytes;
    bool m_swap;
};

// Scales 0-255 to the field's full range and drops the fraction: at 5 bits 255 gives 31 and 128
// gives 128 x 31 / 255 = 15. The 64-bit product leaves room for any field width used here.
std::uint32_t toField(std::uint32_t channel, std::uint32_t bits) {
    return static_cast<std::uint32_t>(std::uint64_t{channel} * ((std::uint64_t{1} << bits) - 1) / 255);
}

// The inverse scaling, also rounded down, so 15 at 5 bits returns as 123, not 128, while 0 and the
// largest value come back exactly. A width of 0 would divide by zero; packedLayout refuses it.
std::uint32_t fromField(std::uint32_t value, std::uint32_t bits) {
    return static_cast<std::uint32_t>(std::uint64_t{value} * 255 / ((std::uint64_t{1} << bits) - 1));
}

// Codes 7 and 10: padding, then the channels in stored order.
struct PackedLayout {
    std::uint32_t padding = 0;
    std::uint32_t bits[3] = {};  // stored order
    int shifts[3] = {};          // where each stored channel sits in 0x00RRGGBB
    std::uint32_t channels = 3;
    bool swap = false;

    // Holds for gray too, because its unused widths stay 0.
    std::uint32_t pixelBits() const { return padding + bits[0] + bits[1] + bits[2]; }
    // Pixels follow each other without row alignment, so only the whole picture is rounded up to a
    // byte. Three 12-bit pixels take 36 bits, thus 5 bytes, and 6 with the swap, which needs whole
    // pairs.
    std::uint64_t bytes(std::uint64_t pixels) const {
        const std::uint64_t total = (pixels * pixelBits() + 7) / 8;
        return swap ? (total + 1) & ~std::uint64_t{1} : total;
    }
};

// Turns the parameters into the one description that both decodePacked and encodePacked follow, so
// reading and writing cannot disagree about the layout.
PackedLayout packedLayout(KelImageCodec code, const KelImageCodecParameters& p) {
    PackedLayout layout;
    auto check = [](std::uint32_t bits, const char* name) {
        if (bits == 0 || bits > 16) badParameter(name);
    };
    if (code == KelImageCodec::Gray) {
        check(p.grayBits, "grayBits");
        layout.bits[0] = p.grayBits;
        // The single gray field uses the red byte's place: decodePacked spreads it from there to
        // the other channels, and encodePacked takes it from there.
        layout.shifts[0] = 16;
        layout.channels = 1;
        return layout;
    }
    check(p.redBits, "redBits");
    check(p.greenBits, "greenBits");
    check(p.blueBits, "blueBits");
    // The padding is tested alone first because a huge value could wrap the 32-bit sum and pass
    // the second test.
    if (p.paddingBits > 32 || p.redBits + p.greenBits + p.blueBits + p.paddingBits > 32)
        badParameter("paddingBits");
    layout.padding = p.paddingBits;
    if (p.blueFirst) {
        // Widths and shifts must change places together, since entry c of both arrays describes
        // the same stored channel.
        layout.bits[0] = p.blueBits, layout.bits[1] = p.greenBits, layout.bits[2] = p.redBits;
        layout.shifts[0] = 0, layout.shifts[1] = 8, layout.shifts[2] = 16;
    } else {
        layout.bits[0] = p.redBits, layout.bits[1] = p.greenBits, layout.bits[2] = p.blueBits;
        layout.shifts[0] = 16, layout.shifts[1] = 8, layout.shifts[2] = 0;
    }
    // The swap works on pairs of bytes, so it is dropped for pixels wider than 16 bits, whatever
    // wordSwap says.
    layout.swap = p.wordSwap && layout.pixelBits() <= 16;
    return layout;
}

void decodePacked(const PackedLayout& layout, std::span<const std::uint8_t> data, KelImagePixelInfo& image) {
    const std::uint64_t count = image.pixels.size();
    // The length includes the swap's rounding to an even count, which keeps index() inside the
    // data for the last byte.
    checkLength(data, layout.bytes(count));
    // The stream is only read.
    const BitStream stream(const_cast<std::uint8_t*>(data.data()), layout.swap);
    // Runs on over row ends: a new row starts at the very next bit, not at a byte boundary.
    std::uint64_t position = 0;
    for (std::uint32_t& pixel : image.pixels) {
        position += layout.padding;
        std::uint32_t colour = 0;
        for (std::uint32_t c = 0; c < layout.channels; ++c) {
            colour |= fromField(stream.read(position, layout.bits[c]), layout.bits[c]) << layout.shifts[c];
            position += layout.bits[c];
        }
        // Copies the gray value into all three bytes: 0x7B0000 becomes 0x7B and then 0x7B7B7B.
        if (layout.channels == 1) colour = (colour >> 16) * 0x010101u;
        pixel = colour;
    }
}

void encodePacked(const PackedLayout& layout, const std::vector<std::uint32_t>& colours,
                  std::vector<std::uint8_t>& out) {
    // The zeros are required, as BitStream::write only sets bits. They are also what the padding
    // fields keep.
    out.assign(static_cast<std::size_t>(layout.bytes(colours.size())), 0);
    BitStream stream(out.data(), layout.swap);
    std::uint64_t position = 0;
    for (std::uint32_t colour : colours) {
        position += layout.padding;
        for (std::uint32_t c = 0; c < layout.channels; ++c) {
            stream.write(position, layout.bits[c],
                         toField((colour >> layout.shifts[c]) & 0xFF, layout.bits[c]));
            position += layout.bits[c];
        }
    }
}

// Code 9: indices at the picture's depth, rows of whole or partly used bytes.
struct IndexLayout {
    std::uint32_t bits = 0;
    std::uint64_t rowBytes = 0;
    std::uint64_t rowPixels = 0;  // pixels stored in a row; the others are 0
};

IndexLayout indexLayout(const KelImagePixelInfo& image, const KelImageCodecParameters& p) {
    IndexLayout layout;
    // The depth comes from the picture, not from the parameters. The four depths allowed divide 8,
    // so an index never crosses a byte.
    layout.bits = image.bitsPerPixel;
    if (layout.bits != 1 && layout.bits != 2 && layout.bits != 4 && layout.bits != 8)
        badParameter("bitsPerPixel");
    const std::uint64_t rowBits = std::uint64_t{image.width} * layout.bits;
    // Ten 1-bit pixels fill one byte with wholeBytes and two without it.
    layout.rowBytes = p.wholeBytes ? rowBits / 8 : (rowBits + 7) / 8;
    // In that example wholeBytes leaves min(10, 8) = 8 pixels in the row; without it all 10 are
    // stored, and the last 6 bits are spare.
    layout.rowPixels = std::min<std::uint64_t>(image.width, layout.rowBytes * 8 / layout.bits);
    return layout;
}

// Code 8.
struct YuvLayout {
    std::uint64_t width = 0, height = 0;
    // Pixels across and down that share one chroma sample.
    std::uint32_t h = 1, v = 1;
    std::uint64_t chromaWidth = 0, chromaHeight = 0;
    KelYuvLayout kind = KelYuvLayout::Planar;
    bool vFirst = false;
    bool studio = false;

    // Serves the packed kinds as well: with chroma halved across only, the sum is 2 x width x
    // height, the two bytes a pixel they use.
    std::uint64_t bytes() const { return width * height + 2 * chromaWidth * chromaHeight; }
    std::uint64_t luma(std::uint64_t x, std::uint64_t y) const {
        switch (kind) {
            case KelYuvLayout::Packed422:
                return 2 * (y * width + x);
            case KelYuvLayout::Packed422ChromaFirst:
                return 2 * (y * width + x) + 1;
            default:
                return y * width + x;
        }
    }
    // Where the U (0) or V (1) sample of chroma block (cx, cy) is.
    std::uint64_t chroma(std::uint64_t cx, std::uint64_t cy, int which) const {
        // With vFirst the two samples trade places, and the offsets below need no further cases.
        const int slot = vFirst ? 1 - which : which;
        const std::uint64_t block = cy * chromaWidth + cx;
        switch (kind) {
            case KelYuvLayout::Planar:
                return width * height + slot * chromaWidth * chromaHeight + block;
            case KelYuvLayout::SemiPlanar:
                return width * height + 2 * block + slot;
            case KelYuvLayout::Packed422:
                // A block is four bytes for two pixels: luma, chroma, luma, chroma. Slot 0 is at
                // byte 1 and slot 1 at byte 3, between the even offsets that luma() gives.
                return 4 * block + 1 + 2 * slot;
            case KelYuvLayout::Packed422ChromaFirst:
                return 4 * block + 2 * slot;
        }
        return 0;
    }
};

YuvLayout yuvLayout(const KelImagePixelInfo& image, const KelImageCodecParameters& p) {
    YuvLayout layout;
    layout.width = image.width;
    layout.height = image.height;
    // The comparison takes Packed422ChromaFirst as the highest valid value; a layout added after
    // it must be admitted here and handled in luma() and chroma().
    if (p.yuvLayout > KelYuvLayout::Packed422ChromaFirst) badParameter("yuvLayout");
    const bool packed =
        p.yuvLayout == KelYuvLayout::Packed422 || p.yuvLayout == KelYuvLayout::Packed422ChromaFirst;
    // Zero is tested before the remainder, which would otherwise divide by it. The size must be a
    // multiple of the factor, so each chroma block is complete. The packed kinds fix the factors
    // at 2 across and 1 down, as their four-byte blocks have no other form.
    if (p.chromaHorizontal == 0 || image.width % p.chromaHorizontal != 0 ||
        (packed && p.chromaHorizontal != 2))
        badParameter("chromaHorizontal");
    if (p.chromaVertical == 0 || image.height % p.chromaVertical != 0 || (packed && p.chromaVertical != 1))
        badParameter("chromaVertical");
    layout.h = p.chromaHorizontal;
    layout.v = p.chromaVertical;
    layout.chromaWidth = image.width / layout.h;
    layout.chromaHeight = image.height / layout.v;
    layout.kind = p.yuvLayout;
    layout.vFirst = p.chromaVFirst;
    layout.studio = p.studioRange;
    return layout;
}

// Rounds to the nearest integer before clamping. Pure blue in full range has U = 128 + 127.5 =
// 255.5, which rounds to 256 and is held at 255.
std::uint8_t clampSample(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

struct Yuv {
    double y, u, v;
};

// ITU-R BT.601: full range as JFIF has it, or the studio range (luma 16-235, chroma 16-240).
Yuv toYuv(std::uint32_t colour, bool studio) {
    const double r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    // The results stay unrounded so that encodeRaw can average chroma before it rounds. White
    // gives luma 16 + 219 = 235 here and 255 in full range.
    if (studio) {
        return {16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255,
                128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255,
                128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255};
    }
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    return {y, 128 - 0.168736 * r - 0.331264 * g + 0.5 * b, 128 + 0.5 * r - 0.418688 * g - 0.081312 * b};
}

std::uint32_t fromYuv(double y, double u, double v, bool studio) {
    u -= 128;
    v -= 128;
    double r = 0, g = 0, b = 0;
    if (studio) {
        // Stretches the 219 luma steps to 255, so 16 becomes 0 and 235 becomes 255; chroma's 224
        // steps are stretched likewise. Samples outside the studio range go past the ends and are
        // clamped below.
        const double luma = (y - 16) * 255.0 / 219.0;
        const double chroma = 255.0 / 224.0;
        r = luma + 1.402 * chroma * v;
        g = luma - 0.344136 * chroma * u - 0.714136 * chroma * v;
        b = luma + 1.772 * chroma * u;
    } else {
        r = y + 1.402 * v;
        g = y - 0.344136 * u - 0.714136 * v;
        b = y + 1.772 * u;
    }
    return (std::uint32_t{clampSample(r)} << 16) | (std::uint32_t{clampSample(g)} << 8) | clampSample(b);
}

// Code 6: which channel (0 red, 1 green, 2 blue) a position samples.
int bayerChannel(std::uint64_t x, std::uint64_t y, const KelImageCodecParameters& p) {
    // A phase flag shifts the pattern by one position along its axis.
    const bool oddColumn = ((x + (p.bayerColumnPhase ? 1 : 0)) & 1) != 0;
    const bool oddRow = ((y + (p.bayerRowPhase ? 1 : 0)) & 1) != 0;
    // Without phases (0, 0) is red, (1, 1) blue and the other two of each 2 x 2 square green. With
    // the column phase alone (0, 0) is green and (1, 0) red.
    if (oddColumn == oddRow) return oddRow ? 2 : 0;
    return 1;
}

void decodeBayer(std::span<const std::uint8_t> data, const KelImageCodecParameters& p,
                 KelImagePixelInfo& image) {
    // Signed, so that the neighbours at -1 can be told from those inside the picture.
    const std::int64_t width = image.width;
    const std::int64_t height = image.height;
    checkLength(data, static_cast<std::uint64_t>(width * height));
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            const int own = bayerChannel(x, y, p);
            std::uint32_t channels[3] = {};
            // The pixel's own sample is kept exactly; only the other two channels are estimated.
            channels[own] = data[y * width + x];
            for (int c = 0; c < 3; ++c) {
                if (c == own) continue;
                // The nearest samples of that channel: the orthogonal neighbours when any of them
                // has it, else the diagonal ones; only those inside the picture.
                for (int reach = 1; reach <= 2; ++reach) {
                    std::uint32_t sum = 0, count = 0;
                    for (int dy = -1; dy <= 1; ++dy) {
                        for (int dx = -1; dx <= 1; ++dx) {
                            // The distance is 1 for the four neighbours beside, above and below,
                            // and 2 for the four diagonal ones. A red position finds green at 1
                            // but blue only at 2.
                            if (std::abs(dx) + std::abs(dy) != reach) continue;
                            const std::int64_t nx = x + dx, ny = y + dy;
                            if (nx < 0 || ny < 0 || nx >= width || ny >= height ||
                                bayerChannel(nx, ny, p) != c)
                                continue;
                            sum += data[ny * width + nx];
                            ++count;
                        }
                    }
                    if (count != 0) {
                        // The mean rounded to nearest, halves upward: 10 and 11 give (21 + 1) / 2
                        // = 11. A channel with no neighbour in the picture, as in a 1 x 1 picture,
                        // stays 0.
                        channels[c] = (sum + count / 2) / count;
                        break;
                    }
                }
            }
            image.pixels[y * width + x] = (channels[0] << 16) | (channels[1] << 8) | channels[2];
        }
    }
}

}  // namespace

std::size_t decodeRaw(KelImageCodec code, std::span<const std::uint8_t> data,
                      const KelImageCodecParameters& parameters, KelImagePixelInfo& image) {
    image.pixels = allocatePixels(std::uint64_t{image.width} * image.height);
    // The other codes produce colours, which need no palette. PackedIndex stores indices, so it
    // keeps the palette and the depth that indexLayout reads.
    if (code != KelImageCodec::PackedIndex) {
        image.bitsPerPixel = 24;
        image.palette.clear();
    }
    switch (code) {
        case KelImageCodec::Bayer:
            decodeBayer(data, parameters, image);
            return image.pixels.size();
        case KelImageCodec::PackedRgb:
        case KelImageCodec::Gray: {
            const PackedLayout layout = packedLayout(code, parameters);
            decodePacked(layout, data, image);
            return static_cast<std::size_t>(layout.bytes(image.pixels.size()));
        }
        case KelImageCodec::Yuv: {
            const YuvLayout layout = yuvLayout(image, parameters);
            checkLength(data, layout.bytes());
            for (std::uint64_t y = 0; y < layout.height; ++y) {
                for (std::uint64_t x = 0; x < layout.width; ++x) {
                    // Each pixel takes the sample of its block as it is, with no blending between
                    // blocks: at 2 x 2 the pixels (0, 0) to (1, 1) all use block (0, 0).
                    const std::uint64_t cx = x / layout.h, cy = y / layout.v;
                    image.pixels[y * layout.width + x] =
                        fromYuv(data[layout.luma(x, y)], data[layout.chroma(cx, cy, 0)],
                                data[layout.chroma(cx, cy, 1)], layout.studio);
                }
            }
            return static_cast<std::size_t>(layout.bytes());
        }
        case KelImageCodec::PackedIndex: {
            const IndexLayout layout = indexLayout(image, parameters);
            checkLength(data, layout.rowBytes * image.height);
            const BitStream stream(const_cast<std::uint8_t*>(data.data()), false);
            for (std::uint64_t y = 0; y < image.height; ++y) {
                // Each row starts at a whole byte. Pixels from rowPixels on are not in the data,
                // and this loop leaves them as allocated.
                for (std::uint64_t x = 0; x < layout.rowPixels; ++x)
                    image.pixels[y * image.width + x] =
                        stream.read(y * layout.rowBytes * 8 + x * layout.bits, layout.bits);
            }
            return static_cast<std::size_t>(layout.rowBytes * image.height);
        }
        // Any other code uses no data and reports 0 bytes.
        default:
            return 0;
    }
}

void encodeRaw(KelImageCodec code, const KelImagePixelInfo& image, const KelImageCodecParameters& parameters,
               std::vector<std::uint8_t>& out) {
    // Cleared before the parameters are checked, so a refused parameter or an unknown code leaves
    // out empty.
    out.clear();
    const std::uint64_t width = image.width;
    const std::uint64_t height = image.height;
    switch (code) {
        case KelImageCodec::Bayer: {
            const std::vector<std::uint32_t> colours = coloursOf(image);
            out.resize(static_cast<std::size_t>(width * height));
            for (std::uint64_t y = 0; y < height; ++y) {
                for (std::uint64_t x = 0; x < width; ++x) {
                    // Channels 0, 1 and 2 give shifts of 16, 8 and 0; the cast then drops the
                    // channels above the one wanted.
                    const int shift = 16 - 8 * bayerChannel(x, y, parameters);
                    out[y * width + x] = static_cast<std::uint8_t>(colours[y * width + x] >> shift);
                }
            }
            break;
        }
        case KelImageCodec::PackedRgb:
        case KelImageCodec::Gray:
            encodePacked(packedLayout(code, parameters), coloursOf(image), out);
            break;
        case KelImageCodec::Yuv: {
            const YuvLayout layout = yuvLayout(image, parameters);
            const std::vector<std::uint32_t> colours = coloursOf(image);
            out.assign(static_cast<std::size_t>(layout.bytes()), 0);
            // Luma of each pixel; chroma the mean over the pixels that share the sample.
            std::vector<double> sums(static_cast<std::size_t>(2 * layout.chromaWidth * layout.chromaHeight),
                                     0.0);
            for (std::uint64_t y = 0; y < height; ++y) {
                for (std::uint64_t x = 0; x < width; ++x) {
                    const Yuv yuv = toYuv(colours[y * width + x], layout.studio);
                    out[layout.luma(x, y)] = clampSample(yuv.y);
                    // The same numbering as in the second pass, with U at 2 x block and V right
                    // after it.
                    const std::uint64_t block = (y / layout.v) * layout.chromaWidth + x / layout.h;
                    sums[2 * block] += yuv.u;
                    sums[2 * block + 1] += yuv.v;
                }
            }
            // One divisor fits every block because yuvLayout accepts only sizes that are multiples
            // of the factors. At 2 x 2 it is 4.
            const double share = double(layout.h) * layout.v;
            for (std::uint64_t cy = 0; cy < layout.chromaHeight; ++cy) {
                for (std::uint64_t cx = 0; cx < layout.chromaWidth; ++cx) {
                    const std::uint64_t block = cy * layout.chromaWidth + cx;
                    out[layout.chroma(cx, cy, 0)] = clampSample(sums[2 * block] / share);
                    out[layout.chroma(cx, cy, 1)] = clampSample(sums[2 * block + 1] / share);
                }
            }
            break;
        }
        case KelImageCodec::PackedIndex: {
            const IndexLayout layout = indexLayout(image, parameters);
            out.assign(static_cast<std::size_t>(layout.rowBytes * height), 0);
            BitStream stream(out.data(), false);
            // Keeps the low bits of an index too large for the depth: at 4 bits, 18 is stored as
            // 2.
            const std::uint32_t mask = (1u << layout.bits) - 1;
            for (std::uint64_t y = 0; y < height; ++y) {
                for (std::uint64_t x = 0; x < layout.rowPixels; ++x)
                    stream.write(y * layout.rowBytes * 8 + x * layout.bits, layout.bits,
                                 image.pixels[y * width + x] & mask);
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace kel::imagecodec::detail
