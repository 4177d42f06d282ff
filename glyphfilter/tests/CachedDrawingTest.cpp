// The cached drawing against the plain one: every frame of the same pieces byte for byte,
// each sample fed twice so that the second frame comes from the kept lines.

#include <gtest/gtest.h>

#include "RenderHarness.h"

namespace glyphtest {
namespace {

// Off-centre track and box reaching past the frame, opaque and half-transparent fills, a
// second face.
const std::string kOddTrack =
    "<track left=\"10\" top=\"-5\" right=\"250\" bottom=\"200\" halign=\"hcenter\" valign=\"vcenter\" "
    "color=\"#ff203040\"> <box left=\"-30\" top=\"20\" right=\"180\" bottom=\"400\" color=\"#80a0b0c0\"/> "
    "<fonttable> <fontrec id=\"0\" name=\"Courier New\"/> <fontrec id=\"1\" name=\"DejaVu Sans\"/> "
    "</fonttable> <font id=\"0\" color=\"#ff000000\" size=\"16\"></font> </track>";

struct Case {
    const char* name;
    int width, height;
    std::string track;
    std::vector<std::string> bodies;
};

std::vector<Frame> framesOf(const Case& c, bool plain) {
    Harness h(c.width, c.height);
    h.renderer().setPlainDrawing(plain);
    std::int64_t stamp = 0;
    std::string piece = c.track;
    for (int pass = 0; pass < 2; ++pass)
        for (const std::string& body : c.bodies) {
            // A second apart: every sample after a gap frame.
            piece += sample(stamp + kSecond, stamp + 2 * kSecond, body);
            EXPECT_EQ(h.feed(piece, stamp + 2 * kSecond), 0) << c.name << ": " << body;
            piece.clear();
            stamp += 2 * kSecond;
        }
    return h.frames;
}

TEST(CachedDrawingTest, FramesEqualThePlainDrawing) {
    const std::string track = writerTrack(240, 320);
    const std::vector<Case> cases = {
        {"runs and ruby",
         240,
         320,
         track,
         {"<R ruby=\"furigana\">Latin Latin text</R><FONT color=\"#ffff0000\">abcdefghij</FONT>The quick fox",
          "<R ruby=\"にほんご\">日本語日本語の</R><FONT "
          "color=\"#ffff0000\">ひらがなカタカナ漢</FONT>東京都駅"}},
        {"scripts and directions",
         240,
         320,
         track,
         {"abc שלום 123 עולם def", "مرحبا بالعالم 42", "नमस्ते दुनिया", "한국어 中文 Ελληνικά"}},
        {"styles, links, reverse, line feeds",
         240,
         320,
         writerTrack(240, 320, "right", "top"),
         {"<u>under</u><a href=\"x\">link</a><b>bold</b><i>it</i>", "<rev>ab\ncd</rev><rev>ef</rev>\n\nlast",
          "<R ruby=\"wxyz\">ab</R>cd\n<font size=\"40\">Hgy_</font>small"}},
        {"alphas and fonts",
         240,
         320,
         kOddTrack,
         {"a<font color=\"#80ff0000\">b</font><font id=\"1\" color=\"#40000000\">c d</font>",
          "<box left=\"5\" top=\"-10\" right=\"300\" bottom=\"60\" color=\"#ffffffff\"/><rev>boxed</rev>",
          ""}},
        {"clipped in a small frame",
         60,
         30,
         writerTrack(60, 30, "hcenter", "vcenter"),
         {"a line far wider than the frame is", "<font size=\"40\">W</font>\n<u>under</u>", "\n"}},
        // Too many pixels to be kept: drawn from spans made for that frame alone.
        {"a line too long to keep", 60, 30, writerTrack(60, 30), {std::string(20000, 'W')}},
    };
    for (const Case& c : cases) {
        const std::vector<Frame> plain = framesOf(c, true);
        const std::vector<Frame> cached = framesOf(c, false);
        ASSERT_EQ(cached.size(), plain.size()) << c.name;
        ASSERT_EQ(plain.size(), 4 * c.bodies.size()) << c.name;  // a gap and a text frame each
        for (std::size_t i = 0; i < plain.size(); ++i) {
            EXPECT_EQ(cached[i].start, plain[i].start) << c.name << " frame " << i;
            EXPECT_TRUE(cached[i] == plain[i]) << c.name << " frame " << i;
        }
        // Not vacuous: some text frame has ink the gap frames lack.
        bool ink = false;
        for (std::size_t i = 1; i < plain.size(); i += 2) ink = ink || !(plain[i] == plain[i - 1]);
        EXPECT_TRUE(ink) << c.name;
    }
}

}  // namespace
}  // namespace glyphtest
