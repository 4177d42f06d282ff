/*
 * Checks how SVG properties resolve into styles and how they show up as pixels. Each test wraps a
 * markup fragment with svgDocument and loads it into a RenderBench of its own, so the tests share
 * no state. It then reads the computed SvgStyle of elements by id, or pixels, which need render()
 * to have run first. Untouched pixels are white, colours compare as 0xRRGGBB and lengths as 16.16
 * fixed point.
 */
#include <gtest/gtest.h>

#include <string>

#include "RenderBench.h"
#include "SvgPaint.h"

namespace kel::svg {
namespace {

// Converts to 16.16 fixed point: 1.5 becomes 98304. The cast drops any fraction left over, so
// exact comparisons suit values such as 3 or 15 that scale without a remainder.
constexpr SvgFixed fx(double v) {
    return static_cast<SvgFixed>(v * 65536);
}

TEST(SvgProperties, InheritKeepsTheParentsValueAndLeavingRestoresIt) {
    // The rect "after" sets nothing of its own. It must see the group's red and not the lime of
    // its sibling "own", which catches a style that is not restored when an element is left.
    RenderBench bench(svgDocument(R"svg(<g fill="#f00" stroke="blue" stroke-width="3">
        <rect id="inherits" fill="inherit" width="1" height="1"/>
        <rect id="own" fill="lime" stroke-width="inherit" width="1" height="1"/>
        <rect id="after" width="1" height="1"/>
      </g><rect id="outside" width="1" height="1"/>)svg"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    struct Case {
        const char* id;
        std::uint8_t fillKind;
        std::uint32_t fill;
        std::uint8_t strokeKind;
        SvgFixed strokeWidth;
    };
    const Case cases[] = {
        {"inherits", kStylePaintSolid, 0xFF0000, kStylePaintSolid, fx(3)},
        {"own", kStylePaintSolid, 0x00FF00, kStylePaintSolid, fx(3)},
        {"after", kStylePaintSolid, 0xFF0000, kStylePaintSolid, fx(3)},
        // Outside the group the initial values hold: black fill, no stroke, width 1.
        {"outside", kStylePaintSolid, 0x000000, kStylePaintNone, fx(1)},
    };
    for (const Case& c : cases) {
        const SvgStyle style = bench.styleOf(c.id);
        EXPECT_EQ(style.fillKind, c.fillKind) << c.id;
        EXPECT_EQ(style.fillColour, c.fill) << c.id;
        EXPECT_EQ(style.strokeKind, c.strokeKind) << c.id;
        EXPECT_EQ(style.strokeWidth, c.strokeWidth) << c.id;
    }
}

TEST(SvgProperties, FontSizeStretchAndLanguage) {
    std::string nested = "<g id=\"w0\" font-stretch=\"wider\">";
    std::string close = "</g>";
    // Ten groups nest inside each other, w0 outermost and w9 innermost; close gains one end tag
    // for each so the markup stays balanced.
    for (int i = 1; i < 10; ++i) {
        nested += "<g id=\"w" + std::to_string(i) + "\" font-stretch=\"wider\">";
        close += "</g>";
    }
    RenderBench bench(svgDocument(R"svg(<g font-size="10"><g id="big" font-size="150%"/></g>
        <g id="narrow" font-stretch="narrower"/><g id="condensed" font-stretch="condensed"/>
        <g id="lang" xml:lang="abcdefghijklmnopqrstuvwxyz"/>)svg" +
                                  nested + close));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    EXPECT_EQ(bench.styleOf("big").fontSize, fx(15));
    // From normal (5) ten steps wider stop at 9; one narrower gives 4.
    EXPECT_EQ(bench.styleOf("w3").fontStretch, 9);
    // w3 is the fourth step, 5 + 4 = 9, and just reaches the limit; w9 is six steps deeper and
    // shows that the value is held there.
    EXPECT_EQ(bench.styleOf("w9").fontStretch, 9);
    EXPECT_EQ(bench.styleOf("w0").fontStretch, 6);
    EXPECT_EQ(bench.styleOf("narrow").fontStretch, 4);
    EXPECT_EQ(bench.styleOf("condensed").fontStretch, 3);
    const SvgStyle lang = bench.styleOf("lang");
    // Of the 26 letters 17 survive: an overlong language is cut, not rejected, and still ends in
    // the terminator that the u16string constructor looks for.
    EXPECT_EQ(std::u16string(lang.language), u"abcdefghijklmnopq");
}

TEST(SvgProperties, PaintReferencesResolveByTheElementTheyName) {
    RenderBench bench(svgDocument(R"svg(<defs><linearGradient id="lg"/><radialGradient id="rg"/>
        <solidColor id="sc"/></defs><rect id="shape" width="1" height="1"/>
        <rect id="toLinear" stroke="url(#lg)" fill="url(#rg)"/>
        <rect id="toRect" stroke="url(#shape)" fill="url(#sc)"/>
        <g id="self" fill="url(#self)"/>
        <rect id="unknown" stroke="url(#nothing)"/>
        <rect id="external" fill="url(other.svg#a)"/>)svg"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    const SvgStyle linear = bench.styleOf("toLinear");
    EXPECT_EQ(linear.strokeKind, kStylePaintLinear);
    EXPECT_EQ(linear.fillKind, kStylePaintRadial);
    const SvgStyle rect = bench.styleOf("toRect");
    // A reference counts only if its target is a paint: the rect exists but gives none, while the
    // solidColor gives kStylePaintElement. The group naming itself, the missing id and the id in
    // another document also end as no paint, and the document still loads.
    EXPECT_EQ(rect.strokeKind, kStylePaintNone);
    EXPECT_EQ(rect.fillKind, kStylePaintElement);
    EXPECT_EQ(bench.styleOf("self").fillKind, kStylePaintNone);
    EXPECT_EQ(bench.styleOf("unknown").strokeKind, kStylePaintNone);
    EXPECT_EQ(bench.styleOf("external").fillKind, kStylePaintNone);
}

TEST(SvgProperties, OpacityActsOnShapesOnly) {
    RenderBench bench(
        svgDocument(R"svg(<g id="group" opacity="0.5"><rect id="inner" width="1" height="1"/></g>
        <rect id="rect" opacity="0.5" width="1" height="1"/>)svg"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    EXPECT_EQ(bench.styleOf("group").groupOpacity, 255);
    EXPECT_EQ(bench.styleOf("inner").groupOpacity, 255);
    // 0.5 of 255 is 127.5, and the fraction is dropped.
    EXPECT_EQ(bench.styleOf("rect").groupOpacity, 127);
}

TEST(SvgProperties, CurrentColorTakesTheElementsOwnColor) {
    RenderBench bench(svgDocument(R"svg(<g color="blue"><rect id="a" fill="currentColor" color="#0f0"/>
        <rect id="b" stroke="currentColor"/></g>)svg"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    // In the markup fill comes before color, so currentColor has to be resolved once the element's
    // attributes are all known, not as it is read.
    EXPECT_EQ(bench.styleOf("a").fillColour, 0x00FF00u);
    EXPECT_EQ(bench.styleOf("b").strokeColour, 0x0000FFu);

    // The keyword inherits, not the colour: a descendant's own color is the one painted.
    RenderBench keyword(svgDocument(R"svg(<g fill="currentColor" color="red"><rect id="c" color="lime"/>
        <rect id="d"/><g fill="blue"><rect id="e" color="lime"/></g></g>)svg"));
    EXPECT_EQ(keyword.styleOf("c").fillColour, 0x00FF00u);
    EXPECT_EQ(keyword.styleOf("d").fillColour, 0xFF0000u);
    // fill="blue" on the inner group replaces the inherited keyword, so the rect's own color no
    // longer matters.
    EXPECT_EQ(keyword.styleOf("e").fillColour, 0x0000FFu);
}

TEST(SvgProperties, StrokeWidthStartsAtOneUserUnit) {
    RenderBench bench(svgDocument(R"svg(<line id="a" x1="0" y1="10.5" x2="64" y2="10.5" stroke="#f00"/>
        <g id="percent" stroke-width="10%"/><g font-size="4"><g id="em" stroke-width="1.5em"/></g>)svg"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    EXPECT_EQ(bench.styleOf("a").strokeWidth, fx(1));
    // A percentage of the normalised diagonal of 64 x 48: sqrt((64^2 + 48^2) / 2) = 56.57.
    EXPECT_NEAR(bench.styleOf("percent").strokeWidth / 65536.0, 5.657, 0.002);
    // The em is the font size inherited from the outer group: 1.5 x 4 = 6.
    EXPECT_EQ(bench.styleOf("em").strokeWidth, fx(6));
    ASSERT_EQ(bench.render(), SVG_OK);
    // A width of one covers row 10 whole and leaves its neighbours white.
    for (int x = 2; x < 62; x += 10) {
        EXPECT_EQ(bench.pixel(x, 10), 0xFF0000u) << x;
        EXPECT_EQ(bench.pixel(x, 9), 0xFFFFFFu) << x;
        EXPECT_EQ(bench.pixel(x, 11), 0xFFFFFFu) << x;
    }
}

// Shapes that draw nothing, and the rectangle's missing radius.
TEST(SvgProperties, ShapeGeometryRules) {
    RenderBench nothing(
        svgDocument(R"svg(<circle cx="20" cy="20" r="-5"/><ellipse cx="20" cy="20" rx="-1" ry="4"/>
        <rect x="1" y="1" width="0" height="20"/><g display="none"><rect width="64" height="48"/></g>
        <rect width="64" height="48" visibility="hidden"/><polyline points="5 5"/>)svg"));
    ASSERT_EQ(nothing.loaded(), SVG_OK);
    ASSERT_EQ(nothing.render(), SVG_OK);
    // The mask drops the top byte, which is not part of the colour. The assert stops at the first
    // marked pixel instead of reporting up to 3072 of them.
    for (std::uint32_t p : nothing.pixels()) ASSERT_EQ(p & 0xFFFFFF, 0xFFFFFFu);

    // A missing ry takes the value of rx, so the first two must render alike. The square one
    // guards that comparison, which would also hold if radii were ignored altogether.
    RenderBench onlyRx(svgDocument(R"svg(<rect x="4" y="4" width="40" height="30" rx="10"/>)svg"));
    RenderBench both(svgDocument(R"svg(<rect x="4" y="4" width="40" height="30" rx="10" ry="10"/>)svg"));
    RenderBench square(svgDocument(R"svg(<rect x="4" y="4" width="40" height="30"/>)svg"));
    ASSERT_EQ(onlyRx.render(), SVG_OK);
    ASSERT_EQ(both.render(), SVG_OK);
    ASSERT_EQ(square.render(), SVG_OK);
    EXPECT_EQ(onlyRx.pixels(), both.pixels());
    EXPECT_NE(onlyRx.pixels(), square.pixels());
    EXPECT_EQ(onlyRx.pixel(4, 4), 0xFFFFFFu);  // the corner is rounded away
}

TEST(SvgProperties, DeferOutsideImagesMeansTheDefaultFit) {
    const char* size = R"svg(width="64" height="48" viewBox="0 0 10 20")svg";
    // The temporary string lives until the end of the full expression, long enough for svgDocument
    // to read the pointer from c_str().
    RenderBench defer(svgDocument(R"svg(<rect width="10" height="20" fill="red"/>)svg",
                                  (std::string(size) + " preserveAspectRatio=\"defer\"").c_str()));
    RenderBench plain(svgDocument(R"svg(<rect width="10" height="20" fill="red"/>)svg", size));
    ASSERT_EQ(defer.render(), SVG_OK);
    ASSERT_EQ(plain.render(), SVG_OK);
    EXPECT_EQ(defer.pixels(), plain.pixels());
    // xMidYMid meet: the 24 x 48 drawing sits in the middle.
    EXPECT_EQ(plain.pixel(32, 24), 0xFF0000u);
    // The scale is min(64 / 10, 48 / 20) = 2.4, so the drawing spans x 20 to 44 and column 2 lies
    // in the left band.
    EXPECT_EQ(plain.pixel(2, 24), 0xFFFFFFu);
}

TEST(SvgProperties, SliceFillsTheViewportAndCutsTheDrawing) {
    // A 10 x 20 box, red above blue, in a 64 x 48 viewport: slice scales by 6.4 (meet by 2.4).
    const std::string drawing =
        R"svg(<rect width="10" height="10" fill="red"/><rect y="10" width="10" height="10" fill="blue"/>)svg";
    struct Case {
        const char* align;
        std::uint32_t topLeft, bottomRight, leftMiddle;
    };
    // At scale 6.4 the drawing is 64 x 128, red down to 64 and blue below. xMid shifts it up by
    // (128 - 48) / 2 = 40, so the colours meet at row 24: rows 1 and 20 are red, row 46 blue. YMin
    // shows drawing rows 0 to 48, all red, and YMax rows 80 to 128, all blue. With meet the
    // drawing spans x 20 to 44, so the three samples fall on white.
    const Case cases[] = {
        {"xMidYMid slice", 0xFF0000u, 0x0000FFu, 0xFF0000u},
        {"xMinYMin slice", 0xFF0000u, 0xFF0000u, 0xFF0000u},
        {"xMaxYMax slice", 0x0000FFu, 0x0000FFu, 0x0000FFu},
        {"xMidYMid meet", 0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        RenderBench bench(
            svgDocument(drawing, (std::string(R"svg(width="64" height="48" viewBox="0 0 10 20")svg") +
                                  " preserveAspectRatio=\"" + c.align + "\"")
                                     .c_str()));
        ASSERT_EQ(bench.loaded(), SVG_OK);
        ASSERT_EQ(bench.render(), SVG_OK);
        EXPECT_EQ(bench.pixel(1, 1), c.topLeft);
        EXPECT_EQ(bench.pixel(62, 46), c.bottomRight);
        EXPECT_EQ(bench.pixel(1, 20), c.leftMiddle);
    }
}

TEST(SvgProperties, ViewportFillPaintsTheViewportFirst) {
    RenderBench bench(
        svgDocument(R"svg(<svg x="8" y="8" width="16" height="16" viewBox="0 0 4 4"
        viewport-fill="red" viewport-fill-opacity="0.5"><rect width="2" height="2" fill="lime"/></svg>)svg",
                    R"svg(width="64" height="48" viewBox="0 0 32 48" viewport-fill="blue")svg"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    ASSERT_EQ(bench.render(), SVG_OK);
    // The root's fill covers the whole frame, the letterbox bands included.
    EXPECT_EQ(bench.pixel(1, 1), 0x0000FFu);
    EXPECT_EQ(bench.pixel(62, 46), 0x0000FFu);
    // The nested viewport (x 24..40, y 8..24 in frame pixels): half red over blue, then its content.
    const std::uint32_t half = bench.pixel(36, 20);
    EXPECT_NEAR(static_cast<int>(half >> 16), 128, 3);
    EXPECT_EQ((half >> 8) & 0xFF, 0u);
    EXPECT_NEAR(static_cast<int>(half & 0xFF), 128, 3);
    EXPECT_EQ(bench.pixel(28, 12), 0x00FF00u);
    EXPECT_EQ(bench.pixel(20, 20), 0x0000FFu);
}

}  // namespace
}  // namespace kel::svg
