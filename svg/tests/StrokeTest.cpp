// Strokes and basic shapes against cairo's image surface (masks thresholded at half coverage),
// and the stroker's own cases: thin strokes, joins, caps and dashes.

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "DrawFixture.h"
#include "SvgMatrixMap.h"
#include "SvgPath.h"
#include "SvgPathData.h"
#include "SvgStroke.h"

namespace kel::svg::stroke_test {
namespace {

using test::DrawFixture;

// Width and height of the frame in the comparisons with cairo. Both mask functions index with it,
// so the fixture and the cairo surface they read must have exactly this size.
constexpr std::int32_t kSize = 120;

// Converts to fixed point with 16 fraction bits, rounding to the nearest step: 10.3 becomes
// 675021, from 675020.8. The range is not checked, so the caller must pass a value that SvgFixed
// can hold.
SvgFixed fix(double v) {
    return static_cast<SvgFixed>(std::lround(v * 65536));
}

// Stroke settings in pixels, before conversion to fixed point. The case tables fill it by
// position, as in {8, kCapButt, kJoinMiter, 4, {}, 0}, so the order of the fields matters.
struct Stroke {
    double width = 1;
    std::uint8_t cap = kCapButt;
    std::uint8_t join = kJoinMiter;
    double miterLimit = 4;
    std::vector<double> dashes;
    double offset = 0;
};

// Sets all the stroke state a test varies, so nothing is left over from an earlier stroke on the
// same renderer; no dashes means a null pointer and a count of 0. The renderer is given a pointer
// into dashStore, so the caller must keep that vector alive and unchanged until the stroke is
// drawn.
void applyStroke(SvgRenderer* r, const Stroke& s, std::vector<SvgFixed>& dashStore) {
    svgRendererSetStrokeColour(r, 0xFFFFFFFFu);
    svgRendererSetStrokeWidth(r, fix(s.width));
    r->lineCap = s.cap;
    r->lineJoin = s.join;
    r->miterLimit = fix(s.miterLimit);
    dashStore.clear();
    for (double d : s.dashes) dashStore.push_back(fix(d));
    r->dashes = dashStore.empty() ? nullptr : dashStore.data();
    r->dashCount = static_cast<std::uint32_t>(dashStore.size());
    r->dashOffset = fix(s.offset);
}

// Our mask: pixels whose alpha is at least the curve's value for half coverage.
std::vector<bool> ourMask(DrawFixture& draw) {
    // An unpainted pixel reads 0xFF000000, so its low byte is 0. The tests paint in white, which
    // makes that byte rise with the coverage. It follows the coverage curve and not a straight
    // line, hence the lookup of entry 128 in place of a plain 128.
    std::vector<bool> mask(static_cast<std::size_t>(kSize) * kSize);
    for (std::int32_t y = 0; y < kSize; ++y)
        for (std::int32_t x = 0; x < kSize; ++x)
            mask[static_cast<std::size_t>(y) * kSize + x] =
                (draw.pixel(x, y) & 0xFF) >= svgCoverageCurveB[128];
    return mask;
}

// Reads the reference from an A8 surface, where one byte is the alpha of one pixel and 128 is half
// coverage. The flush has to come first, so that pending drawing has reached the memory read
// below.
std::vector<bool> cairoMask(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    std::vector<bool> mask(static_cast<std::size_t>(kSize) * kSize);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Cairo may pad its rows, so a row starts at y * stride, while the mask is packed at y *
    // kSize.
    int stride = cairo_image_surface_get_stride(surface);
    for (std::int32_t y = 0; y < kSize; ++y)
        for (std::int32_t x = 0; x < kSize; ++x)
            mask[static_cast<std::size_t>(y) * kSize + x] = data[y * stride + x] >= 128;
    return mask;
}

// Pixels that differ, as a share of the pixels cairo paints.
double maskDifference(const std::vector<bool>& ours, const std::vector<bool>& theirs, int* painted) {
    int differ = 0, count = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        differ += ours[i] != theirs[i];
        count += theirs[i];
    }
    *painted = count;
    // With nothing painted by cairo there is no share to take: two empty masks agree (0), and
    // otherwise the difference counts as total (1). Normally 10 differing pixels over 1000 painted
    // ones give 0.01, the limit the tests use.
    return count == 0 ? (differ == 0 ? 0.0 : 1.0) : double(differ) / count;
}

// Points are x, y pairs in one flat list, so the length must be even. A closed line does not
// repeat its first point; the closing segment is added by whoever draws it.
struct Polyline {
    std::vector<double> points;
    bool closed;
};

// Writes the lines as SVG path data, so that the stroke tests go through the path parser as well.
// An open line from (10, 20) to (50, 90) becomes "M10.000000,20.000000 L50.000000,90.000000 "; a
// closed one gets a Z, which asks for a join at the start point in place of two caps.
std::string pathData(const std::vector<Polyline>& lines) {
    std::string d;
    for (const auto& line : lines) {
        for (std::size_t i = 0; i < line.points.size(); i += 2)
            d += (i == 0 ? "M" : "L") + std::to_string(line.points[i]) + "," +
                 std::to_string(line.points[i + 1]) + " ";
        if (line.closed) d += "Z ";
    }
    return d;
}

// The caller owns the returned context and destroys it. Only the alpha of the source colour
// matters, because the surfaces used here are A8 and store nothing else.
cairo_t* cairoFor(cairo_surface_t* surface) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    return cr;
}

// One row of the comparison table: the lines are drawn by both libraries with the same stroke, and
// the name labels a failure.
struct StrokeCase {
    const char* name;
    std::vector<Polyline> lines;
    Stroke stroke;
};

