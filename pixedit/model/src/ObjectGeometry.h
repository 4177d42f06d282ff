#pragma once
// Arithmetic shared by the drawing objects. Coordinates may come from an archive, so sums wrap in
// unsigned arithmetic and real numbers become integers only through toInt, never by a bare cast.

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "kelraster/DeviceContext.h"
#include "kelraster/Region.h"
#include "pixeditmodel/Rects.h"

namespace kel::pixedit::geometry {

using raster::Point;
using raster::Rect;

constexpr std::int32_t add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
// Integer half rounded down.
constexpr std::int32_t halfDown(std::int32_t v) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(v) >> 1);
}
// Integer half toward zero (C division).
constexpr std::int32_t halfTrunc(std::int32_t v) {
    return v / 2;
}
// Truncation toward zero, held inside the 32-bit range; NaN gives 0.
inline std::int32_t toInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// The union of two boxes; an empty box adds nothing.
inline Rect unionRect(const Rect& a, const Rect& b) {
    return RectUnion(a, b);
}

// The points' extent inflated by the margins to the left/top and right/bottom; empty without
// points.
Rect boundsOf(std::span<const Point> points, std::int32_t left, std::int32_t top, std::int32_t right,
              std::int32_t bottom);

// Selects a pen and a brush into a context for one drawing call and restores the previous ones.
class Tools {
public:
    Tools(raster::DeviceContext& dc, raster::PenPtr pen, raster::BrushPtr brush)
        : m_dc(dc),
          m_oldPen(dc.SelectObject(std::move(pen))),
          m_oldBrush(dc.SelectObject(std::move(brush))) {}
    ~Tools() {
        m_dc.SelectObject(m_oldPen);
        m_dc.SelectObject(m_oldBrush);
    }
    Tools(const Tools&) = delete;
    Tools& operator=(const Tools&) = delete;

private:
    raster::DeviceContext& m_dc;
    raster::PenPtr m_oldPen;
    raster::BrushPtr m_oldBrush;
};

// The brush of a fill colour: hollow for no colour.
raster::BrushPtr fillBrush(raster::ColorRef fill);
// The brush of figures that make up the pen's own body (dabs, outline quads): the fill colour, or
// the pen colour when the fill has no colour.
raster::BrushPtr bodyBrush(raster::ColorRef fill, raster::ColorRef pen);

// Applies the path operation to the finished path: 0 stroke, 1 fill, 2 both.
void applyPathOperation(raster::DeviceContext& dc, std::int32_t operation);

// 8 x 8 hollow squares around the points mapped through pMapDC, from the last point to the first;
// with halfPixel each is shifted by half a mapped logical pixel.
void drawMarks(raster::DeviceContext& dc, const raster::DeviceContext* pMapDC, raster::ColorRef colour,
               std::span<const Point> points, bool halfPixel);

}  // namespace kel::pixedit::geometry
