// The morph decoder's shapes against cairo: rectangles pixel for pixel, ellipses, polygons and
// polylines within one pixel of their outline; masks exactly under what the shapes paint.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kelforgedecoders/KelSimMorphShape.h"
#include "kelraster/DeviceContext.h"

namespace kel::forge {
namespace {

constexpr int kSize = 64;
constexpr raster::ColorRef kPaper = 0xFFFFFF;
constexpr raster::ColorRef kPen = 0x203040;   // COLORREF: red 0x40
constexpr raster::ColorRef kFill = 0xC08010;  // red 0x10, blue 0xC0

constexpr std::uint32_t streamColour(raster::ColorRef colour) {
    return colour << 8;
}

struct ShapeCase {
    std::string name;
    std::uint8_t type;
    std::vector<MorphPoint> points;
};

std::unique_ptr<KelSimMorphShape> drawerFor(std::uint8_t type) {
    switch (type) {
        case MORPH_RECTANGLE:
            return std::make_unique<KelSimRectShape>();
        case MORPH_ELLIPSE:
            return std::make_unique<KelSimEllipseShape>();
        case MORPH_POLYGON:
        case MORPH_POLYGON_DELTA:
            return std::make_unique<KelSimPolygonShape>();
        default:
            return std::make_unique<KelSimPolylineShape>();
    }
}

MorphShape shapeOf(const ShapeCase& c, bool filled) {
    return MorphShape{c.points.data(),
                      streamColour(kPen),
                      filled ? streamColour(kFill) : kMorphNoColour,
                      3,
                      c.type,
                      static_cast<std::uint8_t>(c.points.size())};
}

raster::Bitmap32 drawn(const ShapeCase& c, bool filled, raster::FillRule rule = raster::FillRule::EvenOdd) {
    raster::Bitmap32 bitmap;
    EXPECT_TRUE(raster::createBitmap32(bitmap, kSize, kSize, kPaper));
    raster::DeviceContext dc(&bitmap);
    dc.SetPolyFillMode(rule);
    const MorphShape shape = shapeOf(c, filled);
    auto drawer = drawerFor(c.type);
    drawer->setShape(&shape);
    EXPECT_TRUE(drawer->draw(dc)) << c.name;
    return bitmap;
}

// An RGB24 surface in the layout of our bitmaps (0x00RRGGBB words).
struct Surface {
    cairo_surface_t* surface;
    cairo_t* cr;
    explicit Surface(cairo_format_t format) {
        surface = cairo_image_surface_create(format, kSize, kSize);
        cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    }
    ~Surface() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    std::uint32_t at(int x, int y) {
        cairo_surface_flush(surface);
        const unsigned char* row =
            cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_A8) return row[x];
        return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
    }
};

void setColour(cairo_t* cr, raster::ColorRef colour) {
    cairo_set_source_rgb(cr, raster::redOf(colour) / 255.0, raster::greenOf(colour) / 255.0,
                         raster::blueOf(colour) / 255.0);
}

bool isPolyline(const ShapeCase& c) {
    return c.type == MORPH_POLYLINE || c.type == MORPH_POLYLINE_DELTA;
}

// The shape's outline through the centres of the pixels it passes, in cairo's coordinates.
void outlinePath(cairo_t* cr, const ShapeCase& c) {
    cairo_new_path(cr);
    const auto& p = c.points;
    if (c.type == MORPH_ELLIPSE) {
        const double left = std::min(p[0].x, p[1].x), right = std::max(p[0].x, p[1].x);
        const double top = std::min(p[0].y, p[1].y), bottom = std::max(p[0].y, p[1].y);
        cairo_save(cr);
        cairo_translate(cr, (left + right) / 2.0, (top + bottom) / 2.0);
        cairo_scale(cr, std::max(right - left - 1, 0.01) / 2.0, std::max(bottom - top - 1, 0.01) / 2.0);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
        return;
    }
    cairo_move_to(cr, p[0].x + 0.5, p[0].y + 0.5);
    for (std::size_t i = 1; i < p.size(); ++i) cairo_line_to(cr, p[i].x + 0.5, p[i].y + 0.5);
    if (!isPolyline(c)) cairo_close_path(cr);
}

// cairo's picture of the shape: the fill inside the outline, the pen one pixel wide along it.
// Rectangles are drawn as the boxes they are: the pen's band of one pixel, the fill within.
void cairoDraw(Surface& s, const ShapeCase& c, bool filled) {
    setColour(s.cr, kPaper);
    cairo_paint(s.cr);
    if (c.type == MORPH_RECTANGLE) {
        const auto& p = c.points;
        const int left = std::min(p[0].x, p[1].x), right = std::max(p[0].x, p[1].x);
        const int top = std::min(p[0].y, p[1].y), bottom = std::max(p[0].y, p[1].y);
        setColour(s.cr, kPen);
        cairo_rectangle(s.cr, left, top, right - left, bottom - top);
        cairo_fill(s.cr);
        if (right - left > 2 && bottom - top > 2) {
            if (filled) {
                setColour(s.cr, kFill);
            } else {
                setColour(s.cr, kPaper);
            }
            cairo_rectangle(s.cr, left + 1, top + 1, right - left - 2, bottom - top - 2);
            cairo_fill(s.cr);
        }
        return;
    }
    if (filled && !isPolyline(c)) {
        outlinePath(s.cr, c);
        setColour(s.cr, kFill);
        cairo_fill(s.cr);
    }
    outlinePath(s.cr, c);
    setColour(s.cr, kPen);
    cairo_set_line_width(s.cr, 1.0);
    cairo_stroke(s.cr);
}

// The pixels where the bitmap and cairo's picture differ that lie outside a 3-pixel-wide stroke
// of the outline, as "x,y" texts; rectangles allow no difference at all.
std::vector<std::string> strayPixels(const raster::Bitmap32& bitmap, const ShapeCase& c, bool filled) {
    Surface picture(CAIRO_FORMAT_RGB24);
    cairoDraw(picture, c, filled);
    Surface band(CAIRO_FORMAT_A8);
    if (c.type != MORPH_RECTANGLE) {
        outlinePath(band.cr, c);
        cairo_set_line_width(band.cr, 3.0);
        cairo_set_line_cap(band.cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(band.cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(band.cr);
    }
    std::vector<std::string> stray;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (raster::pixelRow(bitmap, y)[x] != picture.at(x, y) && band.at(x, y) == 0)
                stray.push_back(std::to_string(x) + "," + std::to_string(y));
    return stray;
}

const std::vector<ShapeCase>& cases() {
    static const std::vector<ShapeCase> table = {
        {"rect", MORPH_RECTANGLE, {{4, 5}, {40, 30}}},
        {"rect swapped x", MORPH_RECTANGLE, {{40, 5}, {4, 30}}},
        {"rect swapped both", MORPH_RECTANGLE, {{60, 61}, {2, 3}}},
        {"rect 3x3", MORPH_RECTANGLE, {{10, 10}, {13, 13}}},
        {"rect 2 wide", MORPH_RECTANGLE, {{10, 10}, {12, 40}}},
        {"rect 1 high", MORPH_RECTANGLE, {{10, 10}, {50, 11}}},
        {"rect empty", MORPH_RECTANGLE, {{10, 10}, {10, 40}}},
        {"ellipse", MORPH_ELLIPSE, {{4, 5}, {60, 40}}},
        {"ellipse swapped", MORPH_ELLIPSE, {{40, 50}, {10, 8}}},
        {"circle small", MORPH_ELLIPSE, {{20, 20}, {27, 27}}},
        {"ellipse thin", MORPH_ELLIPSE, {{2, 30}, {62, 36}}},
        {"triangle", MORPH_POLYGON, {{5, 5}, {58, 12}, {20, 60}}},
        {"triangle small", MORPH_POLYGON_DELTA, {{30, 30}, {36, 31}, {32, 37}}},
        {"concave arrow",
         MORPH_POLYGON,
         {{4, 32}, {40, 4}, {40, 24}, {60, 24}, {60, 40}, {40, 40}, {40, 60}}},
        {"star", MORPH_POLYGON, {{32, 2}, {50, 60}, {3, 22}, {61, 22}, {14, 60}}},
        {"bow tie", MORPH_POLYGON, {{4, 4}, {60, 60}, {60, 4}, {4, 60}}},
        {"polyline zigzag", MORPH_POLYLINE, {{2, 2}, {60, 10}, {5, 30}, {55, 61}}},
        {"polyline steep", MORPH_POLYLINE_DELTA, {{30, 1}, {33, 62}, {10, 40}}},
        {"polyline crossing", MORPH_POLYLINE, {{4, 4}, {60, 60}, {60, 4}, {4, 60}}},
    };
    return table;
}

TEST(MorphShapes, DrawLikeCairoWithinTheOutline) {
    for (const ShapeCase& c : cases())
        for (bool filled : {false, true})
            EXPECT_EQ(strayPixels(drawn(c, filled), c, filled), std::vector<std::string>{})
                << c.name << (filled ? " filled" : " hollow");
}

// The comparison notices the mistakes that matter: a non-zero fill of a self-crossing polygon, and
// a box taking its right and bottom edges in.
TEST(MorphShapes, ComparisonCatchesWrongFillRuleAndInclusiveEdges) {
    const ShapeCase star = cases()[14];
    ASSERT_EQ(star.name, "star");
    EXPECT_FALSE(strayPixels(drawn(star, true, raster::FillRule::NonZero), star, true).empty());

    const ShapeCase rect = cases()[0];
    ShapeCase inclusive = rect;
    inclusive.points[1].x += 1;
    inclusive.points[1].y += 1;
    EXPECT_FALSE(strayPixels(drawn(inclusive, true), rect, true).empty());
}

// White in the mask exactly where the shape paints, whatever its colours; the mask context's pen.
TEST(MorphShapes, MaskCoversExactlyWhatIsPainted) {
    for (const ShapeCase& c : cases())
        for (bool filled : {false, true}) {
            const raster::Bitmap32 colour = drawn(c, filled);
            raster::Bitmap32 mask;
            ASSERT_TRUE(raster::createBitmap32(mask, kSize, kSize, 0));
            raster::DeviceContext dc(&mask);
            dc.SelectObject(raster::CreatePen(raster::kPsSolid, 1, 0xFFFFFF));
            const MorphShape shape = shapeOf(c, filled);
            auto drawer = drawerFor(c.type);
            drawer->setShape(&shape);
            EXPECT_TRUE(drawer->drawMask(dc));
            int wrong = 0;
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) {
                    const bool painted = raster::getPixel(colour, x, y) != kPaper;
                    const raster::ColorRef m = raster::getPixel(mask, x, y);
                    if (m != (painted ? 0xFFFFFFu : 0u)) ++wrong;
                }
            EXPECT_EQ(wrong, 0) << c.name << (filled ? " filled" : " hollow");
        }
}

TEST(MorphShapes, NothingToDrawIsRefused) {
    KelSimRectShape rect;
    KelSimPolygonShape polygon;
    raster::Bitmap32 bitmap;
    ASSERT_TRUE(raster::createBitmap32(bitmap, 8, 8, kPaper));
    raster::DeviceContext dc(&bitmap);
    EXPECT_FALSE(rect.draw(dc));
    EXPECT_FALSE(polygon.drawMask(dc));
    const MorphPoint one[] = {{2, 2}};
    const MorphShape single{one, 0, kMorphNoColour, 1, MORPH_RECTANGLE, 1};
    rect.setShape(&single);
    EXPECT_FALSE(rect.draw(dc));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(raster::getPixel(bitmap, x, y), kPaper);
}

}  // namespace
}  // namespace kel::forge
