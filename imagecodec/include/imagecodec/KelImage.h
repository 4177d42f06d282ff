#pragma once
// The picture of the authoring tool: a cheap-to-copy handle on a shared pixel record that turns
// encoded bytes into pixels and back (DIB, BMP, PNG and JPEG now; TIFF and the raw layouts later).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "imagecodec/KelImagePixelInfo.h"

namespace kel::imagecodec {

// One number selects both the decoder and the encoder.
enum class KelImageCodec : int {
    Dib = 1,  // BITMAPINFOHEADER DIB in memory
    Bmp = 2,  // BMP file (14-byte file header + DIB)
    Png = 3,
    Jpeg = 4,
    Tiff = 5,
    Bayer = 6,
    PackedRgb = 7,
    Yuv = 8,
    PackedIndex = 9,
    Gray = 10,
};

// What a codec takes beyond the bytes; zero everywhere is what `load` and `save` pass.
struct KelImageCodecParameters {
    bool topDown = false;  // codes 1 and 2 when encoding: top row stored first
};

// Largest picture a decoder accepts, checked before anything is allocated.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 24;

class KelImage {
public:
    // A picture of width x height zero pixels, an empty palette and JPEG quality 50.
    KelImage(std::uint32_t bitsPerPixel, std::uint32_t width, std::uint32_t height);

    std::uint32_t bitsPerPixel() const { return m_info->bitsPerPixel; }
    std::uint32_t width() const { return m_info->width; }
    std::uint32_t height() const { return m_info->height; }
    std::int32_t jpegQuality() const { return m_info->jpegQuality; }
    const KelImagePixelInfo& pixelInfo() const { return *m_info; }

    // Top row first, left to right: palette indices when the palette is not empty, else
    // 0x00RRGGBB colours.
    std::span<const std::uint32_t> pixels() const { return m_info->pixels; }
    std::uint32_t pixel(std::uint32_t x, std::uint32_t y) const;
    void setPixel(std::uint32_t x, std::uint32_t y, std::uint32_t value);
    // Detaches; the span stays valid until the picture is next replaced.
    std::span<std::uint32_t> mutablePixels();

    std::span<const std::uint32_t> palette() const { return m_info->palette; }
    std::size_t paletteEntryCount() const { return m_info->palette.size(); }
    void setPalette(std::vector<std::uint32_t> colours);

    // Copy on write: gives this handle a record of its own when another handle shares it.
    void detach();

    // Replaces the picture with the decoded bytes and returns how many of them were used. A code
    // above 10 (or below 1) returns 0 and changes nothing. Throws std::runtime_error with the
    // failure's text; the picture is then unchanged.
    std::size_t decode(KelImageCodec code, std::span<const std::uint8_t> data,
                       const KelImageCodecParameters& parameters);
    std::size_t load(KelImageCodec code, std::span<const std::uint8_t> data) {
        return decode(code, data, {});
    }

    // Fills `out` (its old content dropped) and leaves the picture unchanged. Returns 0, or the
    // code minus 1 for a code the table lacks (nothing is written then).
    int encode(KelImageCodec code, std::vector<std::uint8_t>& out,
               const KelImageCodecParameters& parameters) const;
    int save(KelImageCodec code, std::vector<std::uint8_t>& out) const { return encode(code, out, {}); }

    // Depth 24, every index looked up in the palette (an index past it becomes black), palette freed.
    void expandPalette();

private:
    explicit KelImage(std::shared_ptr<KelImagePixelInfo> info);

    std::shared_ptr<KelImagePixelInfo> m_info;
};

}  // namespace kel::imagecodec
