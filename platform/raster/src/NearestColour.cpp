/*
 * Answers which palette entry lies closest to a colour, by squared RGB distance, and remembers the
 * answers. A lookup tries the previous colour, then an open-addressed hash table kept in two
 * parallel arrays, and scans the palette only for a colour the table lacks.
 */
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
        // The strict comparison keeps the lowest index on a tie. An empty palette leaves best at
        // -1.
        if (best < 0 || distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
            if (distance == 0) break;
        }
    }
    return best;
}

NearestColour::NearestColour(std::vector<ColorRef> palette) : m_palette(std::move(palette)) {}

namespace {

std::size_t slotOf(ColorRef colour, std::size_t mask) {
    return static_cast<std::size_t>((std::uint64_t{colour} * 0x9E3779B97F4A7C15u) >> 32) & mask;
}

}  // namespace

void NearestColour::grow() {
    // Starting at 4096 and doubling keeps the size a power of two, so size - 1 works as the slot
    // mask.
    std::vector<ColorRef> keys(m_keys.empty() ? 4096 : 2 * m_keys.size(), kClrInvalid);
    std::vector<int> indices(keys.size());
    const std::size_t mask = keys.size() - 1;
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        if (m_keys[i] == kClrInvalid) continue;
        std::size_t slot = slotOf(m_keys[i], mask);
        while (keys[slot] != kClrInvalid) slot = (slot + 1) & mask;
        keys[slot] = m_keys[i];
        indices[slot] = m_indices[i];
    }
    m_keys = std::move(keys);
    m_indices = std::move(indices);
}

int NearestColour::indexOf(ColorRef colour) {
    colour &= 0xFFFFFF;
    if (colour == m_lastColour) return m_lastIndex;
    // Growing first keeps the table at most half full, so probing always ends at an empty slot.
    // With 4096 slots, 2048 stored colours still fit; the next lookup to get here doubles the
    // table.
    if (2 * (m_used + 1) > m_keys.size()) grow();
    const std::size_t mask = m_keys.size() - 1;
    std::size_t slot = slotOf(colour, mask);
    while (m_keys[slot] != colour && m_keys[slot] != kClrInvalid) slot = (slot + 1) & mask;
    if (m_keys[slot] == kClrInvalid) {
        m_keys[slot] = colour;
        m_indices[slot] = nearestIndex(m_palette, colour);
        ++m_used;
    }
    m_lastColour = colour;
    m_lastIndex = m_indices[slot];
    return m_lastIndex;
}

}  // namespace kel::raster
