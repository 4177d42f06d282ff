// use, switch and clip paths through the render walk.

#include <gtest/gtest.h>

#include <string>

#include "RenderBench.h"
#include "SvgKeywords.h"
#include "SvgUse.h"
#include "SvgWalk.h"

namespace kel::svg::svg_use_test {
namespace {

// Draws small SVG bodies through a RenderBench and judges them by single pixels, node flags and
// tree links. The helper here wraps a body in a root element that declares the xlink prefix, so a
// body can write xlink:href at once. A test loads a document, renders it and then reads back. The
// expected colours follow from the geometry in the body, mostly with one pixel inside an edge and
// one just outside it.
std::string document(const std::string& body, int width = 100, int height = 50) {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='" +
           std::to_string(width) + "' height='" + std::to_string(height) + "'>" + body + "</svg>";
}

TEST(SvgUse, XAndTransformPlaceTheContentAndTheTreeIsRestored) {
    RenderBench bench(
        document("<defs><rect id='r' width='10' height='10' fill='blue'/></defs>"
                 "<g id='holder'><use id='u' xlink:href='#r' x='10' transform='translate(5,0)'/>"
                 "</g>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    // The links are captured before the first render, so the later comparisons show whether
    // drawing through the use left the target where it was.
    SvgNode* target = bench.byId("r");
    SvgNode* parent = target->parent;
    SvgNode* next = target->nextSibling;
    SvgNode* use = bench.byId("u");
    ASSERT_EQ(bench.render(), SVG_OK);
    // The translation of 5 and the x of 10 add up to 15, so the 10 wide square covers columns 15
    // to 24, and 14 and 25 must stay clear.
    EXPECT_EQ(bench.pixel(15, 5), 0x0000FFu);
    EXPECT_EQ(bench.pixel(24, 5), 0x0000FFu);
    EXPECT_NE(bench.pixel(14, 5), 0x0000FFu);
    EXPECT_NE(bench.pixel(25, 5), 0x0000FFu);
    EXPECT_EQ(target->parent, parent);
    EXPECT_EQ(target->nextSibling, next);
    EXPECT_EQ(use->firstChild, nullptr);
    // Drawn again, in steps, the same.
    const auto first = bench.pixels();
    bench.interruptEvery(1);
    ASSERT_EQ(bench.render(), SVG_OK);
    EXPECT_EQ(bench.pixels(), first);
    EXPECT_EQ(target->parent, parent);
}

// The referenced rect has no fill of its own, so the colour has to come from the use that draws
// it: the same rect turns lime at 0 and red at 20.
TEST(SvgUse, PropertiesInheritFromTheUseElement) {
    RenderBench bench(
        document("<defs><rect id='r' width='10' height='10'/></defs>"
                 "<use xlink:href='#r' fill='lime'/><use xlink:href='#r' x='20' fill='red'/>"
                 "<rect x='40' width='10' height='10' fill='blue'/>"));
    ASSERT_EQ(bench.render(), SVG_OK);
    EXPECT_EQ(bench.pixel(5, 5), 0x00FF00u);
    EXPECT_EQ(bench.pixel(25, 5), 0xFF0000u);
    EXPECT_EQ(bench.pixel(45, 5), 0x0000FFu);
}

TEST(SvgUse, SelfReferencesAreDrawnOnceAndFlagged) {
    RenderBench bench(
        document("<g id='g'><rect width='10' height='10' fill='blue'/>"
                 "<use id='inner' xlink:href='#g' x='20'/></g>"
                 "<use id='self' xlink:href='#self' x='40'/>"
                 "<use id='missing' xlink:href='#nothing'/>"));
    ASSERT_EQ(bench.render(), SVG_OK);
    EXPECT_EQ(bench.pixel(5, 5), 0x0000FFu);
    // A second pass through the group would put its blue square at columns 20 to 29, so this pixel
    // shows that the cycle was cut. The render itself still ends with SVG_OK.
    EXPECT_NE(bench.pixel(25, 5), 0x0000FFu);
    EXPECT_TRUE(bench.byId("inner")->flags & kNodeUseCyclic);
    EXPECT_TRUE(bench.byId("self")->flags & kNodeUseCyclic);
    EXPECT_TRUE(bench.byId("missing")->flags & kNodeUseUnresolved);
}

TEST(SvgUse, FanOutStopsAtTheInstanceCap) {
    // Ten uses per level over eight levels would be 10^8 rectangles.
    std::string body = "<defs><rect id='l0' width='1' height='1' fill='blue'/>";
    // Level 0 is the rect, so the groups start at 1, and a group refers to the level just below
    // it. They are siblings inside defs, which is why l7 and l8 must share a parent at the end.
    for (int level = 1; level <= 8; ++level) {
        body += "<g id='l" + std::to_string(level) + "'>";
        for (int i = 0; i < 10; ++i) body += "<use xlink:href='#l" + std::to_string(level - 1) + "'/>";
        body += "</g>";
    }
    body += "</defs><use id='top' xlink:href='#l8'/>";
    RenderBench bench(document(body));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    ASSERT_EQ(bench.render(), SVG_OK);
    // The instances fall on the same pixel, so one drawn before the cap is enough to make it blue.
    EXPECT_EQ(bench.pixel(0, 0), 0x0000FFu);
    // The tree is whole again.
    EXPECT_EQ(bench.byId("l7")->parent, bench.byId("l8")->parent);
}

TEST(SvgSwitch, ShowsTheFirstChildWhoseConditionsHold) {
    const std::string body =
        "<switch><rect systemLanguage='fr' width='10' height='10' fill='red'/>"
        "<rect width='10' height='10' fill='lime'/></switch>"
        "<switch><rect systemLanguage='de' x='20' width='10' height='10' fill='red'/></switch>";
    RenderBench english(document(body), 100, 50, "en");
    ASSERT_EQ(english.render(), SVG_OK);
    EXPECT_EQ(english.pixel(5, 5), 0x00FF00u);
    // Neither language matches 'de', so the second switch shows nothing. The spot is compared with
    // one that no shape covers, which avoids assuming a background colour.
    EXPECT_EQ(english.pixel(25, 5), english.pixel(50, 40));
    RenderBench french(document(body), 100, 50, "fr");
    ASSERT_EQ(french.render(), SVG_OK);
    // The unconditional lime rect comes later and would paint over the red one, so red also proves
    // that the switch stops at its first match.
    EXPECT_EQ(french.pixel(5, 5), 0xFF0000u);
}

TEST(SvgClipPath, ClipsToTheBoundingSquareOfTheContent) {
    RenderBench bench(document("<defs><clipPath id='c'><circle cx='50' cy='25' r='10'/></clipPath></defs>"
                               "<circle cx='50' cy='25' r='24' fill='blue' clip-path='url(#c)'/>"
                               "<rect x='90' width='10' height='10' fill='lime'/>"),
                      100, 50);
    ASSERT_EQ(bench.render(), SVG_OK);
    // The square's corners are drawn, what lies outside it is not.
    EXPECT_EQ(bench.pixel(41, 16), 0x0000FFu);
    // The clip circle has the bounding square 40 to 60 by 15 to 35. This pixel is about 8.5 off
    // the centre both ways, so about 12 away: outside the circle of radius 10, yet inside the
    // square.
    EXPECT_EQ(bench.pixel(58, 33), 0x0000FFu);
    // These three points lie within the blue circle of radius 24, so it is the clip that keeps
    // them from being blue.
    EXPECT_NE(bench.pixel(39, 25), 0x0000FFu);
    EXPECT_NE(bench.pixel(61, 25), 0x0000FFu);
    EXPECT_NE(bench.pixel(50, 13), 0x0000FFu);
    // The clip ends with the element.
    EXPECT_EQ(bench.pixel(95, 5), 0x00FF00u);
}

}  // namespace
}  // namespace kel::svg::svg_use_test

namespace kel::svg::svg_use_test {
namespace {

TEST(SvgUse, ChangedAreaRedrawOfAUsedElementEqualsTheFullRedraw) {
    const std::string body =
        "<rect width='100' height='50' fill='white'/>"
        "<rect id='moving' x='5' y='5' width='10' height='10' fill='blue'/>"
        "<use xlink:href='#moving' y='25'/><use xlink:href='#moving' x='50'/>";
    RenderBench partial(document(body), 100, 50);
    ASSERT_EQ(partial.render(), SVG_OK);
    // Writing the slot changes x from 5 to 30 in 16.16 fixed point.
    SvgSlot* slot = partial.slot("moving", kSvgAttrX);
    *slot = 30u << 16;
    // The node named here is the rect, but its two uses move with it: the copies go from (5,30) to
    // (30,30) and from (55,5) to (80,5). A redraw that covered just the rect's own area would
    // leave old squares behind.
    svgNodeInvalidate(partial.byId("moving"));
    ASSERT_EQ(partial.render(), SVG_OK);
    RenderBench full(document(body), 100, 50);
    *full.slot("moving", kSvgAttrX) = 30u << 16;
    // Here x is set before the first render, so there is no earlier frame to repair and the result
    // can serve as the reference.
    ASSERT_EQ(full.render(), SVG_OK);
    EXPECT_EQ(partial.pixels(), full.pixels());
}

}  // namespace
}  // namespace kel::svg::svg_use_test
