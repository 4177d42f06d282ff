/*
 * Turns packed Wex pixel indices into 32-bit pictures and copies pictures onto a screen-size one.
 * wexColourTable builds the lookup from index to colour for one pixel depth, expandIndices runs
 * each row of indices through such a table, and placeFrame puts a 32-bit picture at its position,
 * cut at the screen's edges. Nothing is kept between calls. expandIndices and placeFrame return
 * without drawing when a picture has no bitmap or is not 32-bit.
 */
#include "kelvideo/AnimationFrames.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "animengines/WexEngine.h"

namespace kel::video {

static_assert(std::endian::native == std::endian::little, "pixels are stored as little-endian words");

namespace {

constexpr std::uint32_t pixel(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return 0xFF000000u | red << 16 | green << 8 | blue;
}

// Each row starts on a whole byte: 10 pixels at 2 bits are 20 bits, and (20 + 7) / 8 gives 3
// bytes.
std::uint64_t rowBytes(std::uint64_t width, unsigned depth) {
    return (width * depth + 7) / 8;
}

// Row of indices at `depth` bits into `out`, `width` pixels.
template <unsigned Depth>
void expandRow(const std::uint8_t* in, std::uint32_t* out, std::size_t width, const ColourTable& colours) {
    constexpr unsigned kPerByte = 8 / Depth;
    constexpr unsigned kMask = (1u << Depth) - 1;
    const std::size_t whole = width / kPerByte;
    for (std::size_t i = 0; i < whole; ++i) {
        const unsigned byte = in[i];
        for (unsigned k = 0; k < kPerByte; ++k) *out++ = colours[(byte >> (8 - Depth * (k + 1))) & kMask];
    }
    const std::size_t rest = width - whole * kPerByte;
    // The leftmost pixel sits in the highest bits. With 10 pixels at 2 bits, the last two come
    // from the top four bits of the third byte. When nothing is left over, in[whole] is not read,
    // as it may lie past the buffer.
    for (unsigned k = 0; k < rest; ++k) *out++ = colours[(in[whole] >> (8 - Depth * (k + 1))) & kMask];
}

}  // namespace

std::optional<ColourTable> wexColourTable(unsigned depth, std::span<const std::uint8_t> palette,
                                          std::span<const std::uint16_t> transparent) {
    ColourTable table{};
    switch (depth) {
        case 1:
        case 2: {
            const unsigned n = 1u << depth;
            for (unsigned i = 0; i < n; ++i) {
                // Index 0 is white and the last index black: at depth 2 the step is 85 and (255 -
                // i) % 4 runs 3, 2, 1, 0, giving 255, 170, 85, 0. Depth 4 runs the other way, from
                // black up to white.
                const std::uint32_t grey = 255 / (n - 1) * ((255 - i) % n);
                table[i] = pixel(grey, grey, grey);
            }
            break;
        }
        case 4:
            for (unsigned i = 0; i < 16; ++i) table[i] = pixel(i * 0x11, i * 0x11, i * 0x11);
            break;
        case 8: {
            const std::uint8_t* fallback = kel::animengines::wex_default_palette();
            // Only complete triples count, and entries past them come from the engine's default
            // palette.
            const std::size_t defined = std::min<std::size_t>(palette.size() / 3, 256);
            for (std::size_t i = 0; i < 256; ++i) {
                const std::uint8_t* rgb = i < defined ? palette.data() + 3 * i : fallback + 3 * i;
                table[i] = pixel(rgb[0], rgb[1], rgb[2]);
            }
            break;
        }
        default:
            return std::nullopt;
    }
    // Only the alpha byte is cleared, so the entry keeps its colour. The indices are 16-bit and
    // can exceed the table.
    for (std::uint16_t index : transparent)
        if (index < table.size()) table[index] &= 0x00FFFFFFu;
    return table;
}

void expandIndices(std::span<const std::uint8_t> indices, unsigned depth, const ColourTable& colours,
                   kel::picture::Picture& image) {
    if (!image.hasBitmap() || image.bitsPerPixel() != 32) return;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return;
    const std::size_t width = static_cast<std::size_t>(image.width());
    const std::uint64_t stride = rowBytes(width, depth);
    // Checked before the first row is written, so too few indices leave the picture untouched
    // rather than half drawn.
    if (stride * static_cast<std::uint64_t>(image.height()) > indices.size()) return;
    for (std::int32_t y = 0; y < image.height(); ++y) {
        const std::uint8_t* in = indices.data() + stride * static_cast<std::uint64_t>(y);
        auto* out = reinterpret_cast<std::uint32_t*>(image.row(y));
        switch (depth) {
            case 1:
                expandRow<1>(in, out, width, colours);
                break;
            case 2:
                expandRow<2>(in, out, width, colours);
                break;
            case 4:
                expandRow<4>(in, out, width, colours);
                break;
            default:
                for (std::size_t x = 0; x < width; ++x) out[x] = colours[in[x]];
                break;
        }
    }
}

void placeFrame(const kel::picture::Picture& frame, std::int64_t x, std::int64_t y,
                kel::picture::Picture& screen) {
    if (!frame.hasBitmap() || !screen.hasBitmap() || frame.bitsPerPixel() != 32 ||
        screen.bitsPerPixel() != 32)
        return;
    // The visible part in the frame's own coordinates: a 100-wide frame at x = -30 on a 320-wide
    // screen gives columns 30 to 99, which land on screen columns 0 to 69.
    const std::int64_t fromX = std::max<std::int64_t>(0, -x);
    const std::int64_t toX = std::min<std::int64_t>(frame.width(), std::int64_t(screen.width()) - x);
    const std::int64_t fromY = std::max<std::int64_t>(0, -y);
    const std::int64_t toY = std::min<std::int64_t>(frame.height(), std::int64_t(screen.height()) - y);
    if (fromX >= toX || fromY >= toY) return;
    const std::size_t bytes = static_cast<std::size_t>(toX - fromX) * 4;
    for (std::int64_t row = fromY; row < toY; ++row) {
        // A plain copy, not a blend: the frame's alpha replaces the screen's along with the
        // colours.
        std::memcpy(screen.row(static_cast<std::int32_t>(y + row)) + 4 * (x + fromX),
                    frame.row(static_cast<std::int32_t>(row)) + 4 * fromX, bytes);
    }
}

}  // namespace kel::video
