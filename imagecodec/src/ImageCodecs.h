#pragma once
// One function per codec code. A decoder fills a fresh record and returns the bytes it used; the
// caller puts the record in place only when the decoder returns.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "imagecodec/KelImagePixelInfo.h"

namespace kel::imagecodec::detail {

std::size_t decodeDib(std::span<const std::uint8_t> data, KelImagePixelInfo& image);
std::size_t decodeBmp(std::span<const std::uint8_t> data, KelImagePixelInfo& image);
std::size_t decodePng(std::span<const std::uint8_t> data, KelImagePixelInfo& image);
std::size_t decodeJpeg(std::span<const std::uint8_t> data, KelImagePixelInfo& image);

void encodeDib(const KelImagePixelInfo& image, bool topDown, std::vector<std::uint8_t>& out);
void encodeBmp(const KelImagePixelInfo& image, bool topDown, std::vector<std::uint8_t>& out);

// Codes whose codec is not part of this build: a runtime error naming the code.
[[noreturn]] void codecNotAvailable(int code);

}  // namespace kel::imagecodec::detail
