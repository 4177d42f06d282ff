// Glyph shapes against pango-view drawing the same line with the same fonts, monochrome and
// fully hinted, at the em size that a 16-pixel cell of Liberation Mono gives.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <fstream>
#include <limits>

#include "RenderHarness.h"
#include "testsupport/ScratchDir.h"

namespace glyphtest {
namespace {

struct Ink {
    int width = 0, height = 0;
    std::vector<bool> on;
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && on[y * width + x]; }
};

template <typename F>
Ink cropped(int width, int height, F isInk) {
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (isInk(x, y)) {
                left = std::min(left, x), top = std::min(top, y);
                right = std::max(right, x), bottom = std::max(bottom, y);
            }
    Ink ink;
    if (right < 0) return ink;
    ink.width = right - left + 1;
    ink.height = bottom - top + 1;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) ink.on.push_back(isInk(x, y));
    return ink;
}

Ink pangoInk(const std::filesystem::path& dir, const std::string& text, const std::string& options = {}) {
    const auto input = dir / "line.txt", output = dir / "line.png";
    std::ofstream(input) << text;
    // 16 * 2048 / (1705 + 615): the em of a 16-pixel Liberation Mono cell.
    const std::string command = "pango-view -q --pixels --antialias=none --hinting=full --margin=0 " +
                                options + " --font='Liberation Mono 14.124' -o '" + output.string() + "' '" +
                                input.string() + "'";
    if (std::system(command.c_str()) != 0) return {};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, output.string().c_str())) return {};
    image.format = PNG_FORMAT_GRAY;
    std::vector<png_byte> gray(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, gray.data(), 0, nullptr)) return {};
    const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    return cropped(w, h, [&](int x, int y) { return gray[y * w + x] < 128; });
}

// Pixels that differ between two inks aligned by their bounding boxes, at the best shift of a
// pixel either way (a mark one pixel taller moves the whole box); total is our ink.
int difference(const Ink& ours, const Ink& theirs, int* total = nullptr) {
    int differing = std::numeric_limits<int>::max(), ink = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            int count = 0;
            ink = 0;
            for (int y = -1; y <= std::max(ours.height, theirs.height); ++y)
                for (int x = -1; x <= std::max(ours.width, theirs.width); ++x) {
                    count += ours.at(x, y) != theirs.at(x + dx, y + dy);
                    ink += ours.at(x, y);
                }
            differing = std::min(differing, count);
        }
    if (total != nullptr) *total = ink;
    return differing;
}

// The ink cut at every run of at least gap blank columns: the words of a line, left to right.
std::vector<Ink> words(const Ink& ink, int gap) {
    std::vector<Ink> out;
    auto blank = [&](int x) {
        for (int y = 0; y < ink.height; ++y)
            if (ink.at(x, y)) return false;
        return true;
    };
    int x = 0;
    while (x < ink.width) {
        const int from = x;
        int to = x;  // one past the word's last inked column
        while (x < ink.width) {
            if (!blank(x)) {
                to = ++x;
                continue;
            }
            int run = 0;
            while (x + run < ink.width && blank(x + run)) ++run;
            if (run >= gap || x + run >= ink.width) {
                x += run;
                break;
            }
            x += run;
        }
        out.push_back(cropped(to - from, ink.height, [&](int wx, int y) { return ink.at(from + wx, y); }));
    }
    return out;
}

std::string picture(const Ink& ink) {
    std::string out;
    for (int y = 0; y < ink.height; ++y) {
        for (int x = 0; x < ink.width; ++x) out += ink.at(x, y) ? '#' : '.';
        out += '\n';
    }
    return out;
}

TEST(PangoShapeTest, InkOfEachScriptMatchesPangoView) {
    if (std::system("command -v pango-view > /dev/null") != 0) GTEST_SKIP() << "pango-view is not installed";
    kel::testsupport::ScratchDir dir{"glyphpango"};
    Harness h;
    // Bound on differing pixels, as a share of the ink (fallback faces are hinted a little
    // differently). The line stands in the middle of the frame, so that marks reaching above
    // the cell are not cut by the frame's top.
    struct Case {
        const char* text;
        double share;
    } cases[] = {
        {"Hamburgefonstiv 0123", 0.02},
        {"日本語のテキスト", 0.05},
        {"한국어텍스트", 0.05},
        {"中文文本显示", 0.05},
        // The i sign's loop stands a pixel higher in pango's hinting. The space between the
        // words is the Devanagari face's, as the letters before it.
        {"हिन्दी", 0.06},
        {"पाठ", 0.05},
        {"हिन्दी पाठ", 0.06},
    };
    for (const Case& c : cases) {
        const Frame f = h.render(c.text, writerTrack(240, 320, "left", "center"));
        const Ink ours = cropped(f.width, f.height, [&](int x, int y) { return opaque(f.pixel(x, y)); });
        const Ink theirs = pangoInk(dir.path(), c.text);
        ASSERT_GT(ours.width, 0) << c.text;
        ASSERT_GT(theirs.width, 0) << c.text;
        int total = 0;
        const int differing = difference(ours, theirs, &total);
        EXPECT_LE(differing, c.share * total)
            << c.text << ": " << differing << " of " << total << " ink pixels, " << ours.width << "x"
            << ours.height << " against " << theirs.width << "x" << theirs.height;
    }
}

// Right-to-left words inside a line and lines of them: laid out as the bidirectional
// algorithm orders them (the line's own direction left to right), each word's letters
// from the right, the spaces between Arabic words from the Arabic letters' face.
TEST(PangoShapeTest, RightToLeftWordsAreOrderedAsPangoViewOrdersThem) {
    if (std::system("command -v pango-view > /dev/null") != 0) GTEST_SKIP() << "pango-view is not installed";
    kel::testsupport::ScratchDir dir{"glyphbidi"};
    Harness h;
    struct Case {
        const char* text;
        int gap;  // blank columns between words, more than inside one
    } cases[] = {
        {"abc \u05E9\u05DC\u05D5\u05DD 123 \u05E2\u05D5\u05DC\u05DD xyz", 7},
        {"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", 7},
        {"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", 4},
        {"abc \u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 (1)", 4},
    };
    for (const Case& c : cases) {
        const Frame f = h.render(c.text, writerTrack(240, 320, "left", "center"));
        const Ink ours = cropped(f.width, f.height, [&](int x, int y) { return opaque(f.pixel(x, y)); });
        const Ink theirs = pangoInk(dir.path(), c.text, "--no-auto-dir");
        ASSERT_GT(ours.width, 0) << c.text;
        ASSERT_GT(theirs.width, 0) << c.text;
        const std::string both = "ours:\n" + picture(ours) + "pango-view:\n" + picture(theirs);
        EXPECT_NEAR(ours.width, theirs.width, 0.03 * theirs.width) << c.text << "\n" << both;
        // Word by word from the left: the same words in the same places, each drawn alike.
        const std::vector<Ink> mine = words(ours, c.gap), peer = words(theirs, c.gap);
        ASSERT_EQ(mine.size(), peer.size()) << c.text << "\n" << both;
        for (std::size_t i = 0; i < mine.size(); ++i) {
            int total = 0;
            const int differing = difference(mine[i], peer[i], &total);
            EXPECT_LE(differing, 0.08 * total) << c.text << ", word " << i << "\n" << both;
        }
    }
}

}  // namespace
}  // namespace glyphtest
