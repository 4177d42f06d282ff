// The morph decoder's shapes and frames against cairo: rectangles pixel for pixel, ellipses,
// polygons and polylines within one pixel of their outline; masks exactly under what the shapes
// paint; every frame of writer streams against the engine's shapes drawn by cairo.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MorphTestClient.h"
#include "MorphWriter.h"
#include "kelforgedecoders/KelMorphDecoder.h"
#include "kelforgedecoders/KelSimMorphShape.h"
#include "kelraster/DeviceContext.h"

namespace kel::forge::morph_shape_test {
namespace {

// Every point in cases() lies inside this square, so no shape there is cut off at the edge.
constexpr int kSize = 64;
// Must differ from kPen and kFill: the mask test takes every pixel that is not paper as painted.
constexpr raster::ColorRef kPaper = 0xFFFFFF;
constexpr raster::ColorRef kPen = 0x203040;   // COLORREF: red 0x40
constexpr raster::ColorRef kFill = 0xC08010;  // red 0x10, blue 0xC0

// Stream colours keep the three channels in the upper bytes and leave the low byte 0: 0x203040
// becomes 0x20304000. Shifting right by 8 undoes it, as the frame test does.
constexpr std::uint32_t streamColour(raster::ColorRef colour) {
    return colour << 8;
}

struct ShapeCase {
    std::string name;
    std::uint8_t type;
    std::vector<MorphPoint> points;
};

// The delta types share a drawer with their plain forms, because a shape's points are absolute by
// the time it is drawn. The default takes both polyline types.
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

// The result points into c.points, so c must outlive it. The count is stored in one byte, which
// limits a case to 255 points.
MorphShape shapeOf(const ShapeCase& c, bool filled) {
    return MorphShape{c.points.data(),
                      streamColour(kPen),
                      filled ? streamColour(kFill) : kMorphNoColour,
                      3,
                      c.type,
                      static_cast<std::uint8_t>(c.points.size())};
}

// The checks are EXPECT because ASSERT needs a function returning void. The rule can be changed
// only so that a test can produce a wrong picture on purpose.
raster::Bitmap32 drawn(const ShapeCase& c, bool filled, raster::FillRule rule = raster::FillRule::EvenOdd) {
    raster::Bitmap32 bitmap;
    EXPECT_TRUE(raster::createBitmap32(bitmap, kSize, kSize, kPaper));
    raster::DeviceContext dc(&bitmap);
    dc.SetPolyFillMode(rule);
    const MorphShape shape = shapeOf(c, filled);
    auto drawer = drawerFor(c.type);
    // The drawer is given the address of the local shape, which therefore has to stay alive until
    // draw() returns.
    drawer->setShape(&shape);
    EXPECT_TRUE(drawer->draw(dc)) << c.name;
    return bitmap;
}

// An RGB24 surface in the layout of our bitmaps (0x00RRGGBB words).
struct Surface {
    cairo_surface_t* surface;
    cairo_t* cr;
    // Without antialiasing a pixel is either painted in full or left alone, so pictures can be
    // compared for equality. The even-odd rule is needed twice: for self-crossing polygons and for
    // the hollow pen band of rectangles.
    explicit Surface(cairo_format_t format, int width = kSize, int height = kSize) {
        surface = cairo_image_surface_create(format, width, height);
        cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    }
    ~Surface() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    // cairo may hold back drawing, so the surface is flushed before its memory is read. An A8
    // surface gives its coverage byte; RGB24 leaves the top byte undefined, so it is masked off.
    std::uint32_t at(int x, int y) {
        cairo_surface_flush(surface);
        const unsigned char* row =
            cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_A8) return row[x];
        return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
    }
};

// A ColorRef has red in its low byte while the surface words have it in the third, so the channels
// are passed one by one instead of copying the number.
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
        // The right and bottom edges of the box are exclusive, so the curve runs from left + 0.5
        // to right - 0.5. For 20 to 27 the centre is 23.5 and the radius (7 - 1) / 2 = 3: it
        // passes through the centres of pixels 20 and 26.
        const double left = std::min(p[0].x, p[1].x), right = std::max(p[0].x, p[1].x);
        const double top = std::min(p[0].y, p[1].y), bottom = std::max(p[0].y, p[1].y);
        cairo_save(cr);
        cairo_translate(cr, (left + right) / 2.0, (top + bottom) / 2.0);
        // The lower limit keeps the scale above zero for boxes one pixel wide or less. A zero
        // scale puts the cairo context into an error state, and everything drawn after it would be
        // lost.
        cairo_scale(cr, std::max(right - left - 1, 0.01) / 2.0, std::max(bottom - top - 1, 0.01) / 2.0);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        // Restoring before the stroke keeps the pen one pixel wide all round; the path itself
        // survives the restore. Under the scale the line would be stretched with the ellipse.
        cairo_restore(cr);
        return;
    }
    cairo_move_to(cr, p[0].x + 0.5, p[0].y + 0.5);
    for (std::size_t i = 1; i < p.size(); ++i) cairo_line_to(cr, p[i].x + 0.5, p[i].y + 0.5);
    if (!isPolyline(c)) cairo_close_path(cr);
}

