#pragma once
// The scan converter under every fill: figures of points in device pixels (doubles), each closed
// by a last edge back to its first point. A pixel is inside when its point is (see Region.h): on
// each row y the crossings of the figures' edges are taken top-inclusive and bottom-exclusive, and
// the pixels x with crossing(a) <= x < crossing(b) between an entering and a leaving crossing are
// filled.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "kelraster/Region.h"

namespace kel::raster {

struct PointF {
    double x = 0;
    double y = 0;
    friend bool operator==(const PointF&, const PointF&) = default;
};

// ALTERNATE (even-odd) and WINDING (non-zero).
enum class FillRule { EvenOdd = 1, NonZero = 2 };

using Figure = std::vector<PointF>;
using SpanFn = std::function<void(std::int32_t, std::int32_t, std::int32_t)>;

// fn(y, left, right) for every row's run of inside pixels, rows top to bottom, limited to the rows
// and columns of `limit`.
void scanFigures(std::span<const Figure> figures, FillRule rule, const Rect& limit, const SpanFn& fn);

}  // namespace kel::raster
