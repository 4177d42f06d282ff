// Curves, ellipses and splines: the axis-aligned and rotated ellipse geometry, the spline's steps
// and outline against a double-precision reference, and repeated spline points.

#include <gtest/gtest.h>

#include <fenv.h>

#include <cmath>
#include <vector>

#include "DrawingTestSupport.h"
#include "pixeditmodel/Curve.h"
#include "pixeditmodel/Ellipse.h"

namespace kel::pixedit {
namespace {

using raster::Point;
using raster::Rect;
using testing::Canvas;

// Floating-point faults stop the test while it lives.
class TrapFloatingPoint {
public:
    // The two masks match the ones the destructor clears, so an object must not be nested inside
    // another: the inner one's end would switch the traps off for the outer one too.
    TrapFloatingPoint() {
        // Flags are sticky, so one left by earlier code is cleared first; on some floating-point
        // units a pending flag fires as soon as its trap is enabled.
        feclearexcept(FE_ALL_EXCEPT);
        // A trapped fault raises SIGFPE, which ends the test program. Invalid covers 0/0 and the
        // root of a negative number; overflow and inexact results stay silent.
        feenableexcept(FE_INVALID | FE_DIVBYZERO);
    }
    ~TrapFloatingPoint() { fedisableexcept(FE_INVALID | FE_DIVBYZERO); }
};

// p0 and p1 are the ends of the first axis and p4 is a corner point. It fills slots 2 to 4, and
// RecalcBounds then replaces the placeholders in 2 and 3 with derived points, as the horizontal
// test checks.
CEllipseEx ellipseOf(Point p0, Point p1, Point p4) {
    CEllipseEx ellipse;
    ellipse.m_width = 1;
    ellipse.m_fillColour = 0xFFFFFFFF;
    ellipse.m_points = {p0, p1, p4, p4, p4};
    ellipse.RecalcBounds(nullptr);
    return ellipse;
}

TEST(Curve, HorizontalEllipseIsDrawnWithEllipse) {
    CEllipseEx ellipse = ellipseOf({10, 20}, {30, 20}, {30, 26});
    EXPECT_EQ(ellipse.m_bezierMode, 0u);
    // The centre is (20, 20) and the corner lies 6 below it, so y runs from 14 to 26. The list
    // holds two box corners, the top and bottom ends, then the left and right ends.
    EXPECT_EQ(ellipse.m_outline,
              (std::vector<Point>{{10, 14}, {30, 26}, {20, 14}, {20, 26}, {10, 20}, {30, 20}}));
    EXPECT_EQ(ellipse.m_points[2], (Point{20, 14}));
    EXPECT_EQ(ellipse.m_points[3], (Point{20, 26}));
    // A pen of width 1 widens the extent 10, 14, 30, 26 by 1 at the left and top and by 2 at the
    // right and bottom.
    EXPECT_EQ(ellipse.m_bounds, (Rect{9, 13, 32, 28}));

    Canvas drawn;
    ellipse.Draw(drawn.dc.get(), nullptr);
    Canvas expected;
    expected.dc->SelectObject(raster::ExtCreatePen(raster::kPsGeometric, 1, 0));
    expected.dc->BeginPath();
    expected.dc->Ellipse(10, 14, 30, 26);
    expected.dc->EndPath();
    expected.dc->StrokePath();
    // Without this, two blank canvases would compare equal below.
    EXPECT_FALSE(drawn.painted().empty());
    EXPECT_EQ(drawn.painted(), expected.painted());

    // A box of no height falls back to the stroke of the control points.
    CEllipseEx flat = ellipseOf({10, 20}, {30, 20}, {30, 20});
    Canvas line;
    flat.Draw(line.dc.get(), nullptr);
    EXPECT_TRUE(line.painted().count({20, 20}));
}

TEST(Curve, DiagonalEllipseUsesBezierPointsWithMarksOnTheAxisEnds) {
    // Barely tilted: 1 pixel over 40.
    const Point p0{10, 20};
    const Point p1{50, 21};
    const Point p4{45, 30};
    CEllipseEx ellipse = ellipseOf(p0, p1, p4);
    EXPECT_EQ(ellipse.m_bezierMode, 1u);
    // Four cubic Bezier segments sharing their joints: 1 + 4 * 3 = 13 points.
    ASSERT_EQ(ellipse.m_outline.size(), 13u);

    // The axis ends: the centre plus or minus K along the first axis and J across it.
    const double cx = 30.0;
    const double cy = 20.5;
    const double length = std::hypot(40.0, 1.0);
    const double ux = 40.0 / length;
    const double uy = 1.0 / length;
    // The cross product with the unit axis gives the distance of p4 from the axis. Here p4 is (15,
    // 9.5) from the centre, so J is about 9.12, r about 17.76 and K about 15.23. The drawn half
    // axis thus comes from p4, not from the 20 pixels between the centre and p0.
    const double j = std::abs((p4.x - cx) * uy - (p4.y - cy) * ux);
    const double r = std::hypot(p4.x - cx, p4.y - cy);
    const double k = std::sqrt(r * r - j * j);
    // The casts truncate, so at(-k, 0), about (14.77, 20.12), becomes (14, 20). The comparison
    // with the handles is exact and depends on this.
    auto at = [&](double along, double across) {
        return Point{static_cast<std::int32_t>(cx + along * ux - across * uy),
                     static_cast<std::int32_t>(cy + along * uy + across * ux)};
    };
    // The order matters, since the vectors are compared element by element.
    const std::vector<Point> ends = {at(-k, 0), at(0, j), at(k, 0), at(0, -j)};
    EXPECT_EQ(ellipse.m_handles, ends);
    EXPECT_EQ(ellipse.m_outline[0], ellipse.m_outline[12]);

    Canvas screen;
    ellipse.DrawHandles(screen.dc.get(), nullptr, 0, nullptr);
    for (const Point& end : ends) {
        // The two tests probe opposite corners of a mark reaching from 4 pixels before the end to
        // 3 after it, 8 pixels a side.
        EXPECT_TRUE(screen.painted().count({end.x - 4, end.y - 4}));
        EXPECT_TRUE(screen.painted().count({end.x + 3, end.y + 3}));
    }
    Canvas drawn;
    ellipse.Draw(drawn.dc.get(), nullptr);
    EXPECT_TRUE(drawn.painted().count({ends[0].x, ends[0].y}) ||
                drawn.painted().count({ends[0].x + 1, ends[0].y}));
}

TEST(Curve, CornerOnTheAxisGivesAFlatCurve) {
    // p4 on the line through p0 and p1: J = 0, K = r.
    CEllipseEx ellipse = ellipseOf({10, 10}, {30, 20}, {50, 30});
    ASSERT_EQ(ellipse.m_outline.size(), 13u);
    // The centre is (20, 15), so p4 is (30, 15) away and r is about 33.5.
    const double r = std::hypot(30.0, 15.0);
    double farthest = 0;
    for (const Point& p : ellipse.m_outline) {
        // Within a pixel of the axis line x - 2y = -10.
        EXPECT_LE(std::abs(p.x - 2.0 * p.y + 10) / std::sqrt(5.0), 1.5) << p.x << ", " << p.y;
        farthest = std::max(farthest, std::hypot(p.x - 20.0, p.y - 15.0));
    }
    // The line check alone would also pass a curve collapsed onto the centre; this one demands its
    // full length.
    EXPECT_NEAR(farthest, r, 1.5);
}

TEST(Curve, SplineSteps) {
    struct Case {
        std::vector<Point> points;
        std::size_t outline;
    };
    // Each segment adds its start point plus one point per step, with a quarter of its longer side
    // as the step count, rounded down but at least 1. A side of 3 gives 1 + 1 = 2 and a side of 40
    // gives 1 + 10 = 11. In the last case, sides of 7 and 37 give 2 and 10.
    const std::vector<Case> cases = {
        {{{10, 10}, {13, 10}}, 2},
        {{{10, 10}, {10, 50}}, 11},
        {{{0, 10}, {40, 10}, {80, 10}}, 22},
        {{{0, 0}, {7, 3}, {7, 40}}, 2 + 10},
    };
    for (const Case& c : cases) {
        CSpline spline;
        spline.m_points = c.points;
        spline.RecalcBounds(nullptr);
        EXPECT_EQ(spline.m_outline.size(), c.outline);
        EXPECT_EQ(spline.m_outline.front(), c.points.front());
        EXPECT_EQ(spline.m_outline.back(), c.points.back());
    }
}

// An independent spline in double precision: chord ratios, the tridiagonal tangent system by ten
// Jacobi sweeps, then the Hermite segments.
std::vector<std::pair<double, double>> referenceSpline(const std::vector<Point>& p) {
    // Needs at least two points, and no two neighbours may be equal: n - 1 would wrap for an empty
    // list, and a zero chord would be a divisor below.
    const std::size_t n = p.size();
    std::vector<double> dx(n - 1), dy(n - 1), len(n - 1), q(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        dx[i] = p[i + 1].x - p[i].x;
        dy[i] = p[i + 1].y - p[i].y;
        len[i] = std::sqrt(dx[i] * dx[i] + dy[i] * dy[i]);
    }
    // The ratio of a chord to the next one; the last chord has no successor and takes 1.
    for (std::size_t i = 0; i + 1 < n; ++i) q[i] = i + 2 < n ? len[i] / len[i + 1] : 1.0;
    // Row i reads t[i - 1] + diag * t[i] + upper * t[i + 1] = rhs. Inner rows make the second
    // derivative continuous across the joint when measured by chord length; the first and last
    // rows make it zero at the ends.
    auto diag = [&](std::size_t i) {
        return i == 0 ? 2.0 : i == n - 1 ? 2.0 * q[n - 2] : 2.0 * q[i - 1] * (q[i - 1] + 1);
    };
    auto upper = [&](std::size_t i) { return i == 0 ? q[0] : q[i - 1] * q[i - 1] * q[i]; };
    auto rhs = [&](const std::vector<double>& d, std::size_t i) {
        return i == 0 ? 3 * d[0] : i == n - 1 ? 3 * d[n - 2] : 3 * (q[i - 1] * q[i - 1] * d[i] + d[i - 1]);
    };
    auto solve = [&](const std::vector<double>& d) {
        std::vector<double> t(n);
        for (std::size_t i = 0; i < n; ++i) t[i] = rhs(d, i) / diag(i);
        for (int sweep = 0; sweep < 10; ++sweep) {
            // A separate vector keeps each sweep on the previous sweep's values alone, as Jacobi
            // requires.
            std::vector<double> next(n);
            for (std::size_t i = 0; i < n; ++i) {
                double v = rhs(d, i);
                if (i > 0) v -= t[i - 1];
                if (i + 1 < n) v -= upper(i) * t[i + 1];
                next[i] = v / diag(i);
            }
            t = next;
        }
        return t;
    };
    const std::vector<double> tx = solve(dx);
    const std::vector<double> ty = solve(dy);
    std::vector<std::pair<double, double>> outline;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const int s = std::max(1, static_cast<int>(std::max(std::abs(dx[i]), std::abs(dy[i])) / 4));
        outline.push_back({static_cast<double>(p[i].x), static_cast<double>(p[i].y)});
        // At k = s the weights are h = 1 and a = b = 0, so the segment ends exactly on the next
        // point. The next segment pushes that point again, so joints appear twice.
        for (int k = 1; k <= s; ++k) {
            const double t = static_cast<double>(k) / s;
            const double h = 3 * t * t - 2 * t * t * t;
            const double a = t * (t - 1) * (t - 1);
            // Each tangent is scaled to the chord that starts at its point; q[i] rescales the end
            // tangent to this chord.
            const double b = t * t * (t - 1) * q[i];
            outline.push_back({p[i].x + h * dx[i] + a * tx[i] + b * tx[i + 1],
                               p[i].y + h * dy[i] + a * ty[i] + b * ty[i + 1]});
        }
    }
    return outline;
}

TEST(Curve, SplineOutlineMatchesADoublePrecisionReference) {
    for (const std::vector<Point>& points : std::vector<std::vector<Point>>{
             {{10, 10}, {60, 40}, {75, 100}, {20, 120}},
             {{5, 50}, {25, 20}, {30, 21}, {90, 80}},
         }) {
        CSpline spline;
        spline.m_width = 3;
        spline.m_points = points;
        spline.RecalcBounds(nullptr);
        const auto reference = referenceSpline(points);
        // An assertion, because the loop indexes both lists by the reference's size. The first
        // spline has 12, 15 and 13 steps, so 43 points.
        ASSERT_EQ(spline.m_outline.size(), reference.size());
        for (std::size_t i = 0; i < reference.size(); ++i) {
            // The outline holds whole pixels, so the reference is truncated too. The slack of one
            // covers values that fall on either side of a whole number.
            EXPECT_LE(std::abs(spline.m_outline[i].x - std::trunc(reference[i].first)), 1) << i;
            EXPECT_LE(std::abs(spline.m_outline[i].y - std::trunc(reference[i].second)), 1) << i;
        }
        // Starts inverted, so the first point sets all four sides.
        Rect extent{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (const Point& p : spline.m_outline)
            extent = {std::min(extent.left, p.x), std::min(extent.top, p.y), std::max(extent.right, p.x),
                      std::max(extent.bottom, p.y)};
        // The extent is taken over the outline because the curve can swing past its control
        // points. Width 3 adds 2 at the left and top and 3 at the right and bottom.
        EXPECT_EQ(spline.m_bounds,
                  (Rect{extent.left - 2, extent.top - 2, extent.right + 3, extent.bottom + 3}));
    }
}

// A repeated point makes a chord of length zero, and chord ratios would then divide by zero, or 0
// by 0 in a longer run.
TEST(Curve, RepeatedSplinePointsCountOnce) {
    const std::vector<Point> distinct = {{10, 10}, {30, 20}, {50, 10}};
    CSpline reference;
    reference.m_points = distinct;
    reference.RecalcBounds(nullptr);
    Canvas referenceCanvas;
    reference.Draw(referenceCanvas.dc.get(), nullptr);

    struct Case {
        const char* what;
        std::vector<Point> points;
    };
    const std::vector<Case> cases = {
        {"rubber band on the last point", {{10, 10}, {30, 20}, {50, 10}, {50, 10}}},
        {"every point twice", {{10, 10}, {10, 10}, {30, 20}, {30, 20}, {50, 10}, {50, 10}}},
        {"a run in the middle", {{10, 10}, {30, 20}, {30, 20}, {30, 20}, {50, 10}}},
    };
    for (const Case& c : cases) {
        CSpline spline;
        spline.m_points = c.points;
        Canvas canvas;
        {
            // The inner scope limits the traps to the spline's own calculation and drawing; the
            // comparisons run without them.
            TrapFloatingPoint trap;
            spline.RecalcBounds(nullptr);
            spline.Draw(canvas.dc.get(), nullptr);
        }
        EXPECT_EQ(spline.m_outline, reference.m_outline) << c.what;
        EXPECT_EQ(spline.m_bounds, reference.m_bounds) << c.what;
        EXPECT_EQ(canvas.painted(), referenceCanvas.painted()) << c.what;
    }

    // Two distinct points draw as the straight stroke; one as a dab.
    CSpline two;
    two.m_width = 1;
    two.m_points = {{10, 10}, {10, 10}, {20, 10}};
    CSpline one;
    one.m_width = 1;
    one.m_points = {{7, 9}, {7, 9}, {7, 9}};
    Canvas twoCanvas;
    Canvas oneCanvas;
    {
        TrapFloatingPoint trap;
        two.RecalcBounds(nullptr);
        two.Draw(twoCanvas.dc.get(), nullptr);
        one.RecalcBounds(nullptr);
        one.Draw(oneCanvas.dc.get(), nullptr);
    }
    // The repeat drops out, leaving one segment of 10 pixels: 10 / 4 gives 2 steps, plus the
    // start.
    EXPECT_EQ(two.m_outline.size(), 3u);
    EXPECT_TRUE(twoCanvas.painted().count({15, 10}));
    EXPECT_TRUE(one.m_outline.empty());
    // With an empty outline the bounds must come from the point itself: (7, 9) less 1 and plus 2.
    EXPECT_EQ(one.m_bounds, (Rect{6, 8, 9, 11}));
    EXPECT_EQ(oneCanvas.painted(), (std::set<std::pair<int, int>>{{7, 9}}));
}

}  // namespace
}  // namespace kel::pixedit
