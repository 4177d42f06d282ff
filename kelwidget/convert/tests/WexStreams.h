#pragma once
// Wex streams for the converter's tests, written by the animation engines' test writer: an
// animation of one object moved across its frames, and hand-made record sequences for the
// stream walks.

#include <cstdint>
#include <vector>

#include "WexWriter.h"

namespace keltest::convert {

using WexBytes = std::vector<std::uint8_t>;

// An 8-bit animation of width x height with one frame per delay (ms): a 4 x 4 object placed one
// pixel further right and down in each frame. frameCount, when above the delays, is what the
// header announces (frames it does not hold fail to render).
inline WexBytes wexAnimation(std::uint8_t width, std::uint8_t height,
                             const std::vector<std::uint16_t>& delays, std::uint8_t frameCount = 0) {
    using kel::animengines::test::WexWriter;
    const auto count = static_cast<std::uint8_t>(frameCount != 0 ? frameCount : delays.size());
    WexWriter w;
    w.header({WexWriter::subScreen(width, height, 8), WexWriter::subFrames(count),
              WexWriter::subDelays(0, delays)});
    WexBytes image(16);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(10 + i);
    w.objectRdh({.id = 1, .width = 4, .height = 4, .keyColour = 0}, image, {.level = 0});
    for (std::size_t i = 0; i < delays.size(); ++i) {
        const int at = static_cast<int>(i);
        w.frame(static_cast<std::uint8_t>(200 + i), {WexWriter::placeCommand({.id = 1, .x = at, .y = at})});
    }
    w.end();
    return w.finish();
}

}  // namespace keltest::convert
