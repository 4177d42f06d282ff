// Gradient stop tables, gradient paints drawn through the render walk, and solidColor.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "DrawFixture.h"
#include "RenderBench.h"
#include "SvgGradient.h"

namespace kel::svg::svg_gradient_test {
namespace {

// Checks gradients at three levels: the builder that turns raw stops into a table, whole documents
// rendered through RenderBench and read back pixel by pixel, and the renderer's setters, whose
// stored records are evaluated by hand. The helpers at the top encode stop offsets and wrap
// gradient markup in a document. Later helpers build a transform, a plain black to white table and
// the parameter that a paint record yields at a device point. Expected pixel values come from the
// gradient parameter at the pixel's centre, half a unit in from its corner, so the tolerances
// cover that half unit as well as rounding.
constexpr std::uint32_t kPercent = 0xF;

// Encodes a plain offset as 16.16 with the low four bits cleared, because those bits mark a
// percentage: 0.5 becomes 0x8000 and 0.2 becomes 0x3330. The step through a signed integer matters
// for negative offsets, as converting a negative double straight to unsigned is undefined.
std::uint32_t fraction(double v) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 65536)) & ~0xFu;
}

// Encodes a percentage as its number in 16.16 with all four low bits set, so 50 becomes 0x32000F.
// The builder has to divide by a hundred itself, which is why the tests expect 0.5 from it.
std::uint32_t percent(double v) {
    return fraction(v) | kPercent;
}

struct StopCase {
    const char* what;
    std::vector<std::uint32_t> offsets;
    std::vector<double> expected;  // offsets of the table; empty: refused
};

// In the first case 0.2 is raised to the 0.8 before it, 1.5 is cut to 1.0, and a copy of the first
// stop is put at 0, giving four entries from three. A negative offset is cut to 0 and so needs no
// extra entry there.
TEST(SvgGradientStops, NormalisesOffsetsAsTheTableSays) {
    std::vector<std::uint32_t> many(128, fraction(0.5));
    std::vector<std::uint32_t> most(127, fraction(0.5));
    const StopCase cases[] = {
        {"out of order and past the end", {fraction(0.8), fraction(0.2), fraction(1.5)}, {0, 0.8, 0.8, 1.0}},
        {"single stop at 50%", {percent(50)}, {0, 0.5, 1.0}},
        {"from 0 to 1", {fraction(0), fraction(1)}, {0, 1.0}},
        {"negative offset", {fraction(-0.5), fraction(0.5)}, {0, 0.5, 1.0}},
        {"no stops", {}, {}},
        {"over 127 stops", many, {}},
    };
    for (const StopCase& c : cases) {
        std::vector<SvgGradientStop> given;
        for (std::size_t i = 0; i < c.offsets.size(); ++i)
            given.push_back(SvgGradientStop{c.offsets[i], static_cast<std::uint32_t>(i), 255});
        // The table starts zeroed, so a refused case must also leave the count at 0 to match its
        // empty expectation.
        SvgGradientStops stops{};
        const bool built =
            svgGradientStopsBuild(given.data(), static_cast<std::uint32_t>(given.size()), &stops);
        ASSERT_EQ(built, !c.expected.empty()) << c.what;
        ASSERT_EQ(stops.count, c.expected.size()) << c.what;
        // Clearing the low four bits loses at most 15/65536, about 0.0002, which is well inside
        // the tolerance of 0.001.
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(stops.offsets[i] / 65536.0, c.expected[i], 1e-3) << c.what << " entry " << i;
    }
    // A copy of the first stop at 0 keeps the first stop's colour; so does the one at 1.0.
    const SvgGradientStop one[] = {{percent(50), 0x123456, 200}};
    SvgGradientStops stops{};
    ASSERT_TRUE(svgGradientStopsBuild(one, 1, &stops));
    // The single stop at 50% grows to three entries. Each has the stop's colour with the top byte
    // set to 0xFF, while the stop's opacity of 200 stays in its own array and is not folded into
    // the colour.
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(stops.colours[i], 0xFF123456u);
        EXPECT_EQ(stops.opacities[i], 200);
    }
    // 127 stops is the largest count accepted; the table above shows that 128 is refused.
    SvgGradientStops full{};
    std::vector<SvgGradientStop> given127;
    for (std::uint32_t offset : most) given127.push_back({offset, 0, 255});
    EXPECT_TRUE(svgGradientStopsBuild(given127.data(), 127, &full));
}

