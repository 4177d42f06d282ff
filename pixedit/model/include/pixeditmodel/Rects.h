#pragma once
// The editor's two questions about boxes (right and bottom exclusive): does a point lie in one,
// and which box holds two.

#include <algorithm>

#include "kelraster/Region.h"

namespace kel::pixedit {

inline bool RectContains(const raster::Rect& r, raster::Point p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The smallest box holding both; an empty box adds nothing (two give the empty box).
inline raster::Rect RectUnion(const raster::Rect& a, const raster::Rect& b) {
    if (a.isEmpty()) return b.isEmpty() ? raster::Rect{} : b;
    if (b.isEmpty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

}  // namespace kel::pixedit
