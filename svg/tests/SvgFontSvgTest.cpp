// SVG fonts: the glyph table's order, glyph choice (ligatures, languages, Arabic forms, the
// missing glyph), kerning, face choice, and what text drawn with them covers.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "RenderBench.h"
#include "SvgFontSvg.h"
#include "SvgKeywords.h"

namespace svg_font_svg_test {

using namespace kel::svg;

namespace {

// Glyphs that share a unicode value differ in horiz-adv-x (100 and 200 for e; 301, 302 and 300 for
// U+0628), so an advance tells which of them was found. Those without one take the font's 1000.
// The missing glyph's outline runs from 100 to 900 units. The name bee is there for the first
// hkern pair, which is written with g1.
const char* kFont = R"(<font id="font" horiz-adv-x="1000"><font-face font-family="Boxes" units-per-em="1000"/>
    <missing-glyph d="M100 0h800v800h-800z"/>
    <glyph unicode="b" glyph-name="bee" d="M0 0h100v100z"/>
    <glyph unicode="a" d="M0 0h100v100z"/>
    <glyph unicode="ab" d="M0 0h100v100z"/>
    <glyph unicode="fi" d="M0 0h900v900h-900z"/>
    <glyph unicode="f" d="M100 0v700h500v-100h-400v-600z"/>
    <glyph unicode="i" horiz-adv-x="400" d="M100 0h200v500h-200z"/>
    <glyph unicode="e" lang="en-US" horiz-adv-x="100" d="M0 0h100v100z"/>
    <glyph unicode="e" lang="fr" horiz-adv-x="200" d="M0 0h100v100z"/>
    <glyph unicode="&#x628;" arabic-form="initial" horiz-adv-x="301" d="M0 0h100v100z"/>
    <glyph unicode="&#x628;" arabic-form="medial" horiz-adv-x="302" d="M0 0h100v100z"/>
    <glyph unicode="&#x628;" horiz-adv-x="300" d="M0 0h100v100z"/>
    <hkern g1="bee" u2="a" k="100"/>
    <hkern u1="a" u2="b" k="50"/>
  </font>)";

// An empty string stands both for no glyph and for a glyph without a unicode value, such as the
// missing glyph; a caller that must tell them apart checks for null first. The text is cut by
// length, not by a terminator.
std::u16string unicodeOf(const SvgGlyph* glyph) {
    return glyph == nullptr || glyph->unicode == nullptr ? u""
                                                         : std::u16string(glyph->unicode, glyph->length);
}

}  // namespace