std::string document(const std::string& defs, const std::string& body, int width = 100, int height = 50) {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='" +
           std::to_string(width) + "' height='" + std::to_string(height) + "'><defs>" + defs + "</defs>" +
           body + "</svg>";
}

// Pixels are 0xRRGGBB. Most gradients here are grey, so the red byte alone gives the level.
int red(std::uint32_t p) {
    return static_cast<int>((p >> 16) & 0xFF);
}

// With no coordinates given, the vector runs from the left to the right edge of the box. Pixel 0
// has its centre at t = 0.005, a level of about 1, and pixel 99 at t = 0.995, about 254, which is
// why the limits are 3 and 252 rather than 0 and 255.
TEST(SvgGradientPaint, DefaultLinearGradientRunsAcrossTheBox) {
    RenderBench bench(document("<linearGradient id='g'><stop offset='0' stop-color='black'/>"
                               "<stop offset='1' stop-color='white'/></linearGradient>",
                               "<rect width='100' height='50' fill='url(#g)'/>"),
                      100, 50);
    ASSERT_EQ(bench.loaded(), SVG_OK);
    ASSERT_EQ(bench.render(), SVG_OK);
    for (int y : {0, 25, 49}) {
        EXPECT_LE(red(bench.pixel(0, y)), 3);
        EXPECT_GE(red(bench.pixel(99, y)), 252);
        EXPECT_NEAR(red(bench.pixel(50, y)), 128, 3);
        // Each row must never get darker from left to right, which catches a step back between the
        // three sampled points.
        for (int x = 1; x < 100; ++x) EXPECT_GE(red(bench.pixel(x, y)), red(bench.pixel(x - 1, y)));
    }
}

TEST(SvgGradientPaint, SpreadMethodsGiveClampTriangleAndSawtooth) {
    // The vector covers the first quarter of the row; the rest shows the spread.
    struct Case {
        const char* spread;
        int at[4];  // expected red at x = 12, 37, 62, 87 (pixel centres at t = 0.5, 1.5, 2.5, 3.5)
    };
    const Case cases[] = {
        {"pad", {128, 255, 255, 255}}, {"reflect", {128, 128, 128, 128}}, {"repeat", {128, 128, 128, 128}}};
    for (const Case& c : cases) {
        RenderBench bench(
            document(std::string("<linearGradient id='g' gradientUnits='userSpaceOnUse' x2='25' "
                                 "spreadMethod='") +
                         c.spread +
                         "'><stop offset='0' stop-color='black'/><stop offset='1' "
                         "stop-color='white'/></linearGradient>",
                     "<rect width='100' height='10' fill='url(#g)'/>", 100, 10),
            100, 10);
        ASSERT_EQ(bench.render(), SVG_OK);
        // All four samples fall in the middle of a period, where reflect and repeat both give 128.
        // They separate pad from the other two but cannot tell those two apart; the slope check
        // below does that.
        const int xs[4] = {12, 37, 62, 87};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(red(bench.pixel(xs[i], 5)), c.at[i], 6) << c.spread << " " << i;
        // Reflect rises then falls; repeat rises twice.
        const int rise = red(bench.pixel(30, 5)) - red(bench.pixel(27, 5));
        if (std::string(c.spread) == "reflect") {
            EXPECT_LT(rise, 0);
        }
        if (std::string(c.spread) == "repeat") {
            EXPECT_GT(rise, 0);
        }
    }
}

