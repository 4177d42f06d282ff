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

Ink pangoInk(const std::filesystem::path& dir, const std::string& text) {
    const auto input = dir / "line.txt", output = dir / "line.png";
    std::ofstream(input) << text;
    // 16 * 2048 / (1705 + 615): the em of a 16-pixel Liberation Mono cell.
    const std::string command =
        "pango-view -q --pixels --antialias=none --hinting=full --margin=0 "
        "--font='Liberation Mono 14.124' -o '" +
        output.string() + "' '" + input.string() + "'";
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
        // A word each: between words our space is the primary face's, pango takes the
        // Devanagari face's. The i sign's loop stands a pixel higher in pango's hinting.
        {"हिन्दी", 0.06},
        {"पाठ", 0.05},
    };
    for (const Case& c : cases) {
        const Frame f = h.render(c.text, writerTrack(240, 320, "left", "center"));
        const Ink ours = cropped(f.width, f.height, [&](int x, int y) { return opaque(f.pixel(x, y)); });
        const Ink theirs = pangoInk(dir.path(), c.text);
        ASSERT_GT(ours.width, 0) << c.text;
        ASSERT_GT(theirs.width, 0) << c.text;
        // Aligned by bounding box, then by the best shift of a pixel either way: a mark one
        // pixel taller moves the whole box.
        int differing = std::numeric_limits<int>::max(), total = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                int count = 0;
                total = 0;
                for (int y = -1; y <= std::max(ours.height, theirs.height); ++y)
                    for (int x = -1; x <= std::max(ours.width, theirs.width); ++x) {
                        count += ours.at(x, y) != theirs.at(x + dx, y + dy);
                        total += ours.at(x, y);
                    }
                differing = std::min(differing, count);
            }
        EXPECT_LE(differing, c.share * total)
            << c.text << ": " << differing << " of " << total << " ink pixels, " << ours.width << "x"
            << ours.height << " against " << theirs.width << "x" << theirs.height;
    }
}

}  // namespace
}  // namespace glyphtest
