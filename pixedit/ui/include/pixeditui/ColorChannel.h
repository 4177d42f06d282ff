#pragma once
// The colour picker's arithmetic as plain functions: the precisions and their masks, the channel
// bars' values, the gradient of a bar, the picker's colour map, and the bevel of the colour button.

#include <optional>
#include <string_view>

#include "kelraster/Bitmap32.h"

namespace kel::pixedit {

enum ColorPrecision { kPrecisionFull = 0, kPrecision565 = 1 };

struct ChannelMasks {
    raster::ColorRef colourMask = 0x00FFFFFF;  // 0x00F8FCF8 in 5-6-5 precision
    int mask[3] = {255, 255, 255};             // red, green, blue
    int maximum[3] = {255, 255, 255};          // the largest value of each channel
};

ChannelMasks channelMasks(int precision);
// A channel's byte of a colour (0 red, 1 green, 2 blue) and the colour with that byte replaced.
int channelOf(raster::ColorRef colour, int channel);
raster::ColorRef withChannel(raster::ColorRef colour, int channel, int value);
// The value of a bar at client x: the offset from the gradient's left, clamped to 0..255, ANDed
// with the channel's mask.
int channelValueAt(int x, int gradientLeft, int mask);
// The value typed into a bar's edit, limited to 0..maximum; none when the text is not a number.
std::optional<int> channelTypedValue(std::string_view text, int maximum);

// The picker's colour map: hue from left to right, lightness from white at the top through the
// pure hue to black at the bottom.
raster::ColorRef colourMapAt(int x, int y, int width, int height);

// One ring of a bevel of width n (positive raised, negative sunken), ring 0 the outermost.
struct BevelRing {
    raster::ColorRef topLeft = 0;
    raster::ColorRef bottomRight = 0;
};
BevelRing bevelRing(int width, int ring);

}  // namespace kel::pixedit