TEST(SvgGradientPaint, RadialGradientFromItsCentreAndPadsOutside) {
    RenderBench bench(document("<radialGradient id='g' gradientUnits='userSpaceOnUse' cx='50' cy='50' r='40'>"
                               "<stop offset='0' stop-color='white'/><stop offset='1' stop-color='black'/>"
                               "</radialGradient>",
                               "<rect width='100' height='100' fill='url(#g)'/>", 100, 100),
                      100, 100);
    ASSERT_EQ(bench.render(), SVG_OK);
    // The pixel's centre is half a unit off the gradient's centre both ways, so t is about 0.018
    // and the level about 250.5, not a full 255.
    EXPECT_GE(red(bench.pixel(50, 50)), 250);
    // t = distance / radius: 20 units out is half way.
    EXPECT_NEAR(red(bench.pixel(70, 50)), 128, 5);
    EXPECT_NEAR(red(bench.pixel(50, 30)), 128, 5);
    // This pixel is about 67 units from the centre, beyond the radius of 40, so pad gives it the
    // last stop exactly.
    EXPECT_EQ(red(bench.pixel(2, 2)), 0);
}

TEST(SvgGradientPaint, PadTakesTheFirstAndTheLastStopWhereStopsShareTheEnds) {
    // Two stops at 0 and two at 1: before the start the first of them, past the end the last.
    const std::string stops =
        "<stop offset='0' stop-color='#ff0000'/><stop offset='0' stop-color='#0000ff'/>"
        "<stop offset='1' stop-color='#00ff00'/><stop offset='1' stop-color='#ffff00'/>";
    // On a box 100 wide the linear vector runs from x = 25 to x = 75. The circle is measured in
    // box units too, so on the lower box of 100 x 80 it becomes an ellipse of 25 x 20 around (50,
    // 60).
    RenderBench bench(
        document("<linearGradient id='l' x1='0.25' x2='0.75'>" + stops +
                     "</linearGradient><radialGradient id='r' r='0.25'>" + stops + "</radialGradient>",
                 "<rect width='100' height='20' fill='url(#l)'/>"
                 "<rect y='20' width='100' height='80' fill='url(#r)'/>",
                 100, 100),
        100, 100);
    ASSERT_EQ(bench.render(), SVG_OK);
    for (int y : {0, 10, 19}) {
        EXPECT_EQ(bench.pixel(5, y), 0xFF0000u) << "before the start, row " << y;
        // The centre of pixel 24 is at 24.5, half a unit before the vector starts, so it must
        // still be the pure red of the first stop with no blue mixed in.
        EXPECT_EQ(bench.pixel(24, y), 0xFF0000u) << "just before the start, row " << y;
        EXPECT_EQ(bench.pixel(95, y), 0xFFFF00u) << "past the end, row " << y;
    }
    // Just inside the vector the second stop of the pair at 0 starts the ramp.
    EXPECT_GE(bench.pixel(26, 10) & 0xFF, 200u);
    EXPECT_GE(bench.pixel(50, 60) & 0xFF, 200u) << "the centre starts at the second stop";
    EXPECT_EQ(bench.pixel(2, 22), 0xFFFF00u) << "outside the circle, the last stop";
}

