#pragma once
// One function per codec code. A decoder fills a fresh record and returns the bytes it used; the
// caller puts the record in place only when the decoder returns.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "imagecodec/KelImage.h"
#include "imagecodec/KelImagePixelInfo.h"

namespace kel::imagecodec::detail {

std::size_t decodeDib(std::span<const std::uint8_t> data, KelImagePixelInfo& image);
std::size_t decodeBmp(std::span<const std::uint8_t> data, KelImagePixelInfo& image);
std::size_t decodePng(std::span<const std::uint8_t> data, KelImagePixelInfo& image);
std::size_t decodeJpeg(std::span<const std::uint8_t> data, KelImagePixelInfo& image);

std::size_t decodeTiff(std::span<const std::uint8_t> data, KelImagePixelInfo& image);
// Codes 6-10 into a record that already has the picture's size (and, for code 9, its depth).
std::size_t decodeRaw(KelImageCodec code, std::span<const std::uint8_t> data,
                      const KelImageCodecParameters& parameters, KelImagePixelInfo& image);

void encodeDib(const KelImagePixelInfo& image, bool topDown, std::vector<std::uint8_t>& out);
void encodeBmp(const KelImagePixelInfo& image, bool topDown, std::vector<std::uint8_t>& out);
void encodePng(const KelImagePixelInfo& image, std::vector<std::uint8_t>& out);
void encodeJpeg(const KelImagePixelInfo& image, std::vector<std::uint8_t>& out);
void encodeTiff(const KelImagePixelInfo& image, std::vector<std::uint8_t>& out);
// encodeTiff's plain form, the same bytes: the whole picture's colours looked up first, every
// strip made a pixel at a time in a buffer of its own that libtiff copies.
void encodeTiffPlain(const KelImagePixelInfo& image, std::vector<std::uint8_t>& out);
void encodeRaw(KelImageCodec code, const KelImagePixelInfo& image, const KelImageCodecParameters& parameters,
               std::vector<std::uint8_t>& out);

// The picture's colours (palette indices looked up, an index past the palette black).
std::vector<std::uint32_t> coloursOf(const KelImagePixelInfo& image);
// The colours of count pixels of a palette picture from pixel first on, looked up the same way.
void lookUpColours(const KelImagePixelInfo& image, std::size_t first, std::size_t count,
                   std::uint32_t* colours);
// 0x00RRGGBB colours as red, green, blue bytes.
void coloursToRgb(const std::uint32_t* colours, std::size_t count, std::uint8_t* rgb);
// Red, green, blue bytes as 0x00RRGGBB colours.
void rgbToColours(const std::uint8_t* rgb, std::size_t count, std::uint32_t* colours);

}  // namespace kel::imagecodec::detail