TEST(SvgFontSvg, SortsFindsAndKerns) {
    RenderBench bench(svgDocument(std::string("<defs>") + kFont + "</defs>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    SvgFont* font = svgDocumentFonts(bench.document());
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->next, nullptr);
    EXPECT_EQ(font->unitsPerEm, 1000 * kFixOne);
    // Added as b, a, ab: sorted a, ab, b.
    std::vector<std::u16string> order;
    for (std::uint32_t i = 0; i < font->glyphs.length; ++i)
        order.push_back(unicodeOf(static_cast<const SvgGlyph*>(svgArrayAt(&font->glyphs, i))));
    // The strings are compared character by character, not by length first: ab comes before b
    // although it is longer, and after a, which is its prefix.
    EXPECT_EQ(order[0], u"a");
    EXPECT_EQ(order[1], u"ab");
    EXPECT_EQ(order[2], u"b");

    struct Case {
        const char* name;
        std::u16string text;
        // In the cases below 0 is isolated, 2 initial and 3 medial; kGlyphAnyForm is for text
        // where the form plays no part.
        std::uint8_t form;
        const char16_t* language;
        std::u16string found;  // empty: the missing glyph
        std::uint32_t consumed;
        SvgFixed advance;
    };
    // In fix the ligature takes two characters and leaves the x for the next call; in fx it fails
    // on its second character and f is taken alone. The language en matches en-US, while de
    // matches neither e, so even a character the font defines can end at the missing glyph, with
    // one character consumed and the font's advance of 1000.
    const std::vector<Case> cases = {
        {"single", u"a", kGlyphAnyForm, u"en", u"a", 1, 1000},
        {"ligature defined before its letters", u"fix", kGlyphAnyForm, u"en", u"fi", 2, 1000},
        {"letter when the ligature does not match", u"fx", kGlyphAnyForm, u"en", u"f", 1, 1000},
        {"the font's advance unless the glyph has one", u"i", kGlyphAnyForm, u"en", u"i", 1, 400},
        {"lang en takes en-US", u"e", kGlyphAnyForm, u"en", u"e", 1, 100},
        {"lang fr", u"e", kGlyphAnyForm, u"fr", u"e", 1, 200},
        {"lang de takes neither: the missing glyph", u"e", kGlyphAnyForm, u"de", u"", 1, 1000},
        {"initial form", u"\u0628", 2, u"en", u"\u0628", 1, 301},
        {"medial form", u"\u0628", 3, u"en", u"\u0628", 1, 302},
        {"isolated form is the glyph without arabic-form", u"\u0628", 0, u"en", u"\u0628", 1, 300},
        {"missing character", u"z", kGlyphAnyForm, u"en", u"", 1, 1000},
    };
    for (const Case& c : cases) {
        std::uint32_t consumed = 0;
        const SvgGlyph* glyph =
            svgFontFindGlyph(font, c.text.data(), static_cast<std::uint32_t>(c.text.size()), c.form,
                             c.language, false, &consumed);
        ASSERT_NE(glyph, nullptr) << c.name;
        EXPECT_EQ(unicodeOf(glyph), c.found) << c.name;
        EXPECT_EQ(consumed, c.consumed) << c.name;
        EXPECT_EQ(svgFontAdvance(font, glyph), c.advance * kFixOne) << c.name;
    }
    std::uint32_t consumed = 0;
    const char16_t a = u'a', b = u'b';
    // Kerning is asked with glyph records rather than characters, because a pair may name its
    // glyph by glyph-name, as g1="bee" does.
    const SvgGlyph* glyphA = svgFontFindGlyph(font, &a, 1, kGlyphAnyForm, u"", false, &consumed);
    const SvgGlyph* glyphB = svgFontFindGlyph(font, &b, 1, kGlyphAnyForm, u"", false, &consumed);
    // g1 by glyph-name and u2 by character; the other pair by characters; none the other way.
    EXPECT_EQ(svgFontKerning(font, glyphB, glyphA, false), 100 * kFixOne);
    EXPECT_EQ(svgFontKerning(font, glyphA, glyphB, false), 50 * kFixOne);
    EXPECT_EQ(svgFontKerning(font, glyphA, glyphA, false), 0);
    // hkern pairs are the horizontal table only.
    EXPECT_EQ(svgFontKerning(font, glyphB, glyphA, true), 0);
}

// A font without an advance is skipped while the document still loads. A font without a missing
// glyph is made, but lookups in it can return null, which the text layout has to bear.
TEST(SvgFontSvg, AFontWithoutMissingGlyphGivesNothingAndNoAdvanceMakesNoFont) {
    RenderBench bench(svgDocument(R"(<defs><font id="none"><glyph unicode="a" d="M0 0h1v1z"/></font>
        <font id="plain" horiz-adv-x="500"><font-face font-family="Plain"/><glyph unicode="a" d="M0 0h1v1z"/></font>
        </defs><text id="gap" y="50" font-family="Plain" font-size="100">aza</text>
        <text id="close" y="50" font-family="Plain" font-size="100">aa</text>)"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    SvgFont* font = svgDocumentFonts(bench.document());
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->node, bench.byId("plain"));  // the font without horiz-adv-x is not made
    EXPECT_EQ(font->next, nullptr);
    std::uint32_t consumed = 0;
    const char16_t z = u'z';
    EXPECT_EQ(svgFontFindGlyph(font, &z, 1, kGlyphAnyForm, u"", false, &consumed), nullptr);
    // In text the z draws nothing (no other font stands in) and takes no room.
    SvgFixed gap[4], close[4];
    // The boxes of aza and aa have to agree on all four edges: if z took an advance, the last a,
    // and with it the right edge, would move right.
    ASSERT_TRUE(svgNodeBox(bench.context(), bench.byId("gap"), gap));
    ASSERT_TRUE(svgNodeBox(bench.context(), bench.byId("close"), close));
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(gap[i] / 65536.0, close[i] / 65536.0, 0.01) << i;
}

// Widths are measured on the outlines, not on the advances, so side bearings count. In fx the f
// starts at 10 and the missing glyph ends at 100 + 90 = 190, which gives 180; less the 50 of f
// alone that is 130. In ba the a starts at 100 - 10 = 90 and ends at 100, while bb ends at 110.
TEST(SvgFontSvg, TextWithAnSvgFontCoversItsGlyphs) {
    struct Case {
        const char* name;
        std::string a, b;   // two texts whose box widths are compared
        double difference;  // width of a less width of b, in user units
    };
    // Font size 100 at 1000 units per em: a font unit is 0.1 user units.
    const std::vector<Case> cases = {
        {"the ligature fi is one glyph 90 wide, the f is 50", "fi", "f", 90 - 50},
        {"b then a kerned by 100 units by glyph-name and character", "ba", "bb", -10},
        {"no ligature for f x: f, then the missing glyph", "fx", "f", 190 - 10 - 50},
    };
    for (const Case& c : cases) {
        RenderBench bench(
            svgDocument(std::string("<defs>") + kFont +
                            "</defs><text id=\"a\" x=\"0\" y=\"150\" font-family=\"Boxes\" " +
                            "font-size=\"100\">" + c.a + "</text><text id=\"b\" x=\"0\" y=\"300\" " +
                            "font-family=\"Boxes\" font-size=\"100\">" + c.b + "</text>",
                        "width=\"400\" height=\"400\""),
            400, 400);
        ASSERT_EQ(bench.loaded(), SVG_OK) << c.name;
        SvgFixed a[4], b[4];
        ASSERT_TRUE(svgNodeBox(bench.context(), bench.byId("a"), a)) << c.name;
        ASSERT_TRUE(svgNodeBox(bench.context(), bench.byId("b"), b)) << c.name;
        // Elements 0 and 2 are the left and right edges in 16.16 fixed point; dividing by 65536
        // gives user units.
        const double wa = (a[2] - a[0]) / 65536.0, wb = (b[2] - b[0]) / 65536.0;
        EXPECT_NEAR(wa - wb, c.difference, 0.5) << c.name;
    }
}

TEST(SvgFontSvg, FacesAreChosenByStyle) {
    RenderBench bench(svgDocument(R"(<defs>
        <font id="upright" horiz-adv-x="1000"><font-face font-family="Two" font-style="normal"/>
          <glyph unicode="a" d="M0 0h100v100z"/></font>
        <font id="slanted" horiz-adv-x="2000"><font-face font-family="Two" font-style="italic"/>
          <glyph unicode="a" d="M0 0h100v100z"/></font></defs>
        <text id="t" font-family="Two">a</text>)"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    const SvgArray* families = static_cast<const SvgArray*>(
        reinterpret_cast<const void*>(*svgNodeFindSlot(bench.byId("t"), kSvgAttrFontFamily, false)));
    // The two requests differ in style alone, 0 for normal and 1 for italic, so nothing but the
    // style can pick the face.
    const SvgFont* normal = svgFontSelect(bench.document(), families, SvgFontWanted{0, 0, 4, 5});
    const SvgFont* italic = svgFontSelect(bench.document(), families, SvgFontWanted{1, 0, 4, 5});
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(italic, nullptr);
    EXPECT_EQ(normal->node, bench.byId("upright"));
    EXPECT_EQ(italic->node, bench.byId("slanted"));
}

TEST(SvgFontSvg, AHundredThousandGlyphsLoadAndDrawInBoundedTime) {
    // Glyphs all starting with the same character and in reverse order: the worst case of a
    // quicksort on the middle element and of a table grown in small steps.
    std::string font = R"(<defs><font horiz-adv-x="1000"><font-face font-family="Big"/>)";
    // None of these glyphs has an outline, so ink can come from the plain a alone, which is added
    // last. They share its first character, so a lookup of a has 100000 candidates that fail on a
    // later character.
    for (int i = 100000; i > 0; --i) font += "<glyph unicode=\"a" + std::to_string(i) + "\"/>";
    font += "<glyph unicode=\"a\" d=\"M0 0h500v500z\"/></font></defs>";
    // The clock starts once the source text has been put together; loading, rendering and reading
    // the pixels are timed.
    const auto start = std::chrono::steady_clock::now();
    RenderBench bench(svgDocument(font + R"(<text x="0" y="40" font-family="Big" font-size="20">aaa</text>)"),
                      64, 48);
    ASSERT_EQ(bench.loaded(), SVG_OK);
    ASSERT_EQ(bench.render(), SVG_OK);
    SvgFont* built = svgDocumentFonts(bench.document());
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->glyphs.length, 100001u);
    // Counts pixels that are not white. A low bound is enough to show that the a was found and
    // drawn.
    int inked = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) inked += bench.pixel(x, y) != 0xFFFFFF;
    EXPECT_GT(inked, 20);
    // Generous: quadratic work on this font takes minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(SvgFontSvg, StretchAndItalicAreMadeWhenNoFaceHasThem) {
    // One square glyph 1000 units wide in a 1000-unit em at size 40: 40 x 40 at x 10, y 60.
    // A stretch the face lacks scales the width by the stretch factors' ratio; italic or oblique
    // on an upright face slants it by 12 degrees (the top moves right by 40 tan 12).
    const std::string font =
        R"(<defs><font horiz-adv-x="1000"><font-face font-family="Sq" units-per-em="1000" font-style="normal"/>
        <glyph unicode="a" d="M0 0h1000v1000h-1000z"/></font>
        <font horiz-adv-x="1000"><font-face font-family="Nw" units-per-em="1000" font-stretch="condensed"/>
        <glyph unicode="a" d="M0 0h1000v1000h-1000z"/></font>
        <font horiz-adv-x="1000"><font-face font-family="It" units-per-em="1000" font-style="italic"/>
        <glyph unicode="a" d="M0 0h1000v1000h-1000z"/></font></defs>)";
    struct Case {
        const char* name;
        const char* attributes;
        double ratio;  // of the width
        double slant;  // added to the width
    };
    // 0.21256 is the tangent of 12 degrees, so the top edge moves 8.5 to the right and the box
    // grows from 40 to 48.5.
    const double slant = 40 * 0.21256;
    // Expected widths: condensed from a normal face 40 x 0.8197 = 32.8, ultra-expanded 40 x 1.7239
    // = 69.0, and normal width from a condensed face 40 x 1.2199 = 48.8. When the face itself is
    // condensed or italic as asked, the ratio stays 1 and the slant 0, so the change is not
    // applied twice.
    const Case cases[] = {
        {"upright, normal width", R"(font-family="Sq")", 1, 0},
        {"condensed asked of a normal face", R"(font-family="Sq" font-stretch="condensed")", 0xD1D9 / 65536.0,
         0},
        {"ultra-expanded asked of a normal face", R"(font-family="Sq" font-stretch="ultra-expanded")",
         0x1B954 / 65536.0, 0},
        {"a condensed face drawn condensed", R"(font-family="Nw" font-stretch="condensed")", 1, 0},
        {"a condensed face asked for normal width", R"(font-family="Nw")", 65536.0 / 0xD1D9, 0},
        {"italic on an upright face slants", R"(font-family="Sq" font-style="italic")", 1, slant},
        {"oblique too", R"(font-family="Sq" font-style="oblique")", 1, slant},
        {"an italic face is not slanted again", R"(font-family="It" font-style="italic")", 1, 0},
    };
    for (const Case& c : cases) {
        RenderBench bench(
            svgDocument(font + R"(<text id="t" x="10" y="60" font-size="40" )" + c.attributes + ">a</text>",
                        "width=\"200\" height=\"100\""),
            200, 100);
        ASSERT_EQ(bench.loaded(), SVG_OK) << c.name;
        SvgFixed box[4];
        ASSERT_TRUE(svgNodeBox(bench.context(), bench.byId("t"), box)) << c.name;
        EXPECT_NEAR((box[2] - box[0]) / 65536.0, 40 * c.ratio + c.slant, 0.5) << c.name;
        // The slant leaves the baseline in place, so the lower left corner, and with it the left
        // edge, stays at x 10.
        EXPECT_NEAR(box[0] / 65536.0, 10, 0.5) << c.name;
        EXPECT_NEAR((box[3] - box[1]) / 65536.0, 40, 0.5) << c.name;
    }
}