// The shape as cairo draws it: the fill inside the outline, the pen one pixel wide along it.
// Rectangles are drawn as the boxes they are: the pen's band of one pixel, the fill within.
void cairoShape(cairo_t* cr, const ShapeCase& c, raster::ColorRef pen, std::optional<raster::ColorRef> fill) {
    if (c.type == MORPH_RECTANGLE) {
        const auto& p = c.points;
        const int left = std::min(p[0].x, p[1].x), right = std::max(p[0].x, p[1].x);
        const int top = std::min(p[0].y, p[1].y), bottom = std::max(p[0].y, p[1].y);
        // The band takes one pixel on each side, so a fill needs more than 2 in both directions. A
        // box of 3x3 has one inner pixel; one 2 wide is pen throughout, and an empty one paints
        // nothing.
        const bool inside = right - left > 2 && bottom - top > 2;
        cairo_new_path(cr);
        cairo_rectangle(cr, left, top, right - left, bottom - top);
        // Under the even-odd rule the inner box cuts a hole in the outer one, which leaves just
        // the band. For 4,5 to 40,30 that is 36x25 less 34x23.
        if (inside) cairo_rectangle(cr, left + 1, top + 1, right - left - 2, bottom - top - 2);
        setColour(cr, pen);
        cairo_fill(cr);
        if (inside && fill) {
            cairo_rectangle(cr, left + 1, top + 1, right - left - 2, bottom - top - 2);
            setColour(cr, *fill);
            cairo_fill(cr);
        }
        return;
    }
    // The fill goes first so that the pen covers its edge.
    if (fill && !isPolyline(c)) {
        outlinePath(cr, c);
        setColour(cr, *fill);
        cairo_fill(cr);
    }
    // cairo_fill uses up the path, so it is built again for the stroke.
    outlinePath(cr, c);
    setColour(cr, pen);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
}

void cairoDraw(Surface& s, const ShapeCase& c, bool filled) {
    setColour(s.cr, kPaper);
    cairo_paint(s.cr);
    cairoShape(s.cr, c, kPen, filled ? std::optional<raster::ColorRef>(kFill) : std::nullopt);
}