// Draws the same lines with our path code and with cairo, thresholds both at half coverage and
// allows 1 percent of the painted pixels to differ. Comparing masks leaves out the small
// differences in how the two libraries shade an edge.
TEST(SvgStroke, WideStrokesMatchCairo) {
    const std::vector<Polyline> zigzag = {{{10, 20, 50, 90, 70, 25, 100, 100, 110, 40}, false}};
    const std::vector<Polyline> sharp = {{{10, 100, 60, 15, 110, 100}, false}};
    const std::vector<Polyline> box = {{{20, 20, 100, 30, 90, 100, 25, 85}, true}};
    // A polyline of seven points standing in for a curve: pathData writes straight segments, so no
    // flattening takes part in this comparison.
    const std::vector<Polyline> curve = {{{10, 60, 30, 30, 60, 20, 90, 30, 110, 60, 90, 90, 60, 100}, false}};
    // The sharp corner has a miter ratio of about 1.97: its sides run 50 across and 85 down, and
    // 98.6 / 50 is one over the sine of half the angle. Limits 4 and 10 therefore keep the point
    // and limit 1 bevels it. An odd dash list is repeated to an even one, so 9 4 2 runs as 9 4 2 9
    // 4 2 with a period of 30.
    const StrokeCase cases[] = {
        {"miter joins, butt caps", zigzag, {8, kCapButt, kJoinMiter, 4, {}, 0}},
        {"round joins, round caps", zigzag, {10, kCapRound, kJoinRound, 4, {}, 0}},
        {"bevel joins, square caps", zigzag, {9, kCapSquare, kJoinBevel, 4, {}, 0}},
        {"sharp corner, miter limit 4", sharp, {6, kCapButt, kJoinMiter, 4, {}, 0}},
        {"sharp corner, miter limit 1", sharp, {6, kCapButt, kJoinMiter, 1, {}, 0}},
        {"sharp corner, miter limit 10", sharp, {6, kCapSquare, kJoinMiter, 10, {}, 0}},
        {"closed, miter", box, {7, kCapButt, kJoinMiter, 4, {}, 0}},
        {"closed, round", box, {12, kCapRound, kJoinRound, 4, {}, 0}},
        {"dashes 5 5", curve, {4, kCapButt, kJoinMiter, 4, {5, 5}, 0}},
        {"dashes 12 6 3 6, offset 7, round", curve, {5, kCapRound, kJoinRound, 4, {12, 6, 3, 6}, 7}},
        {"odd dashes 9 4 2, square", zigzag, {3, kCapSquare, kJoinBevel, 4, {9, 4, 2}, 0}},
        {"closed with dashes", box, {6, kCapButt, kJoinMiter, 4, {20, 8}, 3}},
    };
    for (const auto& c : cases) {
        DrawFixture draw(kSize, kSize);
        std::vector<SvgFixed> dashes;
        // Keeps the fill out of the mask, since cairo is asked for the stroke alone.
        svgRendererSetFillPaint(draw.renderer, 0);
        applyStroke(draw.renderer, c.stroke, dashes);
        SvgPath* path = nullptr;
        std::string d = pathData(c.lines);
        // The parser hands back a path made with the fixture's arena. It has to stay until
        // svgDrawPath has read it and is then cleared with that same arena.
        ASSERT_EQ(svgPathDataParse(draw.arena, d.c_str(), 0, &path, false), kValueOk) << c.name;
        svgDrawPath(draw.renderer, path);
        svgPathClear(draw.arena, path);

        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSize, kSize);
        cairo_t* cr = cairoFor(surface);
        cairo_set_line_width(cr, c.stroke.width);
        // Both tables are indexed by our own constants, whose order is not cairo's: square, round,
        // butt for the caps and round, miter, bevel for the joins. If those constants are
        // renumbered, the entries here must move with them.
        const cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_BUTT};
        const cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_MITER,
                                           CAIRO_LINE_JOIN_BEVEL};
        cairo_set_line_cap(cr, caps[c.stroke.cap]);
        cairo_set_line_join(cr, joins[c.stroke.join]);
        cairo_set_miter_limit(cr, c.stroke.miterLimit);
        if (!c.stroke.dashes.empty())
            cairo_set_dash(cr, c.stroke.dashes.data(), static_cast<int>(c.stroke.dashes.size()),
                           c.stroke.offset);
        for (const auto& line : c.lines) {
            cairo_move_to(cr, line.points[0], line.points[1]);
            for (std::size_t i = 2; i < line.points.size(); i += 2)
                cairo_line_to(cr, line.points[i], line.points[i + 1]);
            // Closing the path makes cairo join the last point to the first. A plain line back to
            // the start would leave two capped ends there.
            if (line.closed) cairo_close_path(cr);
        }
        cairo_stroke(cr);
        int painted = 0;
        double share = maskDifference(ourMask(draw), cairoMask(surface), &painted);
        EXPECT_LE(share, 0.01) << c.name << " (" << painted << " pixels)";
        // Makes sure there was something to compare: two nearly empty masks would agree without
        // proving anything.
        EXPECT_GT(painted, 100) << c.name;
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
}

// One shape drawn by both libraries. The members are plain function pointers, so the lambdas in
// the table may not capture anything.
struct ShapeCase {
    const char* name;
    void (*ours)(SvgRenderer*);
    void (*theirs)(cairo_t*);
};

// Adds an ellipse to the path as a unit circle under a scaled matrix. Cairo transforms points as
// they are added, so restoring the matrix afterwards leaves the path as it is. Neither radius may
// be 0, because cairo refuses a matrix that cannot be inverted.
void cairoEllipse(cairo_t* cr, double cx, double cy, double rx, double ry) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
}

