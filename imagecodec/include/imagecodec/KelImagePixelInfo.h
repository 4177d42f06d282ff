#pragma once
// The pixel record that KelImage handles share.

#include <cstdint>
#include <vector>

namespace kel::imagecodec {

struct KelImagePixelInfo {
    // 1, 2, 4 or 8 with a palette; 16, 24 or 32 as read from a DIB; 24 for PNG colour, JPEG, TIFF
    // and the raw colour codes.
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;   // width x height, top row first
    std::vector<std::uint32_t> palette;  // 0x00RRGGBB; empty for true-colour pictures
    std::int32_t jpegQuality = 50;       // used by the JPEG encoder
};

}  // namespace kel::imagecodec
