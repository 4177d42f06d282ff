// Frames of the timed-text renderer checked by their pixels, with the tests' own fonts.

#include <gtest/gtest.h>

#include "RenderHarness.h"
#include "base/HResult.h"

namespace glyphtest {
namespace {

// The block starts one line of the device's own font high, whatever the runs' fonts: the
// tests' sans-serif face (DejaVu Sans) at fontconfig's default size (12 points at 75 dots an
// inch, 12.5 pixels) has a cell of 12.5 x (1901 + 483) / 2048 = 14.6, so 15 pixels.
constexpr int kDeviceLine = 15;

bool ink(std::uint32_t p) {
    return opaque(p);
}

// The reversed block: transparent background, black after inversion of the white track.
bool inverted(std::uint32_t p) {
    return p == 0;
}

TEST(TimedTextRendererTest, GapBeforeFirstSampleThenTextFrameWithItsStamps) {
    Harness h;
    ASSERT_EQ(h.feed(writerTrack(240, 320) + sample(2 * kSecond, 3 * kSecond, "Hi"), 3 * kSecond), 0);
    ASSERT_EQ(h.frames.size(), 2u);
    EXPECT_EQ(h.frames[0].start, 0);
    EXPECT_EQ(h.frames[0].end, 2 * kSecond);
    EXPECT_TRUE(boundsOf(h.frames[0], [](std::uint32_t p) { return (p >> 24) != 0; }).empty());
    EXPECT_EQ(h.frames[1].start, 2 * kSecond);
    EXPECT_EQ(h.frames[1].end, 3 * kSecond);
    // A following sample that starts where this one ended has no gap.
    ASSERT_EQ(h.feed(sample(3 * kSecond, 4 * kSecond, "Ho"), 4 * kSecond), 0);
    ASSERT_EQ(h.frames.size(), 3u);
    EXPECT_EQ(h.frames[2].start, 3 * kSecond);
}

TEST(TimedTextRendererTest, TransparentButTextWhichHasExactlyTheRunColour) {
    Harness h;
    const Frame f = h.render("ab<FONT color=\"#ffc01020\">cd</FONT>");
    int black = 0, red = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const std::uint32_t p = f.pixel(x, y);
            if ((p >> 24) == 0) {
                ASSERT_EQ(p, 0x00FFFFFFu) << x << "," << y;  // the track's white, transparent
                continue;
            }
            ASSERT_EQ(p >> 24, 0xFFu);
            if (p == 0xFF000000u)
                ++black;
            else if (p == 0xFFC01020u)
                ++red;
            else
                FAIL() << std::hex << p << " at " << std::dec << x << "," << y;
        }
    EXPECT_GT(black, 20);
    EXPECT_GT(red, 20);
}

TEST(TimedTextRendererTest, LinksAreBlueAndUnderlined) {
    Harness h;
    const Frame f = h.render("<a href=\"x\">mmmm</a>");
    const Box blue = boundsOf(f, [](std::uint32_t p) { return p == 0xFF0000FFu; });
    ASSERT_FALSE(blue.empty());
    EXPECT_TRUE(boundsOf(f, [](std::uint32_t p) { return opaque(p) && p != 0xFF0000FFu; }).empty());
    // A row below the x-height that is blue all along: the underline.
    bool underline = false;
    for (int y = blue.top + 8; y < blue.bottom && !underline; ++y) {
        bool full = true;
        for (int x = blue.left + 1; x < blue.right - 1; ++x) full = full && f.pixel(x, y) == 0xFF0000FFu;
        underline = full;
    }
    EXPECT_TRUE(underline);
}

// The reversed block shows where layout put the text: width and left edge.
Box block(Harness& h, const std::string& text, const char* halign, int boxLeft, int boxRight) {
    const std::string track = "<track left=\"0\" top=\"0\" right=\"240\" bottom=\"320\" halign=\"" +
                              std::string(halign) + "\" valign=\"top\" color=\"#00ffffff\"> <box left=\"" +
                              std::to_string(boxLeft) + "\" top=\"20\" right=\"" + std::to_string(boxRight) +
                              "\" bottom=\"200\" color=\"#00ffffff\"/> <fonttable> <fontrec id=\"0\" "
                              "name=\"Courier New\"/> </fonttable> "
                              "<font id=\"0\" color=\"#ff000000\" size=\"16\"></font> </track>";
    return boundsOf(h.render("<rev>" + text + "</rev>", track), inverted);
}

TEST(TimedTextRendererTest, AlignmentInABoxWhoseLeftIsNotZero) {
    Harness h;
    const Box one = block(h, "M", "left", 40, 210);
    ASSERT_FALSE(one.empty());
    const int advance = one.width();
    EXPECT_GT(advance, 4);
    struct Case {
        const char* halign;
        int expectedLeft;
    } cases[] = {
        {"left", 40},
        {"hcenter", 40 + (170 - 4 * advance) / 2},
        {"right", 210 - 4 * advance},
    };
    for (const Case& c : cases) {
        const Box b = block(h, "MiWl", c.halign, 40, 210);
        EXPECT_EQ(b.left, c.expectedLeft) << c.halign;
        EXPECT_EQ(b.width(), 4 * advance) << c.halign;  // the faces' advances, one cell each
        EXPECT_EQ(b.top, 20) << c.halign;
        EXPECT_EQ(b.height(), kDeviceLine) << c.halign;
    }
}

TEST(TimedTextRendererTest, ThreeRunsSideBySide) {
    Harness h;
    const Box m = block(h, "M", "left", 0, 240);
    const int advance = m.width();
    const Frame f = h.render("abc<FONT color=\"#ffff0000\">def</FONT><FONT color=\"#ff00ff00\">ghi</FONT>");
    const Box first = boundsOf(f, [](std::uint32_t p) { return p == 0xFF000000u; });
    const Box second = boundsOf(f, [](std::uint32_t p) { return p == 0xFFFF0000u; });
    const Box third = boundsOf(f, [](std::uint32_t p) { return p == 0xFF00FF00u; });
    ASSERT_FALSE(first.empty() || second.empty() || third.empty());
    EXPECT_LE(first.right, 3 * advance);
    EXPECT_GE(second.left, 3 * advance);
    EXPECT_LE(second.right, 6 * advance);
    EXPECT_GE(third.left, 6 * advance);
    EXPECT_LE(third.right, 9 * advance);
}

TEST(TimedTextRendererTest, LineFeedsStartEachLineAtTheBlockLeft) {
    Harness h;
    const Frame f = h.render("<rev>xx\nxx\nxx</rev>", writerTrack(240, 320, "right", "top"));
    const Box b = boundsOf(f, inverted);
    EXPECT_EQ(b.height(), kDeviceLine + 16 * 2);
    // The three lines are the same pixels, one line height apart.
    for (int y = b.top; y < b.top + kDeviceLine; ++y)
        for (int x = b.left; x < b.right; ++x) {
            ASSERT_EQ(f.pixel(x, y), f.pixel(x, y + 16)) << x << "," << y;
            ASSERT_EQ(f.pixel(x, y), f.pixel(x, y + 32)) << x << "," << y;
        }
    EXPECT_EQ(b.right, 240);
}

// Text taller than the device's line: the block grows by the run's lines after the first,
// and every pixel of the text shows, also below the block.
TEST(TimedTextRendererTest, BlockStartsAtTheDeviceLineAndTallTextShowsWhole) {
    Harness h;
    struct Case {
        const char* body;
        int blockHeight;
    } cases[] = {
        {"<rev>MM</rev>", kDeviceLine},
        {"<rev><font size=\"40\">MM</font></rev>", kDeviceLine},
        {"<rev><font size=\"40\">M\nM</font></rev>", kDeviceLine + 40},
        {"<rev>M<font size=\"30\">M\nM</font>M</rev>", kDeviceLine + 30},
    };
    for (const Case& c : cases)
        EXPECT_EQ(boundsOf(h.render(c.body), inverted).height(), c.blockHeight) << c.body;
    const Frame tall = h.render("<font size=\"40\">Hgy_</font>");
    const Box text = boundsOf(tall, [](std::uint32_t p) { return (p & 0xFFFFFF) == 0; });
    EXPECT_GE(text.height(), 25);
    for (int y = 0; y < tall.height; ++y)
        for (int x = 0; x < tall.width; ++x)
            if ((tall.pixel(x, y) & 0xFFFFFF) == 0) {
                ASSERT_TRUE(opaque(tall.pixel(x, y))) << x << "," << y;
            }
}

TEST(TimedTextRendererTest, RubyAboveItsBaseAndALongRubyCarriesOver) {
    Harness h;
    const Frame ruby = h.render("<R ruby=\"xy\">MM</R>");
    const Box base = boundsOf(ruby, ink);
    ASSERT_FALSE(base.empty());
    EXPECT_LT(base.top, 16);     // the ruby's ink in the first line
    EXPECT_GT(base.bottom, 16);  // the base's below it
    // A ruby longer than its base gives its rest to the next run of the sample.
    const Frame carried = h.render("<R ruby=\"wxyz\">ab</R>cd");
    const Frame split = h.render("<R ruby=\"wx\">ab</R><R ruby=\"yz\">cd</R>");
    EXPECT_TRUE(carried == split);
}

TEST(TimedTextRendererTest, ReverseInvertsTheWholeBlockOnceOrTwice) {
    Harness h;
    const Frame plain = h.render("ab<FONT color=\"#ffff0000\">cd</FONT>");
    const Frame once = h.render("ab<rev><FONT color=\"#ffff0000\">cd</FONT></rev>");
    const Frame twice = h.render("<rev>ab</rev><rev><FONT color=\"#ffff0000\">cd</FONT></rev>");
    const Box b = boundsOf(once, inverted);
    EXPECT_EQ(b.left, 0);  // the first run's cells too
    EXPECT_EQ(b.top, 0);
    EXPECT_FALSE(once == plain);
    // Each reversed run inverts the block after drawing itself: the background is back to
    // white, the first run's black too, the second run's red stays inverted once.
    EXPECT_TRUE(boundsOf(twice, inverted).empty());
    EXPECT_FALSE(boundsOf(twice, [](std::uint32_t p) { return p == 0xFF000000u; }).empty());
    EXPECT_FALSE(boundsOf(twice, [](std::uint32_t p) { return p == 0xFF00FFFFu; }).empty());
    EXPECT_TRUE(boundsOf(twice, [](std::uint32_t p) { return p == 0xFFFF0000u; }).empty());
}

TEST(TimedTextRendererTest, ClosingANestedFontReturnsToTheTrackDefault) {
    Harness h;
    const Frame f = h.render("<FONT color=\"#ffff0000\">M<FONT color=\"#ff00ff00\">M</FONT>MMMM</FONT>");
    const Box red = boundsOf(f, [](std::uint32_t p) { return p == 0xFFFF0000u; });
    const Box black = boundsOf(f, [](std::uint32_t p) { return p == 0xFF000000u; });
    const Box green = boundsOf(f, [](std::uint32_t p) { return p == 0xFF00FF00u; });
    ASSERT_FALSE(red.empty() || green.empty() || black.empty());
    EXPECT_LT(red.right, green.right);
    EXPECT_GT(black.left, green.left);  // the rest is in the default colour, not the outer red
}

TEST(TimedTextRendererTest, NamesMatchInAnyCase) {
    Harness h;
    const Frame lower = h.render("a<font color=\"#ffff0000\">b</font><r ruby=\"q\">c</r>");
    const Frame mixed = h.render("a<Font COLOR=\"#ffff0000\">b</Font><R Ruby=\"q\">c</R>");
    EXPECT_TRUE(lower == mixed);
}

// Samples with a value that does not parse are dropped; their gap frame stays.
TEST(TimedTextRendererTest, DiscardRules) {
    const std::string cases[] = {
        "<FONT color=\"ff000000\">a</FONT>",  // no "#"
        "<font id=\"7\">a</font>",            // not in the font table
        "<font size=\"100000\">a</font>",     // far taller than the frame
        "<font size=\"0\">a</font>",         "<font size=\"x\">a</font>",
    };
    for (const std::string& body : cases) {
        Harness h;
        EXPECT_EQ(h.feed(writerTrack(240, 320) + sample(kSecond, 2 * kSecond, body), 2 * kSecond), 0) << body;
        ASSERT_EQ(h.frames.size(), 1u) << body;
        EXPECT_EQ(h.frames[0].end, kSecond) << body;
    }
    Harness h;
    EXPECT_EQ(h.feed(writerTrack(240, 320) + "<sample start=\"x\" end=\"5\">a</sample>", 5), 0);
    EXPECT_TRUE(h.frames.empty());
}

TEST(TimedTextRendererTest, MalformedSampleFailsAloneAndLaterOnesRender) {
    Harness h;
    ASSERT_EQ(h.feed(writerTrack(240, 320, "right", "bottom") + sample(0, kSecond, "a"), kSecond), 0);
    ASSERT_EQ(h.frames.size(), 1u);
    EXPECT_EQ(h.feed(sample(kSecond, 2 * kSecond, "b</i>"), 2 * kSecond), kel::base::E_FAIL);
    EXPECT_EQ(h.frames.size(), 1u);
    ASSERT_EQ(h.feed(sample(2 * kSecond, 3 * kSecond, "<rev>c</rev>"), 3 * kSecond), 0);
    ASSERT_GE(h.frames.size(), 2u);
    // The last track still holds: right and bottom alignment.
    const Box b = boundsOf(h.frames.back(), inverted);
    EXPECT_EQ(b.right, 240);
    EXPECT_EQ(b.bottom, 320);
}

// A frame the next filter refuses is lost alone: the later frames of the media sample and
// the later samples still go, and the sample is taken.
TEST(TimedTextRendererTest, RefusedDeliveryLosesThatFrameOnly) {
    Harness h;
    h.refuse = static_cast<std::int32_t>(0x80040249u);
    EXPECT_EQ(h.feed(writerTrack(240, 320) + sample(kSecond, 2 * kSecond, "a"), 2 * kSecond), 0);
    EXPECT_EQ(h.calls, 2);  // the gap and the text
    EXPECT_TRUE(h.frames.empty());
    h.refuse = 0;
    EXPECT_EQ(h.feed(sample(2 * kSecond, 3 * kSecond, "b"), 3 * kSecond), 0);
    ASSERT_EQ(h.frames.size(), 1u);
    EXPECT_EQ(h.frames[0].start, 2 * kSecond);
}

TEST(TimedTextRendererTest, BoxesFarOutsideTheFrameAreClipped) {
    Harness h;
    const std::string track =
        "<track left=\"-100000\" top=\"2000000000\" right=\"2000000000\" bottom=\"-5\" halign=\"right\" "
        "valign=\"vcenter\" color=\"#ff112233\"> <box left=\"-2000000000\" top=\"-2000000000\" "
        "right=\"2000000000\" "
        "bottom=\"2000000000\" color=\"#80445566\"/> <fonttable> <fontrec id=\"0\" name=\"Courier New\"/> "
        "</fonttable> <font id=\"0\" color=\"#ff000000\" size=\"16\"></font> </track>";
    const Frame f = h.render("far away", track);
    ASSERT_EQ(f.width, 240);
    EXPECT_EQ(f.pixel(0, 0), 0x80445566u);
}

TEST(TimedTextRendererTest, FlushStartsANewDocument) {
    Harness h;
    ASSERT_EQ(h.feed(writerTrack(240, 320) + sample(0, kSecond, "a"), kSecond), 0);
    h.renderer().flush();
    const std::vector<std::uint8_t> fresh =
        utf16le(std::u16string(kel::text::kPrologue) +
                u16(writerTrack(240, 320) + sample(kSecond, 2 * kSecond, "b")));
    EXPECT_EQ(h.renderer().receive(fresh, 2 * kSecond, [](auto, auto, const auto&) { return 0; }), 0);
}

TEST(TimedTextRendererTest, JapaneseAndHindiInTheDefaultFaceShow) {
    Harness h;
    for (const char* text : {"日本語", "नमस्ते", "한국어", "中文字"}) {
        const Frame f = h.render(text);
        EXPECT_GT(boundsOf(f, ink).width(), 16) << text;
    }
}

}  // namespace
}  // namespace glyphtest
