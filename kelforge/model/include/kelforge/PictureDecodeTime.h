#pragma once
// How long a handset of a format version needs to decode a picture before it shows.

#include <cstdint>

namespace kel::forge {

// Picture kinds: 1 JPEG, 2 PNG (with its size in pixels), 0 anything else.
std::int64_t estimatePictureDecodeTime(std::uint32_t major, std::uint32_t minor, int kind,
                                       std::uint32_t width, std::uint32_t height);

}  // namespace kel::forge
