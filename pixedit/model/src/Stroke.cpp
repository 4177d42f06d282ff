/*
 * Models a freehand stroke as a list of points with a pen, a fill and a path operation. Draw sends
 * the points through a device path, but hands a stroke without length to DrawDab, which paints a
 * single mark instead. Clone and Duplicate share CopyStyleTo and differ in the class they produce
 * and in how an absent fill is carried over.
 */
#include "pixeditmodel/Stroke.h"

#include "ObjectGeometry.h"

namespace kel::pixedit {

using raster::Point;
using raster::Rect;

const RuntimeClass CStroke::kClass{"CStroke", 1, &CContents::kClass,
                                   [] { return std::unique_ptr<CObject>(new CStroke); }};
const RuntimeClass CBezierCurve::kClass{"CBezierCurve", 1, &CStroke::kClass,
                                        [] { return std::unique_ptr<CObject>(new CBezierCurve); }};

// A fill at or above kNoColour means no fill and is replaced by the pen colour: fill 0xFFFFFFFF
// with pen 0x123456 gives the copy 0x123456.
void CStroke::CopyStyleTo(CStroke& copy) const {
    copy.m_bounds = m_bounds;
    copy.m_points = m_points;
    copy.m_penStyle = m_penStyle;
    copy.m_width = m_width;
    copy.m_penColour = m_penColour;
    copy.m_fillColour = m_fillColour >= kNoColour ? m_penColour : m_fillColour;
    copy.m_pathOperation = m_pathOperation;
}

std::unique_ptr<CContents> CStroke::Clone() const {
    auto copy = std::make_unique<CStroke>();
    CopyStyleTo(*copy);
    return copy;
}

// A width of 9 puts 4 pixels before the new point and 5 after it, the last being the exclusive
// edge. A full rebuild uses 9 / 2 + 1 = 5 as its margin.
void CStroke::RecalcBounds(const Point* pNewPoint) {
    if (pNewPoint) {
        const std::int32_t c = m_width >> 1;
        const Point p = *pNewPoint;
        m_bounds = geometry::unionRect(
            m_bounds, {geometry::sub(p.x, c), geometry::sub(p.y, c), geometry::add(geometry::add(p.x, c), 1),
                       geometry::add(geometry::add(p.y, c), 1)});
        return;
    }
    BoundsFromPoints(geometry::add(m_width / 2, 1));
}

void CStroke::Draw(raster::DeviceContext* pDC, const Rect*) const {
    if (!pDC || m_points.empty()) return;
    // A click leaves one point, or two equal ones, and such a line has no length to stroke.
    if (m_points.size() == 1 || (m_points.size() == 2 && m_points[0] == m_points[1])) {
        DrawDab(*pDC, m_points[0]);
        return;
    }
    raster::PenPtr pen = raster::ExtCreatePen(m_penStyle | raster::kPsGeometric, m_width, m_penColour);
    if (!pen) return;
    geometry::Tools tools(*pDC, std::move(pen), geometry::fillBrush(m_fillColour));
    pDC->BeginPath();
    pDC->Polyline(m_points);
    pDC->EndPath();
    geometry::applyPathOperation(*pDC, m_pathOperation);
}

void CStroke::DrawDab(raster::DeviceContext& dc, const Point& p) const {
    if (m_width == 1) {
        dc.SetPixelV(p.x, p.y, m_penColour);
        return;
    }
    raster::PenPtr pen = raster::CreatePen(raster::kPsSolid, 0, m_penColour);
    if (!pen) return;
    geometry::Tools tools(dc, std::move(pen), geometry::bodyBrush(m_fillColour, m_penColour));
    const std::int32_t before = geometry::halfDown(m_width);
    const std::int32_t after = geometry::halfDown(geometry::add(m_width, 1));
    const Rect box{geometry::sub(p.x, before), geometry::sub(p.y, before), geometry::add(p.x, after),
                   geometry::add(p.y, after)};
    // Pen style 0 gives a round dab, any other style a square one.
    if (m_penStyle != 0)
        dc.Rectangle(box.left, box.top, box.right, box.bottom);
    else
        dc.Ellipse(box.left, box.top, box.right, box.bottom);
}

std::unique_ptr<CBezierCurve> CBezierCurve::Duplicate() const {
    auto copy = std::make_unique<CBezierCurve>();
    CopyStyleTo(*copy);
    // Puts back the raw fill, since CopyStyleTo has just turned "no fill" into the pen colour.
    copy->m_fillColour = m_fillColour;
    return copy;
}

}  // namespace kel::pixedit
