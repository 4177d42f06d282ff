/*
 * Models a one-colour stroke as a list of points plus a width, a height and a square-or-round
 * flag, and paints it onto a device context. Draw works from the stored points alone, while
 * RecalcBounds keeps the enclosing rectangle that matches the painted area. Both take half the
 * width and half the height as the reach around a point, so a change to that rule in one must be
 * made in the other.
 */
#include "pixeditmodel/EraseScar.h"

#include <algorithm>

#include "ObjectGeometry.h"

namespace kel::pixedit {

using geometry::add;
using geometry::sub;
using raster::Point;
using raster::Rect;

const RuntimeClass CEraseScar::kClass{"CEraseScar", 1, &CContents::kClass,
                                      [] { return std::unique_ptr<CObject>(new CEraseScar); }};

// Fields are copied one by one, so a new field that affects the stroke has to be added here too.
std::unique_ptr<CContents> CEraseScar::Clone() const {
    auto copy = std::make_unique<CEraseScar>();
    copy->m_bounds = m_bounds;
    copy->m_points = m_points;
    copy->m_square = m_square;
    copy->m_colour = m_colour;
    copy->m_width = m_width;
    copy->m_height = m_height;
    return copy;
}

void CEraseScar::RecalcBounds(const Point* pNewPoint) {
    const std::int32_t c = m_width / 2;
    const std::int32_t f = m_height / 2;
    // With a point given, the box only grows to take it in and m_points is not read; without one
    // it is rebuilt from the whole list, which is the way to shrink it.
    if (pNewPoint) {
        const Point p = *pNewPoint;
        // The extra 1 makes right and bottom exclusive: width 5 at x 10 gives 8 to 13, covering
        // pixels 8 to 12. Width 4 gives the same span, since 4 / 2 is also 2.
        m_bounds =
            geometry::unionRect(m_bounds, {sub(p.x, c), sub(p.y, f), add(p.x, c + 1), add(p.y, f + 1)});
        return;
    }
    m_bounds = geometry::boundsOf(m_points, c, f, c + 1, f + 1);
}

void CEraseScar::Draw(raster::DeviceContext* pDC, const Rect*) const {
    if (!pDC || m_points.empty()) return;
    const std::int32_t c = m_width / 2;
    const std::int32_t f = m_height / 2;
    if (m_points.size() > 1 && m_square == 0) {
        // A round stroke is one polyline whose thickness comes from m_height alone; m_width plays
        // no part here.
        raster::PenPtr pen = raster::ExtCreatePen(raster::kPsGeometric, m_height, m_colour);
        if (!pen) return;
        geometry::Tools tools(*pDC, std::move(pen), raster::CreateSolidBrush(m_colour));
        pDC->MoveTo(m_points.back().x, m_points.back().y);
        // The test runs before the decrement, so three points draw to index 1, then 0, and the
        // unsigned index is not used after wrapping.
        for (std::size_t i = m_points.size() - 1; i-- > 0;) pDC->LineTo(m_points[i].x, m_points[i].y);
        return;
    }
    raster::PenPtr pen = raster::CreatePen(raster::kPsSolid, 0, m_colour);
    if (!pen) return;
    geometry::Tools tools(*pDC, std::move(pen), raster::CreateSolidBrush(m_colour));
    if (m_points.size() == 1) {
        const Point p = m_points[0];
        if (m_square != 0)
            pDC->Rectangle(sub(p.x, c), sub(p.y, f), add(p.x, c + 1), add(p.y, f + 1));
        else
            pDC->Ellipse(sub(p.x, c), sub(p.y, f), add(p.x, c + 1), add(p.y, f + 1));
        return;
    }
    for (std::size_t i = m_points.size() - 1; i >= 1; --i) {
        const Point& p = m_points[i - 1];
        const Point& q = m_points[i];
        // Two equal points also land here and give a single square dab.
        if (p.y == q.y) {
            pDC->Rectangle(sub(std::min(p.x, q.x), c), sub(p.y, f), add(std::max(p.x, q.x), c + 1),
                           add(p.y, f + 1));
            continue;
        }
        if (p.x == q.x) {
            pDC->Rectangle(sub(p.x, c), sub(std::min(p.y, q.y), f), add(p.x, c + 1),
                           add(std::max(p.y, q.y), f + 1));
            continue;
        }
        // The hexagon the eraser rectangle sweeps, from A (the left end) to B.
        const Point& a = p.x < q.x ? p : q;
        const Point& b = p.x < q.x ? q : p;
        Point figure[6];
        // Equal y was handled above, so the else branch means A lies below B. With A (0,0), B
        // (10,6) and both halves 2, the corners run (-2,-2), (-2,2), (8,8), (12,8), (12,4),
        // (2,-2).
        if (a.y < b.y) {
            figure[0] = {sub(a.x, c), sub(a.y, f)};
            figure[1] = {sub(a.x, c), add(a.y, f)};
            figure[2] = {sub(b.x, c), add(b.y, f)};
            figure[3] = {add(b.x, c), add(b.y, f)};
            figure[4] = {add(b.x, c), sub(b.y, f)};
            figure[5] = {add(a.x, c), sub(a.y, f)};
        } else {
            figure[0] = {sub(a.x, c), add(a.y, f)};
            figure[1] = {add(a.x, c), add(a.y, f)};
            figure[2] = {add(b.x, c), add(b.y, f)};
            figure[3] = {add(b.x, c), sub(b.y, f)};
            figure[4] = {sub(b.x, c), sub(b.y, f)};
            figure[5] = {sub(a.x, c), sub(a.y, f)};
        }
        pDC->BeginPath();
        pDC->Polygon(figure);
        pDC->EndPath();
        pDC->StrokeAndFillPath();
    }
}

}  // namespace kel::pixedit
