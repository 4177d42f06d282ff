/*
 * Draws strokes of more than two points from a ready-made polyline, m_outline, and computes that
 * polyline for splines. CSpline::RecalcBounds fits a smooth curve through the points, samples it
 * into m_outline and takes the bounds from the samples; Draw then paints the stored outline as one
 * path. RecalcBounds therefore has to run after the points change and before Draw. With fewer than
 * three points, both classes hand drawing and bounds to CStroke, apart from the single dab of a
 * one-point spline.
 */
#include "pixeditmodel/Curve.h"

#include <algorithm>
#include <cmath>

#include "ObjectGeometry.h"

namespace kel::pixedit {

using raster::Point;
using raster::Rect;

const RuntimeClass CCurve::kClass{"CCurve", 1, &CStroke::kClass,
                                  [] { return std::unique_ptr<CObject>(new CCurve); }};
const RuntimeClass CSpline::kClass{"CSpline", 1, &CCurve::kClass,
                                   [] { return std::unique_ptr<CObject>(new CSpline); }};

void CCurve::CopyCurveTo(CCurve& copy) const {
    CopyStyleTo(copy);
    copy.m_outline = m_outline;
}

std::unique_ptr<CContents> CCurve::Clone() const {
    auto copy = std::make_unique<CCurve>();
    CopyCurveTo(*copy);
    return copy;
}

void CCurve::RecalcBounds(const Point* pNewPoint) {
    if (m_points.size() <= 2) {
        CStroke::RecalcBounds(pNewPoint);
        return;
    }
    // Half the pen plus one: width 5 gives 2 + 1 = 3, passed on as 3, 3, 4, 4. The bounds follow
    // m_outline, since a curve can swing outside the points it was made from.
    const std::int32_t margin = geometry::add(m_width / 2, 1);
    m_bounds =
        geometry::boundsOf(m_outline, margin, margin, geometry::add(margin, 1), geometry::add(margin, 1));
}

void CCurve::DrawOutline(raster::DeviceContext& dc) const {
    raster::PenPtr pen = raster::ExtCreatePen(m_penStyle | raster::kPsGeometric, m_width, m_penColour);
    if (!pen) return;
    geometry::Tools tools(dc, std::move(pen), geometry::fillBrush(m_fillColour));
    dc.BeginPath();
    dc.Polyline(m_outline);
    dc.EndPath();
    geometry::applyPathOperation(dc, m_pathOperation);
}

void CCurve::Draw(raster::DeviceContext* pDC, const Rect* pUpdateRect) const {
    if (m_points.size() <= 2) {
        CStroke::Draw(pDC, pUpdateRect);
        return;
    }
    if (pDC) DrawOutline(*pDC);
}

void CCurve::Offset(const Point& delta, bool bForce) {
    if (!bForce && delta.x == 0 && delta.y == 0) return;
    CStroke::Offset(delta, bForce);
    // Draw reads m_outline, so it has to move along with the points; this spares a new
    // RecalcBounds.
    for (Point& p : m_outline) p = {geometry::add(p.x, delta.x), geometry::add(p.y, delta.y)};
}

std::unique_ptr<CContents> CSpline::Clone() const {
    auto copy = std::make_unique<CSpline>();
    CopyCurveTo(*copy);
    return copy;
}

// A chord of length 0 has no direction and would make the ratio of neighbouring chords undefined,
// so a point equal to the one before it is left out.
std::vector<Point> CSpline::DistinctPoints() const {
    // Only neighbouring repeats go: A, A, B, A becomes A, B, A.
    std::vector<Point> points;
    for (const Point& p : m_points)
        if (points.empty() || !(points.back() == p)) points.push_back(p);
    return points;
}

void CSpline::RecalcBounds(const Point* pNewPoint) {
    m_bounds = {};
    m_outline.clear();
    const std::vector<Point> p = DistinctPoints();
    const std::size_t n = p.size();
    if (n < 2) {
        CStroke::RecalcBounds(pNewPoint);
        return;
    }

    std::vector<float> dx(n - 1), dy(n - 1), q(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        dx[i] = static_cast<float>(static_cast<std::int64_t>(p[i + 1].x) - p[i].x);
        dy[i] = static_cast<float>(static_cast<std::int64_t>(p[i + 1].y) - p[i].y);
    }
    auto length = [&](std::size_t i) { return std::sqrt(dx[i] * dx[i] + dy[i] * dy[i]); };
    // Ratio of a chord to the next one. Points (0, 0), (3, 4) and (3, 14) have chords of 5 and 10,
    // so q[0] = 0.5; the last chord has no successor and takes 1.
    for (std::size_t i = 0; i + 2 < n; ++i) q[i] = length(i) / length(i + 1);
    q[n - 2] = 1.0f;

    // The tangents: a tridiagonal system (sub-diagonal 1) solved by ten Jacobi sweeps.
    std::vector<float> d(n), e(n, 0.0f), gx(n), gy(n);
    d[0] = 2.0f;
    e[0] = q[0];
    gx[0] = 3.0f * dx[0];
    gy[0] = 3.0f * dy[0];
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const float r = q[i - 1];
        // With equal chords r is 1 and the row becomes 1, 4, 1 with 3 (dx[i] + dx[i - 1]) on the
        // right.
        d[i] = 2.0f * r * (r + 1.0f);
        e[i] = r * r * q[i];
        gx[i] = 3.0f * (r * r * dx[i] + dx[i - 1]);
        gy[i] = 3.0f * (r * r * dy[i] + dy[i - 1]);
    }
    d[n - 1] = 2.0f * q[n - 2];
    gx[n - 1] = 3.0f * dx[n - 2];
    gy[n - 1] = 3.0f * dy[n - 2];

