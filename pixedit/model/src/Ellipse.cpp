/*
 * Builds an ellipse from an axis and a corner and paints it as one path. RecalcBounds needs the
 * two axis ends in points 0 and 1 and the corner in point 4; it fills in points 2 and 3 and stores
 * the result in m_outline. An axis along x or y gives a box and m_bezierMode 0; a slanted one
 * gives thirteen Bezier points, four handles and m_bezierMode 1. Draw, DrawHandles and Offset work
 * on that stored result, so RecalcBounds has to come first.
 */
#include "pixeditmodel/Ellipse.h"

#include <cmath>

#include "ObjectGeometry.h"

namespace kel::pixedit {

using raster::Point;
using raster::Rect;

const RuntimeClass CEllipseEx::kClass{"CEllipseEx", 1, &CCurve::kClass,
                                      [] { return std::unique_ptr<CObject>(new CEllipseEx); }};
const RuntimeClass CArcEx::kClass{"CArcEx", 1, &CEllipseEx::kClass,
                                  [] { return std::unique_ptr<CObject>(new CArcEx); }};

namespace {

struct EllipseVec {
    double x = 0;
    double y = 0;
};

// The thirteen Bezier points of the ellipse inscribed in the box (l, t, r, b) with centre (cx, cy):
// four cubic quarters from the left end, counter-clockwise on screen (up first).
void ellipseBezier(double l, double t, double r, double b, double cx, double cy, EllipseVec out[13]) {
    // 4/3 (sqrt 2 - 1), halved to apply to the full width and height.
    constexpr double k = 0.27614237491539667;
    // A box 100 wide gives dx = 27.6, so the control points beside the top one lie 27.6 to its
    // left and right.
    const double dx = k * (r - l);
    const double dy = k * (b - t);
    const EllipseVec points[13] = {{l, cy},      {l, cy - dy}, {cx - dx, t}, {cx, t},      {cx + dx, t},
                                   {r, cy - dy}, {r, cy},      {r, cy + dy}, {cx + dx, b}, {cx, b},
                                   {cx - dx, b}, {l, cy + dy}, {l, cy}};
    for (int i = 0; i < 13; ++i) out[i] = points[i];
}

}  // namespace

void CEllipseEx::CopyEllipseTo(CEllipseEx& copy) const {
    CopyCurveTo(copy);
    copy.m_bezierMode = m_bezierMode;
    copy.m_handles = m_handles;
}

std::unique_ptr<CContents> CEllipseEx::Clone() const {
    auto copy = std::make_unique<CEllipseEx>();
    CopyEllipseTo(*copy);
    return copy;
}

void CEllipseEx::RecalcBounds(const Point* pNewPoint) {
    m_outline.clear();
    // The box corner p4 comes with p2 and p3 at the second click; until then the object is the
    // stroke of the first axis.
    if (m_points.size() >= 5) {
        const Point p0 = m_points[0];
        const Point p1 = m_points[1];
        const Point p4 = m_points[4];
        const Point c{static_cast<std::int32_t>((static_cast<std::int64_t>(p0.x) + p1.x) / 2),
                      static_cast<std::int32_t>((static_cast<std::int64_t>(p0.y) + p1.y) / 2)};
        const Point v{geometry::sub(p4.x, p1.x), geometry::sub(p4.y, p1.y)};
        // Points 2 and 3 are the ends of the second axis. With p0 (0, 10), p1 (20, 10) and p4 (20,
        // 15), c is (10, 10) and v is (0, 5), which gives (10, 5) and (10, 15).
        m_points[2] = {geometry::sub(c.x, v.x), geometry::sub(c.y, v.y)};
        m_points[3] = {geometry::add(c.x, v.x), geometry::add(c.y, v.y)};

        if (p0.x == p1.x || p0.y == p1.y) {
            const Point o1 = p4;
            const Point o0{geometry::sub(geometry::add(p0.x, p1.x), p4.x),
                           geometry::sub(geometry::add(p0.y, p1.y), p4.y)};
            const std::int32_t mx = static_cast<std::int32_t>((static_cast<std::int64_t>(o0.x) + o1.x) / 2);
            const std::int32_t my = static_cast<std::int32_t>((static_cast<std::int64_t>(o0.y) + o1.y) / 2);
            // First two opposite corners, then the middles of the four sides, which DrawHandles
            // marks. For p0 (0, 10), p1 (20, 10) and p4 (20, 15) the corners are (0, 5) and (20,
            // 15).
            m_outline = {o0, o1, {mx, o0.y}, {mx, o1.y}, {o0.x, my}, {o1.x, my}};
            m_bezierMode = 0;
        } else {
            const double x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y;
            // x1 differs from x0 here, as equal ones took the branch above, so the quotient is
            // finite.
            const double angle = std::atan((y1 - y0) / (x1 - x0));
            const EllipseVec centre{(x0 + x1) / 2, (y0 + y1) / 2};
            const double r = std::hypot(p4.x - centre.x, p4.y - centre.y);
            // Distance from p4 to the line through p0 and p1.
            const double a = y1 - y0;
            const double b = x0 - x1;
            const double j = std::abs(a * p4.x + b * p4.y + (y0 * x1 - y1 * x0)) / std::hypot(a, b);
            // r, j and k form a right triangle: k is the half axis along p0 and p1, j the one
            // across it. p0 (0, 0), p1 (16, 12) and p4 (13, 16) give r * r = 125, j = 5 and k =
            // 10. Rounding could make the difference slightly negative, hence the max.
            const double k = std::sqrt(std::max(0.0, r * r - j * j));
            EllipseVec bezier[13];
            ellipseBezier(centre.x - k, centre.y - j, centre.x + k, centre.y + j, centre.x, centre.y, bezier);
            const double cosA = std::cos(angle);
            const double sinA = std::sin(angle);
            for (const EllipseVec& p : bezier) {
                const double x = centre.x + cosA * (p.x - centre.x) - sinA * (p.y - centre.y);
                const double y = centre.y + sinA * (p.x - centre.x) + cosA * (p.y - centre.y);
                m_outline.push_back({geometry::toInt(x), geometry::toInt(y)});
            }
            // The ends of both axes: entries 12, 9, 6 and 3 are left, bottom, right and top before
            // the turn.
            m_handles = {m_outline[12], m_outline[9], m_outline[6], m_outline[3]};
            m_bezierMode = 1;
        }
    }
    CCurve::RecalcBounds(pNewPoint);
}

void CEllipseEx::Draw(raster::DeviceContext* pDC, const Rect* pUpdateRect) const {
    if (m_outline.empty()) {
        CStroke::Draw(pDC, pUpdateRect);
        return;
    }
    if (!pDC) return;
    const Rect box = Rect{m_outline[0].x, m_outline[0].y, m_outline[1].x, m_outline[1].y}.normalised();
    const bool bezier = m_bezierMode != 0 && m_outline.size() >= 13;
    // A flat box has no area for an ellipse, so it is handed to CStroke; a Bezier outline skips
    // this test.
    if (!bezier && (box.isEmpty() || m_outline.size() < 2)) {
        CStroke::Draw(pDC, pUpdateRect);
        return;
    }
    raster::PenPtr pen = raster::ExtCreatePen(m_penStyle | raster::kPsGeometric, m_width, m_penColour);
    if (!pen) return;
    geometry::Tools tools(*pDC, std::move(pen), geometry::fillBrush(m_fillColour));
    pDC->BeginPath();
    if (bezier) {
        // The quarters share their end points: 0 to 3, 3 to 6, 6 to 9 and 9 to 12.
        for (std::size_t start : {0u, 3u, 6u, 9u})
            pDC->PolyBezier(std::span<const Point>(&m_outline[start], 4));
    } else {
        pDC->Ellipse(box.left, box.top, box.right, box.bottom);
    }
    pDC->EndPath();
    geometry::applyPathOperation(*pDC, m_pathOperation);
}

void CEllipseEx::DrawHandles(raster::DeviceContext* pDC, const raster::DeviceContext* pMapDC,
                             raster::ColorRef colour, const Rect*) const {
    if (!pDC) return;
    if (m_bezierMode != 0) {
        geometry::drawMarks(*pDC, pMapDC, colour, m_handles, false);
    } else if (m_outline.size() >= 6) {
        geometry::drawMarks(*pDC, pMapDC, colour, std::span<const Point>(&m_outline[2], 4), false);
    }
}

void CEllipseEx::Offset(const Point& delta, bool bForce) {
    if (!bForce && delta.x == 0 && delta.y == 0) return;
    CCurve::Offset(delta, bForce);
    // The handles are copies of outline points, so moving the outline does not move them.
    for (Point& p : m_handles) p = {geometry::add(p.x, delta.x), geometry::add(p.y, delta.y)};
}

std::unique_ptr<CArcEx> CArcEx::Duplicate() const {
    auto copy = std::make_unique<CArcEx>();
    CopyEllipseTo(*copy);
    copy->m_fillColour = m_fillColour;
    return copy;
}

}  // namespace kel::pixedit
