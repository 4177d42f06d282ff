// Path building from path-data commands, the path-data and transform-list values, and
// measuring paths against double-precision integration.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DrawFixture.h"
#include "SvgPath.h"
#include "SvgPathData.h"

namespace kel::svg::path_test {
namespace {

using test::DrawFixture;

// One unit is 65536 steps, rounded to the nearest: 0.1 becomes 6554, not the 6553 a plain cast
// would give.
SvgFixed toFixed(double v) {
    return static_cast<SvgFixed>(std::lround(v * 65536));
}

// A path written out as "kind:count x,y x,y ..." per segment, in whole or fractional units.
std::string describe(const SvgPath* path) {
    // The count is how often the command repeats, not how many points follow: a single cubic
    // prints as 12:1 and then three points. Kinds in the expected strings are 2 for a move, 4 for
    // a line, 12 for a cubic and 0 for a close.
    std::string out;
    for (std::uint32_t i = 0; i < svgPathSegmentCount(path); ++i) {
        const SvgPathSegment* s = svgPathSegmentAt(path, i);
        out += std::to_string(s->kind) + ":" + std::to_string(s->count);
        // svgPathSegmentValues counts single numbers, so the step of two takes one x,y pair at a
        // time.
        for (std::uint32_t k = 0; k < svgPathSegmentValues(s); k += 2) {
            char point[64];
            std::snprintf(point, sizeof point, " %g,%g", s->points[k] / 65536.0, s->points[k + 1] / 65536.0);
            out += point;
        }
        out += ";";
    }
    return out;
}

// Owns the path under test and the arena it is allocated from. Tests that parse several strings
// hand the same pointer in again, so each parse has to replace what the last one left.
class PathTest : public ::testing::Test {
protected:
    DrawFixture draw{8, 8};
    SvgPath* path = nullptr;
    void TearDown() override {
        // Stays null when the data was refused. The segments are released first, since they are
        // reached through the struct that is freed after them.
        if (path != nullptr) {
            svgPathClear(draw.arena, path);
            svgArenaFree(draw.arena, path);
        }
    }
    // The quote is the terminator, as in an attribute value; these strings contain none, so
    // reading runs to the NUL. The final false means that a refused string leaves no path behind.
    int parse(const char* text) { return svgPathDataParse(draw.arena, text, '"', &path, false); }
};

TEST_F(PathTest, PathDataBuildsSegments) {
    struct Case {
        const char* data;
        const char* segments;
    };
    // Coordinates are stored absolute, so "l 5 0 5 0" from 10,10 becomes 15,10 and 20,10 in one
    // segment of count 2. S mirrors the last cubic's second control point about the current point:
    // 20,10 about 20,20 gives 20,30. After a line there is nothing to mirror, and the current
    // point 30,30 is used.
    const Case cases[] = {
        {"M0 0 L10 0 L10 10 Z", "2:1 0,0;4:2 10,0 10,10;0:1 0,0;"},
        {"M0,0L10,0L10,10Z", "2:1 0,0;4:2 10,0 10,10;0:1 0,0;"},
        {"M0 0 10 0", "2:2 0,0 10,0;"},
        {"M0 0 M5 5", "2:1 0,0;2:1 5,5;"},
        {"M 10 10 20 20 30 10", "2:3 10,10 20,20 30,10;"},
        {"m 10 10 l 5 0 5 0", "2:1 10,10;4:2 15,10 20,10;"},
        {"M1 2 H5 h1 V7 v-2", "2:1 1,2;4:1 5,2;4:1 6,2;4:1 6,7;4:1 6,5;"},
        {"M1 2 H5 6 L 1 1 L 2 2", "2:1 1,2;4:2 5,2 6,2;4:2 1,1 2,2;"},
        {"M0 0 C 10 0 20 10 20 20 L 30 30 S 40 40 50 50",
         "2:1 0,0;12:1 10,0 20,10 20,20;4:1 30,30;12:1 30,30 40,40 50,50;"},
        {"M0 0 C 10 0 20 10 20 20 S 40 40 50 50", "2:1 0,0;12:1 10,0 20,10 20,20;12:1 20,30 40,40 50,50;"},
        {"M0 0 c 1 2 3 4 5 6 s 1 1 2 2", "2:1 0,0;12:1 1,2 3,4 5,6;12:1 7,8 6,7 7,8;"},
        {"M1e1 2.5E-1 L.5-.5", "2:1 10,0.25;4:1 0.5,-0.5;"},
        {"", ""},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(parse(c.data), kValueOk) << c.data;
        EXPECT_EQ(describe(path), c.segments) << c.data;
    }
}

// A quadratic equals a cubic whose control points lie two thirds of the way from each end to the
// quadratic's control point, so the stored cubic must trace the same curve.
TEST_F(PathTest, QuadraticsBecomeExactCubicsAndReflect) {
    ASSERT_EQ(parse("M0 0 Q 10 10 20 0 T 40 0"), kValueOk);
    ASSERT_EQ(svgPathSegmentCount(path), 3u);
    const SvgPathSegment* t = svgPathSegmentAt(path, 2);
    // T reflects (10, 10) about (20, 0) to (30, -10).
    const double q[2][6] = {{0, 0, 10, 10, 20, 0}, {20, 0, 30, -10, 40, 0}};
    for (int k = 0; k < 2; ++k) {
        // Segment 0 is the move, so the two curves are at 1 and 2.
        const SvgPathSegment* s = svgPathSegmentAt(path, 1 + k);
        ASSERT_EQ(s->kind, kSegmentCubic);
        // The cubic (p0, c1, c2, p3) against the quadratic evaluated in double.
        double p0x = q[k][0], p0y = q[k][1];
        // Compares eleven evenly spaced parameters per curve, both ends included.
        for (int i = 0; i <= 10; ++i) {
            double u = i / 10.0, v = 1 - u;
            for (int axis = 0; axis < 2; ++axis) {
                double p0 = axis ? p0y : p0x;
                double quad = v * v * p0 + 2 * u * v * q[k][2 + axis] + u * u * q[k][4 + axis];
                double cubic = v * v * v * p0 + 3 * v * v * u * s->points[axis] / 65536.0 +
                               3 * v * u * u * s->points[2 + axis] / 65536.0 +
                               u * u * u * s->points[4 + axis] / 65536.0;
                // Two fixed-point steps allow for rounding of the stored control points and
                // nothing more.
                EXPECT_NEAR(cubic, quad, 2.0 / 65536);
            }
        }
    }
    // The first control point of the reflected curve: two thirds of the way from 20 to 30, about
    // 26.67. It would differ if T had not mirrored the earlier control point.
    EXPECT_NEAR(t->points[0] / 65536.0, 20 + 2 * (30 - 20) / 3.0, 1.0 / 65536);
}

TEST_F(PathTest, BadPathDataIsRefused) {
    // Covers data not opened by M, missing coordinates, an arc, an unknown letter, an exponent
    // without digits and numbers before any command. 40000 is too large for signed 16.16, whose
    // whole part ends at 32767.
    const char* bad[] = {"L 10 10",     "M 1",        "M 0 0 L 5", "M 0 0 A 1 1 0 0 0 5 5",
                         "M 0 0 X 1 1", "M 0 0 L 1e", "12 M 0 0",  "M 40000 0"};
    for (const char* data : bad) {
        EXPECT_NE(parse(data), kValueOk) << data;
        EXPECT_EQ(path, nullptr) << data;
    }
    // A glyph keeps its emptied path.
    EXPECT_EQ(svgPathDataParse(draw.arena, "M 0 0 L", 0, &path, true), kValueBad);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(svgPathSegmentCount(path), 0u);
}

TEST_F(PathTest, TheValueEndsAtItsTerminator) {
    // Reading stops at the semicolon, so the second line command never becomes a segment.
    ASSERT_EQ(svgPathDataParse(draw.arena, "M0 0 L 5 5;L 9 9", ';', &path, false), kValueOk);
    EXPECT_EQ(describe(path), "2:1 0,0;4:1 5,5;");
}

TEST_F(PathTest, ACommandOfMoreThan65535StepsIsRefused) {
    SvgPathCursor cursor{};
    // Makes 65536 points, one more than the largest count that 16 bits can hold.
    std::vector<SvgFixed> values(2 * 65536, kFixOne);
    // Assigning to the fixture's path inside the call hands the zeroed, and so empty, struct to
    // TearDown for release.
    EXPECT_EQ(svgPathAddCommand(draw.arena,
                                path = static_cast<SvgPath*>(svgArenaCalloc(draw.arena, sizeof(SvgPath))),
                                'M', static_cast<std::uint32_t>(values.size()), values.data(), &cursor),
              kPathBadValue);
    // The refused command added nothing, so the same path can take the largest accepted one next.
    EXPECT_EQ(svgPathSegmentCount(path), 0u);
    EXPECT_EQ(svgPathAddCommand(draw.arena, path, 'M', 2 * 65535, values.data(), &cursor), kPathOk);
    EXPECT_EQ(svgPathSegmentAt(path, 0)->count, 65535);
}

TEST_F(PathTest, CopyAndSameShape) {
    ASSERT_EQ(parse("M0 0 L 1 1 2 2 C 1 1 2 2 3 3 Z"), kValueOk);
    SvgPath copy{};
    // Returns the number of segments, here M, L, C and Z; the L counts once although it has two
    // points.
    EXPECT_EQ(svgPathCopy(draw.arena, &copy, path), 4u);
    EXPECT_EQ(describe(&copy), describe(path));
    EXPECT_TRUE(svgPathSameShape(&copy, path));
    SvgPath* other = nullptr;
    // The same commands in the same order, but its L has one point instead of two, and that alone
    // makes the shape differ.
    ASSERT_EQ(svgPathDataParse(draw.arena, "M5 5 L 1 1 C 1 1 2 2 3 3 Z", 0, &other, false), kValueOk);
    EXPECT_FALSE(svgPathSameShape(other, path));
    EXPECT_TRUE(svgPathSameShape(nullptr, nullptr));
    EXPECT_FALSE(svgPathSameShape(nullptr, path));
    // The copy lives on the stack, so only its segments go back to the arena; the parsed path
    // needs its struct freed as well.
    svgPathClear(draw.arena, &copy);
    svgPathClear(draw.arena, other);
    svgArenaFree(draw.arena, other);
}

// Takes a cubic as four x,y pairs and adds up the straight distances between evenly spaced
// parameters. Chords cut corners, so the sum approaches the true length from below; at 100000
// steps the gap is negligible beside the 0.5% tolerance used with it. steps must be positive.
double integratedLength(const std::vector<double>& cubic, int steps) {
    double length = 0, px = cubic[0], py = cubic[1];
    for (int i = 1; i <= steps; ++i) {
        double t = double(i) / steps, s = 1 - t;
        double x =
            s * s * s * cubic[0] + 3 * s * s * t * cubic[2] + 3 * s * t * t * cubic[4] + t * t * t * cubic[6];
        double y =
            s * s * s * cubic[1] + 3 * s * s * t * cubic[3] + 3 * s * t * t * cubic[5] + t * t * t * cubic[7];
        length += std::hypot(x - px, y - py);
        px = x;
        py = y;
    }
    return length;
}

TEST_F(PathTest, LengthsAndPointsAlongThePath) {
    struct Case {
        const char* data;
        double length;
    };
    // The move in the second row adds no length: 10 + 10 + 5 = 25.
    const Case cases[] = {
        {"M0 0 L 30 40", 50},
        {"M0 0 L 10 0 L 10 10 M 50 50 l 3 4", 25},
        {"M0 0 C 100 0 100 100 200 100", integratedLength({0, 0, 100, 0, 100, 100, 200, 100}, 100000)},
        {"M10 300 C -200 -50 400 -50 180 300",
         integratedLength({10, 300, -200, -50, 400, -50, 180, 300}, 100000)},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(parse(c.data), kValueOk);
        SvgFixed point[2], angle = 0;
        SvgFixed* lengths = nullptr;
        // A negative distance asks for the length of the whole path. The table returned through
        // the last argument belongs to the caller and is freed in each round.
        SvgFixed total =
            svgPathPointAtLength(draw.renderer, path, -kFixOne, point, &angle, nullptr, &lengths);
        EXPECT_NEAR(total / 65536.0, c.length, c.length * 0.005) << c.data;
        ASSERT_NE(lengths, nullptr);
        // Entry 0 holds the index of the last entry, entry 1 is the start at 0, and the last one
        // equals the total.
        EXPECT_EQ(lengths[1], 0);
        EXPECT_EQ(lengths[lengths[0]], total);
        svgArenaFree(draw.arena, lengths);
    }
    ASSERT_EQ(parse("M0 0 L10 0"), kValueOk);
    // Starts at -1 so that the expected 0 shows the angle was really written.
    SvgFixed point[2], angle = -1;
    // Zeroed before first use, then carried through queries at increasing distances along one
    // path.
    SvgMotionCache cache{};
    EXPECT_EQ(svgPathPointAtLength(draw.renderer, path, 0, point, &angle, &cache, nullptr), 0);
    EXPECT_EQ(point[0], 0);
    EXPECT_EQ(point[1], 0);
    EXPECT_EQ(angle, 0);
    EXPECT_EQ(svgPathPointAtLength(draw.renderer, path, toFixed(4), point, &angle, &cache, nullptr),
              toFixed(4));
    EXPECT_NEAR(point[0], toFixed(4), 16);
    EXPECT_EQ(svgPathPointAtLength(draw.renderer, path, toFixed(6), point, &angle, &cache, nullptr),
              toFixed(6));
    EXPECT_NEAR(point[0], toFixed(6), 16);
    // Asking for 15 on a line of length 10 returns -kFixOne, yet the point is still set to the end
    // of the path.
    EXPECT_EQ(svgPathPointAtLength(draw.renderer, path, toFixed(15), point, &angle, &cache, nullptr),
              -kFixOne);
    EXPECT_EQ(point[0], toFixed(10));
    ASSERT_EQ(parse("M0 0 L0 10"), kValueOk);
    // The path has just been replaced, so nothing remembered about the old one may be used.
    cache = SvgMotionCache{};
    svgPathPointAtLength(draw.renderer, path, toFixed(5), point, &angle, &cache, nullptr);
    // Angles are in degrees, and a line towards growing y points at 90.
    EXPECT_EQ(angle, toFixed(90));
}

TEST_F(PathTest, SplineValues) {
    ASSERT_EQ(parse("M0 0 C 0.5 0 0.5 1 1 1"), kValueOk);
    // The path serves as a function giving y for an x. This curve is symmetric about its middle,
    // so 0.5 maps to 0.5; an x beyond the end returns -kFixOne.
    EXPECT_NEAR(svgSplineValueAt(draw.renderer, path, toFixed(0.5)) / 65536.0, 0.5, 0.02);
    // A spline one unit across flattens into five points: a coarse but monotonic curve.
    EXPECT_LT(svgSplineValueAt(draw.renderer, path, toFixed(0.1)), toFixed(0.1));
    EXPECT_EQ(svgSplineValueAt(draw.renderer, path, toFixed(1.5)), -kFixOne);
}

// The fields a to f follow the SVG matrix order, with x' = ax + cy + e and y' = bx + dy + f. They
// are ignored in rows that expect a refusal.
struct TransformCase {
    const char* text;
    int result;
    double a, b, c, d, e, f;
};

TEST(SvgTransformList, ParsesFunctionsInOrder) {
    DrawFixture draw(4, 4);
    const double t30 = std::tan(30 * M_PI / 180);
    // Functions multiply from left to right, so the rightmost acts on a point first: after
    // skewX(30) a shift of 5,5 lands at x = 5 + 5 tan 30, about 7.89. A rotation about 10,10 moves
    // the origin to 20,0. Arguments absent from matrix keep their identity values. Refused rows
    // include a zero scale, rotate with two numbers and a capitalised name.
    const TransformCase cases[] = {
        {"translate(10)", kValueOk, 1, 0, 0, 1, 10, 0},
        {"translate(10, 0)", kValueOk, 1, 0, 0, 1, 10, 0},
        {"scale(2)", kValueOk, 2, 0, 0, 2, 0, 0},
        {"scale(2 2)", kValueOk, 2, 0, 0, 2, 0, 0},
        {"none", kValueOk, 1, 0, 0, 1, 0, 0},
        {"matrix(1 0 0 1 5 5)", kValueOk, 1, 0, 0, 1, 5, 5},
        {"matrix(2)", kValueOk, 2, 0, 0, 1, 0, 0},
        {"skewX(30) translate(5,5)", kValueOk, 1, 0, t30, 1, 5 + 5 * t30, 5},
        {"rotate(90)", kValueOk, 0, 1, -1, 0, 0, 0},
        {"rotate(90 10 10)", kValueOk, 0, 1, -1, 0, 20, 0},
        {" translate(1,2) , scale(3) ", kValueOk, 3, 0, 0, 3, 1, 2},
        {"scale(0 1)", kValueBad, 0, 0, 0, 0, 0, 0},
        {"rotate(1 2)", kValueBad, 0, 0, 0, 0, 0, 0},
        {"translate(1", kValueBad, 0, 0, 0, 0, 0, 0},
        {"shift(1)", kValueBad, 0, 0, 0, 0, 0, 0},
        {"Translate(1)", kValueBad, 0, 0, 0, 0, 0, 0},
        {"skewX()", kValueBad, 0, 0, 0, 0, 0, 0},
        {"matrix(1 2 3 4 5 6 7)", kValueBad, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SvgMatrix* m = nullptr;
        SvgTransformParse how{false, false};
        ASSERT_EQ(svgTransformListParse(draw.arena, c.text, 0, &m, &how), c.result) << c.text;
        if (c.result != kValueOk) {
            // A refused list must not leave a half-built matrix behind, as nothing would free it
            // here.
            EXPECT_EQ(m, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(m, nullptr);
        const double expected[6] = {c.a, c.b, c.c, c.d, c.e, c.f};
        const SvgFixed got[6] = {m->a, m->b, m->c, m->d, m->e, m->f};
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(got[i] / 65536.0, expected[i], 0.002) << c.text << " [" << i << "]";
        svgMatrixFree(draw.arena, m);
    }
}

TEST(SvgTransformList, AConstrainedTransformEndsTheListAndIsMarked) {
    DrawFixture draw(4, 4);
    SvgMatrix* m = nullptr;
    SvgTransformParse how{false, false};
    // After ref, the matrix fields no longer describe a plain transform: a and b hold the given
    // point, and c is 1 to say that one was given. The scale that follows is not applied, or a
    // would not be 10.
    ASSERT_EQ(svgTransformListParse(draw.arena, "ref(svg, 10, 20) scale(5)", 0, &m, &how), kValueOk);
    EXPECT_TRUE(how.constrained);
    EXPECT_EQ(m->a, toFixed(10));
    EXPECT_EQ(m->b, toFixed(20));
    EXPECT_EQ(m->c, kFixOne);
    svgMatrixFree(draw.arena, m);
    m = nullptr;
    ASSERT_EQ(svgTransformListParse(draw.arena, "ref(SVG)", 0, &m, &how), kValueOk);
    EXPECT_TRUE(how.constrained);
    // Without a point the marker in c stays 0. The keyword is accepted in upper case too, unlike
    // function names.
    EXPECT_EQ(m->a, 0);
    EXPECT_EQ(m->c, 0);
    svgMatrixFree(draw.arena, m);
    m = nullptr;
    EXPECT_EQ(svgTransformListParse(draw.arena, "ref(view)", 0, &m, &how), kValueBad);
    // Use and animation elements add to the matrix they hold; none held stays none.
    SvgTransformParse existing{true, false};
    EXPECT_EQ(svgTransformListParse(draw.arena, "translate(3)", 0, &m, &existing), kValueOk);
    EXPECT_EQ(m, nullptr);
    m = svgMatrixNew(draw.arena);
    svgMatrixScale(m, 2 * kFixOne, 2 * kFixOne);
    ASSERT_EQ(svgTransformListParse(draw.arena, "translate(3)", 0, &m, &existing), kValueOk);
    // The held scale of 2 applies to the new shift of 3, giving 6; the opposite order would give
    // 3.
    EXPECT_EQ(m->e, toFixed(6));
    svgMatrixFree(draw.arena, m);
}

}  // namespace
}  // namespace kel::svg::path_test