TEST(SvgFontSvg, AnchorsCountKerningAndTextLengthStretchesAlongTheLineOnly) {
    // Squares 500 wide on a 600 advance at size 40 (units-per-em 1000): a is 20 wide on 24; the
    // pair "ab" is kerned by 300 units (12).
    const std::string font = R"(<defs><font horiz-adv-x="600"><font-face font-family="K" units-per-em="1000"/>
        <glyph unicode="a" d="M0 0h500v500h-500z"/><glyph unicode="b" d="M0 0h500v500h-500z"/>
        <hkern u1="a" u2="b" k="300"/></font></defs>)";
    struct Case {
        const char* name;
        const char* attributes;
        const char* text;
        double left, right, height;
    };
    // The kerned pair advances 24 - 12 + 24 = 36. From 100 the b starts at 112 and ends at 132.
    // With an end anchor the line starts at 200 - 36 = 164 and its last square ends at 196; with a
    // middle one it starts at 182 and ends at 214. Were the kerning left out of the sum, the
    // anchored lines would start 12 or 6 further left.
    const Case cases[] = {
        {"kerned pair from x", R"(x="100")", "ab", 100, 100 + 12 + 20, 20},
        {"an end anchor ends the kerned pair at x", R"(x="200" text-anchor="end")", "ab", 200 - 36 + 0,
         200 - 4, 20},
        {"a middle anchor centres it", R"(x="200" text-anchor="middle")", "ab", 200 - 18, 200 + 18 - 4, 20},
        {"no kerning across tspans of another size", R"(x="100")", "a<tspan font-size=\"40\">b</tspan>", 100,
         100 + 24 + 20, 20},
        {"spacingAndGlyphs widens but keeps the height",
         R"(x="100" textLength="96" lengthAdjust="spacingAndGlyphs")", "aa", 100, 100 + 96 - 8, 20},
    };
    // The tspan has the same size of 40, yet its b starts at the full 124: the pair is not kerned
    // across the element boundary. With textLength 96 the natural 48 is doubled, so each square is
    // 40 wide on 48 and the last one ends at 100 + 48 + 40 = 188.
    for (const Case& c : cases) {
        RenderBench bench(svgDocument(font + R"(<text id="t" y="60" font-family="K" font-size="40" )" +
                                          c.attributes + ">" + c.text + "</text>",
                                      "width=\"300\" height=\"100\""),
                          300, 100);
        ASSERT_EQ(bench.loaded(), SVG_OK) << c.name;
        SvgFixed box[4];
        ASSERT_TRUE(svgNodeBox(bench.context(), bench.byId("t"), box)) << c.name;
        EXPECT_NEAR(box[0] / 65536.0, c.left, 0.5) << c.name;
        EXPECT_NEAR(box[2] / 65536.0, c.right, 0.5) << c.name;
        EXPECT_NEAR((box[3] - box[1]) / 65536.0, c.height, 0.5) << c.name;
    }
}