TEST(SvgGradientPaint, AnimatedStopsAndAttributesDrawTheSameFramesForwardAndBackward) {
    const std::string doc = document(
        "<linearGradient id='g'><stop offset='0' stop-color='red'><animate attributeName='stop-color' "
        "values='red;blue;lime' dur='2s' fill='freeze'/></stop><stop offset='1' stop-color='yellow'/>"
        "</linearGradient><linearGradient id='h'><stop offset='0' stop-color='black'/><stop offset='1' "
        "stop-color='white'/><animate attributeName='x2' values='1;0.2' dur='2s' fill='freeze'/>"
        "</linearGradient><solidColor id='s' solid-color='black'><animate attributeName='solid-color' "
        "values='black;white' dur='2s' fill='freeze'/></solidColor>",
        "<rect width='100' height='20' fill='url(#g)'/><rect y='20' width='100' height='20' fill='url(#h)'/>"
        "<rect y='40' width='100' height='10' fill='url(#s)'/>");
    // The three-value animation has its middle key at 1000 ms, so 700 and 1400 fall in different
    // segments. At 2000 the animations have ended and hold their last value through fill='freeze'.
    const std::int32_t times[] = {0, 700, 1400, 2000};
    // The assertion inside this lambda returns from the lambda only, so a failed message is
    // reported but the calling test carries on.
    auto setTime = [](RenderBench& bench, std::int32_t time) {
        SvgTimeParam param{time};
        ASSERT_EQ(svgSendMessage(bench.context(), SVG_MSG_SET_TIME, &param), SVG_OK);
    };
    // Each time alone, in a fresh engine.
    std::vector<std::vector<std::uint32_t>> alone;
    for (std::int32_t time : times) {
        RenderBench bench(doc, 100, 50);
        setTime(bench, time);
        ASSERT_EQ(bench.render(), SVG_OK);
        alone.push_back(bench.pixels());
    }
    // If the first and last frames were equal, the animations would have had no effect and the
    // comparisons below would prove nothing.
    ASSERT_NE(alone.front(), alone.back());
    for (const bool forward : {true, false}) {
        // One engine draws all four times in a row here, so anything it keeps from the previous
        // frame, such as an old stop table, shows up as a difference from the fresh engine's
        // frame. The backward run visits 2000, 1400, 700 and 0.
        RenderBench bench(doc, 100, 50);
        for (int k = 0; k < 4; ++k) {
            const int i = forward ? k : 3 - k;
            setTime(bench, times[i]);
            ASSERT_EQ(bench.render(), SVG_OK);
            EXPECT_EQ(bench.pixels(), alone[i]) << (forward ? "forward" : "backward") << " at " << times[i];
        }
    }
}

TEST(SvgGradientPaint, FocusBeyondTheRadiusIsKeptInside) {
    // The focus at cx + r moves to 0.97 r: the pixel there is near the first stop, the one on the
    // far side of the centre near the last.
    RenderBench bench(document("<radialGradient id='g' gradientUnits='userSpaceOnUse' cx='50' cy='50' r='40' "
                               "fx='90' fy='50'><stop offset='0' stop-color='white'/>"
                               "<stop offset='1' stop-color='black'/></radialGradient>",
                               "<rect width='100' height='100' fill='url(#g)'/>", 100, 100),
                      100, 100);
    ASSERT_EQ(bench.render(), SVG_OK);
    // The moved focus is at x = 50 + 0.97 * 40 = 88.8. From there to the far side of the circle at
    // x = 10 is 78.8 units, and pixel 12 lies about 76.3 along it, so t is about 0.97 and the
    // level about 8.
    EXPECT_GE(red(bench.pixel(88, 50)), 200);
    EXPECT_LE(red(bench.pixel(12, 50)), 10);
}

// A horizontal line has a bounding box of zero height, because the stroke's width does not count
// towards it, so box units cannot be mapped and the stroke is dropped. The blue line has the same
// kind of box but a plain colour, and shows that the strokes themselves are drawn.
TEST(SvgGradientPaint, BoundingBoxUnitsOnAZeroHeightLinePaintNothing) {
    RenderBench bench(document("<linearGradient id='g'><stop offset='0' stop-color='red'/></linearGradient>",
                               "<line x1='10' y1='25' x2='90' y2='25' stroke='url(#g)' stroke-width='10'/>"
                               "<line x1='10' y1='40' x2='90' y2='40' stroke='blue' stroke-width='4'/>"),
                      100, 50);
    ASSERT_EQ(bench.render(), SVG_OK);
    const std::uint32_t background = bench.pixel(0, 0);
    for (int x = 0; x < 100; ++x) EXPECT_EQ(bench.pixel(x, 25), background) << x;
    EXPECT_EQ(bench.pixel(50, 40), 0x0000FFu);
}