// Where the outline may differ: a 3-pixel-wide stroke along it; nowhere for rectangles.
void addBand(cairo_t* cr, const ShapeCase& c) {
    if (c.type == MORPH_RECTANGLE) return;
    outlinePath(cr, c);
    // An A8 surface keeps only the alpha, so the colour does not matter, just that it is opaque.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 3.0);
    // Round caps carry the band past the ends of a polyline. With cairo's default butt caps it
    // would stop at the end points, and a difference in the last pixel would count as stray.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

// The pixels where the bitmap and cairo's picture differ that lie outside a 3-pixel-wide stroke
// of the outline, as "x,y" texts; rectangles allow no difference at all.
std::vector<std::string> strayPixels(const raster::Bitmap32& bitmap, const ShapeCase& c, bool filled) {
    Surface picture(CAIRO_FORMAT_RGB24);
    cairoDraw(picture, c, filled);
    Surface band(CAIRO_FORMAT_A8);
    addBand(band.cr, c);
    // Returned as texts rather than a count so that a failed comparison with an empty list prints
    // where the pixels are.
    std::vector<std::string> stray;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (raster::pixelRow(bitmap, y)[x] != picture.at(x, y) && band.at(x, y) == 0)
                stray.push_back(std::to_string(x) + "," + std::to_string(y));
    return stray;
}

// Other tests pick entries by position: 0 must stay the plain rectangle and 14 the star, so add
// new cases at the end.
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

// Polylines also run with a fill colour set. cairoShape() ignores it for them, so a drawer that
// filled one would be caught.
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
    // Guards the index: another shape at this place might look the same under both rules.
    ASSERT_EQ(star.name, "star");
    EXPECT_FALSE(strayPixels(drawn(star, true, raster::FillRule::NonZero), star, true).empty());

    // The box grows from 40,30 to 41,31. That adds a pen column and row outside the true box and
    // turns its old right and bottom edges into fill, and rectangles have no band to hide either.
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
            // The colour picture decides what counts as painted, so this test checks the mask
            // against draw() and not against cairo.
            const raster::Bitmap32 colour = drawn(c, filled);
            raster::Bitmap32 mask;
            ASSERT_TRUE(raster::createBitmap32(mask, kSize, kSize, 0));
            raster::DeviceContext dc(&mask);
            dc.SelectObject(raster::CreatePen(raster::kPsSolid, 1, 0xFFFFFF));
            // Keeps kPen and kFill on purpose: if drawMask() used them in place of the context's
            // white pen, the mask would hold values that are neither white nor black and be
            // counted as wrong.
            const MorphShape shape = shapeOf(c, filled);
            auto drawer = drawerFor(c.type);
            drawer->setShape(&shape);
            EXPECT_TRUE(drawer->drawMask(dc));
            int wrong = 0;
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) {
                    const bool painted = raster::getPixel(colour, x, y) != kPaper;
                    const raster::ColorRef m = raster::getPixel(mask, x, y);
                    // Counts both kinds of mistake: painted pixels missing from the mask and mask
                    // pixels where nothing was painted.
                    if (m != (painted ? 0xFFFFFFu : 0u)) ++wrong;
                }
            EXPECT_EQ(wrong, 0) << c.name << (filled ? " filled" : " hollow");
        }
}

// Covers a drawer that was given no shape and a rectangle with one point, which lacks its second
// corner. Refusing must also leave the bitmap as it was.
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

// A single key frame with a background and overlapping shapes, filled and hollow, that reach each
// of the four drawers. Coordinates are on the stream's 4096 scale, and the ellipse has its corners
// swapped in x.
test::MorphStream mixedShapes() {
    using test::MorphAttribute;
    test::MorphStream s;
    auto key = [](std::uint8_t type, std::vector<test::MorphCoord> points,
                  std::vector<MorphAttribute> attributes) {
        return test::MorphKeyShape{type, std::move(attributes), test::MorphGeometry{points[0], points}};
    };
    s.keyTags = {test::MorphTag::background(0xE0F0D000)};
    s.keyShapes = {
        key(1, {{200, 200}, {1800, 1500}},
            {MorphAttribute::pen(0x0000FF00), MorphAttribute::fill(0x80402000)}),
        key(2, {{3900, 300}, {2000, 2000}}, {MorphAttribute::pen(0x00FF0000)}),
        key(4, {{2048, 1700}, {3000, 4000}, {500, 2500}, {3600, 2500}, {1100, 4000}},
            {MorphAttribute::pen(0xFF000000), MorphAttribute::fill(0x10C0C000)}),
        key(5, {{100, 3900}, {1000, 2000}, {2000, 3900}, {3900, 100}}, {MorphAttribute::pen(0x20202000)}),
        key(1, {{2600, 2600}, {3800, 3800}}, {MorphAttribute::pen(0x0000FF00)}),
    };
    // There are no segments, so the counts are simply set by hand.
    s.frameCount = 1;
    s.keyFrameCount = 1;
    return s;
}