TEST(SvgFontSvg, GlyphsMarkedForOneDirectionAreChosenOnlyInIt) {
    // The vocabulary has no attribute for a glyph's orientation: the marks are set on the
    // records the way a font that had them would fill them.
    RenderBench bench(svgDocument(R"(<defs><font horiz-adv-x="1000"><font-face font-family="O"/>
        <missing-glyph d="M0 0h10v10z"/>
        <glyph unicode="v" horiz-adv-x="100" d="M0 0h10v10z"/>
        <glyph unicode="v" horiz-adv-x="200" d="M0 0h10v10z"/>
        <glyph unicode="w" horiz-adv-x="300" d="M0 0h10v10z"/>
        <glyph unicode="xy" horiz-adv-x="400" d="M0 0h10v10z"/>
        <glyph unicode="x" horiz-adv-x="500" d="M0 0h10v10z"/></font></defs>)"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    SvgFont* font = svgDocumentFonts(bench.document());
    ASSERT_NE(font, nullptr);
    // The table has been sorted, so positions no longer follow the source; the distinct advances
    // identify the records. svgArrayAt gives the record in place, so the marks written here are
    // what svgFontFindGlyph reads.
    for (std::uint32_t i = 0; i < font->glyphs.length; ++i) {
        auto* glyph = static_cast<SvgGlyph*>(svgArrayAt(&font->glyphs, i));
        const SvgFixed advance = glyph->advance / kFixOne;
        // The first v, w and xy become vertical-only and the second v horizontal-only; x, with
        // 500, stays unmarked.
        if (advance == 100 || advance == 300 || advance == 400) glyph->orientation = kGlyphVerticalOnly;
        if (advance == 200) glyph->orientation = kGlyphHorizontalOnly;
    }
    struct Case {
        const char* name;
        std::u16string text;
        bool vertical;
        SvgFixed advance;  // of the glyph found; 1000: the missing glyph
        std::uint32_t consumed;
    };
    // A glyph with the wrong mark is passed over and the search goes on: horizontal v falls
    // through from 100 to 200, and horizontal xy from the ligature to x, using one character
    // instead of two. w has no second candidate and ends at the missing glyph.
    const Case cases[] = {
        {"horizontal text passes the vertical-only v", u"v", false, 200, 1},
        {"vertical text takes it, defined first", u"v", true, 100, 1},
        {"a vertical-only w is missing in horizontal text", u"w", false, 1000, 1},
        {"and found in a column", u"w", true, 300, 1},
        {"a vertical-only ligature is not formed in a line", u"xy", false, 500, 1},
        {"it is in a column", u"xy", true, 400, 2},
        {"unmarked glyphs serve both", u"x", true, 500, 1},
    };
    for (const Case& c : cases) {
        std::uint32_t consumed = 0;
        const SvgGlyph* glyph =
            svgFontFindGlyph(font, c.text.data(), static_cast<std::uint32_t>(c.text.size()), kGlyphAnyForm,
                             u"", c.vertical, &consumed);
        ASSERT_NE(glyph, nullptr) << c.name;
        EXPECT_EQ(svgFontAdvance(font, glyph), c.advance * kFixOne) << c.name;
        EXPECT_EQ(consumed, c.consumed) << c.name;
    }
    // A missing glyph marked for lines only leaves a column's unknown characters without one.
    font->missing.orientation = kGlyphHorizontalOnly;
    std::uint32_t consumed = 0;
    const char16_t z = u'z';
    // Null is a possible answer even for a font with a missing glyph, so code that lays out
    // columns has to expect it.
    EXPECT_NE(svgFontFindGlyph(font, &z, 1, kGlyphAnyForm, u"", false, &consumed), nullptr);
    EXPECT_EQ(svgFontFindGlyph(font, &z, 1, kGlyphAnyForm, u"", true, &consumed), nullptr);
}

TEST(SvgFontSvg, ColumnsAdvanceByTheVerticalAdvanceWithSpacingAndVerticalKerning) {
    // Squares 500 units on a 600 advance at size 40 and 1000 units per em (a unit is 0.04), in
    // a column from y 20. An upright glyph's cell is its vertical advance (the em, 40, unless
    // given) and the square, 20 high, stands 14 (0.35 em) below the cell's middle; a glyph
    // turned a quarter turn takes horiz-adv-x (24) and covers the first 20 of its cell. The
    // pair "ab" carries an hkern of 300 units (12), which kerns lines only; "aa" is a ligature.
    const std::string font = R"(<defs><font horiz-adv-x="600"><font-face font-family="K" units-per-em="1000"/>
        <glyph unicode=" "/><glyph unicode="a" d="M0 0h500v500h-500z"/><glyph unicode="b" d="M0 0h500v500h-500z"/>
        <glyph unicode="aa" d="M0 0h500v500h-500z"/><hkern u1="a" u2="b" k="300"/></font></defs>)";
    enum Change { kNone, kFontAdvance, kGlyphAdvance, kVerticalPair };
    struct Case {
        const char* name;
        const char* attributes;
        const char* text;
        Change change;
        double top, bottom;
    };
    // Keeps the letters upright in the column; the last case leaves it out, and its glyphs are
    // turned.
    const char* upright = R"(glyph-orientation-vertical="0" )";
    const std::string u = upright;
    // The first cell runs from 20 to 60; its middle, 40, plus 14 puts the square's bottom at 54
    // and its top at 34. The b ends one cell lower, at 94. With a vertical advance of 20 the
    // middle is 30 and the square spans 24 to 44. With a's own 10 the middle is 25 and the top 19;
    // b, still on the font's 20, has its cell from 30 to 50 and ends at 54.
    const Case cases[] = {
        {"upright cells of one em; no hkern in a column", upright, "ab", kNone, 34, 40 + 54},
        {"letter-spacing down the column", R"(glyph-orientation-vertical="0" letter-spacing="10")", "ab",
         kNone, 34, 50 + 54},
        {"word-spacing after a space", R"(glyph-orientation-vertical="0" word-spacing="10")", "a b", kNone,
         34, 90 + 54},
        {"a kerning length adds to each gap", R"(glyph-orientation-vertical="0" kerning="5")", "ab", kNone,
         34, 45 + 54},
        {"the font's vertical advance (500 units: 20)", upright, "ab", kFontAdvance, 24, 20 + 44},
        {"a glyph's own vertical advance (a: 250 units, 10) before the font's", upright, "ab", kGlyphAdvance,
         19, 10 + 44},
        {"a ligature takes one cell", upright, "aab", kNone, 34, 40 + 54},
        {"a vertical pair kerns the column by 12", upright, "ab", kVerticalPair, 34, 28 + 54},
        {"an end anchor counts the vertical pair", R"(glyph-orientation-vertical="0" text-anchor="end")",
         "ab", kVerticalPair, 34 - 68, 14},
        {"turned glyphs advance by horiz-adv-x, whatever the vertical advance", "", "ab", kFontAdvance, 20,
         44 + 20},
    };
    // The end-anchored column is 40 - 12 + 40 = 68 long and starts at 20 - 68 = -48, so its
    // squares span -34 to 14. The space in "a b" takes a cell too: b's cell starts at 20 + 40 + 40
    // + 10 = 110 and its square ends at 144. In aab the ligature is formed although a alone is
    // defined before it.
    for (const Case& c : cases) {
        RenderBench bench(
            svgDocument(font + R"(<text id="t" x="100" y="20" font-family="K" font-size="40" )" +
                            R"(writing-mode="tb" )" + c.attributes + ">" + c.text + "</text>",
                        "width=\"200\" height=\"200\""),
            200, 200);
        ASSERT_EQ(bench.loaded(), SVG_OK) << c.name;
        // The records are changed between loading and svgNodeBox, so the layout behind the box has
        // to read the changed values.
        SvgFont* record = svgDocumentFonts(bench.document());
        ASSERT_NE(record, nullptr) << c.name;
        if (c.change == kFontAdvance) record->verticalAdvance = 500 * kFixOne;
        if (c.change == kGlyphAdvance) {
            record->verticalAdvance = 500 * kFixOne;
            for (std::uint32_t i = 0; i < record->glyphs.length; ++i) {
                auto* glyph = static_cast<SvgGlyph*>(svgArrayAt(&record->glyphs, i));
                // The length test leaves the ligature aa, which also begins with a, unchanged, and
                // it guards the read of unicode[0].
                if (glyph->length == 1 && glyph->unicode[0] == u'a') glyph->verticalAdvance = 250 * kFixOne;
            }
        }
        // The font's single hkern pair is put into the vertical table as well, so the same 12 now
        // applies down the column.
        if (c.change == kVerticalPair) svgArrayAppend(&record->verticalKerns, svgArrayAt(&record->kerns, 0));
        SvgFixed box[4];
        ASSERT_TRUE(svgNodeBox(bench.context(), bench.byId("t"), box)) << c.name;
        EXPECT_NEAR(box[1] / 65536.0, c.top, 0.5) << c.name;
        EXPECT_NEAR(box[3] / 65536.0, c.bottom, 0.5) << c.name;
    }
}

}  // namespace svg_font_svg_test
