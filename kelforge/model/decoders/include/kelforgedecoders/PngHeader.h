#pragma once
// The picture size in a PNG image's header (signature and IHDR chunk).

#include <cstdint>
#include <optional>
#include <span>

namespace kel::forge {

struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Nothing when the bytes do not begin with a whole PNG signature and IHDR chunk.
std::optional<PngSize> readPngSize(std::span<const std::uint8_t> bytes);

}  // namespace kel::forge