// The gradient called half takes its stops and its repeat spread from base but keeps its own x2 of
// 0.5, so both the lent and the own attributes have to take effect to give the expected pixels.
TEST(SvgGradientPaint, HrefChainsLendStopsAndAttributes) {
    RenderBench bench(document("<linearGradient id='base' spreadMethod='repeat'><stop offset='0' "
                               "stop-color='black'/><stop offset='1' stop-color='white'/></linearGradient>"
                               "<linearGradient id='half' xlink:href='#base' x2='0.5'/>"
                               "<linearGradient id='loop1' xlink:href='#loop2'/>"
                               "<linearGradient id='loop2' xlink:href='#loop1'/>",
                               "<rect width='100' height='20' fill='url(#half)'/>"
                               "<rect y='20' width='100' height='20' fill='url(#loop1)'/>"),
                      100, 50);
    ASSERT_EQ(bench.render(), SVG_OK);
    // Two sawtooth periods of 50 pixels.
    EXPECT_NEAR(red(bench.pixel(25, 10)), 128, 5);
    EXPECT_NEAR(red(bench.pixel(75, 10)), 128, 5);
    // The wrap lies at x = 50: pixel 48 is at t = 0.97, nearly white, and pixel 51 is at t = 1.03,
    // which wraps to 0.03, nearly black. Pad would make them both bright.
    EXPECT_LT(red(bench.pixel(51, 10)), red(bench.pixel(48, 10)));
    // A cycle without stops paints nothing (and ends).
    EXPECT_EQ(bench.pixel(50, 30), bench.pixel(0, 45));
}

TEST(SvgGradientPaint, StopOpacityBlendsOverWhatIsBelow) {
    // The stops share one colour and differ only in opacity, so over the white rectangle the level
    // is 255 * (1 - t). An opacity that was ignored would leave the whole row black.
    RenderBench bench(document("<linearGradient id='g'><stop offset='0' stop-color='black' stop-opacity='0'/>"
                               "<stop offset='1' stop-color='black' stop-opacity='1'/></linearGradient>",
                               "<rect width='100' height='50' fill='white'/><rect width='100' height='50' "
                               "fill='url(#g)'/>"),
                      100, 50);
    ASSERT_EQ(bench.render(), SVG_OK);
    EXPECT_GE(red(bench.pixel(0, 10)), 250);
    EXPECT_NEAR(red(bench.pixel(50, 10)), 128, 5);
    EXPECT_LE(red(bench.pixel(99, 10)), 5);
}

TEST(SvgGradientPaint, SolidColorElementPaintsWithItsOpacity) {
    RenderBench bench(document("<solidColor id='s' solid-color='blue' solid-opacity='0.5'/>",
                               "<rect width='100' height='50' fill='white'/>"
                               "<rect width='50' height='50' fill='url(#s)'/>"),
                      100, 50);
    ASSERT_EQ(bench.render(), SVG_OK);
    const std::uint32_t p = bench.pixel(25, 25);
    // Half of blue over white keeps half of white's red, about 128, while the blue byte is 255 in
    // both layers and must stay exact.
    EXPECT_NEAR(red(p), 128, 3);
    EXPECT_EQ(p & 0xFF, 0xFFu);
    EXPECT_EQ(bench.pixel(75, 25), 0xFFFFFFu);
}