TEST(SvgShapes, FillsMatchCairo) {
    // In the case with rx beyond half the width, the box is 100 x 40 at (10, 10) and both radii
    // are 60. They are cut to half of each side, 50 and 20, so the whole shape becomes an ellipse
    // about (60, 30), and that is what the reference draws.
    const ShapeCase cases[] = {
        {"rect", [](SvgRenderer* r) { svgDrawRect(r, fix(10.3), fix(12.6), fix(70.5), fix(40.25)); },
         [](cairo_t* cr) { cairo_rectangle(cr, 10.3, 12.6, 70.5, 40.25); }},
        {"rounded rect",
         [](SvgRenderer* r) { svgDrawRoundRect(r, fix(10), fix(15), fix(90), fix(70), fix(20), fix(12)); },
         [](cairo_t* cr) {
             // Builds the reference clockwise from the left end of the top edge. For each corner
             // the origin moves to the centre of the rounding and the axes are scaled by rx and
             // ry, so a quarter of a unit circle becomes a quarter ellipse. The save and restore
             // around each corner keep these scales from multiplying up.
             cairo_new_sub_path(cr);
             cairo_save(cr);
             cairo_translate(cr, 10, 15);
             double w = 90, h = 70, rx = 20, ry = 12;
             cairo_move_to(cr, rx, 0);
             cairo_line_to(cr, w - rx, 0);
             cairo_save(cr);
             cairo_translate(cr, w - rx, ry);
             cairo_scale(cr, rx, ry);
             // With y pointing down, -90 degrees is the top and 0 the right side, so growing
             // angles run clockwise. Each later corner starts where the previous one stopped, a
             // quarter turn on.
             cairo_arc(cr, 0, 0, 1, -M_PI / 2, 0);
             cairo_restore(cr);
             cairo_line_to(cr, w, h - ry);
             cairo_save(cr);
             cairo_translate(cr, w - rx, h - ry);
             cairo_scale(cr, rx, ry);
             cairo_arc(cr, 0, 0, 1, 0, M_PI / 2);
             cairo_restore(cr);
             cairo_line_to(cr, rx, h);
             cairo_save(cr);
             cairo_translate(cr, rx, h - ry);
             cairo_scale(cr, rx, ry);
             cairo_arc(cr, 0, 0, 1, M_PI / 2, M_PI);
             cairo_restore(cr);
             cairo_line_to(cr, 0, ry);
             cairo_save(cr);
             cairo_translate(cr, rx, ry);
             cairo_scale(cr, rx, ry);
             cairo_arc(cr, 0, 0, 1, M_PI, 3 * M_PI / 2);
             cairo_restore(cr);
             cairo_close_path(cr);
             cairo_restore(cr);
         }},
        {"rounded rect, rx beyond half the width",
         [](SvgRenderer* r) { svgDrawRoundRect(r, fix(10), fix(10), fix(100), fix(40), fix(60), fix(60)); },
         [](cairo_t* cr) { cairoEllipse(cr, 60, 30, 50, 20); }},
        {"ellipse", [](SvgRenderer* r) { svgDrawEllipse(r, fix(60.5), fix(55), fix(45), fix(25.5)); },
         [](cairo_t* cr) { cairoEllipse(cr, 60.5, 55, 45, 25.5); }},
        {"circle", [](SvgRenderer* r) { svgDrawCircle(r, fix(58), fix(61), fix(40)); },
         [](cairo_t* cr) { cairo_arc(cr, 58, 61, 40, 0, 2 * M_PI); }},
    };
    for (const auto& c : cases) {
        // A fresh fixture for each shape, so a mask holds the pixels of one case and no settings
        // carry over.
        DrawFixture draw(kSize, kSize);
        svgRendererSetFillColour(draw.renderer, 0xFFFFFFFFu);
        svgRendererSetFillPaint(draw.renderer, 2);
        c.ours(draw.renderer);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSize, kSize);
        cairo_t* cr = cairoFor(surface);
        c.theirs(cr);
        cairo_fill(cr);
        int painted = 0;
        EXPECT_LE(maskDifference(ourMask(draw), cairoMask(surface), &painted), 0.01) << c.name;
        EXPECT_GT(painted, 100) << c.name;
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
}

// Zero and negative sizes are tried for the shapes in turn on one frame, which must still be black
// at the end. The overflow flag is looked at after the last call, the one with the huge scale.
TEST(SvgShapes, SizesThatAreNotPositiveDrawNothing) {
    DrawFixture draw(40, 40);
    svgRendererSetFillColour(draw.renderer, 0xFFFFFFFFu);
    svgRendererSetFillPaint(draw.renderer, 2);
    svgDrawRect(draw.renderer, fix(5), fix(5), 0, fix(10));
    svgDrawRect(draw.renderer, fix(5), fix(5), fix(10), fix(-3));
    svgDrawRoundRect(draw.renderer, fix(5), fix(5), fix(-10), fix(10), fix(2), fix(2));
    svgDrawEllipse(draw.renderer, fix(20), fix(20), 0, fix(5));
    svgDrawCircle(draw.renderer, fix(20), fix(20), fix(-5));
    // Far outside the representable range: the transform saturates and the shape is dropped.
    svgMatrixScale(&draw.renderer->transform, 2000 * kFixOne, 2000 * kFixOne);
    // Scaled, this would run from -60000 to 60000, beyond the 16 integer bits of the fixed point.
    // Had it been painted it would cover the whole frame, so black pixels show that it was
    // dropped.
    svgDrawRect(draw.renderer, fix(-30), fix(-30), fix(60), fix(60));
    for (std::int32_t y = 0; y < 40; ++y)
        for (std::int32_t x = 0; x < 40; ++x) ASSERT_EQ(draw.pixel(x, y), 0xFF000000u) << x << "," << y;
    EXPECT_TRUE(draw.renderer->flags & kRendererOverflow);
}

