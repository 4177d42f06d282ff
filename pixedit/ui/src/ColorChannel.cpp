/*
 * Does the arithmetic behind editing a colour one channel at a time: reading and replacing a byte
 * of a ColorRef, turning a mouse position or typed text into a channel value, and computing the
 * colour map and the bevel shades. The functions keep no state. Channel 0 is the lowest byte, and
 * a channel number outside 0 to 2 is clamped to the nearest one.
 */
#include "pixeditui/ColorChannel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "pixeditui/SystemLook.h"

namespace kel::pixedit {

ChannelMasks channelMasks(int precision) {
    ChannelMasks m;
    if (precision == kPrecision565) {
        m.colourMask = 0x00F8FCF8;
        // 248 keeps the upper 5 bits of a byte and 252 the upper 6, so the mask is also the
        // largest value the channel can take. Other precisions keep the defaults of ChannelMasks.
        m.mask[0] = m.maximum[0] = 248;
        m.mask[1] = m.maximum[1] = 252;
        m.mask[2] = m.maximum[2] = 248;
    }
    return m;
}

int channelOf(raster::ColorRef colour, int channel) {
    return static_cast<int>((colour >> (8 * std::clamp(channel, 0, 2))) & 0xFF);
}

raster::ColorRef withChannel(raster::ColorRef colour, int channel, int value) {
    const int shift = 8 * std::clamp(channel, 0, 2);
    // The value is cut to its low byte, not clamped: 256 would store 0.
    return (colour & ~(0xFFu << shift)) | (static_cast<raster::ColorRef>(value & 0xFF) << shift);
}

int channelValueAt(int x, int gradientLeft, int mask) {
    // The clamp comes first, so a point far to the right gives 255, which mask 248 lowers to 248.
    return std::clamp(x - gradientLeft, 0, 255) & mask;
}

std::optional<int> channelTypedValue(std::string_view text, int maximum) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The whole text must be a number: "12a", an empty text or a leading space gives no value.
    if (text.empty() || error == std::errc::invalid_argument || stop != end) return std::nullopt;
    // Numbers too long for long long still go to the nearer end of the range.
    if (error == std::errc::result_out_of_range) return text.front() == '-' ? 0 : maximum;
    return static_cast<int>(std::clamp<long long>(value, 0, maximum));
}

raster::ColorRef colourMapAt(int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    // The half samples the middle of a pixel, which also keeps hue below 6 at the last column.
    const double hue = 6.0 * (x + 0.5) / width;  // sextants of the colour wheel
    const double lightness = 1.0 - (y + 0.5) / height;
    // HSL with full saturation.
    const double chroma = (1.0 - std::fabs(2.0 * lightness - 1.0));
    // The second strongest component rises and falls within each pair of sextants: hue 0.5 gives
    // half the chroma, hue 1 all of it, hue 1.5 half again.
    const double second = chroma * (1.0 - std::fabs(std::fmod(hue, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(hue) % 6) {
        case 0:
            r = chroma, g = second;
            break;
        case 1:
            r = second, g = chroma;
            break;
        case 2:
            g = chroma, b = second;
            break;
        case 3:
            g = second, b = chroma;
            break;
        case 4:
            r = second, b = chroma;
            break;
        default:
            r = chroma, b = second;
            break;
    }
    const double base = lightness - chroma / 2.0;
    const auto byte = [base](double c) {
        return std::clamp(static_cast<int>(std::lround((c + base) * 255.0)), 0, 255);
    };
    return look::rgb(byte(r), byte(g), byte(b));
}

BevelRing bevelRing(int width, int ring) {
    const int rings = std::abs(width);
    raster::ColorRef light = 0xFFFFFF;
    raster::ColorRef dark = 0x808080;
    if (rings != 1) {
        // Shades fade from ring to ring: ring 0 gives 255 and 127, ring 1 gives 223 and 85.
        const int l = 192 + 63 / (ring + 1);
        const int d = 255 / (ring + 2);
        light = look::rgb(l, l, l);
        dark = look::rgb(d, d, d);
    }
    // The sign of width picks the order: positive puts the light shade first, negative the dark
    // one.
    if (width > 0) return {light, dark};
    if (rings > 1 && ring == rings - 1) dark = 0x010101;
    return {dark, light};
}

}  // namespace kel::pixedit
