#pragma once
// The picture of the authoring tool: a cheap-to-copy handle on a shared pixel record that turns
// encoded bytes into pixels and back (DIB, BMP, PNG, JPEG, TIFF and a few raw pixel layouts),
// converts to and from the suite's bitmap and reduces pictures to 256 colours.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "imagecodec/KelImagePixelInfo.h"
#include "kelpicture/Picture.h"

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

// How code 8 lays out its samples.
enum class KelYuvLayout : std::uint8_t {
    Planar = 0,                // luma plane, then the two chroma planes
    SemiPlanar = 1,            // luma plane, then the chroma samples interleaved
    Packed422 = 2,             // Y0 U Y1 V (4:2:2 only)
    Packed422ChromaFirst = 3,  // U Y0 V Y1 (4:2:2 only)
};

// What a codec takes beyond the bytes; zero everywhere is what `load` and `save` pass. Raw codes
// refuse parameters that cannot describe a layout with an error naming the parameter.
struct KelImageCodecParameters {
    bool topDown = false;  // codes 1 and 2 when encoding: top row stored first
    // Code 6: the Bayer pattern is red, green / green, blue at (0, 0); each flag moves it by one
    // column or one row (green, red / blue, green; green, blue / red, green; blue, green / green, red).
    bool bayerColumnPhase = false;
    bool bayerRowPhase = false;
    // Code 7: bits of each channel (1-16) and leading padding bits, 32 a pixel at most; blue stored
    // first; bytes swapped in pairs (pixels of 16 bits or fewer).
    std::uint32_t redBits = 0;
    std::uint32_t greenBits = 0;
    std::uint32_t blueBits = 0;
    std::uint32_t paddingBits = 0;
    bool blueFirst = false;
    bool wordSwap = false;
    // Code 8: chroma subsampling factors (each dividing the picture's size), layout, V before U,
    // studio range (luma 16-235) instead of full range.
    std::uint32_t chromaHorizontal = 0;
    std::uint32_t chromaVertical = 0;
    KelYuvLayout yuvLayout = KelYuvLayout::Planar;
    bool chromaVFirst = false;
    bool studioRange = false;
    // Code 9: rows of whole bytes only (pixels past the last whole byte are 0).
    bool wholeBytes = false;
    // Code 10: bits of grey (1-16).
    std::uint32_t grayBits = 0;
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

    // Replaces the picture with the decoded bytes and returns how many of them were used. Codes
    // 6-10 keep the picture's size (the caller sizes it first); 9 keeps its depth and palette, the
    // others give 24-bit colours. A code above 10 (or below 1) returns 0 and changes nothing.
    // Throws std::runtime_error with the failure's text; the picture is then unchanged.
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

    // The picture as its DIB (code 1) shows it, in a top-down 32-bit bitmap whose fourth bytes
    // are 255. The bitmap's old picture is dropped.
    void toBitmap(kel::picture::Picture& bitmap) const;
    // Replaces the picture with the bitmap's colours at 24 bits. Throws std::runtime_error for a
    // bitmap without a picture.
    void fromBitmap(const kel::picture::Picture& bitmap);

    // At most 256 colours: depth 8, 256 palette entries (the unused ones 0), pixels indices, with
    // or without error diffusion along each row. OutOfMemory leaves the picture unchanged.
    void quantize(bool dither);

private:
    explicit KelImage(std::shared_ptr<KelImagePixelInfo> info);

    std::shared_ptr<KelImagePixelInfo> m_info;
};

}  // namespace kel::imagecodec
