#pragma once
// The palette entry nearest to a colour: the smallest squared distance over red, green and blue,
// the lowest index on a tie.

#include <cstdint>
#include <span>
#include <vector>

#include "kelraster/Bitmap32.h"

namespace kel::raster {

// -1 for an empty palette.
int nearestIndex(std::span<const ColorRef> palette, ColorRef colour);

// The same over one palette with a colour-to-index cache, for whole pictures.
class NearestColour {
public:
    NearestColour() = default;
    explicit NearestColour(std::vector<ColorRef> palette);

    const std::vector<ColorRef>& palette() const { return m_palette; }
    // -1 for an empty palette.
    int indexOf(ColorRef colour);

private:
    void grow();

    std::vector<ColorRef> m_palette;
    // Open addressing on the colour: keys (kClrInvalid where free) and their indices.
    std::vector<ColorRef> m_keys;
    std::vector<int> m_indices;
    std::size_t m_used = 0;
    ColorRef m_lastColour = kClrInvalid;
    int m_lastIndex = -1;
};

}  // namespace kel::raster