TEST(SvgShapes, FillsOnOneLineDrawNothingYetAreMeasuredAndStopTheFrame) {
    // A fill whose points share one x or one y encloses nothing: it is not rasterised, and its
    // cells would have painted nothing either. Measuring still takes its box, and a saturated
    // point still stops the frame.
    struct Case {
        const char* name;
        std::vector<double> points;
        double scale;
    };
    const Case cases[] = {
        {"vertical", {10.25, 3, 10.25, 30, 10.25, 12}, 1},
        {"horizontal", {2, 7.6, 35, 7.6}, 1},
        {"scaled vertical", {5, 2, 5, 18}, 1.7},
        {"one point", {20, 20}, 1},
    };
    for (const Case& c : cases) {
        std::vector<SvgFixed> points;
        for (double v : c.points) points.push_back(fix(v));
        const auto count = static_cast<std::uint32_t>(points.size() / 2);
        DrawFixture draw(40, 40);
        svgRendererSetFillColour(draw.renderer, 0xFFFFFFFFu);
        svgRendererSetFillPaint(draw.renderer, 2);
        svgMatrixScale(&draw.renderer->transform, fix(c.scale), fix(c.scale));
        // Goes through the normal drawing call first. The block below then feeds the same outline
        // to the rasteriser, and one check of the pixels covers both.
        svgDrawPolygon(draw.renderer, points.data(), count, true);
        // The cells of the same outline, through the rasteriser itself.
        std::vector<SvgFixed> device(points.size());
        // The rasteriser takes points that are already in device space, so the transform is
        // applied here. The fill is selected before the rasteriser is created from the renderer,
        // then come the polygon, the finish and the destruction.
        svgRendererMapPoints(draw.renderer, points.data(), device.data(), count);
        svgRendererSelectFill(draw.renderer);
        SvgRasterizer* raster = svgRasterCreate(draw.arena, draw.renderer);
        svgRasterPolygon(raster, device.data(), count);
        svgRasterFinish(raster, kPaintSolid);
        svgRasterDestroy(raster);
        for (std::int32_t y = 0; y < 40; ++y)
            for (std::int32_t x = 0; x < 40; ++x) ASSERT_EQ(draw.pixel(x, y), 0xFF000000u) << c.name;
        SvgFixed low[2] = {device[0], device[1]}, high[2] = {device[0], device[1]};
        // Even indices are x and odd ones y, so i % 2 picks the axis. The box is taken from the
        // mapped points, since measuring has to include the scale.
        for (std::uint32_t i = 0; i < 2 * count; ++i) {
            low[i % 2] = std::min(low[i % 2], device[i]);
            high[i % 2] = std::max(high[i % 2], device[i]);
        }
        // Measuring is switched on for this one call and off again, as it is a mode of the
        // renderer and would affect later drawing.
        draw.renderer->measure = 1;
        svgDrawPolygon(draw.renderer, points.data(), count, true);
        draw.renderer->measure = 0;
        // The measured box is ordered low x, high x, low y, high y, unlike the bounds in the next
        // test. The vertical case gives 10.25, 10.25, 3, 30: no width, yet a real box.
        const SvgFixed measured[4] = {low[0], high[0], low[1], high[1]};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(draw.renderer->measuredBox[i], measured[i]) << c.name << " " << i;
    }
    DrawFixture draw(40, 40);
    svgRendererSetFillPaint(draw.renderer, 2);
    // Both points have x = 5, so this too is a fill on one line. The scale of 3 takes y from 30000
    // to 90000, which saturates, and the flag must be set although there is nothing to rasterise.
    const SvgFixed far[] = {fix(5), fix(5), fix(5), fix(30000)};
    svgMatrixScale(&draw.renderer->transform, fix(3), fix(3));
    svgDrawPolygon(draw.renderer, far, 2, true);
    EXPECT_TRUE(draw.renderer->flags & kRendererOverflow);
}

TEST(SvgShapes, BoundsAndDeviceBoxesWithoutPainting) {
    DrawFixture draw(80, 80);
    SvgRenderer* r = draw.renderer;
    svgRendererSetFillColour(r, 0xFFFFFFFFu);
    svgRendererSetFillPaint(r, 2);
    // Collecting bounds records the geometry without the stroke, as x0, y0, x1, y1: a rectangle at
    // (10, 20) of 30 x 40 ends at (40, 60). The check for black pixels further down shows that
    // this call painted nothing either.
    r->collectBounds = 1;
    svgDrawRect(r, fix(10), fix(20), fix(30), fix(40));
    EXPECT_EQ(r->bounds[0], fix(10));
    EXPECT_EQ(r->bounds[1], fix(20));
    EXPECT_EQ(r->bounds[2], fix(40));
    EXPECT_EQ(r->bounds[3], fix(60));
    r->collectBounds = 0;
    // The device box grows by the miter reach of the stroke: half of 4, times the limit 4.
    svgRendererSetStrokeWidth(r, fix(4));
    r->lineJoin = kJoinMiter;
    r->wantDeviceBox = 1;
    r->boxOnly = 1;
    svgDrawRect(r, fix(10), fix(20), fix(30), fix(40));
    // The reach is 4 / 2 * 4 = 8 on every side, so 10, 20, 40, 60 become 2, 12, 48, 68. The miter
    // limit is not set in this test, so these numbers depend on the renderer starting with a limit
    // of 4.
    EXPECT_EQ(r->shapeBox.x0, fix(2));
    EXPECT_EQ(r->shapeBox.y0, fix(12));
    EXPECT_EQ(r->shapeBox.x1, fix(48));
    EXPECT_EQ(r->shapeBox.y1, fix(68));
    for (std::int32_t y = 0; y < 80; ++y)
        for (std::int32_t x = 0; x < 80; ++x) ASSERT_EQ(draw.pixel(x, y), 0xFF000000u);
    // With boxOnly cleared the same call must paint, which shows that the black frame above was
    // due to the mode and not to the shape.
    r->boxOnly = 0;
    svgDrawRect(r, fix(10), fix(20), fix(30), fix(40));
    EXPECT_EQ(draw.pixel(20, 30), 0xFFFFFFFFu);
}

