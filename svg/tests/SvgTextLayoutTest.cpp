// Text layout measured through the boxes of what is drawn, and stroke-font text compared with
// small committed reference frames (svg/tests/data/text/*.pgm, looked at once by eye; set
// KEL_UPDATE_TEXT_REFERENCES=1 to write them again).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "RenderBench.h"
#include "SvgStrokeFont.h"

namespace svg_text_layout_test {

using namespace kel::svg;

namespace {

struct Box {
    double x0, y0, x1, y1;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
};

Box boxOf(RenderBench& bench, const char* id) {
    SvgFixed box[4];
    EXPECT_TRUE(svgNodeBox(bench.context(), bench.byId(id), box)) << id;
    return {box[0] / 65536.0, box[1] / 65536.0, box[2] / 65536.0, box[3] / 65536.0};
}

// The stroke font's advance of a character at a font size, in user units.
double advance(char16_t c, double size) {
    SvgStrokeFont font;
    svgStrokeFontLoad(kSvgBuiltinStrokeFont, kSvgBuiltinStrokeFontSize, &font);
    SvgStrokeGlyph glyph;
    svgStrokeFontGlyph(&font, nullptr, c, &glyph);
    return glyph.advance * size / 64;
}

}  // namespace

TEST(SvgTextLayout, LayoutCases) {
    constexpr double kAnyLeft = -1e9;  // stretched glyphs move their left bearing too
    const double space = advance(' ', 20);
    struct Case {
        const char* name;
        std::string body;        // elements with ids "a" and "b" whose boxes are compared
        double widthDifference;  // width of b less width of a
        double leftDifference;   // left of b less left of a
        double heightRatio;      // height of b over height of a, more lines (0: not checked)
        double widthRatio = 0;   // width of b over width of a at least (0: not checked)
    };
    const std::vector<Case> cases = {
        {"two spaces collapse to one by default",
         R"(<text id="a" x="10" y="30" font-size="20">H H</text><text id="b" x="10" y="60" font-size="20">H  H</text>)",
         0, 0, 0},
        {"two spaces stay under xml:space preserve",
         R"(<text id="a" x="10" y="30" font-size="20">H H</text>)"
         R"(<text id="b" x="10" y="60" font-size="20" xml:space="preserve">H  H</text>)",
         space, 0, 0},
        {"a line feed disappears by default",
         "<text id=\"a\" x=\"10\" y=\"30\" font-size=\"20\">HH</text><text id=\"b\" x=\"10\" y=\"60\" "
         "font-size=\"20\">H\nH</text>",
         0, 0, 0},
        {"a line feed is a space under preserve",
         "<text id=\"a\" x=\"10\" y=\"30\" font-size=\"20\">HH</text><text id=\"b\" x=\"10\" y=\"60\" "
         "font-size=\"20\" xml:space=\"preserve\">H\nH</text>",
         space, 0, 0},
        {"text-anchor middle centres the chunk on its x",
         R"(<text id="a" x="100" y="30" font-size="20">HHHH</text>)"
         R"(<text id="b" x="100" y="60" font-size="20" text-anchor="middle">HHHH</text>)",
         0, -2 * advance('H', 20), 0},
        {"text-anchor end ends the chunk at its x",
         R"(<text id="a" x="100" y="30" font-size="20">HHHH</text>)"
         R"(<text id="b" x="100" y="60" font-size="20" text-anchor="end">HHHH</text>)",
         0, -4 * advance('H', 20), 0},
        {"three x values over five characters: the last two follow the third",
         R"(<text id="a" x="10" y="30" font-size="20">HHH</text>)"
         R"(<text id="b" y="60" font-size="20"><tspan x="10 40 70">HHHHH</tspan></text>)",
         60 - 2 * advance('H', 20) + 2 * advance('H', 20), 0, 0},
        {"textLength twice the natural length with spacing",
         R"(<text id="a" x="10" y="30" font-size="20">HHH</text>)"
         R"(<text id="b" x="10" y="60" font-size="20" textLength="60">HHH</text>)",
         60 - 3 * advance('H', 20), 0, 0},
        {"textLength with spacingAndGlyphs stretches the glyphs",
         R"(<text id="a" x="10" y="30" font-size="20">HHH</text>)"
         R"(<text id="b" x="10" y="60" font-size="20" textLength="120" lengthAdjust="spacingAndGlyphs">HHH</text>)",
         -1, kAnyLeft, 0, 1.8},
        {"letter-spacing widens every gap but the last",
         R"(<text id="a" x="10" y="30" font-size="20">HHH</text>)"
         R"(<text id="b" x="10" y="60" font-size="20" letter-spacing="5">HHH</text>)",
         10, 0, 0},
        {"word-spacing widens the gap after a space only",
         R"(<text id="a" x="10" y="30" font-size="20">H HH</text>)"
         R"(<text id="b" x="10" y="60" font-size="20" word-spacing="8">H HH</text>)",
         8, 0, 0},
        {"spacing counts in the anchor's measure: the end stays at x",
         R"(<text id="a" x="200" y="30" font-size="20" text-anchor="end">H HH</text>)"
         R"(<text id="b" x="200" y="60" font-size="20" text-anchor="end" letter-spacing="5" word-spacing="8">H HH</text>)",
         23, -23, 0},
        {"a negative letter-spacing narrows",
         R"(<text id="a" x="10" y="30" font-size="20">HHH</text>)"
         R"(<text id="b" x="10" y="60" font-size="20"><tspan letter-spacing="-2">HHH</tspan></text>)",
         -1, 0, 0},
        {"a textArea of width 60 breaks at spaces",
         R"(<textArea id="a" x="10" y="0" width="200" font-size="20">HHH HHH</textArea>)"
         R"(<textArea id="b" x="10" y="100" width="60" font-size="20">HHH HHH</textArea>)",
         -1, 0, 2},
        {"a tbreak forces a new line",
         R"(<textArea id="a" x="10" y="0" width="200" font-size="20">HH HH</textArea>)"
         R"(<textArea id="b" x="10" y="100" width="200" font-size="20">HH<tbreak/>HH</textArea>)",
         -1, 0, 2},
    };
    for (const Case& c : cases) {
        RenderBench bench(svgDocument(c.body, "width=\"300\" height=\"200\""), 300, 200);
        ASSERT_EQ(bench.loaded(), SVG_OK) << c.name;
        const Box a = boxOf(bench, "a"), b = boxOf(bench, "b");
        ASSERT_GT(a.width(), 0) << c.name;
        ASSERT_GT(b.width(), 0) << c.name;
        if (c.widthDifference >= 0) {
            EXPECT_NEAR(b.width() - a.width(), c.widthDifference, 1.0) << c.name;
        }
        if (c.leftDifference != kAnyLeft) {
            EXPECT_NEAR(b.x0 - a.x0, c.leftDifference, 1.0) << c.name;
        }
        if (c.widthRatio > 0) {
            EXPECT_GT(b.width(), a.width() * c.widthRatio) << c.name;
        }
        if (c.heightRatio > 0) {
            EXPECT_GT(b.height(), a.height() * c.heightRatio * 0.9) << c.name;
            EXPECT_LT(b.width(), a.width()) << c.name;
        }
    }
}

TEST(SvgTextLayout, RightToLeftTextKeepsItsNumbersInOrder) {
    // Hebrew letters have no stroke glyphs and draw as missing-glyph boxes, like the left-to-
    // right letter U+4E00: the right-to-left line must look like "12" then a box, 12 unreversed.
    RenderBench bench(svgDocument(R"(<text id="a" x="10" y="30" font-size="20">&#x5D0; 12</text>)"
                                  R"(<text id="b" x="10" y="60" font-size="20">12 &#x4E00;</text>)",
                                  "width=\"300\" height=\"100\""),
                      300, 100);
    ASSERT_EQ(bench.loaded(), SVG_OK);
    ASSERT_EQ(bench.render(), SVG_OK);
    int differ = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 300; ++x) differ += bench.pixel(x, y + 12) != bench.pixel(x, y + 42);
    EXPECT_EQ(differ, 0);
}

