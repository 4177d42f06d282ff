#include "kelraster/NearestColour.h"

#include <utility>

namespace kel::raster {

int nearestIndex(std::span<const ColorRef> palette, ColorRef colour) {
    int best = -1;
    std::int64_t bestDistance = 0;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const std::int64_t red = std::int64_t{redOf(palette[i])} - redOf(colour);
        const std::int64_t green = std::int64_t{greenOf(palette[i])} - greenOf(colour);
        const std::int64_t blue = std::int64_t{blueOf(palette[i])} - blueOf(colour);
        const std::int64_t distance = red * red + green * green + blue * blue;
        if (best < 0 || distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
            if (distance == 0) break;
        }
    }
    return best;
}

NearestColour::NearestColour(std::vector<ColorRef> palette) : m_palette(std::move(palette)) {}

int NearestColour::indexOf(ColorRef colour) {
    colour &= 0xFFFFFF;
    if (colour == m_lastColour) return m_lastIndex;
    int index = 0;
    if (const auto found = m_cache.find(colour); found != m_cache.end()) {
        index = found->second;
    } else {
        index = nearestIndex(m_palette, colour);
        m_cache.emplace(colour, index);
    }
    m_lastColour = colour;
    m_lastIndex = index;
    return index;
}

}  // namespace kel::raster
