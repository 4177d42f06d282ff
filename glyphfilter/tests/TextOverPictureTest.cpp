// Centred text in the double-byte sets and ISCII over a picture, rendered by `kelgraph frames`
// through the parser, the text decoder, this filter and the video mixer.
//
// The text layer on its own comes from a second graph: the same file with a white picture in
// place of the backdrop (a file without pictures gets another screen size). The writer's track
// and box are transparent and glyphs are drawn without anti-aliasing, so that graph's frames are
// the text colour (black) on text pixels and white elsewhere; ImageMagick makes the white
// transparent again, which gives this filter's own frame, and lays it over the frame of a third
// graph that shows the picture with a space for text. The full file's frame must equal that
// composite pixel for pixel.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FrameImages.h"
#include "testsupport/KelFixture.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::glyph::test::text_over_picture_test {
namespace {

namespace fs = std::filesystem;
using kel::filters::test::differingPixels;
using kel::filters::test::frameName;
using kel::filters::test::readBytes;
using kel::filters::test::runMagick;
using kel::testsupport::KelFixture;

constexpr int kPng = 2;

void writeFile(const fs::path& path, const kel::model::KelBytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool renderFrames(const fs::path& kel, const fs::path& frames, std::string& errors) {
#ifdef KEL_KELGRAPH
    const auto run = kel::testsupport::runTool({KEL_KELGRAPH, "frames", kel.string(), frames.string()});
    errors = run.errors;
    return run.exitCode == 0;
#else
    (void)kel, (void)frames, (void)errors;
    return false;
#endif
}

struct Layers {
    bool picture;
    bool text;
};

struct SetCase {
    const char* name;
    int charSet;  // the header's character set kind
    std::string words;
};

// The frames looked at (30 per second): before the text, while it shows (twice), after the clear.
constexpr int kLookedAt[] = {15, 45, 70, 90};
constexpr bool kTextShows[] = {false, true, true, false};

TEST(TextOverPicture, KelgraphFramesEqualTheTextFrameComposedOverThePicture) {
#ifndef KEL_KELGRAPH
    GTEST_SKIP() << "kelgraph is not built";
#else
    kel::testsupport::ScratchDir dir("textoverpicture");
    const auto at = [&](const std::string& name) { return dir.path() / name; };
    if (!runMagick({"convert", "-size", "240x320", "gradient:#30a0f0-#f0e0a0",
                    "PNG24:" + at("backdrop.png").string()}) ||
        !runMagick({"convert", "-size", "240x320", "xc:white", "PNG24:" + at("white.png").string()}))
        GTEST_SKIP() << "ImageMagick is not installed";
    // The fonts the other glyph tests load, so that every script finds its face.
    const kel::testsupport::ScopedEnv fonts("FONTCONFIG_FILE", GLYPH_FONTS_CONF);
    const auto backdrop = readBytes(at("backdrop.png")), white = readBytes(at("white.png"));

    const SetCase cases[] = {
        {"Shift_JIS", 12, "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8e\x9a"},
        {"Hangul", 13, "\xc7\xd1\xb1\xb9\xbe\xee \xb1\xdb\xc0\xda"},
        {"Big5", 15, "\xa4\xa4\xa4\xe5\xa6\x72"},
        {"ISCII", 16, "\xb3\xdb\xc6\xda \xcc\xdc"},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = at(c.name);
        fs::create_directories(root);
        const auto file = [&](Layers layers) {
            KelFixture fixture = KelFixture::placed(5, 30);
            fixture.charSet(c.charSet);
            // The text's graph shows a white picture instead, which keeps the screen size the same.
            fixture.pictureAt(0, kPng, layers.picture ? backdrop : white, 2, 2);
            // The picture's graph shows a space in place of the words, so that its text input
            // keeps the stream going as long as the others' do.
            fixture.textAt(1000, layers.text ? std::string_view(c.words) : std::string_view(" "));
            return fixture.textControlAt(2500, 3).textControlAt(3500, 1).bytes();
        };
        const std::pair<const char*, Layers> graphs[] = {
            {"both", {true, true}}, {"text", {false, true}}, {"picture", {true, false}}};
        for (const auto& [name, layers] : graphs) {
            writeFile(root / (std::string(name) + ".jiv"), file(layers));
            std::string errors;
            ASSERT_TRUE(renderFrames(root / (std::string(name) + ".jiv"), root / name, errors))
                << name << errors;
        }

        for (std::size_t i = 0; i < std::size(kLookedAt); ++i) {
            const std::string frame = frameName(kLookedAt[i]);
            SCOPED_TRACE(frame);
            const fs::path text = root / "text" / frame, picture = root / "picture" / frame;
            for (const char* graph : {"both", "text", "picture"})
                ASSERT_TRUE(fs::exists(root / graph / frame)) << graph;
            // The text layer is drawn exactly when it should be, so the comparison is not vacuous.
            if (kTextShows[i])
                EXPECT_GT(differingPixels(text, at("white.png")), 20);
            else
                EXPECT_EQ(differingPixels(text, at("white.png")), 0);
            const fs::path expected = root / ("expected-" + frame);
            ASSERT_TRUE(runMagick({"convert", picture.string(), "(", text.string(), "-transparent", "white",
                                   ")", "-composite", "PNG24:" + expected.string()}));
            EXPECT_EQ(differingPixels(root / "both" / frame, expected), 0);
        }
    }
#endif
}

// The bundled example renders, and its text shows over white while it is on screen.
TEST(TextOverPicture, ExampleTextRendersItsWords) {
#if !defined(KEL_KELGRAPH) || !defined(KEL_EXAMPLES_DIR)
    GTEST_SKIP() << "kelgraph is not built";
#else
    kel::testsupport::ScratchDir dir("textexample");
    // A file without pictures has a landscape screen.
    if (!runMagick(
            {"convert", "-size", "320x240", "xc:white", "PNG24:" + (dir.path() / "white.png").string()}))
        GTEST_SKIP() << "ImageMagick is not installed";
    const kel::testsupport::ScopedEnv fonts("FONTCONFIG_FILE", GLYPH_FONTS_CONF);
    std::string errors;
    ASSERT_TRUE(renderFrames(fs::path(KEL_EXAMPLES_DIR) / "text.jiv", dir.path() / "frames", errors))
        << errors;
    // "Hello" from 0, ", world" appended at 0.8 s, a new text at the top left from 2 s.
    const auto ink = [&](int index) {
        return differingPixels(dir.path() / "frames" / frameName(index), dir.path() / "white.png");
    };
    const long hello = ink(15), helloWorld = ink(45), line = ink(90);
    EXPECT_GT(hello, 20);
    EXPECT_GT(helloWorld, hello);
    EXPECT_GT(line, 20);
    EXPECT_NE(line, helloWorld);
    // Black words on white, not a frame of another size or one filled by the text's box.
    EXPECT_LT(line, 320 * 240 / 20);
#endif
}

}  // namespace
}  // namespace kel::glyph::test::text_over_picture_test
