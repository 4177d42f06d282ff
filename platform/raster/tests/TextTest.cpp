// Text: monochrome glyphs in the text colour only, the cell at the point, extents, escapement and
// clipping, and the ink of lines against pango-view drawing them with the same font file.

#include <cairo.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "kelraster/DeviceContext.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::raster {
namespace {

constexpr ColorRef kInk = 0x123456;
constexpr ColorRef kPaper = 0xFFFFFF;
constexpr ColorRef kBack = 0x00FF00;

// Before fontconfig starts: only DejaVu Sans is seen.
const bool g_fonts = setenv("FONTCONFIG_FILE", RASTER_FONTS_CONF, 1) == 0;

LogFont font(std::int32_t height, std::int32_t escapement = 0) {
    LogFont lf;
    lf.lfHeight = height;
    lf.lfEscapement = escapement;
    lf.lfWeight = kFwNormal;
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    return lf;
}

Bitmap32 canvas(int width, int height) {
    Bitmap32 bitmap;
    EXPECT_TRUE(createBitmap32(bitmap, width, height, kPaper));
    return bitmap;
}

// The box (right and bottom exclusive) of the pixels of the colour; empty when none.
Rect inkBox(const Bitmap32& bitmap, ColorRef colour) {
    Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            if (getPixel(bitmap, x, y) == colour) {
                box.left = std::min(box.left, x), box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
            }
    return box.left == INT32_MAX ? Rect{} : box;
}

std::set<ColorRef> coloursOf(const Bitmap32& bitmap) {
    std::set<ColorRef> colours;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) colours.insert(getPixel(bitmap, x, y));
    return colours;
}

TEST(Text, GlyphsTakeOnlyTheTextColourAtEveryAngleAndStyle) {
    ASSERT_TRUE(g_fonts);
    for (std::int32_t escapement : {0, 300, 900, 2700}) {
        for (int style = 0; style < 4; ++style) {
            LogFont lf = font(-22, escapement);
            lf.lfWeight = (style & 1) != 0 ? kFwBold : kFwNormal;
            lf.lfItalic = (style & 2) != 0;
            lf.lfUnderline = style == 3;
            const FontPtr f = CreateFontIndirect(lf);
            ASSERT_TRUE(f);
            Bitmap32 bitmap = canvas(200, 200);
            DeviceContext dc(&bitmap);
            dc.SelectObject(f);
            dc.SetTextColor(kInk);
            dc.SetBkMode(kTransparent);
            ASSERT_TRUE(dc.TextOut(100, 100, "Kel gy 19 \xC3\x89"));
            EXPECT_EQ(coloursOf(bitmap), (std::set<ColorRef>{kInk, kPaper}))
                << "escapement " << escapement << " style " << style;
        }
    }
}

TEST(Text, TheCellStartsAtThePointAndTheExtentIsAdvanceByCell) {
    // DejaVu Sans: Windows ascent 1901 and descent 483 of 2048 units, each rounded.
    struct Case {
        std::int32_t height;
        std::int32_t cell;
    } cases[] = {{-20, 19 + 5}, {-32, 30 + 8}, {23, 18 + 5}, {40, 32 + 8}};
    for (const Case& c : cases) {
        const FontPtr f = CreateFontIndirect(font(c.height));
        ASSERT_TRUE(f);
        EXPECT_EQ(GetFontMetrics(*f).height, c.cell) << c.height;
        const Size extent = GetTextExtent(*f, "Wgyj");
        EXPECT_EQ(extent.cy, c.cell);
        EXPECT_EQ(GetTextExtent(*f, "").cx, 0);
        EXPECT_EQ(GetTextExtent(*f, "WgyjWgyj").cx, 2 * extent.cx);

        Bitmap32 bitmap = canvas(200, 100);
        DeviceContext dc(&bitmap);
        dc.SelectObject(f);
        dc.SetTextColor(kInk);
        dc.SetBkColor(kBack);
        dc.SetBkMode(kOpaque);
        ASSERT_TRUE(dc.TextOut(10, 20, "Wgyj"));
        // The opaque cell is exactly the extent at the point; the glyphs lie inside it.
        const Rect cell{10, 20, 10 + extent.cx, 20 + c.cell};
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x) {
                const bool inside = x >= cell.left && x < cell.right && y >= cell.top && y < cell.bottom;
                const ColorRef at = getPixel(bitmap, x, y);
                if (inside)
                    ASSERT_TRUE(at == kInk || at == kBack) << x << "," << y;
                else
                    ASSERT_EQ(at, kPaper) << x << "," << y;
            }
        EXPECT_FALSE(inkBox(bitmap, kInk).isEmpty());
    }
}

TEST(Text, EscapementTurnsTheLineAboutTheCellsTopLeft) {
    const FontPtr flat = CreateFontIndirect(font(-24));
    const FontPtr up = CreateFontIndirect(font(-24, 900));
    ASSERT_TRUE(flat && up);
    const Size extent = GetTextExtent(*flat, "Turned");
    auto draw = [](const FontPtr& f) {
        Bitmap32 bitmap = canvas(200, 200);
        DeviceContext dc(&bitmap);
        dc.SelectObject(f);
        dc.SetTextColor(kInk);
        dc.SetBkMode(kTransparent);
        dc.TextOut(100, 100, "Turned");
        return inkBox(bitmap, kInk);
    };
    const Rect a = draw(flat), b = draw(up);
    // Turned by 90 degrees the line runs upward from the point, its cell to the right of it.
    EXPECT_GE(b.left, 100);
    EXPECT_LE(b.right, 100 + extent.cy);
    EXPECT_LE(b.bottom, 101);
    EXPECT_GE(b.top, 100 - extent.cx);
    EXPECT_NEAR(b.width(), a.height(), 1);
    EXPECT_NEAR(b.height(), a.width(), 1);
}

