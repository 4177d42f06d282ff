#pragma once
// The image format of an editor: size, the colour count of new images, colour depth, flexibility
// and the palette record, with the palettes of new images and BMP files both ways. Nothing here
// throws: failures are false results or no bitmap, with the reason in lastError().

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelraster/Bitmap32.h"
#include "kelraster/NearestColour.h"

namespace kel::pixedit {

struct PaletteEntry {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t flags = 0;
    bool operator==(const PaletteEntry&) const = default;
};

// The logical palette: entry count 0 is a true-colour image.
struct LogicalPalette {
    std::uint16_t version = 0x300;
    std::uint16_t entryCount = 0;
    std::array<PaletteEntry, 256> entries{};
};

// The largest BMP file that is read: 16 megapixels at 32 bits behind the largest header and a
// 256-entry colour table.
inline constexpr std::uint64_t kMaxBmpFileBytes = (std::uint64_t{1} << 24) * 4 + 14 + 124 + 4 * 256;

class PixeditImage {
public:
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t newImageColours = 256;  // 2, 16 or 256 (4 is also taken)
    std::int32_t colourDepth = 0;        // 1, 2, 4 or 8 after a new-image palette; 16 marks 5-6-5 work
    std::int32_t flexibility = 0;        // non-zero: a save may change palette entries
    LogicalPalette palette;

    // Builds the palette of a new image for newImageColours (all entries 0xFF bytes first), sets
    // the entry count and colour depth, then realizes it.
    bool MakeNewImagePalette();
    // Brings the realized palette (and its nearest-colour cache) in line with the logical one; an
    // entry count outside 1..256 becomes 0.
    bool RealizeImagePalette();
    // The realized palette's entries as colours, and its nearest-colour lookup.
    const std::vector<kel::raster::ColorRef>& realizedColours() const { return m_realized.palette(); }
    int nearestIndex(kel::raster::ColorRef colour) { return m_realized.indexOf(colour); }

    // Reads a BMP file: the image's size and palette come from it (palette images of 1 to 8 bits
    // keep their colour table's first 256 entries, deeper files are true colour). No bitmap on
    // failure, with the reason in lastError().
    std::optional<kel::raster::Bitmap32> LoadBmpFile(const std::filesystem::path& path);
    // The same for a packed DIB (header, table and bits) in memory.
    std::optional<kel::raster::Bitmap32> BitmapFromDib(std::span<const std::uint8_t> dib);

    // Writes the composite as a BMP of the depth that the palette fixes, replacing the file only
    // once the new one is complete. False on any failure; the old file is then untouched.
    bool SaveBmpFile(const std::filesystem::path& path, const kel::raster::Bitmap32& composite);
    // The composite as the bytes of such a BMP file; none on failure.
    std::optional<std::vector<std::uint8_t>> EncodeBmp(const kel::raster::Bitmap32& composite);

    // The composite at `bits` (1, 4, 8 or 24) as a picture of palette indices or colours. For 8 bits
    // or fewer, with flexibility set, the palette first takes the image's most used colours; every
    // pixel then becomes its nearest palette entry. The colour table has 2^bits entries (those past
    // the palette's count zero). 0x00RRGGBB values, as the image codec holds them.
    struct Quantized {
        std::uint32_t bits = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<std::uint32_t> pixels;   // top row first
        std::vector<std::uint32_t> colours;  // the colour table
    };
    std::optional<Quantized> QuantizeImage(const kel::raster::Bitmap32& composite, std::uint32_t bits);

    // 1, 4, 8 or 24 by the palette's entry count.
    std::uint32_t targetBits() const;

    const std::string& lastError() const { return m_lastError; }

private:
    std::optional<kel::raster::Bitmap32> install(bool bmpFile, std::span<const std::uint8_t> bytes);
    void reconcilePalette(const kel::raster::Bitmap32& composite);
    bool checkQuantizable(const kel::raster::Bitmap32& composite, std::uint32_t bits);
    bool quantizeInto(const kel::raster::Bitmap32& composite, std::uint32_t bits,
                      std::span<std::uint32_t> pixels, std::vector<std::uint32_t>& colours);

    kel::raster::NearestColour m_realized;
    std::string m_lastError;
};

}  // namespace kel::pixedit