// A transform from its parts, applied in this order to user points: skewX, scale, rotate, translate.
SvgMatrix transformOf(double rotate, double sx, double sy, double skew, double tx, double ty) {
    // The matrix calls run in the reverse of the order in which points meet them, so moving one
    // changes the result. For example transformOf(0, 2, 2, 0, 10, 4) scales first and takes user
    // (5, 5) to device (20, 14).
    SvgMatrix m;
    svgMatrixIdentity(&m);
    svgMatrixTranslate(&m, static_cast<SvgFixed>(tx * 65536), static_cast<SvgFixed>(ty * 65536));
    if (rotate != 0) svgMatrixRotate(&m, static_cast<SvgFixed>(rotate * 65536));
    svgMatrixScale(&m, static_cast<SvgFixed>(sx * 65536), static_cast<SvgFixed>(sy * 65536));
    if (skew != 0) svgMatrixSkewX(&m, static_cast<SvgFixed>(skew * 65536));
    svgMatrixUpdate(&m);
    return m;
}

SvgGradientStops blackToWhite() {
    const SvgGradientStop given[] = {{0, 0x000000, 255}, {0x10000, 0xFFFFFF, 255}};
    SvgGradientStops stops{};
    // This has to be an EXPECT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(svgGradientStopsBuild(given, 2, &stops));
    return stops;
}

// The gradient parameter a record gives at a device point.
double parameterAt(const SvgGradientPaint* paint, double x, double y) {
    // The device point goes back through the record's inverse coefficients before the gradient's
    // own formula is applied. In the radial branch the sum of the f and c terms has to give the
    // centre, which is why it serves only a centred focus.
    const double u = paint->ia * x + paint->ic * y + paint->ie,
                 v = paint->ib * x + paint->id * y + paint->if_;
    if (paint->kind == kPaintLinear) return paint->lu * u + paint->lv * v + paint->l0;
    return std::hypot(u - paint->fx - paint->cx, v - paint->fy - paint->cy) / paint->r;  // centred focus only
}

TEST(SvgGradientSetters, PointsOfTheUserSpaceMapThroughTheRenderersTransform) {
    test::DrawFixture fixture(64, 64);
    SvgRenderer* renderer = fixture.renderer;
    const SvgGradientStops stops = blackToWhite();
    // The setters read the renderer's transform when they are called, so it must be in place
    // first. The final argument picks the target: false installs the fill paint, true the stroke
    // paint.
    renderer->transform = transformOf(0, 2, 2, 0, 10, 4);
    ASSERT_TRUE(svgRendererSetLinearGradient(renderer, 0, 0, 10, 0, kSpreadReflect, &stops, false));
    ASSERT_EQ(svgRendererGetFillPaint(renderer), 4);
    const auto* linear = static_cast<const SvgGradientPaint*>(renderer->fillPaint);
    EXPECT_EQ(linear->spread, kSpreadReflect);
    EXPECT_NEAR(parameterAt(linear, 10, 30), 0.0, 1e-6) << "user (0, 0) is device (10, 4)";
    // Device x = 20 is user x = (20 - 10) / 2 = 5, half way along the vector of 10. The three
    // points use different y values because y must not matter for a horizontal vector.
    EXPECT_NEAR(parameterAt(linear, 20, 0), 0.5, 1e-6);
    EXPECT_NEAR(parameterAt(linear, 30, 17), 1.0, 1e-6);

    ASSERT_TRUE(svgRendererSetRadialGradient(renderer, 5, 5, 5, 5, 4, kSpreadPad, &stops, true));
    ASSERT_EQ(svgRendererGetStrokePaint(renderer), 5);
    const auto* radial = static_cast<const SvgGradientPaint*>(renderer->strokePaint);
    EXPECT_NEAR(parameterAt(radial, 20, 14), 0.0, 1e-6) << "the centre";
    EXPECT_NEAR(parameterAt(radial, 28, 14), 1.0, 1e-6) << "4 user units right, 8 pixels";
    EXPECT_NEAR(parameterAt(radial, 20, 18), 0.5, 1e-6);
    EXPECT_GT(radial->form.A, 0) << "the record carries the circle's quadratic form";

    // A transform without an inverse, or a negative radius, installs nothing.
    renderer->transform = transformOf(0, 0, 2, 0, 0, 0);
    EXPECT_FALSE(svgRendererSetLinearGradient(renderer, 0, 0, 10, 0, kSpreadPad, &stops, false));
    // The fill paint installed earlier was 4, so 0 shows that a refused setter also clears the old
    // paint instead of leaving it in use.
    EXPECT_EQ(svgRendererGetFillPaint(renderer), 0);
    // The transform is made invertible again so that the negative radius is the only reason left
    // to refuse.
    renderer->transform = transformOf(0, 1, 1, 0, 0, 0);
    EXPECT_FALSE(svgRendererSetRadialGradient(renderer, 5, 5, 5, 5, -1, kSpreadPad, &stops, true));
    EXPECT_EQ(svgRendererGetStrokePaint(renderer), 0);
    svgGradientRelease(renderer);
}