// Coverage of a stroke of the given points (x, y pairs in pixels), painted in one piece.
DrawFixture::Coverage strokeCoverage(DrawFixture& draw, const std::vector<double>& points, bool closed,
                                     const Stroke& stroke, bool plain = false) {
    // Holds the dash lengths for the whole call, because the renderer keeps a pointer to them
    // while svgStrokeSubpath runs.
    std::vector<SvgFixed> dashes, fixed;
    applyStroke(draw.renderer, stroke, dashes);
    // Comes after applyStroke, which sets the colour and width, and before the rasteriser is
    // created from the renderer.
    svgRendererSelectStroke(draw.renderer);
    draw.renderer->paintOpacity = 254;  // one finish for the whole stroke
    for (double v : points) fixed.push_back(fix(v));
    SvgRasterizer* raster = svgRasterCreate(draw.arena, draw.renderer);
    // Chooses between one outline for the whole stroke and one polygon per segment, join and cap.
    // It must be set before svgStrokeSubpath adds any edges.
    raster->plainPaths = plain ? 1 : 0;
    svgStrokeSubpath(draw.renderer, raster, fixed.data(), static_cast<std::uint32_t>(fixed.size() / 2),
                     closed);
    // Finishing turns the collected edges into coverage values, so it has to happen before the
    // rasteriser is destroyed.
    auto coverage = draw.finishInto(raster);
    svgRasterDestroy(raster);
    return coverage;
}

// Reads one pixel and turns negative entries into 0, so that the tests can compare and count
// coverage. The width must be that of the frame the coverage came from, and x and y are not
// checked against it.
std::int32_t at(const DrawFixture::Coverage& c, std::int32_t x, std::int32_t y, std::int32_t width) {
    std::int32_t v = c[static_cast<std::size_t>(y) * width + x];
    return v < 0 ? 0 : v;
}

// Counts the pixels of row y with any coverage at all, however faint.
std::int32_t columnsPainted(const DrawFixture::Coverage& c, std::int32_t y, std::int32_t width) {
    std::int32_t n = 0;
    for (std::int32_t x = 0; x < width; ++x) n += at(c, x, y, width) > 0;
    return n;
}

TEST(SvgStroke, ThinStrokesAreParallelogramsWithoutCaps) {
    struct Case {
        const char* name;
        double width;
        std::int32_t rowCoverage;  // of each of rows 4 and 5 for a line along y = 5
        bool capped;               // square caps reach past the ends
    };
    // The line runs along y = 5, so half its width falls into row 4 and half into row 5. A width
    // of 0.5 covers a quarter of each, 64 of 256; 1.01 covers 0.505, about 129; and 0.1 is widened
    // to 0.25, which gives 32.
    const Case cases[] = {
        {"0.5 wide", 0.5, 64, false},
        {"1.0 wide is still thin", 1.0, 128, false},
        {"1.01 wide is an outline", 1.01, 129, true},
        {"0.1 is drawn 0.25 wide", 0.1, 32, false},
    };
    for (const auto& c : cases) {
        DrawFixture draw(20, 10);
        Stroke stroke;
        stroke.width = c.width;
        stroke.cap = kCapSquare;
        auto coverage = strokeCoverage(draw, {4, 5, 14, 5}, false, stroke);
        EXPECT_NEAR(at(coverage, 8, 4, 20), c.rowCoverage, 1) << c.name;
        EXPECT_NEAR(at(coverage, 8, 5, 20), c.rowCoverage, 1) << c.name;
        // The line runs from x = 4 to 14, so columns 3 and 14 lie just outside its ends. Coverage
        // there can come only from the square caps, which thin strokes leave out although they are
        // asked for.
        EXPECT_EQ(at(coverage, 3, 5, 20) > 0, c.capped) << c.name;
        EXPECT_EQ(at(coverage, 14, 5, 20) > 0, c.capped) << c.name;
    }
}