// One filled polygon that operation 3 carries into another with the same four-point count. No
// background is written, so its frames also try the default paper.
test::MorphStream movingSquare(unsigned steps) {
    test::MorphStream s;
    s.keyShapes = {test::MorphKeyShape{
        4,
        {test::MorphAttribute::pen(0x0000FF00), test::MorphAttribute::fill(0xFF000000)},
        test::MorphGeometry{{400, 400}, {{400, 400}, {1600, 400}, {1600, 1600}, {400, 1600}}}}};
    test::MorphSegment segment;
    segment.steps = steps;
    test::MorphSegmentShape target;
    target.type = 4;
    target.opCode = 3;
    // Takes shape 0 of the key frame as its source; the geometry below is where the points end up.
    target.ops = {test::MorphOp{3, 0, {}, std::nullopt}};
    target.geometry =
        test::MorphGeometry{{2400, 2000}, {{2400, 2000}, {3600, 2400}, {3000, 3900}, {2400, 3000}}};
    segment.shapes = {target};
    s.segments = {segment};
    test::countFrames(s);
    return s;
}

// Every frame renderAllFrames draws against cairo drawing the engine's shapes of that frame.
TEST(MorphFrames, RenderAllFramesDrawsTheEngineShapes) {
    struct Case {
        const char* name;
        test::MorphStream stream;
        int width;
        int height;
    };
    const std::vector<Case> table = {
        {"mixed 100x100", mixedShapes(), 100, 100},    {"mixed 37x53", mixedShapes(), 37, 53},
        {"mixed 255x255", mixedShapes(), 255, 255},    {"moving 64x48", movingSquare(6), 64, 48},
        {"moving 200x120", movingSquare(3), 200, 120},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        const test::Bytes bytes = test::writeMorph(c.stream);
        KelMorphDecoder decoder;
        std::vector<imagecodec::KelImage> images;
        decoder.renderAllFrames(bytes, KelDecoderRect{0, 0, c.width, c.height}, images);
        // Has to stop the test on failure, since the loop below takes its frame numbers from
        // images and asks the engine for the same ones.
        ASSERT_EQ(images.size(), c.stream.frameCount);

        // A second run of the engine over the same bytes supplies the shapes. Both sides share its
        // arithmetic, so a difference here points at the drawing; the point positions themselves
        // are checked against the reference script. The client must be set up with the size and
        // started before it is asked for frames.
        test::MorphTestClient client(bytes);
        client.setup(static_cast<std::uint32_t>(c.width), static_cast<std::uint32_t>(c.height));
        ASSERT_EQ(client.start(), animengines::MORPH_KEL_HEADER);
        for (std::uint32_t n = 0; n < images.size(); ++n) {
            ASSERT_EQ(client.frame(n), animengines::MORPH_KEL_FRAME);
            const test::MorphFrameCopy frame = *client.lastFrame();
            EXPECT_FALSE(frame.shapes.empty());
            Surface picture(CAIRO_FORMAT_RGB24, c.width, c.height);
            // One band serves the whole frame: a pixel near any shape's outline is excused, even
            // where another shape overlaps it. Both surfaces are new for each frame, so no band is
            // left over from the one before.
            Surface band(CAIRO_FORMAT_A8, c.width, c.height);
            setColour(picture.cr, frame.background == kMorphNoColour ? kPaper : frame.background >> 8);
            cairo_paint(picture.cr);
            for (const test::MorphShapeCopy& shape : frame.shapes) {
                // Fewer than two points paint nothing, and cairoShape() reads the second point of
                // rectangles and ellipses without asking.
                if (shape.points.size() < 2) continue;
                const ShapeCase sc{"", shape.type, shape.points};
                cairoShape(picture.cr, sc, shape.pen >> 8,
                           shape.fill == kMorphNoColour ? std::nullopt
                                                        : std::optional<raster::ColorRef>(shape.fill >> 8));
                // Adds nothing for rectangles, so their edges must match exactly unless another
                // shape's outline runs there.
                addBand(band.cr, sc);
            }
            int stray = 0;
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    if ((images[n].pixel(x, y) & 0xFFFFFF) != picture.at(x, y) && band.at(x, y) == 0) ++stray;
            EXPECT_EQ(stray, 0) << "frame " << n;
        }
    }
}

}  // namespace
}  // namespace kel::forge::morph_shape_test