TEST(SvgTextLayout, StrokeFontTextMatchesItsReferenceFrames) {
    struct Case {
        const char* name;
        const char* attributes;
    };
    const std::vector<Case> cases = {
        {"regular", ""},
        {"bold", " font-weight=\"bold\""},
        {"italic", " font-style=\"italic\""},
    };
    for (const Case& c : cases) {
        std::string body;
        int y = 0;
        for (int size : {8, 12, 16, 24, 32, 48}) {
            y += size + 4;
            body += "<text x=\"2\" y=\"" + std::to_string(y) + "\" font-size=\"" + std::to_string(size) +
                    "\"" + c.attributes + ">Kel &#xC9;t&#xE9; 0123</text>";
        }
        RenderBench bench(svgDocument(body, "width=\"240\" height=\"180\""), 240, 180);
        ASSERT_EQ(bench.loaded(), SVG_OK) << c.name;
        ASSERT_EQ(bench.render(), SVG_OK) << c.name;
        std::string frame = "P5\n240 180\n255\n";
        for (int row = 0; row < 180; ++row)
            for (int x = 0; x < 240; ++x) frame += static_cast<char>(bench.pixel(x, row) & 0xFF);
        const std::string path =
            std::string(KEL_SOURCE_DIR) + "/svg/tests/data/text/stroke-" + c.name + ".pgm";
        if (std::getenv("KEL_UPDATE_TEXT_REFERENCES") != nullptr) {
            std::ofstream(path, std::ios::binary) << frame;
            continue;
        }
        std::ifstream file(path, std::ios::binary);
        ASSERT_TRUE(file.good()) << path;
        const std::string reference((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_EQ(reference.size(), frame.size()) << path;
        int far = 0, inked = 0;
        for (std::size_t i = 15; i < frame.size(); ++i) {
            const int got = static_cast<unsigned char>(frame[i]);
            far += std::abs(got - static_cast<unsigned char>(reference[i])) > 32;
            inked += got < 128;
        }
        EXPECT_GT(inked, 500) << c.name;
        EXPECT_EQ(far, 0) << c.name;
    }
}

TEST(SvgTextLayout, DecorationsAreBarsBelowAndAboveTheGlyphs) {
    // Size 40, baseline 60: the underline's bar spans rows 59.6 to 62.4, below the T's stems;
    // the overline's spans rows 30.6 to 33.4, above the T's bars. Ink is counted in rows 62 and 31.
    auto inkedRows = [](const char* decoration, int* row62, int* row31) {
        RenderBench bench(svgDocument(std::string("<text x=\"10\" y=\"60\" font-size=\"40\" ") + decoration +
                                          ">TTT<tspan>T</tspan></text>",
                                      "width=\"300\" height=\"100\""),
                          300, 100);
        ASSERT_EQ(bench.loaded(), SVG_OK);
        ASSERT_EQ(bench.render(), SVG_OK);
        *row62 = *row31 = 0;
        for (int x = 0; x < 300; ++x) {
            *row62 += bench.pixel(x, 62) != 0xFFFFFF;
            *row31 += bench.pixel(x, 31) != 0xFFFFFF;
        }
    };
    const double advanceT = advance('T', 40);
    int plainBelow, plainAbove, underBelow, underAbove, overBelow, overAbove, bothBelow, bothAbove;
    inkedRows("", &plainBelow, &plainAbove);
    inkedRows("text-decoration=\"underline\"", &underBelow, &underAbove);
    inkedRows("text-decoration=\"overline\"", &overBelow, &overAbove);
    inkedRows("text-decoration=\"underline overline\"", &bothBelow, &bothAbove);
    EXPECT_EQ(plainBelow, 0);
    EXPECT_EQ(plainAbove, 0);
    // The bars run under all four letters, the tspan's included.
    EXPECT_NEAR(underBelow, 4 * advanceT, 3);
    EXPECT_EQ(underAbove, 0);
    EXPECT_NEAR(overAbove, 4 * advanceT, 3);
    EXPECT_EQ(overBelow, 0);
    EXPECT_EQ(bothBelow, underBelow);
    EXPECT_EQ(bothAbove, overAbove);
}

TEST(SvgTextLayout, VerticalDecorationsRunDownTheColumn) {
    // Size 40, column middle at x 100: the baseline of glyphs turned a quarter turn
    // lies 0.35 em (14) left of the middle, so the underline's bar is centred on x 84, the
    // line-through's on 100 and the overline's on 114, each 2.8 wide and as long as the cells.
    // Spaces draw no ink: what is inked is the bars.
    const double em = 40, space = advance(' ', 40);
    struct Case {
        const char* name;
        const char* attributes;
        int column;     // the column the bar covers
        double length;  // rows inked in it
        int y = 20;     // the text's y
    };
    const Case cases[] = {
        {"tb underline on the left", R"(writing-mode="tb" text-decoration="underline")", 84, 4 * space},
        {"tb overline on the right", R"(writing-mode="tb" text-decoration="overline")", 114, 4 * space},
        {"tb line-through down the middle", R"(writing-mode="tb" text-decoration="line-through")", 100,
         4 * space},
        {"tb-rl upright cells of one em",
         R"(writing-mode="tb-rl" glyph-orientation-vertical="0" text-decoration="underline")", 84, 4 * em},
        {"a middle anchor moves the bars with the cells",
         R"(writing-mode="tb" text-anchor="middle" text-decoration="overline")", 114, 4 * space, 100},
    };
    for (const Case& c : cases) {
        RenderBench bench(
            svgDocument(std::string(R"(<text x="100" y=")") + std::to_string(c.y) +
                            R"(" font-size="40" xml:space="preserve" )" + c.attributes + ">    </text>",
                        "width=\"200\" height=\"240\""),
            200, 240);
        ASSERT_EQ(bench.loaded(), SVG_OK) << c.name;
        ASSERT_EQ(bench.render(), SVG_OK) << c.name;
        const bool middle = std::string(c.attributes).find("middle") != std::string::npos;
        const double top = middle ? c.y - c.length / 2 : c.y;
        for (const int column : {84, 100, 114}) {
            int inked = 0, first = -1;
            for (int y = 0; y < 240; ++y) {
                if (bench.pixel(column, y) == 0xFFFFFF) continue;
                ++inked;
                if (first < 0) first = y;
            }
            if (column != c.column) {
                EXPECT_EQ(inked, 0) << c.name << " column " << column;
                continue;
            }
            EXPECT_NEAR(inked, c.length, 2) << c.name;
            EXPECT_NEAR(first, top, 1) << c.name;
        }
    }
}

TEST(SvgTextLayout, DisplayAlignMovesTheBlockDownInItsArea) {
    // One line of size 20 in an area 100 high from y 0: baseline 20; the room below it, less a
    // sixth of the line for the descent, is 100 - 20 - 20/6.
    const double room = 100 - 20 - 20 / 6.0;
    struct Case {
        const char* align;
        double shift;
    };
    const Case cases[] = {{"auto", 0}, {"before", 0}, {"center", room / 2}, {"after", room}};
    for (const Case& c : cases) {
        for (const char* lines : {"HH", "HH<tbreak/>HH"}) {
            const double extra = std::string(lines).size() > 2 ? 20 : 0;  // a second line has less room
            RenderBench bench(
                svgDocument(std::string(R"(<textArea id="a" x="10" y="0" width="200" font-size="20">)") +
                                lines + R"(</textArea><textArea id="b" x="10" y="0" width="200" )" +
                                "height=\"100\" font-size=\"20\" display-align=\"" + c.align + "\">" + lines +
                                "</textArea>",
                            "width=\"300\" height=\"200\""),
                300, 200);
            ASSERT_EQ(bench.loaded(), SVG_OK) << c.align;
            const Box a = boxOf(bench, "a"), b = boxOf(bench, "b");
            const double expected = c.shift == 0 ? 0 : c.shift - (c.shift == room ? extra : extra / 2);
            EXPECT_NEAR(b.y0 - a.y0, expected, 1.0) << c.align << " " << lines;
            EXPECT_NEAR(b.height(), a.height(), 1.0) << c.align << " " << lines;
        }
    }
}

TEST(SvgTextLayout, DecorationsTakeThePaintOfTheElementThatAskedForThem) {
    // Size 40, baseline 60: the underline covers rows 60.6 to 63.4 (row 61 is sampled), the
    // line-through rows 44.6 to 47.4 (row 46); the letters, _ and -, draw nothing on those rows.
    struct Case {
        const char* name;
        const char* body;
        int row;
        std::uint32_t left, right;  // the bar's colour under the first two and the last two letters
    };
    const Case cases[] = {
        {"the text's fill runs under a tspan of another fill",
         R"(<text x="10" y="60" font-size="40" fill="#FF0000" text-decoration="underline">__<tspan fill="#0000FF">__</tspan></text>)",
         61, 0xFF0000, 0xFF0000},
        {"a group asks: its fill, not the text's",
         R"(<g fill="#00FF00" text-decoration="underline"><text x="10" y="60" font-size="40" fill="#0000FF">____</text></g>)",
         61, 0x00FF00, 0x00FF00},
        {"a tspan asks for a line-through in its own fill",
         R"(<text x="10" y="60" font-size="40" fill="#FF0000">--<tspan fill="#0000FF" text-decoration="line-through">--</tspan></text>)",
         46, 0xFFFFFF, 0x0000FF},
        {"the nearer element's paint wins",
         R"(<g fill="#00FF00" text-decoration="underline"><text x="10" y="60" font-size="40" fill="#0000FF" text-decoration="underline">____</text></g>)",
         61, 0x0000FF, 0x0000FF},
    };
    // A primary colour over white, whatever the coverage: the channels that stay full.
    auto hueOf = [](std::uint32_t pixel) {
        std::uint32_t hue = 0;
        for (int shift : {16, 8, 0})
            if (((pixel >> shift) & 0xFF) >= 0xE0) hue |= 0xFFu << shift;
        return hue;
    };
    const double step = advance('_', 40);
    for (const Case& c : cases) {
        RenderBench bench(svgDocument(c.body, "width=\"300\" height=\"100\""), 300, 100);
        ASSERT_EQ(bench.loaded(), SVG_OK) << c.name;
        ASSERT_EQ(bench.render(), SVG_OK) << c.name;
        // Sample where no glyph draws on these rows: the gaps around the glyphs' ends.
        const int leftX = static_cast<int>(10 + step), rightX = static_cast<int>(10 + 3 * step);
        EXPECT_EQ(hueOf(bench.pixel(leftX, c.row)), c.left) << c.name;
        EXPECT_EQ(hueOf(bench.pixel(rightX, c.row)), c.right) << c.name;
    }
}

TEST(SvgTextLayout, SvgFontsGiveTheirOwnDecorationMetrics) {
    // A font whose underline sits 200 units below the baseline and is 100 thick: at size 40 and
    // units-per-em 1000, rows 66 to 70 under a baseline at 60; without them rows 59.6 to 62.4.
    auto underlineRows = [](const char* faceAttributes, int* row61, int* row68) {
        RenderBench bench(
            svgDocument(
                std::string(R"(<defs><font horiz-adv-x="1000"><font-face font-family="U" )") +
                    faceAttributes +
                    R"(/><glyph unicode="a" d="M0 0h10v10z"/></font></defs>)"
                    R"(<text x="10" y="60" font-size="40" font-family="U" text-decoration="underline">aaa</text>)",
                "width=\"300\" height=\"100\""),
            300, 100);
        ASSERT_EQ(bench.loaded(), SVG_OK);
        ASSERT_EQ(bench.render(), SVG_OK);
        *row61 = *row68 = 0;
        for (int x = 0; x < 300; ++x) {
            *row61 += bench.pixel(x, 61) != 0xFFFFFF;
            *row68 += bench.pixel(x, 68) != 0xFFFFFF;
        }
    };
    int plain61, plain68, own61, own68;
    underlineRows("", &plain61, &plain68);
    underlineRows(R"(underline-position="-200" underline-thickness="100")", &own61, &own68);
    EXPECT_NEAR(plain61, 120, 2);
    EXPECT_EQ(plain68, 0);
    EXPECT_EQ(own61, 0);
    EXPECT_NEAR(own68, 120, 2);
}

TEST(SvgTextLayout, VerticalTextAndGlyphOrientation) {
    // Size 20, text at x 100, y 20. Boxes are grown by about 2 on every side.
    const double em = 20, h = advance('H', 20);
    struct Case {
        const char* name;
        const char* attributes;
        const char* text;
        double middleX;                   // of the box; -1: not checked
        double top, bottom, left, right;  // -1: not checked
        double tolerance;
    };
    const Case cases[] = {
        {"tb turns Latin a quarter turn and runs down from y, centred on x", R"(writing-mode="tb")", "HHH",
         100, 20, 20 + 3 * h, -1, -1, 3},
        {"tb-rl upright glyphs advance by the em", R"(writing-mode="tb-rl" glyph-orientation-vertical="0")",
         "HHH", 100, -1, 20 + 3 * em, -1, -1, 4},
        {"a vertical end anchor ends the column at y", R"(writing-mode="tb" text-anchor="end")", "HHH", 100,
         20 - 3 * h, 20, -1, -1, 3},
        {"a vertical middle anchor centres it on y", R"(writing-mode="tb" text-anchor="middle")", "HH", 100,
         20 - h, 20 + h, -1, -1, 3},
        {"rl-tb swaps start and end", R"(writing-mode="rl-tb")", "HHH", -1, -1, -1, 100 - 3 * h, 100, 3},
        {"rl-tb end anchor starts at x", R"(writing-mode="rl-tb" text-anchor="end")", "HHH", -1, -1, -1, 100,
         100 + 3 * h, 3},
        {"glyph-orientation-horizontal 90 advances by the em", R"(glyph-orientation-horizontal="90")", "HHH",
         -1, -1, -1, 100, 100 + 3 * em, 4},
    };
    for (const Case& c : cases) {
        RenderBench bench(svgDocument(std::string(R"(<text id="a" x="100" y="20" font-size="20" )") +
                                          c.attributes + ">" + c.text + "</text>",
                                      "width=\"300\" height=\"200\""),
                          300, 200);
        ASSERT_EQ(bench.loaded(), SVG_OK) << c.name;
        const Box a = boxOf(bench, "a");
        if (c.middleX >= 0) {
            EXPECT_NEAR((a.x0 + a.x1) / 2, c.middleX, 2.0) << c.name;
            EXPECT_LT(a.width(), em) << c.name;
        }
        if (c.top >= 0) {
            EXPECT_NEAR(a.y0, c.top, c.tolerance) << c.name;
        }
        if (c.bottom >= 0) {
            EXPECT_NEAR(a.y1, c.bottom, c.tolerance) << c.name;
        }
        if (c.left >= 0) {
            EXPECT_NEAR(a.x0, c.left, c.tolerance) << c.name;
        }
        if (c.right >= 0) {
            EXPECT_NEAR(a.x1, c.right, c.tolerance) << c.name;
        }
    }
}

TEST(SvgTextLayout, AutomaticVerticalOrientationFollowsTheCjkClasses) {
    // Automatic orientation draws exactly what the explicit angle draws: upright for full-width
    // CJK (ideographs, hiragana, full-width forms), a quarter turn for the rest (Latin,
    // half-width katakana).
    struct Case {
        const char* name;
        const char* text;
        const char* angle;
    };
    const Case cases[] = {
        {"ideographs stand", "&#x4E00;&#x4E8C;", "0"},         {"hiragana stand", "&#x3042;&#x3044;", "0"},
        {"full-width letters stand", "&#xFF21;&#xFF22;", "0"}, {"Latin lies", "Ke", "90"},
        {"half-width katakana lie", "&#xFF71;&#xFF72;", "90"},
    };
    auto frame = [](const std::string& attributes, const char* text) {
        RenderBench bench(svgDocument(R"(<text x="30" y="5" font-size="20" writing-mode="tb" )" + attributes +
                                          ">" + text + "</text>",
                                      "width=\"64\" height=\"64\""),
                          64, 64);
        EXPECT_EQ(bench.loaded(), SVG_OK);
        EXPECT_EQ(bench.render(), SVG_OK);
        return bench.pixels();
    };
    for (const Case& c : cases) {
        const auto automatic = frame("", c.text);
        const auto given = frame(std::string("glyph-orientation-vertical=\"") + c.angle + "\"", c.text);
        const auto other = frame(
            std::string("glyph-orientation-vertical=\"") + (c.angle[0] == '0' ? "90" : "0") + "\"", c.text);
        EXPECT_TRUE(automatic == given) << c.name;
        EXPECT_FALSE(automatic == other) << c.name;
    }
}

TEST(SvgTextLayout, RotateListsTurnEachCharacter) {
    // The n-th angle turns the n-th character, the last angle the characters after the list.
    auto frame = [](const char* rotate) {
        RenderBench bench(svgDocument(std::string(R"(<text x="10" y="40" font-size="30" rotate=")") + rotate +
                                          R"(">HHH</text>)",
                                      "width=\"120\" height=\"64\""),
                          120, 64);
        EXPECT_EQ(bench.loaded(), SVG_OK) << rotate;
        EXPECT_EQ(bench.render(), SVG_OK) << rotate;
        return bench.pixels();
    };
    // The columns of each H (advance about 20 at size 30), compared one by one.
    const int h = static_cast<int>(advance('H', 30));
    auto same = [h](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int letter) {
        for (int y = 0; y < 64; ++y)
            for (int x = 10 + letter * h + 2; x < 10 + (letter + 1) * h - 2; ++x)
                if (a[static_cast<std::size_t>(y) * 120 + x] != b[static_cast<std::size_t>(y) * 120 + x])
                    return false;
        return true;
    };
    const auto upright = frame("0"), list = frame("0 45"), all = frame("45"), last = frame("0 0 45");
    EXPECT_TRUE(same(list, upright, 0));
    EXPECT_FALSE(same(list, upright, 1));
    EXPECT_FALSE(same(list, upright, 2));  // the last angle goes on
    EXPECT_FALSE(same(all, upright, 0));
    EXPECT_TRUE(same(last, upright, 1));
    EXPECT_FALSE(same(last, upright, 2));
}

}  // namespace svg_text_layout_test