TEST(SvgStroke, JoinsAndEnds) {
    DrawFixture draw(60, 60);
    Stroke miter;
    miter.width = 6;
    miter.join = kJoinMiter;
    // A line that doubles back: a miter would reach far beyond the turning point; it gets a bevel.
    auto reversal = strokeCoverage(draw, {10, 30, 40, 30, 20, 30}, false, miter);
    EXPECT_EQ(at(reversal, 41, 30, 60), 0);
    // A right angle: the miter point with the default limit, a bevel with limit 1.
    auto corner = strokeCoverage(draw, {10, 10, 40, 10, 40, 40}, false, miter);
    EXPECT_EQ(at(corner, 42, 7, 60), 255);
    miter.miterLimit = 1;
    corner = strokeCoverage(draw, {10, 10, 40, 10, 40, 40}, false, miter);
    EXPECT_EQ(at(corner, 42, 7, 60), 0);
    // A round join where the line doubles back is half a circle beyond the turn, whatever the
    // caps, drawn as one outline and piece by piece.
    Stroke roundJoin;
    roundJoin.width = 6;
    roundJoin.join = kJoinRound;
    for (std::uint8_t cap : {kCapButt, kCapSquare}) {
        roundJoin.cap = cap;
        for (bool plain : {false, true}) {
            auto turn = strokeCoverage(draw, {10, 30, 40, 30, 20, 30}, false, roundJoin, plain);
            // The half circle has radius 3 about (40, 30). Pixel (41, 30) reaches at most 2.24
            // from the centre and is full, (42, 27) has one corner at 2.83 and is barely touched,
            // and (43, 30) begins at distance 3 and stays empty.
            EXPECT_EQ(at(turn, 41, 30, 60), 255) << int{cap} << plain;
            EXPECT_LT(at(turn, 42, 27, 60), 64) << int{cap} << plain;
            EXPECT_EQ(at(turn, 43, 30, 60), 0) << int{cap} << plain;
        }
    }
    // One point: a dot of the half width with round caps, nothing with butt caps.
    Stroke dot;
    dot.width = 10;
    dot.cap = kCapRound;
    // Two equal points make a subpath without length or direction. The round cap still gives a dot
    // of radius 5: pixel (30, 26) lies within 4.13 of the centre, and (30, 36) starts 6 away.
    auto round = strokeCoverage(draw, {30, 30, 30, 30}, false, dot);
    EXPECT_EQ(at(round, 30, 30, 60), 255);
    EXPECT_EQ(at(round, 30, 26, 60), 255);
    EXPECT_EQ(at(round, 30, 36, 60), 0);
    dot.cap = kCapButt;
    auto none = strokeCoverage(draw, {30, 30, 30, 30}, false, dot);
    EXPECT_EQ(columnsPainted(none, 30, 60), 0);
}

TEST(SvgStroke, Dashes) {
    struct Case {
        const char* name;
        std::vector<double> dashes;
        double offset;
        std::uint8_t cap;
        std::vector<bool> painted;  // columns 2, 7, 12, 17, 22 on the line from x = 0 to 20 (at 4 wide)
    };
    // Dashes 5 5 paint 0-5 and 10-15, which hold columns 2 and 12; offset 5 shifts this to 5-10
    // and 15-20, with columns 7 and 17. Column 22 lies past the end of the line and is empty in
    // all cases. The round dots reach 2 to either side, so these columns fall between them and the
    // dots are checked separately below.
    const Case cases[] = {
        {"5 5", {5, 5}, 0, kCapButt, {true, false, true, false, false}},
        {"5 5, offset 5", {5, 5}, 5, kCapButt, {false, true, false, true, false}},
        {"0 5, round: dots", {0, 5}, 0, kCapRound, {false, false, false, false, false}},
        {"0 5, butt: nothing", {0, 5}, 0, kCapButt, {false, false, false, false, false}},
        {"zero gaps: whole", {5, 0}, 0, kCapButt, {true, true, true, true, false}},
        {"a negative entry: whole", {5, -5}, 0, kCapButt, {true, true, true, true, false}},
    };
    for (const auto& c : cases) {
        DrawFixture draw(30, 10);
        Stroke stroke;
        stroke.width = 4;
        stroke.cap = c.cap;
        stroke.dashes = c.dashes;
        stroke.offset = c.offset;
        auto coverage = strokeCoverage(draw, {0, 5, 20, 5}, false, stroke);
        const std::int32_t columns[] = {2, 7, 12, 17, 22};
        // The sampled row starts at the centre of the line, so a painted column there means a dash
        // and not merely its edge.
        for (std::size_t k = 0; k < 5; ++k)
            EXPECT_EQ(at(coverage, columns[k], 5, 30) > 0, c.painted[k])
                << c.name << " column " << columns[k];
        if (c.cap == kCapRound) {
            // Dots of radius 2 at 0, 5, 10, 15 and 20.
            for (std::int32_t x : {5, 10, 15})
                EXPECT_EQ(at(coverage, x, 5, 30), 255) << c.name << " dot at " << x;
        }
    }
}

TEST(SvgStroke, ADashRunningAtTheEndOfAClosedSubpathStopsWhereTheFirstDashBegins) {
    // A 20 x 12 outline (64 long) from (5, 5) with dashes 10 10 and offset 18: a gap of 2, then
    // dashes at 2-12, 22-32, 42-52 and 62-64. The last one ends at the start point; the gap at
    // the start stays open. A curve's flattening closes on its first point, a rectangle does not:
    // both draw the same.
    const std::vector<double> rectangle = {5, 5, 25, 5, 25, 17, 5, 17};
    std::vector<double> curve = rectangle;
    curve.insert(curve.end(), {5, 5});
    const std::vector<double>* forms[] = {&rectangle, &curve};
    for (const std::vector<double>* points : forms) {
        const char* what = points == &rectangle ? "rectangle" : "closing on its first point";
        DrawFixture draw(30, 22);
        Stroke stroke;
        stroke.width = 2;
        stroke.dashes = {10, 10};
        stroke.offset = 18;
        auto coverage = strokeCoverage(draw, *points, true, stroke);
        // Distances run along the outline from (5, 5). Pixel (6, 5) is at 1-2, in the opening gap,
        // and (10, 5) at 5-6, in the first dash. The left side is the end of the outline, so (5,
        // 6) is at 62-63, in the last dash, and (5, 9) at 59-60, in the gap before it.
        EXPECT_EQ(at(coverage, 6, 5, 30), 0) << what << ": the gap at the start";
        EXPECT_EQ(at(coverage, 10, 5, 30), 255) << what << ": the first dash";
        EXPECT_EQ(at(coverage, 5, 6, 30), 255) << what << ": the last dash, up to the start";
        EXPECT_EQ(at(coverage, 5, 9, 30), 0) << what << ": the gap before the last dash";
        // Offset 5: the subpath starts in a dash; the last one joins it.
        stroke.offset = 5;
        // Five units of the first dash are used up, so dashes lie at 0-5, 15-25, 35-45 and 55-64.
        // Pixel (6, 5) is now painted, (11, 5) at 6-7 is in the gap, and (5, 6) belongs to the
        // dash that runs into the start.
        coverage = strokeCoverage(draw, *points, true, stroke);
        EXPECT_EQ(at(coverage, 6, 5, 30), 255) << what << ": the first dash";
        EXPECT_EQ(at(coverage, 11, 5, 30), 0) << what << ": the gap after the first dash";
        EXPECT_EQ(at(coverage, 5, 6, 30), 255) << what << ": the last dash";
    }
}

