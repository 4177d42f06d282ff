#pragma once
// Sizes of the pictures and animations a Kel file carries, read only inside the bytes
// given, and the screen size a whole file needs.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace kel::model {
class KelFile;
}

namespace kel::framesize {

using ByteView = std::span<const std::uint8_t>;

struct FrameSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// PNG: the IHDR fields at offsets 16 and 20 (big-endian); none when the data is shorter.
std::optional<FrameSize> pngFrameSize(ByteView data);
// The size in the header of a JPEG picture, through the JPEG engine's header-only run.
std::optional<FrameSize> scanJpegFrameSize(ByteView data);
// The size in the last header record of a Wex animation; 0 x 0 when there is none. The
// walk stops at the end of the data or at a record that does not fit in it.
FrameSize scanWexFrameSize(ByteView data);

// What an SVG animation (chunk or packet) does to the size found so far.
using SvgSizeRule = std::function<void(ByteView svg, FrameSize& size)>;

// The largest picture and animation of the file (stored or shown pictures, first-type
// animation packets, every animation chunk); text without any picture or animation
// needs at least 320 x 240.
FrameSize computeScreenDimensions(const kel::model::KelFile& file, const SvgSizeRule& svgRule);

}  // namespace kel::framesize