    std::vector<float> tx(n), ty(n);
    for (std::size_t i = 0; i < n; ++i) {
        tx[i] = gx[i] / d[i];
        ty[i] = gy[i] / d[i];
    }
    for (int sweep = 0; sweep < 10; ++sweep) {
        // A sweep reads the previous tangents throughout, so the new ones go to separate vectors
        // until it ends.
        std::vector<float> nx(n), ny(n);
        nx[0] = (gx[0] - e[0] * tx[1]) / d[0];
        ny[0] = (gy[0] - e[0] * ty[1]) / d[0];
        for (std::size_t i = 1; i + 1 < n; ++i) {
            nx[i] = (gx[i] - tx[i - 1] - e[i] * tx[i + 1]) / d[i];
            ny[i] = (gy[i] - ty[i - 1] - e[i] * ty[i + 1]) / d[i];
        }
        nx[n - 1] = (gx[n - 1] - tx[n - 2]) / d[n - 1];
        ny[n - 1] = (gy[n - 1] - ty[n - 2]) / d[n - 1];
        tx = std::move(nx);
        ty = std::move(ny);
    }

    for (std::size_t i = 0; i + 1 < n; ++i) {
        const float steps =
            std::trunc(std::max(std::abs(std::trunc(dx[i])), std::abs(std::trunc(dy[i]))) * 0.25f);
        // About one step per four units of the longer side: before the kMaxSteps limit, 30 by 10
        // gives 7, and 3 by 3 gives 0, raised to 1. The cap at 1e9 keeps the cast inside int32.
        const std::int32_t s = std::clamp(static_cast<std::int32_t>(std::min(steps, 1e9f)), 1, kMaxSteps);
        const float px = static_cast<float>(p[i].x);
        const float py = static_cast<float>(p[i].y);
        // tx[i + 1] is measured on the next chord; q[i] rescales it to this one, so that direction
        // and speed match where two pieces meet.
        const float endX = q[i] * tx[i + 1];
        const float endY = q[i] * ty[i + 1];
        m_outline.push_back({geometry::toInt(px), geometry::toInt(py)});
        for (std::int32_t k = 1; k <= s; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(s);
            const float h = 3.0f * t * t - 2.0f * t * t * t;
            const float a = t * (t - 1.0f) * (t - 1.0f);
            const float b = t * t * (t - 1.0f);
            // At t = 1, h is 1 and a and b are 0, so the piece ends on p[i + 1]. The next piece
            // adds that point again as its start.
            m_outline.push_back({geometry::toInt(px + h * dx[i] + a * tx[i] + b * endX),
                                 geometry::toInt(py + h * dy[i] + a * ty[i] + b * endY)});
        }
    }

    if (n <= 2) {
        CStroke::RecalcBounds(pNewPoint);
        return;
    }
    const std::int32_t margin = geometry::add(m_width / 2, 1);
    m_bounds =
        geometry::boundsOf(m_outline, margin, margin, geometry::add(margin, 1), geometry::add(margin, 1));
}

void CSpline::Draw(raster::DeviceContext* pDC, const Rect* pUpdateRect) const {
    if (!pDC || m_points.empty()) return;
    const std::vector<Point> p = DistinctPoints();
    if (p.size() == 1) {
        DrawDab(*pDC, p[0]);
        return;
    }
    if (p.size() == 2) {
        CStroke::Draw(pDC, pUpdateRect);
        return;
    }
    DrawOutline(*pDC);
}

}  // namespace kel::pixedit
