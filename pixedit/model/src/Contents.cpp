/*
 * Keeps the state that drawing objects share, a bounding rectangle and a list of points, and gives
 * plain behaviour for storing, copying, moving and hit-testing it. Serialize moves both through an
 * archive and checks what it reads before the object changes. HitTest works from the points and
 * DrawHandles from the bounds, so code that changes the points has to bring the bounds up to date,
 * for instance through BoundsFromPoints. Draw and RecalcBounds are empty here, and HitTestHandle
 * answers -1 whatever the point.
 */
#include "pixeditmodel/Contents.h"

#include <cmath>
#include <cstdlib>

#include "ObjectGeometry.h"

namespace kel::pixedit {

using raster::Point;
using raster::Rect;

const RuntimeClass CContents::kClass{"CContents", 1, nullptr,
                                     [] { return std::unique_ptr<CObject>(new CContents); }};

bool CContents::Serialize(PixArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteI32(m_bounds.left);
        ar.WriteI32(m_bounds.top);
        ar.WriteI32(m_bounds.right);
        ar.WriteI32(m_bounds.bottom);
        ar.WriteCount(static_cast<std::uint32_t>(m_points.size()));
        for (const Point& p : m_points) {
            ar.WriteI32(p.x);
            ar.WriteI32(p.y);
        }
        return true;
    }
    Rect bounds;
    std::uint32_t count = 0;
    if (!ar.ReadI32(bounds.left) || !ar.ReadI32(bounds.top) || !ar.ReadI32(bounds.right) ||
        !ar.ReadI32(bounds.bottom) || !ar.ReadCount(count))
        return false;
    // A point takes 8 bytes, so 20 bytes left allow a count of 2 at most. Checking before the
    // vector is sized keeps a wrong count from asking for a huge allocation.
    if (count > ar.Remaining() / 8) {
        ar.SetFailed();
        return false;
    }
    auto inRange = [](std::int32_t v) { return v >= -kMaxArchiveCoordinate && v <= kMaxArchiveCoordinate; };
    if (!inRange(bounds.left) || !inRange(bounds.top) || !inRange(bounds.right) || !inRange(bounds.bottom)) {
        ar.SetFailed();
        return false;
    }
    std::vector<Point> points(count);
    for (Point& p : points) {
        if (!ar.ReadI32(p.x) || !ar.ReadI32(p.y)) return false;
        if (!inRange(p.x) || !inRange(p.y)) {
            ar.SetFailed();
            return false;
        }
    }
    // The members change only after everything was read and found in range, so a failed load
    // leaves the object as it was.
    m_bounds = bounds;
    m_points = std::move(points);
    return true;
}

// Makes a plain CContents, so a derived class needs its own Clone to keep its type and its extra
// fields.
std::unique_ptr<CContents> CContents::Clone() const {
    auto copy = std::make_unique<CContents>();
    copy->m_bounds = m_bounds;
    copy->m_points = m_points;
    return copy;
}

void CContents::DrawHandles(raster::DeviceContext* pDC, const raster::DeviceContext* pMapDC,
                            raster::ColorRef colour, const Rect*) const {
    if (!pDC) return;
    const Point corners[] = {{m_bounds.left, m_bounds.top},
                             {m_bounds.left, m_bounds.bottom},
                             {m_bounds.right, m_bounds.top},
                             {m_bounds.right, m_bounds.bottom}};
    geometry::drawMarks(*pDC, pMapDC, colour, corners, false);
}

void CContents::RecalcBounds(const Point*) {}

bool CContents::HitTest(const raster::DeviceContext* pDC, const Point& point) const {
    if (m_points.empty()) return false;
    const double tolerance = pDC ? std::abs(pDC->DPtoLP(raster::Size{4, 4}).cx) : 4.0;
    const double x = point.x;
    const double y = point.y;
    auto near = [&](const Point& p) { return std::hypot(x - p.x, y - p.y) <= tolerance; };
    if (near(m_points.back())) return true;
    // Starts at the last segment and works down: three points give i = 1, then 0, and a single
    // point gives no pass at all.
    for (std::size_t i = m_points.size() - 1; i-- > 0;) {
        const Point& a = m_points[i];
        const Point& b = m_points[i + 1];
        if (near(a)) return true;
        if (point.x < std::min(a.x, b.x) || point.x > std::max(a.x, b.x) || point.y < std::min(a.y, b.y) ||
            point.y > std::max(a.y, b.y))
            continue;
        const double lineA = static_cast<double>(b.y) - a.y;
        const double lineB = static_cast<double>(a.x) - b.x;
        const double lineC = static_cast<double>(a.y) * b.x - static_cast<double>(b.y) * a.x;
        const double length = std::sqrt(lineA * lineA + lineB * lineB);
        // Distance from the point to the line through a and b. For a (0, 0), b (10, 10) and point
        // (5, 6) the coefficients are 10, -10 and 0, so the distance is 10 / 14.14 = 0.71. Equal
        // ends give length 0, where the division has to be skipped.
        if (length > 0 && std::abs(lineA * x + lineB * y + lineC) / length <= tolerance) return true;
    }
    return false;
}

int CContents::HitTestHandle(const raster::DeviceContext*, const Point&, int, int) const {
    return -1;
}

void CContents::Draw(raster::DeviceContext*, const Rect*) const {}

void CContents::Offset(const Point& delta, bool bForce) {
    if (!bForce && delta.x == 0 && delta.y == 0) return;
    m_bounds = {geometry::add(m_bounds.left, delta.x), geometry::add(m_bounds.top, delta.y),
                geometry::add(m_bounds.right, delta.x), geometry::add(m_bounds.bottom, delta.y)};
    for (Point& p : m_points) p = {geometry::add(p.x, delta.x), geometry::add(p.y, delta.y)};
}

void CContents::BoundsFromPoints(std::int32_t margin) {
    m_bounds =
        geometry::boundsOf(m_points, margin, margin, geometry::add(margin, 1), geometry::add(margin, 1));
}

}  // namespace kel::pixedit
