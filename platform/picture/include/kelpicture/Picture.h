#pragma once
// A device-independent picture: rows of 8-, 16-, 24- or 32-bit pixels in one block laid out as a
// DIB lays them out (rows padded to 4 bytes, the bottom row first unless the picture is top-down).
// 32-bit pixels are the bytes blue, green, red, alpha.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kel::picture {

// The compressions of a DIB header that a picture can have.
inline constexpr std::uint32_t kBiRgb = 0;
inline constexpr std::uint32_t kBiBitfields = 3;

// How the pixel bits are read. compression is kBiRgb or kBiBitfields (16 and 32 bits only,
// with contiguous masks of at most 8 bits); 8-bit pictures index colours.
struct PixelFormat {
    std::uint16_t bitCount = 32;
    std::uint32_t compression = 0;
    std::array<std::uint32_t, 3> masks{};  // red, green, blue
    std::vector<std::uint32_t> colours;    // 0x00RRGGBB entries of an 8-bit picture
};

// True for the layouts a picture can be drawn into (see PixelFormat).
bool drawableFormat(const PixelFormat& format);

enum class AlphaChannel { No, Yes };

class Picture {
public:
    // The largest pixel block a picture holds.
    static constexpr std::uint64_t kMaxBytes = 0x7FFFFFFF;

    Picture() = default;
    Picture(Picture&&) noexcept = default;
    Picture& operator=(Picture&&) noexcept = default;

    // Replaces the bitmap by one of width x |height| pixels whose every byte is fill (zero,
    // as a new DIB section is, unless told), top-down for a negative height. False, with no
    // bitmap left, for an empty or oversized picture or a format that cannot be drawn into.
    bool create(std::int32_t width, std::int32_t height, PixelFormat format = {},
                AlphaChannel alpha = AlphaChannel::No, std::uint8_t fill = 0);
    void destroy();

    bool hasBitmap() const { return m_bits != nullptr; }
    std::int32_t width() const { return m_width; }
    // Rows, always positive; signedHeight() keeps the orientation given at creation.
    std::int32_t height() const { return static_cast<std::int32_t>(m_rows); }
    std::int32_t signedHeight() const { return m_height; }
    bool isTopDown() const { return m_height < 0; }
    std::uint16_t bitsPerPixel() const { return m_format.bitCount; }
    bool hasAlphaChannel() const { return m_alpha == AlphaChannel::Yes; }
    const PixelFormat& format() const { return m_format; }

    // Bytes from one row to the next, padded to 4.
    std::size_t stride() const { return m_stride; }
    // Row y counted from the top.
    std::uint8_t* row(std::int32_t y);
    const std::uint8_t* row(std::int32_t y) const;
    // The top row and the signed distance to the row below it (negative when bottom-up).
    std::uint8_t* bits() { return hasBitmap() ? row(0) : nullptr; }
    std::ptrdiff_t pitch() const;
    // Every row in memory order, as a DIB of this picture's header holds them.
    std::span<std::uint8_t> memory() { return {m_bits.get(), m_size}; }
    std::span<const std::uint8_t> memory() const { return {m_bits.get(), m_size}; }

private:
    std::size_t rowOffset(std::int32_t y) const;

    std::unique_ptr<std::uint8_t[]> m_bits;
    std::size_t m_size = 0;
    std::size_t m_stride = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::uint32_t m_rows = 0;
    PixelFormat m_format;
    AlphaChannel m_alpha = AlphaChannel::No;
};

}  // namespace kel::picture
