/*
 * Turns polylines and rectangles drawn with wide flat-capped pens into filled quadrilaterals.
 * RecalcBounds converts m_points into m_quads, one left and right offset pair per point, and takes
 * m_bounds from them; Draw then fills one figure between neighbouring pairs. An empty m_quads
 * sends Draw down another route, so RecalcBounds has to run after the points, the width or the pen
 * style change and before the next Draw. CRectangleEx shares these helpers but derives its fourth
 * corner and joins its last side back to the first.
 */
#include "pixeditmodel/Polyline.h"

#include <cmath>
#include <optional>

#include "ObjectGeometry.h"

namespace kel::pixedit {

using raster::Point;
using raster::Rect;

const RuntimeClass CPolyline::kClass{"CPolyline", 1, &CStroke::kClass,
                                     [] { return std::unique_ptr<CObject>(new CPolyline); }};
const RuntimeClass CRectangleEx::kClass{"CRectangleEx", 1, &CPolyline::kClass,
                                        [] { return std::unique_ptr<CObject>(new CRectangleEx); }};

namespace {

struct Vec {
    double x = 0;
    double y = 0;
};

Vec toVec(const Point& p) {
    return {static_cast<double>(p.x), static_cast<double>(p.y)};
}

// Half the pen's width beyond the centre pixel, turned to the left of the segment A-B.
Vec halfWidthNormal(Vec a, Vec b, std::int32_t width) {
    // The centre pixel is left out because Draw outlines each figure with a one-pixel pen: width 5
    // gives h = 2, and offsets from -2 to 2 cover five pixels.
    const double h = (static_cast<double>(width) - 1) / 2;
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    // Axis-parallel segments get exact offsets without the square root. Two equal points also end
    // here with {h, 0}, so the division by length below never sees zero.
    if (std::abs(dx) < 0.001) return {b.y > a.y ? -h : h, 0};
    if (std::abs(dy) < 0.001) return {0, b.x > a.x ? h : -h};
    const double length = std::sqrt(dx * dx + dy * dy);
    return {-dy * h / length, dx * h / length};
}

double frac(double v) {
    return v - std::trunc(v);
}

// The pair L = P - n, R = P + n, with odd widths moved onto whole pixels.
void snapPair(Vec p, Vec n, bool odd, Vec& l, Vec& r) {
    l = {p.x - n.x, p.y - n.y};
    r = {p.x + n.x, p.y + n.y};
    if (!odd) return;
    // Adding the fraction of one side to the other puts that other side on a whole pixel when P is
    // whole. With P.x = 10 and n.x = 1.4, l.x is 8.6 and r.x becomes 11.4 + 0.6 + 0.00001 =
    // 12.00001.
    if (n.x > 0.00001)
        r.x += frac(l.x) + 0.00001;
    else if (n.x < -0.00001)
        l.x += frac(r.x) + 0.00001;
    if (n.y > 0.00001)
        r.y += frac(l.y) + 0.00001;
    else if (n.y < -0.00001)
        l.y += frac(r.y) + 0.00001;
}

Point toPixel(Vec v) {
    // The small bias lifts a value such as 11.999995, which arithmetic left just short of 12, past
    // the whole number before conversion.
    return {geometry::toInt(v.x + 0.00001), geometry::toInt(v.y + 0.00001)};
}

// The offsets at P of the segment from a to b.
OutlinePair endOffsets(Vec p, Vec a, Vec b, std::int32_t width) {
    // P is separate from a and b because one segment's normal serves both of its ends.
    Vec l;
    Vec r;
    snapPair(p, halfWidthNormal(a, b, width), (width & 1) != 0, l, r);
    return {toPixel(l), toPixel(r)};
}

struct Line {
    double a = 0;
    double b = 0;
    double c = 0;
};

// Coefficients of a*x + b*y + c = 0. Equal points give zeros throughout, which intersect rejects
// like parallel lines.
Line lineThrough(Vec p, Vec q) {
    const double a = q.y - p.y;
    const double b = p.x - q.x;
    return {a, b, -(a * p.x + b * p.y)};
}

std::optional<Vec> intersect(const Line& m, const Line& n) {
    // Cramer's rule: x = 2 as (5, 0, -10) and y = 3 as (0, -4, 12) give det = -20, then x = -40 /
    // -20 = 2 and y = -60 / -20 = 3.
    const double det = m.a * n.b - n.a * m.b;
    if (std::abs(det) < 0.001) return std::nullopt;
    return Vec{(m.b * n.c - n.b * m.c) / det, (n.a * m.c - m.a * n.c) / det};
}

// The pair at the inner point V between the segments A-V and V-B, where the offset lines meet.
OutlinePair mitreJoin(Vec a, Vec v, Vec b, std::int32_t width) {
    const bool odd = (width & 1) != 0;
    Vec la, ra, lv, rv, lv2, rv2, lb, rb;
    // Each segment is offset at both ends with its own normal, so V gets two pairs; the corner is
    // where the lines through them cross.
    const Vec u = halfWidthNormal(a, v, width);
    snapPair(a, u, odd, la, ra);
    snapPair(v, u, odd, lv, rv);
    const Vec w = halfWidthNormal(v, b, width);
    snapPair(v, w, odd, lv2, rv2);
    snapPair(b, w, odd, lb, rb);
    const std::optional<Vec> left = intersect(lineThrough(la, lv), lineThrough(lv2, lb));
    const std::optional<Vec> right = intersect(lineThrough(ra, rv), lineThrough(rv2, rb));
    // A straight run or a repeated point has no single crossing. Both sides then come from V-B,
    // even if only one failed, so the pair stays consistent.
    if (!left || !right) return endOffsets(v, v, b, width);
    return {toPixel(*left), toPixel(*right)};
}

}  // namespace

bool CPolyline::HasFlatOutline() const {
    return m_width > 1 && (m_penStyle & raster::kPsEndcapFlat) != 0;
}

void CPolyline::BoundsFromQuads() {
    m_bounds = {};
    for (const OutlinePair& pair : m_quads) {
        // The pair can lie in either order, hence normalised. One is added because right and
        // bottom lie past the last pixel: (0,-2) and (0,2) give the box 0, -2, 1, 3.
        Rect box = Rect{pair.left.x, pair.left.y, pair.right.x, pair.right.y}.normalised();
        box.right = geometry::add(box.right, 1);
        box.bottom = geometry::add(box.bottom, 1);
        m_bounds = geometry::unionRect(m_bounds, box);
    }
}

void CPolyline::CopyPolylineTo(CPolyline& copy) const {
    CopyStyleTo(copy);
    // The pairs are derived data, copied so that the clone can draw without a RecalcBounds of its
    // own.
    copy.m_quads = m_quads;
}

std::unique_ptr<CContents> CPolyline::Clone() const {
    auto copy = std::make_unique<CPolyline>();
    CopyPolylineTo(*copy);
    return copy;
}

void CPolyline::DrawHandles(raster::DeviceContext* pDC, const raster::DeviceContext* pMapDC,
                            raster::ColorRef colour, const Rect*) const {
    if (pDC) geometry::drawMarks(*pDC, pMapDC, colour, m_points, true);
}

void CPolyline::RecalcBounds(const Point*) {
    // Cleared before the early return, since leftover pairs would make Draw fill an outdated
    // outline.
    m_quads.clear();
    const std::size_t n = m_points.size();
    if (n < 2 || !HasFlatOutline()) {
        CStroke::RecalcBounds(nullptr);
        return;
    }
    m_quads.resize(n);
    m_quads[n - 1] =
        endOffsets(toVec(m_points[n - 1]), toVec(m_points[n - 2]), toVec(m_points[n - 1]), m_width);
    // n is at least 2 here, so n - 2 cannot wrap. With two points i starts at 0 and the loop does
    // not run, leaving just the two ends.
    for (std::size_t i = n - 2; i >= 1; --i)
        m_quads[i] = mitreJoin(toVec(m_points[i - 1]), toVec(m_points[i]), toVec(m_points[i + 1]), m_width);
    m_quads[0] = endOffsets(toVec(m_points[0]), toVec(m_points[0]), toVec(m_points[1]), m_width);
    BoundsFromQuads();
}

void CPolyline::FillQuad(raster::DeviceContext& dc, const OutlinePair& a, const OutlinePair& b) const {
    // Going left, right, right, left walks round the figure; left, right, left, right would make
    // it cross itself.
    const Point figure[] = {a.left, a.right, b.right, b.left};
    dc.BeginPath();
    dc.Polygon(figure);
    dc.EndPath();
    dc.StrokeAndFillPath();
}

void CPolyline::Draw(raster::DeviceContext* pDC, const Rect* pUpdateRect) const {
    if (m_quads.empty()) {
        CStroke::Draw(pDC, pUpdateRect);
        return;
    }
    if (!pDC) return;
    raster::PenPtr pen = raster::CreatePen(raster::kPsSolid, 1, m_penColour);
    if (!pen) return;
    geometry::Tools tools(*pDC, std::move(pen), geometry::bodyBrush(m_fillColour, m_penColour));
    // Non-empty pairs number at least two, and n of them give n - 1 figures. Stopping at k = 1
    // keeps k - 1 valid.
    for (std::size_t k = m_quads.size() - 1; k >= 1; --k) FillQuad(*pDC, m_quads[k], m_quads[k - 1]);
}

void CPolyline::Offset(const Point& delta, bool bForce) {
    if (!bForce && delta.x == 0 && delta.y == 0) return;
    CStroke::Offset(delta, bForce);
    // The pairs move by the same delta as the points, so the outline need not be computed again.
    for (OutlinePair& pair : m_quads)
        for (Point* p : {&pair.left, &pair.right})
            *p = {geometry::add(p->x, delta.x), geometry::add(p->y, delta.y)};
}

std::unique_ptr<CContents> CRectangleEx::Clone() const {
    auto copy = std::make_unique<CRectangleEx>();
    CopyPolylineTo(*copy);
    return copy;
}

void CRectangleEx::DrawHandles(raster::DeviceContext* pDC, const raster::DeviceContext* pMapDC,
                               raster::ColorRef colour, const Rect*) const {
    if (!pDC) return;
    // A fifth point repeats the first corner and would put a second mark on it.
    const std::size_t count = std::min<std::size_t>(m_points.size(), 4);
    geometry::drawMarks(*pDC, pMapDC, colour, std::span<const Point>(m_points.data(), count), true);
}

void CRectangleEx::RecalcBounds(const Point* pNewPoint) {
    std::vector<Point>& p = m_points;
    // The fourth corner completes a parallelogram, p2 + p0 - p1: (0,0), (10,0), (10,5) give (0,5).
    // A value set in p3 from outside is overwritten here.
    if (p.size() > 3)
        p[3] = {geometry::sub(geometry::add(p[2].x, p[0].x), p[1].x),
                geometry::sub(geometry::add(p[2].y, p[0].y), p[1].y)};
    if (p.size() > 3 && HasFlatOutline()) {
        m_quads.clear();
        // With p2 on p0 or p1 there is no area to outline; m_quads stays empty, so drawing does
        // not use it.
        if (p[2] == p[0] || p[2] == p[1]) {
            CStroke::RecalcBounds(nullptr);
            return;
        }
        // The corner after p3 is p4, the copy of p0.
        auto corner = [&](std::size_t k) { return toVec(k == 4 && p.size() > 4 ? p[4] : p[k % 4]); };
        m_quads.resize(4);
        // The decrement inside the condition visits 3, 2, 1, 0 without wrapping. Corner 0 joins
        // side 3-0 to side 0-1, so there are no open ends.
        for (std::size_t k = 4; k-- > 0;)
            m_quads[k] = mitreJoin(corner((k + 3) % 4), corner(k), corner(k + 1), m_width);
        BoundsFromQuads();
        return;
    }
    CPolyline::RecalcBounds(pNewPoint);
}

void CRectangleEx::Draw(raster::DeviceContext* pDC, const Rect* pUpdateRect) const {
    if (m_points.size() <= 4) {
        CPolyline::Draw(pDC, pUpdateRect);
        return;
    }
    if (!pDC) return;
    if (!m_quads.empty()) {
        raster::PenPtr pen = raster::CreatePen(raster::kPsSolid, 1, m_penColour);
        if (!pen) return;
        geometry::Tools tools(*pDC, std::move(pen), geometry::bodyBrush(m_fillColour, m_penColour));
        // The pair {0, 3} closes the figure, which CPolyline::Draw would leave open. The size
        // checks below keep a pair list built for fewer points from being read past its end.
        static constexpr std::size_t kSides[4][2] = {{3, 2}, {2, 1}, {1, 0}, {0, 3}};
        for (const auto& side : kSides)
            if (side[0] < m_quads.size() && side[1] < m_quads.size())
                FillQuad(*pDC, m_quads[side[0]], m_quads[side[1]]);
        return;
    }
    raster::PenPtr pen =
        raster::ExtCreatePen(m_penStyle | raster::kPsGeometric | raster::kPsJoinBevel, m_width, m_penColour);
    if (!pen) return;
    geometry::Tools tools(*pDC, std::move(pen), geometry::fillBrush(m_fillColour));
    pDC->BeginPath();
    for (std::size_t i = m_points.size() - 1; i >= 1; --i) {
        pDC->MoveTo(m_points[i].x, m_points[i].y);
        pDC->LineTo(m_points[i - 1].x, m_points[i - 1].y);
    }
    pDC->EndPath();
    geometry::applyPathOperation(*pDC, m_pathOperation);
}

}  // namespace kel::pixedit
