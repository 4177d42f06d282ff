/*
 * Paints a free-hand stroke made with a flat nib, a short line in one of four directions held
 * centred on each control point. A single point draws the nib itself; with more points, each pair
 * of neighbours gives the four-sided figure the nib sweeps between them, stroked and filled in one
 * colour.
 */
#include "pixeditmodel/BrushEx.h"

#include "ObjectGeometry.h"

namespace kel::pixedit {

using raster::Point;
using raster::Rect;

const RuntimeClass CBrushEx::kClass{"CBrushEx", 1, &CContents::kClass,
                                    [] { return std::unique_ptr<CObject>(new CBrushEx); }};

namespace {

Point nibDirection(std::int16_t shape) {
    switch (shape) {
        case kNibVertical:
            return {0, -1};
        case kNibRising:
            return {1, -1};
        case kNibFalling:
            return {1, 1};
        default:
            return {1, 0};
    }
}

Point along(const Point& p, const Point& direction, std::int32_t by) {
    return {geometry::add(p.x, direction.x * by), geometry::add(p.y, direction.y * by)};
}

}  // namespace

std::unique_ptr<CContents> CBrushEx::Clone() const {
    auto copy = std::make_unique<CBrushEx>();
    copy->m_bounds = m_bounds;
    copy->m_points = m_points;
    copy->m_colour = m_colour;
    copy->m_nibShape = m_nibShape;
    copy->m_nibHalfLength = m_nibHalfLength;
    return copy;
}

// The box reaches the half length on every side whatever the nib's direction, since a diagonal nib
// extends that far in both x and y. Right and bottom are exclusive, hence h + 1: a point at x = 10
// with h = 3 gives 7 to 14, covering pixels 7 to 13.
void CBrushEx::RecalcBounds(const Point* pNewPoint) {
    const std::int32_t h = m_nibHalfLength;
    if (pNewPoint) {
        const Point p = *pNewPoint;
        m_bounds = geometry::unionRect(m_bounds, {geometry::sub(p.x, h), geometry::sub(p.y, h),
                                                  geometry::add(p.x, h + 1), geometry::add(p.y, h + 1)});
        return;
    }
    BoundsFromPoints(h);
}

void CBrushEx::Draw(raster::DeviceContext* pDC, const Rect*) const {
    if (!pDC || m_points.empty()) return;
    raster::PenPtr pen = raster::CreatePen(raster::kPsSolid, 1, m_colour);
    if (!pen) return;
    geometry::Tools tools(*pDC, std::move(pen), raster::CreateSolidBrush(m_colour));
    const Point direction = nibDirection(m_nibShape);
    const std::int32_t h = m_nibHalfLength;
    // With h = 2, a horizontal nib at x = 10 runs from 8 to 13 and paints pixels 8 to 12.
    if (m_points.size() == 1) {
        // The line leaves out its last pixel, so it ends one pixel past the nib.
        const Point start = along(m_points[0], direction, -h);
        const Point end = along(m_points[0], direction, h + 1);
        pDC->BeginPath();
        pDC->MoveTo(start.x, start.y);
        pDC->LineTo(end.x, end.y);
        pDC->EndPath();
        pDC->StrokePath();
        return;
    }
    // Counts down but stops at 1, because the body reads point i - 1.
    for (std::size_t i = m_points.size() - 1; i >= 1; --i) {
        const Point& p = m_points[i - 1];
        const Point& q = m_points[i];
        const Point figure[] = {along(p, direction, -h), along(p, direction, h), along(q, direction, h),
                                along(q, direction, -h)};
        pDC->BeginPath();
        pDC->Polygon(figure);
        pDC->EndPath();
        pDC->StrokeAndFillPath();
    }
}

}  // namespace kel::pixedit
