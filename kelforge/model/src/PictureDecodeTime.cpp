/*
 * Estimates a picture's decoding time from a version and a kind: fixed steps for kind 1, a line in
 * the pixel count for kind 2 below major 5, and 0 for another kind.
 */
#include "kelforge/PictureDecodeTime.h"

namespace kel::forge {

std::int64_t estimatePictureDecodeTime(std::uint32_t major, std::uint32_t minor, int kind,
                                       std::uint32_t width, std::uint32_t height) {
    switch (kind) {
        case 1:
            if (major > 5 || (major == 5 && minor >= 20)) return 250;
            if (major == 4 && minor != 0) return 1000;
            return 5000;
        case 2:
            // Multiplying as doubles keeps large sizes from wrapping 32 bits; 16 by 8 gives 6.4512
            // + 354.3, cut to 360.
            if (major < 5)
                return static_cast<std::int64_t>(
                    static_cast<double>(width) * static_cast<double>(height) * 0.0504 + 354.3);
            return 200;
        default:
            return 0;
    }
}

}  // namespace kel::forge