TEST(SvgGradientSetters, TheRadialFormVanishesOnTheMappedEllipse) {
    struct Case {
        double rotate, sx, sy, skew;
        double rx, ry;
    };
    const Case cases[] = {
        {0, 1, 1, 0, 10, 10},  {0, 2, 3, 0, 10, 10},     {30, 1, 1, 0, 20, 5},   {30, 1.5, 0.5, 0, 8, 12},
        {0, 1, 1, 20, 10, 10}, {-60, 0.25, 4, 15, 6, 9}, {90, 2, 2, 0, 100, 40}, {45, 1, 1, -30, 3, 3},
    };
    test::DrawFixture fixture(8, 8);
    SvgRenderer* renderer = fixture.renderer;
    for (const Case& c : cases) {
        // The translation of (7, -3) is there to show that it has no influence: the form describes
        // the ellipse around its own centre, and the points below use only the matrix's four
        // linear terms.
        renderer->transform = transformOf(c.rotate, c.sx, c.sy, c.skew, 7, -3);
        SvgRadialForm form;
        ASSERT_TRUE(svgRadialFormCompute(renderer, static_cast<SvgFixed>(c.rx * 65536),
                                         static_cast<SvgFixed>(c.ry * 65536), &form));
        const double A = form.A / 65536.0, B = form.B / 65536.0, C = form.C / 65536.0;
        // On the ellipse the quadratic part has to equal -D * E * E. For the identity case with
        // radii of 10, the point at 0 degrees is (10, 0), so A * 100 must match it within 2
        // percent. The tolerance scales with the constant, so a negative constant fails too.
        const double constant = -(form.D / 65536.0) * (form.E / 65536.0) * (form.E / 65536.0);
        const SvgMatrix& m = renderer->transform;
        for (int degrees = 0; degrees < 360; degrees += 30) {
            const double t = degrees * M_PI / 180;
            // The angle is the ellipse's parameter, so each point lies on the user-space ellipse
            // whatever the two radii are; the linear part then carries it to device space.
            const double ux = c.rx * std::cos(t), uy = c.ry * std::sin(t);
            const double x = (m.a * ux + m.c * uy) / 65536.0, y = (m.b * ux + m.d * uy) / 65536.0;
            EXPECT_NEAR(A * x * x + B * y * y + C * x * y, constant, 0.02 * constant)
                << "rotate " << c.rotate << " scale " << c.sx << "," << c.sy << " skew " << c.skew << " at "
                << degrees;
        }
    }
    renderer->transform = transformOf(0, 1, 0, 0, 0, 0);
    SvgRadialForm form;
    EXPECT_FALSE(svgRadialFormCompute(renderer, 10 * 65536, 10 * 65536, &form)) << "a singular transform";
    renderer->transform = transformOf(0, 1, 1, 0, 0, 0);
    EXPECT_FALSE(svgRadialFormCompute(renderer, 0, 0, &form)) << "no radius";
}

}  // namespace
}  // namespace kel::svg::svg_gradient_test