TEST(SvgStroke, RoundEndsAcrossTheFrameCornerStayInsideTheTables) {
    // A fuzzer finding: an edge whose last row lies just above the frame, with a run of cells
    // reaching left of it, was folded into the side cover of row -1.
    DrawFixture draw(64, 64, 1 << 20);
    Stroke stroke;
    stroke.width = 8;
    stroke.cap = kCapRound;
    stroke.join = kJoinBevel;
    // The line is almost a point on the left edge, so about half of the round shape hangs out of
    // the frame. With a radius of 4, y = 3.75 puts its top at -0.25, just above the first row;
    // 63.9 and 60 do the same work at the bottom.
    for (double y : {3.75, 0.0, 63.9, 60.0}) {
        auto coverage = strokeCoverage(draw, {0, y, 0, y + 0.0625}, false, stroke);
        // The arena's own check is what matters here: a write outside the rasteriser's tables
        // would damage its blocks without having to show in the pixels. It runs after
        // strokeCoverage has destroyed the rasteriser.
        EXPECT_TRUE(svgArenaCheck(draw.arena)) << y;
        EXPECT_GT(at(coverage, 1, static_cast<std::int32_t>(y), 64), 0) << y;
    }
}

TEST(SvgStroke, TinyDashesOnALongPathEndPromptly) {
    DrawFixture draw(200, 20);
    Stroke stroke;
    stroke.width = 3;
    // The zigzag has 200 segments of about 4.12, some 825 in all. With a period of 0.002 that
    // would mean more than 400000 dashes, so the stroker has to stop dashing at some point.
    stroke.dashes = {0.001, 0.001};
    std::vector<double> points;
    for (int k = 0; k <= 200; ++k) {
        points.push_back(k * 1.0);
        points.push_back(k % 2 ? 8.0 : 12.0);
    }
    auto coverage = strokeCoverage(draw, points, false, stroke);
    // Beyond the longest run of dashes the rest is stroked whole.
    EXPECT_GT(columnsPainted(coverage, 10, 200), 150);
}

