// The two walks over a Wex stream's records that the converter makes before decoding it: the
// screen size and the decode-time estimate. Each reads only what lies inside the stream; a record
// that would reach past the end ends the walk.

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>

#include "kelconvert/WexContent.h"

namespace kel::widget {

namespace {

// Records follow the 7-byte file header.
constexpr std::size_t kFirstRecord = 7;
constexpr std::size_t kMinStream = 8;
// A type-2 record with palette flag 0x20 carries a fixed palette block.
constexpr std::size_t kFixedPaletteBytes = 770;

// A position in the stream that moves only over bytes that are there.
class RecordReader {
public:
    explicit RecordReader(std::span<const std::uint8_t> bytes, std::size_t at) : m_bytes(bytes), m_pos(at) {}

    bool atEnd() const { return m_pos >= m_bytes.size(); }
    std::size_t position() const { return m_pos; }
    std::size_t left() const { return m_bytes.size() - m_pos; }

    std::optional<std::uint8_t> byte() {
        if (left() < 1) return std::nullopt;
        return m_bytes[m_pos++];
    }
    std::optional<std::size_t> be16() {
        if (left() < 2) return std::nullopt;
        const std::size_t value = std::size_t{m_bytes[m_pos]} << 8 | m_bytes[m_pos + 1];
        m_pos += 2;
        return value;
    }
    bool skip(std::size_t count) {
        if (left() < count) return false;
        m_pos += count;
        return true;
    }
    // A block of a 16-bit length and that many bytes; its bytes, or none when it does not fit.
    std::optional<std::span<const std::uint8_t>> block16() {
        const std::optional<std::size_t> length = be16();
        if (!length || left() < *length) return std::nullopt;
        const auto block = m_bytes.subspan(m_pos, *length);
        m_pos += *length;
        return block;
    }
    // A block of an 8-bit length and that many bytes.
    bool skipBlock8() {
        const std::optional<std::uint8_t> length = byte();
        return length && skip(*length);
    }
    bool skipBlock16() { return block16().has_value(); }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos;
};

// The decode cost of one image of a x b pixels, in whole ms.
std::int64_t imageCost(unsigned a, unsigned b) {
    const double pixels = static_cast<double>(a) * static_cast<double>(b);
    const double cost = pixels <= 2500.0 ? pixels * 0.08085 + 63.3 : pixels * 0.0504 + 154.3;
    return static_cast<std::int64_t>(cost);
}

}  // namespace

void getWexScreenSize(std::span<const std::uint8_t> wex, std::int32_t& width, std::int32_t& height) {
    if (wex.size() < kMinStream) return;
    RecordReader in(wex, kFirstRecord);
    while (!in.atEnd()) {
        const std::uint8_t type = *in.byte();
        bool fits = true;
        switch (type) {
            case 1: {
                if (!in.skip(1) || in.left() < 2) return;
                width = *in.byte();
                height = *in.byte();
                return;
            }
            case 2: {
                const std::optional<std::uint8_t> flags = in.skip(2) ? in.byte() : std::nullopt;
                if (!flags) return;
                if ((*flags & 0x60) == 0x20)
                    fits = in.skip(kFixedPaletteBytes);
                else if ((*flags & 0x60) == 0x60)
                    fits = in.skipBlock16();
                break;
            }
            case 4:
                fits = in.skipBlock16() && in.skipBlock16();
                break;
            case 6:
            case 7:
            case 8:
                fits = in.skipBlock16();
                break;
            default:
                fits = in.skipBlock8();
                break;
        }
        if (!fits) return;
    }
}

std::int32_t estimateWexDecodeTime(std::int32_t major, std::span<const std::uint8_t> wex) {
    if (major >= 5) return 500;
    if (wex.size() < kMinStream) return 0;
    RecordReader in(wex, kFirstRecord);
    // Within the region a type-7 record opens, the other records carry 8-bit lengths.
    std::size_t regionEnd = 0;
    std::int64_t total = 0;
    while (!in.atEnd()) {
        const std::size_t recordStart = in.position();
        const std::uint8_t type = *in.byte();
        bool fits = true;
        switch (type) {
            case 1:
            case 3:
            case 9:
            case 10:
                fits = in.skipBlock8();
                break;
            case 2: {
                const std::optional<std::uint8_t> flags = in.skip(2) ? in.byte() : std::nullopt;
                fits = flags.has_value() && ((*flags & 0x60) != 0x20 || in.skipBlock16());
                break;
            }
            case 4: {
                const auto image = in.block16();
                // The image's dimensions are its block's second and third bytes.
                fits = image && image->size() >= 3 && in.skipBlock16();
                if (fits) total += imageCost((*image)[1], (*image)[2]);
                break;
            }
            case 6:
                fits = in.skipBlock16();
                break;
            case 7: {
                const auto region = in.block16();
                fits = region && region->size() >= 2;
                if (fits) regionEnd = in.position() + (std::size_t{(*region)[0]} << 8 | (*region)[1]);
                break;
            }
            default:
                fits = recordStart < regionEnd ? in.skipBlock8() : in.skipBlock16();
                break;
        }
        if (!fits) break;
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(total, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace kel::widget