TEST(Text, ClipAndMissingFontLimitTheDrawing) {
    Bitmap32 bitmap = canvas(120, 60);
    DeviceContext dc(&bitmap);
    dc.SetTextColor(kInk);
    dc.SetBkMode(kTransparent);
    EXPECT_FALSE(dc.TextOut(0, 0, "none"));
    Size size{5, 5};
    EXPECT_FALSE(dc.GetTextExtentPoint32("none", size));
    EXPECT_EQ(size, (Size{0, 0}));
    EXPECT_EQ(inkBox(bitmap, kInk), Rect{});

    dc.SelectObject(CreateFontIndirect(font(-30)));
    const Region clip = Region::fromRect({20, 0, 50, 60});
    dc.SelectClipRgn(&clip);
    ASSERT_TRUE(dc.TextOut(-5, -5, "MMMMMMMM"));
    const Rect box = inkBox(bitmap, kInk);
    EXPECT_GE(box.left, 20);
    EXPECT_LE(box.right, 50);
    EXPECT_FALSE(box.isEmpty());
    // Far outside the bitmap nothing is drawn and nothing fails.
    EXPECT_TRUE(dc.TextOut(INT32_MAX - 10, INT32_MIN + 10, "MM"));

    // A long turned line with its cell and underline: only the bitmap's pixels are visited.
    LogFont lf = font(-20, 450);
    lf.lfUnderline = 1;
    dc.SelectObject(CreateFontIndirect(lf));
    dc.SelectClipRgn(nullptr);
    dc.SetBkMode(kOpaque);
    dc.SetBkColor(kBack);
    ASSERT_TRUE(dc.TextOut(INT32_MAX - 10, INT32_MAX - 10, std::string(4000, 'M')));
    ASSERT_TRUE(dc.TextOut(0, 59, std::string(4000, 'M')));
    EXPECT_EQ(coloursOf(bitmap), (std::set<ColorRef>{kInk, kPaper, kBack}));
}

// The ink box of the line as pango-view draws it, monochrome, at the em in pixels.
Rect pangoInk(const std::filesystem::path& dir, const std::string& text, int em) {
    const auto input = dir / "line.txt", output = dir / "line.png";
    std::ofstream(input) << text;
    const testsupport::ToolResult run = testsupport::runTool(
        {testsupport::findProgram("pango-view"), "-q", "--pixels", "--antialias=none", "--hinting=full",
         "--hint-metrics=on", "--margin=0", "--font=DejaVu Sans " + std::to_string(em), "-o", output.string(),
         input.string()});
    if (run.exitCode != 0) return {};
    cairo_surface_t* png = cairo_image_surface_create_from_png(output.string().c_str());
    Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(png);
        const int w = cairo_image_surface_get_width(png), h = cairo_image_surface_get_height(png);
        const int stride = cairo_image_surface_get_stride(png);
        const unsigned char* data = cairo_image_surface_get_data(png);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
                if ((pixel & 0xFF) < 128 && (pixel >> 24) > 128) {
                    box.left = std::min(box.left, x), box.top = std::min(box.top, y);
                    box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
                }
            }
    }
    cairo_surface_destroy(png);
    return box.left == INT32_MAX ? Rect{} : box;
}

// Both draw with full hinting from the same file and place glyphs at their unhinted advances
// rounded to whole pixels; the boxes agreed exactly on this machine. The allowance of a pixel is
// for hinters that round a stem or an overshoot differently. (With hinted advances instead,
// "Hello, World" at 12 pixels came out 2 pixels wider than pango-view's.)
TEST(Text, InkBoxesMatchPangoViewWithinAPixel) {
    if (testsupport::findProgram("pango-view").empty()) GTEST_SKIP() << "pango-view is not installed";
    testsupport::ScratchDir dir{"rastertext"};
    for (const char* text : {"Hello, World", "Kel 0123 gyp", "WAVE |j"}) {
        for (int em : {12, 20, 33}) {
            const Rect theirs = pangoInk(dir.path(), text, em);
            ASSERT_FALSE(theirs.isEmpty()) << text;
            Bitmap32 bitmap = canvas(40 * em, 3 * em);
            DeviceContext dc(&bitmap);
            dc.SelectObject(CreateFontIndirect(font(-em)));
            dc.SetTextColor(kInk);
            dc.SetBkMode(kTransparent);
            dc.TextOut(0, 0, text);
            const Rect ours = inkBox(bitmap, kInk);
            EXPECT_NEAR(ours.width(), theirs.width(), 1) << text << " at " << em;
            EXPECT_NEAR(ours.height(), theirs.height(), 1) << text << " at " << em;
        }
    }
}

}  // namespace
}  // namespace kel::raster