// A wide stroke drawn as one outline against the plain stroke made of one polygon per
// segment, corner and end: both wind the same way, so fully covered pixels agree exactly and
// the edge pixels differ only by the rounding of the edges the pieces add and take away.
TEST(SvgStroke, OneOutlineCoversLikeThePieces) {
    struct Case {
        const char* name;
        std::vector<double> points;
        bool closed;
        Stroke stroke;
        double rotate = 0;  // degrees, about the frame's centre
    };
    auto stroke = [](double width, std::uint8_t cap, std::uint8_t join, double limit = 4,
                     std::vector<double> dashes = {}) {
        Stroke s;
        s.width = width;
        s.cap = cap;
        s.join = join;
        s.miterLimit = limit;
        s.dashes = std::move(dashes);
        // Applied to every case, but it has an effect only in those with dashes, where the pattern
        // then starts inside the first dash.
        s.offset = 1.5;
        return s;
    };
    const std::vector<double> zigzag = {5, 40, 15, 12, 27, 38, 36, 9, 50, 41, 58, 20};
    const std::vector<double> sharp = {6, 10, 56, 14, 6, 18, 56, 30};  // turns of about 170 degrees
    const std::vector<double> reversal = {8, 30, 50, 30, 20, 30, 20, 50};
    // Holds points that repeat exactly and one step of 0.001, so the stroker meets segments with
    // no length or almost none and still has to find a direction for the joins.
    const std::vector<double> repeats = {10, 10, 30, 10, 30, 10, 30.001, 10, 30, 40, 30, 40, 50, 50};
    const std::vector<double> square = {12, 12, 50, 12, 50, 50, 12, 50};
    std::vector<double> arc;  // a flattened circle: many short chords turning a little
    // Steps of 5 degrees, 73 points in all. The last one lands on the first again, so the closed
    // cases have a closing segment of practically no length and the open case has its two ends in
    // the same place.
    for (int k = 0; k <= 72; ++k) {
        arc.push_back(32 + 22 * std::cos(k * 3.14159265358979 / 36));
        arc.push_back(32 + 22 * std::sin(k * 3.14159265358979 / 36));
    }
    // Limit 30 in the sharp case keeps both miters: the first turn has a ratio of about 12.5 and
    // the second about 6.4, and the usual limit of 4 would bevel them. The rotated cases take the
    // joins and caps off the pixel grid, where straight edges would hide rounding.
    const Case cases[] = {
        {"zigzag, miter, butt", zigzag, false, stroke(2, kCapButt, kJoinMiter)},
        {"zigzag, miter limit 1.5, square", zigzag, false, stroke(3, kCapSquare, kJoinMiter, 1.5)},
        {"zigzag, round, round", zigzag, false, stroke(5, kCapRound, kJoinRound)},
        {"zigzag, bevel, square, rotated", zigzag, false, stroke(4, kCapSquare, kJoinBevel), 23},
        {"sharp turns, miter", sharp, false, stroke(3, kCapButt, kJoinMiter, 30)},
        {"sharp turns, round", sharp, false, stroke(3, kCapRound, kJoinRound)},
        {"reversal, miter", reversal, false, stroke(6, kCapSquare, kJoinMiter)},
        {"reversal, round", reversal, false, stroke(6, kCapButt, kJoinRound)},
        {"reversal, bevel", reversal, false, stroke(6, kCapRound, kJoinBevel)},
        {"repeated points", repeats, false, stroke(3, kCapRound, kJoinMiter)},
        {"closed square, miter", square, true, stroke(4, kCapButt, kJoinMiter)},
        {"closed square, round, rotated", square, true, stroke(7, kCapSquare, kJoinRound), 31},
        {"closed reversal, round", reversal, true, stroke(3, kCapButt, kJoinRound)},
        {"circle, 1.2 wide", arc, true, stroke(1.2, kCapButt, kJoinMiter)},
        {"circle, 2 wide, open", arc, false, stroke(2, kCapRound, kJoinMiter)},
        {"circle, 9 wide, round", arc, true, stroke(9, kCapButt, kJoinRound)},
        {"zigzag dashed, round", zigzag, false, stroke(3, kCapRound, kJoinRound, 4, {7, 3, 2, 3})},
        {"circle dashed, miter", arc, true, stroke(2, kCapSquare, kJoinMiter, 4, {5, 2})},
        {"sub-pixel width", zigzag, false, stroke(0.8, kCapSquare, kJoinMiter)},
    };
    constexpr std::int32_t kFrame = 64;
    for (const auto& c : cases) {
        DrawFixture draw(kFrame, kFrame);
        if (c.rotate != 0)
            svgMatrixRotateAbout(&draw.renderer->transform, fix(c.rotate), fix(kFrame / 2), fix(kFrame / 2));
        // Both passes use the same fixture and transform and differ only in the last argument, so
        // a difference in coverage comes from the way the outline is put together.
        auto outline = strokeCoverage(draw, c.points, c.closed, c.stroke);
        auto pieces = strokeCoverage(draw, c.points, c.closed, c.stroke, true);
        std::int32_t worst = 0, painted = 0;
        for (std::int32_t y = 0; y < kFrame; ++y) {
            for (std::int32_t x = 0; x < kFrame; ++x) {
                std::int32_t ours = at(outline, x, y, kFrame), plain = at(pieces, x, y, kFrame);
                worst = std::max(worst, std::abs(ours - plain));
                painted += plain > 0;
                if (plain == 255) {
                    // Fully covered with fully covered neighbours: the same in both.
                    bool inside = x > 0 && y > 0 && x + 1 < kFrame && y + 1 < kFrame &&
                                  at(pieces, x - 1, y, kFrame) == 255 &&
                                  at(pieces, x + 1, y, kFrame) == 255 &&
                                  at(pieces, x, y - 1, kFrame) == 255 && at(pieces, x, y + 1, kFrame) == 255;
                    // Reads as "if inside, then 255". Pixels with a partly covered neighbour are
                    // left to the tolerance below, because a rounded edge may just touch them.
                    // Those on the frame's border are left out too, as they have no neighbour to
                    // read.
                    EXPECT_TRUE(!inside || ours == 255) << c.name << " at " << x << ", " << y << ": " << ours;
                }
            }
        }
        EXPECT_GT(painted, 20) << c.name;
        // Two steps of 255 is the room given to rounding, over every pixel of the frame. A missing
        // join or a piece wound the wrong way would differ by far more.
        EXPECT_LE(worst, 2) << c.name;
    }
}

TEST(SvgStroke, FlattenedCubicsStayOnTheCurve) {
    DrawFixture draw(10, 10);
    const double curves[][8] = {
        {0, 0, 100, 0, 100, 100, 200, 100},
        {10, 300, -200, -50, 400, -50, 180, 300},
        {5, 5, 5.5, 6, 6, 5, 7, 7},
        {0, 0, 3000, 0, 0, 3000, 3000, 3000},
    };
    for (const auto& curve : curves) {
        SvgFixed control[8];
        for (int i = 0; i < 8; ++i) control[i] = fix(curve[i]);
        SvgFixed out[2 * 40];
        // The last argument counts points, not coordinates, hence the buffer of 2 * 40.
        std::uint32_t n = svgFlattenCubic(draw.renderer, control, out, 40);
        // These two stop the test on failure, since the code below divides by n - 1 and reads 2 *
        // n values from the buffer.
        ASSERT_GE(n, 5u);
        ASSERT_LE(n, 40u);
        EXPECT_EQ(out[0], control[0]);
        EXPECT_EQ(out[2 * n - 1], control[7]);
        for (std::uint32_t i = 0; i < n; ++i) {
            // Point i is expected at the parameter i / (n - 1), so the flattening must step evenly
            // in t and not by length. The exact position comes from the cubic's Bernstein form,
            // and each coordinate may be off by half a pixel, even in the curve that spans 3000.
            double t = double(i) / (n - 1), s = 1 - t;
            for (int axis = 0; axis < 2; ++axis) {
                double exact = s * s * s * curve[axis] + 3 * s * s * t * curve[2 + axis] +
                               3 * s * t * t * curve[4 + axis] + t * t * t * curve[6 + axis];
                EXPECT_NEAR(out[2 * i + axis] / 65536.0, exact, 0.5);
            }
        }
    }
    // A capacity below the usual minimum of five points is still respected.
    SvgFixed control[8] = {0, 0, fix(50), 0, fix(50), fix(50), fix(100), fix(100)};
    SvgFixed small[6] = {};
    EXPECT_EQ(svgFlattenCubic(draw.renderer, control, small, 3), 3u);
    // Index 4 is the x of the third and last point, so even a shortened curve must end exactly on
    // the last control point.
    EXPECT_EQ(small[4], fix(100));
}

}  // namespace
}  // namespace kel::svg::stroke_test
