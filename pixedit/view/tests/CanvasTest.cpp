// The canvas of a layer view: the mapping between client and image pixels, the scroll clamp,
// repaints, the rendering of the layers with grids, handles and outline (against ImageMagick's
// composite magnified with -sample), the keyboard table and the used colours.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include "PixeditTestSupport.h"
#include "ViewTestSupport.h"
#include "kelraster/Blit.h"
#include "pixedit/CanvasTools.h"
#include "pixedit/EditorKeys.h"
#include "pixeditmodel/Stroke.h"
#include "testsupport/ScratchDir.h"

namespace kel::pixedit {
namespace {

using raster::Bitmap32;
using raster::ColorRef;
using raster::Point;
using raster::Rect;
using viewtest::makeLayers;
using viewtest::sameBitmap;

// One white layer of the size in a client of the size; no grids unless asked.
struct Canvas {
    PixeditImage image;
    CPixeditView* view = nullptr;
    Canvas(std::int32_t width, std::int32_t height, std::int32_t cx, std::int32_t cy, int layers = 1) {
        makeLayers(image, width, height, layers);
        // Borrowed from image, which owns the layers, so view is valid only while this Canvas
        // lives. OnSize has to come last, since it needs the view that makeLayers made active.
        view = image.m_pActiveView;
        image.m_settings.grid = 0;
        view->OnSize(cx, cy);
    }
};

// A scroll on an image smaller than its client must not move the origin: the offsets (25, -7) and
// (-13, 9) give the same origin as (0, 0). The free space is split only with alignCenter set: (400
// - 320) / 2 = 40 and (300 - 240) / 2 = 30.
TEST(CanvasMapping, SmallerImageSitsTopLeftOrCentredWhateverTheScroll) {
    struct Case {
        int alignCenter;
        Point scroll;
        Point origin;
    };
    // 40 x 30 at scale 8 is 320 x 240 in a 400 x 300 client.
    for (const Case& c : {Case{0, {0, 0}, {0, 0}}, Case{0, {25, -7}, {0, 0}}, Case{1, {0, 0}, {40, 30}},
                          Case{1, {-13, 9}, {40, 30}}}) {
        Canvas canvas(40, 30, 400, 300);
        canvas.image.m_settings.alignCenter = c.alignCenter;
        // Written after OnSize has run, so no clamp touches it and ImageOrigin sees the raw
        // offset.
        canvas.view->m_ptScroll = c.scroll;
        EXPECT_EQ(canvas.view->ImageOrigin(), c.origin) << c.alignCenter << " " << c.scroll.x;
        // At scale 8 the offset (8, 15) is the first device column and the last device row of
        // image pixel (1, 1), so both ends of the rounding are covered.
        EXPECT_EQ(canvas.view->ClientToImage(Point{c.origin.x + 8, c.origin.y + 15}), (Point{1, 1}));
    }
    // A larger image follows the scroll: (400 - 1024) / 2 + 10.
    Canvas large(128, 30, 400, 300);
    large.view->m_ptScroll = {10, 0};
    EXPECT_EQ(large.view->ImageOrigin().x, -302);
}

// The mapping must round down and not toward zero. One device pixel left of the image at scale 8
// is -1, and -1 / 8 would truncate to 0 and count as image column 0.
TEST(CanvasMapping, PointsLeftOfTheImageAreNegativeAtEveryScale) {
    for (int shift = 0; shift <= 6; ++shift) {
        // Even at shift 6 the image is 4 x 64 = 256 pixels wide, so it fits the client and the
        // points tested around its corner lie inside the client.
        Canvas canvas(4, 4, 1000, 1000);
        canvas.view->m_nZoomShift = shift;
        const Point origin = canvas.view->ImageOrigin();
        EXPECT_EQ(canvas.view->ClientToImage(Point{origin.x - 1, origin.y - 1}), (Point{-1, -1})) << shift;
        EXPECT_EQ(canvas.view->ClientToImage(origin), (Point{0, 0}));
        EXPECT_EQ(canvas.view->ClientToImage(Point{origin.x + (1 << shift), origin.y}), (Point{1, 0}));
    }
}

// ClientToImage has two forms, one working from the view alone and one through the mapping
// SetViewMapping puts on a device context. They must agree, or what is drawn through the context
// would land on other pixels than the ones picked with the pointer.
TEST(CanvasMapping, ClientToImageAgreesWithTheViewMapping) {
    for (int shift : {0, 1, 3, 6}) {
        for (int centre = 0; centre <= 1; ++centre) {
            for (const Point scroll : {Point{0, 0}, Point{37, -90}}) {
                Canvas canvas(50, 70, 300, 200);
                canvas.image.m_settings.alignCenter = centre;
                canvas.view->m_nZoomShift = shift;
                canvas.view->m_ptScroll = scroll;
                // Brings the offset into the range a resize would leave. At shift 0 both scrolls
                // end at the bound, here (50 - 300) / 2 = -125 in x.
                ClampScroll(*canvas.view);
                raster::DeviceContext dc;
                canvas.view->SetViewMapping(dc);
                // The points include negative ones, the client's last pixel (299, 199) and one far
                // outside it, because rounding differences show up first at negative and boundary
                // values.
                for (const Point p :
                     {Point{0, 0}, Point{-17, 5}, Point{149, 99}, Point{299, 199}, Point{1000, -3}})
                    EXPECT_EQ(canvas.view->ClientToImage(p), canvas.view->ClientToImage(dc, p))
                        << shift << " " << centre << " " << p.x << "," << p.y;
            }
        }
    }
}

TEST(CanvasMapping, ResizeClampsTheScrollOffset) {
    struct Case {
        std::int32_t width, height, shift, cx, cy;
        Point scroll, clamped;
    };
    // On each axis the bound is ((size << shift) - client) / 2. In the last case that is (6400 -
    // 400) / 2 = 3000, so -4000 is cut to -3000 while 2000 stays.
    const Case cases[] = {
        // 800 wide in 400: at most 200 either way.
        {100, 100, 3, 400, 400, {500, -500}, {200, -200}},
        {100, 100, 3, 400, 400, {-150, 150}, {-150, 150}},
        // Smaller than the client: the bound is negative, so the offset ends at it.
        {10, 10, 0, 400, 300, {50, 50}, {-195, -145}},
        // Odd differences truncate toward zero: (101 - 100) / 2 = 0.
        {101, 100, 0, 100, 100, {3, -3}, {0, 0}},
        {100, 100, 6, 400, 400, {-4000, 2000}, {-3000, 2000}},
    };
    for (const Case& c : cases) {
        // Starts with a 1 x 1 client so that the OnSize call below is a real change of size.
        Canvas canvas(c.width, c.height, 1, 1);
        canvas.view->m_nZoomShift = c.shift;
        canvas.view->m_ptScroll = c.scroll;
        // Cleared after the set-up, so that a true value afterwards can come only from the OnSize
        // call being tested.
        canvas.view->m_bFrameChanged = false;
        canvas.view->OnSize(c.cx, c.cy);
        EXPECT_EQ(canvas.view->m_ptScroll, c.clamped) << c.width << " " << c.cx << " " << c.scroll.x;
        // The flag reports a scroll that moved, not a resize as such: the offset (-150, 150) is
        // already within bounds and must leave it false.
        EXPECT_EQ(canvas.view->m_bFrameChanged, !(c.scroll == c.clamped));
    }
}

TEST(CanvasMapping, RepaintRectsCutsToTheClient) {
    Canvas canvas(40, 30, 400, 300);  // origin (40, 30), scale 8
    // Drops whatever the set-up queued, so the checks below see only their own rectangles. The
    // expected numbers rely on the default settings centring the image.
    canvas.view->m_repaintRects.clear();
    // With the margin of 4, the first ends at client x = 40 - 80 + 4 = -36 and the second starts
    // at 40 + 480 - 4 = 516, past the width of 400. They are passed one at a time because their
    // union would span the client and be queued.
    const Rect outside[] = {{-20, -20, -10, -10}, {60, 0, 70, 5}};
    canvas.view->RepaintRects(outside, 1, 4);
    canvas.view->RepaintRects(outside + 1, 1, 4);
    EXPECT_TRUE(canvas.view->m_repaintRects.empty());
    // The union of two rectangles, widened by the margin.
    const Rect two[] = {{1, 2, 3, 4}, {5, 0, 6, 1}};
    // The union in image pixels is {1, 0, 6, 4}. Scaled by 8, moved by the origin and widened by 4
    // it becomes {44, 26, 92, 66}, queued as one rectangle and not two.
    canvas.view->RepaintRects(two, 2, 4);
    ASSERT_EQ(canvas.view->m_repaintRects.size(), 1u);
    EXPECT_EQ(canvas.view->m_repaintRects[0], (Rect{40 + 8 - 4, 30 - 4, 40 + 48 + 4, 30 + 32 + 4}));
    // Partly outside: cut at the client's edge.
    const Rect edge[] = {{-10, -10, 1, 1}};
    // The right edge is 40 + 8 = 48 and the bottom 30 + 8 = 38. Left and top would be -40 and -50
    // and are cut to 0.
    canvas.view->RepaintRects(edge, 1, 0);
    EXPECT_EQ(canvas.view->m_repaintRects.back(), (Rect{0, 0, 48, 38}));
}

// Fills every layer with its own background colour and random noise, about half each. The noise is
// or-ed with 0x010101, so none of its channels is zero, while each background has two zero
// channels; a noise pixel can therefore never be taken for a transparent one. The fixed seed gives
// the same picture on every run.
void paintNoise(PixeditImage& image, std::uint32_t seed) {
    std::mt19937 random(seed);
    const ColorRef backgrounds[] = {0x0000FF, 0x00FF00, 0xFF0000};
    for (std::size_t line = 0; line < image.m_layers.size(); ++line) {
        CPixeditView& layer = *image.m_layers[line];
        layer.m_crBackground = backgrounds[line % 3];
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                raster::setPixelV(
                    *layer.m_pLayerBitmap, x, y,
                    random() % 2 == 0 ? layer.m_crBackground : (random() & 0xFFFFFF) | 0x010101);
    }
}

// Writes the colour in ImageMagick's #RRGGBB form. Going through redOf, greenOf and blueOf keeps
// the result independent of the byte order inside a ColorRef.
std::string hexOf(ColorRef colour) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "#%02X%02X%02X", raster::redOf(colour), raster::greenOf(colour),
                  raster::blueOf(colour));
    return hex;
}

// The middle layer active, the one below and the one above shown on the canvas; ImageMagick stacks
// the three, magnifies the stack and places it over the workspace.
TEST(CanvasRender, EqualsImageMagicksMagnifiedComposite) {
    if (!std::filesystem::exists("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
    testsupport::ScratchDir dir{"pixeditcanvas"};
    Canvas canvas(40, 30, 400, 300, 3);
    PixeditImage& image = canvas.image;
    paintNoise(image, 7);
    CPixeditView* active = image.m_layers[1].get();
    image.m_pActiveView = active;
    image.m_layers[0]->m_bShowOnCanvas = true;
    image.m_layers[2]->m_bShowOnCanvas = true;
    // Must follow the choice of the active layer and the two flags, since it prepares the
    // composites below and above for exactly that state.
    image.ComposeAroundLayer(active);
    // The Canvas constructor sized only the view that was active then, so the layer rendered here
    // gets its client size now.
    active->OnSize(400, 300);

    std::vector<std::string> argv = {"/usr/bin/convert"};
    // Layer 0 is the topmost, so the stack is built from index 2 upwards. The bottom layer goes in
    // opaque; each later one has its background colour made transparent inside parentheses, which
    // keep -transparent from touching the layers already stacked.
    for (int line = 2; line >= 0; --line) {
        const auto file = dir.path() / ("layer" + std::to_string(line) + ".ppm");
        test::writePpm(file, *image.m_layers[line]->m_pLayerBitmap);
        if (line == 2)
            argv.push_back(file.string());
        else
            argv.insert(argv.end(), {"(", file.string(), "-transparent",
                                     hexOf(image.m_layers[line]->m_crBackground), ")", "-composite"});
    }
    const auto comp = dir.path() / "comp.png";
    argv.insert(argv.end(), {"-alpha", "off", comp.string()});
    test::run(argv);

    // Stops at shift 3, where the image is 320 x 240 and still fits the client. The origin is
    // therefore never negative and the whole composite is compared.
    for (int shift = 0; shift <= 3; ++shift) {
        for (int centre = 0; centre <= 1; ++centre) {
            image.m_settings.alignCenter = centre;
            active->m_nZoomShift = shift;
            active->RenderView({0, 0, 400, 300});
            const Point origin = active->ImageOrigin();
            const auto out = dir.path() / "canvas.ppm";
            // -sample repeats pixels without blending, which is what allows an exact comparison.
            // The percentage is 100 << shift, so 800% at shift 3. The backdrop has to equal the
            // workspace colour, or every pixel around the image would count as different.
            test::run({"/usr/bin/convert", "-size", "400x300", "xc:#808080", "(", comp.string(), "-sample",
                       std::to_string(100 << shift) + "%", ")", "-geometry",
                       "+" + std::to_string(origin.x) + "+" + std::to_string(origin.y), "-composite",
                       "-alpha", "off", out.string()});
            const std::vector<ColorRef> theirs = test::imageMagickColours(out);
            ASSERT_EQ(theirs.size(), 400u * 300u);
            // Differences are counted and reported once per picture, as a check per pixel could
            // print 120,000 failures.
            int apart = 0;
            for (int y = 0; y < 300; ++y)
                for (int x = 0; x < 400; ++x)
                    apart += raster::getPixel(active->m_backBuffer, x, y) != theirs[y * 400 + x];
            EXPECT_EQ(apart, 0) << "shift " << shift << " centred " << centre;
        }
    }
}

// Grid lines on every pixel boundary from scale 4, none at 2; tile lines drawn over them.
TEST(CanvasRender, GridsLieOnPixelAndTileBoundaries) {
    for (int shift : {1, 2, 3, 4}) {
        Canvas canvas(20, 12, 400, 300);
        canvas.image.m_settings.grid = 1;
        canvas.view->m_nZoomShift = shift;
        canvas.view->RenderView({0, 0, 400, 300});
        const int scale = 1 << shift;
        const Point o = canvas.view->ImageOrigin();
        const FrameSettings& s = canvas.image.m_settings;
        int wrong = 0;
        // Runs one device pixel past the image on both axes, because the closing grid lines at the
        // right and bottom lie just outside the last image pixel.
        for (int dy = 0; dy <= 12 * scale; ++dy) {
            for (int dx = 0; dx <= 20 * scale; ++dx) {
                const bool edge = dx == 20 * scale || dy == 12 * scale;
                ColorRef expected = edge ? kWorkspaceColour : 0xFFFFFF;
                // Vertical lines end above the bottom edge line, horizontal ones left of the right.
                const bool inRows = dy < 12 * scale, inColumns = dx < 20 * scale;
                // True where a line of this step passes. At the far corner both inRows and
                // inColumns are false, so that pixel stays workspace. Tile lines fall on image
                // columns 0, 8 and 16 only; as 20 is no multiple of 8, the right edge line keeps
                // the pixel grid's colour.
                const auto on = [&](int step) {
                    return (dx % step == 0 && inRows) || (dy % step == 0 && inColumns);
                };
                if (scale > 3 && on(scale)) expected = s.pixelGridColor;
                // Has to come after the pixel grid test: each tile boundary is a pixel boundary
                // too, and the tile colour wins there.
                if (scale > 3 && on(8 * scale)) expected = s.tileGridColor;
                wrong += raster::getPixel(canvas.view->m_backBuffer, o.x + dx, o.y + dy) != expected;
            }
        }
        EXPECT_EQ(wrong, 0) << "scale " << scale;
        // Rendering in pieces gives the same picture.
        Canvas pieces(20, 12, 400, 300);
        pieces.image.m_settings.grid = 1;
        pieces.view->m_nZoomShift = shift;
        // Cut at odd places and on the image's right and bottom edge lines.
        const std::int32_t right = o.x + 20 * scale, bottom = o.y + 12 * scale;
        for (const Rect& r :
             {Rect{0, 0, 173, 131}, Rect{173, 0, right, 131}, Rect{right, 0, 400, 131},
              Rect{0, 131, 211, bottom}, Rect{211, 131, 400, bottom}, Rect{0, bottom, 400, 300}})
            pieces.view->RenderView(r);
        EXPECT_TRUE(sameBitmap(pieces.view->m_backBuffer, canvas.view->m_backBuffer)) << scale;
    }
}

// The canvas as the plain path paints it: the whole image composed afresh (the layers below, the
// layer, the floating drawing clipped to the selection, the layers above), then every device pixel
// of the magnified image taken from the image pixel under it, the workspace around it.
Bitmap32 plainCanvas(const CPixeditView& view) {
    // Settings and composites are read from the frame, while layer pixels, zoom, scroll and
    // selection come from the view.
    const PixeditImage& image = *view.m_pFrame;
    const std::int32_t width = image.width, height = image.height, shift = view.m_nZoomShift;
    Bitmap32 composite;
    raster::createBitmap32(composite, width, height, view.m_crBackground);
    // With something below, the layer's background colour is transparent and lets it show. A layer
    // on its own is copied opaque, so its background pixels appear in their own colour.
    if (image.m_bHasBelow) {
        raster::bitBlt(composite, 0, 0, width, height, *image.m_pBelowComposite, 0, 0);
        raster::DrawTransparent(composite, 0, 0, width, height, *view.m_pLayerBitmap, 0, 0,
                                view.m_crBackground);
    } else {
        raster::bitBlt(composite, 0, 0, width, height, *view.m_pLayerBitmap, 0, 0);
    }
    // Drawn before the layers above, which can therefore cover it. The context has no mapping
    // here, so the drawing and the clip region are both in image pixels.
    if (view.DrawingShown()) {
        raster::DeviceContext dc(&composite);
        if (view.m_pSelection && view.m_pSelection->m_region)
            dc.SelectClipRgn(view.m_pSelection->m_region.get());
        view.m_pCurrentDrawing->Draw(&dc, nullptr);
    }
    // The composite above has its own transparent colour, m_crAboveKey, which is separate from the
    // background of the layer being viewed.
    if (image.m_bHasAbove)
        raster::DrawTransparent(composite, 0, 0, width, height, *image.m_pAboveComposite, 0, 0,
                                image.m_crAboveKey);
    Bitmap32 back;
    raster::createBitmap32(back, view.m_clientSize.cx, view.m_clientSize.cy, kWorkspaceColour);
    const Point origin = view.ImageOrigin();
    for (int y = 0; y < back.height(); ++y) {
        for (int x = 0; x < back.width(); ++x) {
            const int dx = x - origin.x, dy = y - origin.y;
            // Skipping negative offsets first keeps the shifts below on valid indices. At shift 3
            // an offset of 17 reads image pixel 17 >> 3 = 2.
            if (dx < 0 || dy < 0 || dx >= (width << shift) || dy >= (height << shift)) continue;
            raster::pixelRow(back, y)[x] = raster::pixelRow(composite, dy >> shift)[dx >> shift];
        }
    }
    return back;
}

// Each render composes only what it shows and keeps its composite: after every change, the client
// painted in odd pieces is the plain path's canvas byte for byte.
TEST(CanvasRender, PiecesAfterEveryChangeEqualThePlainComposite) {
    PixeditImage image;
    makeLayers(image, 30, 20, 3);
    // The plain path draws no grid, so the view must not draw one either.
    image.m_settings.grid = 0;
    image.m_settings.alignCenter = 1;
    const ColorRef backgrounds[] = {0x0000FF, 0xFFFFFF, 0x00FF00};
    std::mt19937 random(4);
    for (int line = 0; line < 3; ++line) {
        CPixeditView& layer = *image.m_layers[line];
        layer.m_crBackground = backgrounds[line];
        layer.m_bShowOnCanvas = true;
        // About a third of the pixels keep the value makeLayers gave them, so the layers are not
        // covered with noise throughout.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x)
                if (random() % 3 != 0) raster::setPixelV(*layer.m_pLayerBitmap, x, y, random() & 0xFFFFFF);
    }
    CPixeditView& view = *image.m_layers[1];
    image.m_pActiveView = &view;
    image.ComposeAroundLayer(&view);
    view.OnSize(300, 200);
    // The Pan tool dragging shows no selection outline, which the plain path leaves out.
    view.m_nTool = 10150;
    view.m_bCapture = true;

    auto stroke = std::make_unique<CStroke>();
    stroke->m_width = 3;
    stroke->m_penColour = stroke->m_fillColour = 0x123456;
    stroke->m_points = {{2, 3}, {27, 16}, {5, 18}};
    // The points were assigned directly, so the bounds have to be worked out before the stroke is
    // drawn.
    stroke->RecalcBounds(nullptr);
    // The steps build on each other and their order matters: each starts from the state the
    // earlier ones left. "drawing again", for instance, shows the stroke still clipped by the
    // selection, on a layer that by then has nothing above or below it. Apart from the visibility
    // flags followed by ComposeAroundLayer, no step tells the view that something changed, so a
    // kept composite that went stale would show up here.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"as made", [] {}},
        {"layer pixels",
         [&] {
             raster::DeviceContext(view.m_pLayerBitmap.get())
                 .FillRect({4, 4, 17, 9}, raster::CreateSolidBrush(0x445566));
         }},
        {"drawing shown", [&] { view.m_pCurrentDrawing = stroke->Clone(); }},
        {"selection clips it",
         [&] {
             view.m_pSelection = std::make_unique<CSelection>();
             view.m_pSelection->m_region =
                 std::make_unique<raster::Region>(raster::Region::fromRect({6, 2, 22, 15}));
         }},
        {"drawing hidden", [&] { view.m_drawingState.visible = 0; }},
        {"no layer above",
         [&] {
             image.m_layers[0]->m_bShowOnCanvas = false;
             // Changing the flag alone does not update the frame's composites; they are made anew
             // here.
             image.ComposeAroundLayer(&view);
         }},
        {"layer alone",
         [&] {
             image.m_layers[2]->m_bShowOnCanvas = false;
             image.ComposeAroundLayer(&view);
         }},
        {"drawing again", [&] { view.m_drawingState.visible = 1; }},
        {"background changed", [&] { view.m_crBackground = 0x00FFFF; }},
    };
    for (const auto& [what, change] : changes) {
        change();
        for (int shift : {0, 1, 3}) {
            view.m_nZoomShift = shift;
            // Set again for every shift, because ClampScroll overwrites it with a value that
            // depends on the zoom. At shift 3 the image is 240 x 160 in 300 x 200, so it stays
            // centred at all three zooms.
            view.m_ptScroll = {7, -5};
            ClampScroll(view);
            // The four pieces cover the client without overlap and cut through image pixels at
            // shift 3, since 173 and 131 are not on a pixel boundary there.
            for (const Rect& r : {Rect{0, 0, 173, 131}, Rect{173, 0, 300, 131}, Rect{0, 131, 211, 200},
                                  Rect{211, 131, 300, 200}})
                view.RenderView(r);
            EXPECT_TRUE(viewtest::sameBytes(view.m_backBuffer, plainCanvas(view)))
                << what << " shift " << shift;
        }
    }
}

TEST(CanvasRender, HandlesOnlyInEditModeAndOutlineAtPhaseOneWhileCaptured) {
    Canvas canvas(20, 12, 200, 120);
    CPixeditView& view = *canvas.view;
    view.RenderView({0, 0, 200, 120});
    // A copy is needed, as every later RenderView writes to the same back buffer.
    const Bitmap32 plain = raster::copyBitmap32(view.m_backBuffer);
    view.m_pCurrentDrawing = std::make_unique<CContents>();
    view.m_pCurrentDrawing->m_bounds = {4, 3, 9, 8};
    // A negative m_nHitHandle means no edit mode and leaves the picture as it was without a
    // drawing. Zero and INT_MAX must both bring the handles up, so the condition is the sign and
    // not a particular handle.
    for (std::int32_t hit : {-1, 0, INT_MAX}) {
        view.m_nHitHandle = hit;
        view.RenderView({0, 0, 200, 120});
        EXPECT_EQ(sameBitmap(view.m_backBuffer, plain), hit < 0) << hit;
    }
    // Removed so that the outline checks below compare against the plain picture without handles
    // mixed in.
    view.m_pCurrentDrawing.reset();

    view.m_pSelection = std::make_unique<CSelection>();
    view.m_pSelection->m_shapes = {{2, 2, 10, 8}};
    view.m_pSelection->m_shapeFlags = {0};
    raster::DeviceContext mapped;
    view.SetViewMapping(mapped);
    // The outline is rebuilt with the view's own mapping, so zoom and origin must already be final
    // at this point.
    view.m_pSelection->Rebuild(&mapped, false);
    const auto render = [&](bool capture, int blink) {
        view.m_bCapture = capture;
        view.m_nBlink = blink;
        view.RenderView({0, 0, 200, 120});
        return raster::copyBitmap32(view.m_backBuffer);
    };
    const Bitmap32 phase1 = render(false, 1);
    EXPECT_FALSE(sameBitmap(phase1, plain));
    // While the mouse is captured the outline stands still: blink 5 gives the picture of phase 1.
    // The next check shows that without capture the same blink gives a different one.
    EXPECT_TRUE(sameBitmap(render(true, 5), phase1));
    EXPECT_FALSE(sameBitmap(render(false, 5), phase1));
    // The Pan tool dragging: no outline.
    view.m_nTool = 10150;
    EXPECT_TRUE(sameBitmap(render(true, 5), plain));
}

TEST(CanvasKeys, TableHoldsHotKeysFixedKeysAndTheUndoRedoPairs) {
    PixeditImage image;
    image.m_hotKeys.clear();
    // Twenty hot keys, more than the tool box has.
    for (std::uint16_t i = 0; i < 20; ++i) image.m_hotKeys[static_cast<std::uint16_t>(10010 + i)] = 'A' + i;
    image.m_hotKeys[10300] = 0;  // no key: no entry
    CPixeditView view(&image);
    view.BuildAccelerators();
    // Twenty hot keys, 45 fixed keys and four undo and redo entries make 69. The entry for 10300
    // adds nothing because its key is 0.
    ASSERT_EQ(view.m_accel.size(), 20u + 45u + 4u);
    for (std::uint16_t i = 0; i < 20; ++i) EXPECT_EQ(view.TranslateKey('A' + i, 0), 10010 + i);
    // The fixed keys follow the hot keys in the order of kEditorKeys, hence the offset of 20.
    for (std::size_t i = 0; i < kEditorKeys.size(); ++i) {
        const AccelEntry& e = view.m_accel[20 + i];
        EXPECT_EQ(e.flags, kEditorKeys[i].flags);
        EXPECT_EQ(e.key, kEditorKeys[i].key);
        EXPECT_EQ(e.cmd, kEditorKeys[i].cmd);
    }
    struct Key {
        std::uint16_t key;
        std::uint32_t modifiers;  // MK_SHIFT 4, MK_CONTROL 8
        std::uint16_t cmd;
    };
    // Shift swaps the pair: Ctrl+Z and Ctrl+Shift+Y give 33210, Ctrl+Y and Ctrl+Shift+Z give
    // 33220. 'R' with Ctrl must give 33340 although plain 'R' is hot key 10027 here, so the
    // modifiers have to match as well as the key.
    for (const Key& k : {Key{'Z', 8, 33210}, Key{'Y', 8, 33220}, Key{'Z', 12, 33220}, Key{'Y', 12, 33210},
                         Key{0x1B, 0, 40110}, Key{0x0D, 0, 40120}, Key{0x20, 0, 40120}, Key{0x09, 8, 40148},
                         Key{0x62, 4, 42204}, Key{'8', 4, 42804}, Key{0x6D, 0, 43300}, Key{'R', 8, 33340}})
        EXPECT_EQ(view.TranslateKey(k.key, k.modifiers), k.cmd) << k.key << " " << k.modifiers;
    // The first update builds it and asks for the blink tick.
    CPixeditView fresh(&image);
    fresh.OnInitialUpdate();
    EXPECT_EQ(fresh.m_accel.size(), 69u);
    EXPECT_EQ(fresh.m_timerRequests, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 100}}));
    // Rebuilding replaces the table.
    view.BuildAccelerators();
    EXPECT_EQ(view.m_accel.size(), 69u);
}

// Gives a different colour for every index used here by placing the low byte in bits 8 to 15 and
// the rest in the lowest byte: 1 becomes 0x300100 and 256 becomes 0x300001.
ColorRef colourOf(int i) {
    return static_cast<ColorRef>(((i & 0xFF) << 8) | (i >> 8) | 0x300000);
}

TEST(CanvasColours, UsedColoursUpToAFullPalette) {
    // The counts sit on both sides of the 256-entry limit, and the 32 x 9 = 288 pixels have room
    // for the largest. One colour too many makes the result 0, not a list cut at 256.
    for (int count : {1, 255, 256, 257}) {
        PixeditImage image;
        makeLayers(image, 32, 9, 1);
        CPixeditView& view = *image.m_pActiveView;
        // Colour i at pixel i; the rest repeat colour 0.
        for (int i = 0; i < 32 * 9; ++i)
            raster::setPixelV(*view.m_pLayerBitmap, i % 32, i / 32, i < count ? colourOf(i) : colourOf(0));
        EXPECT_EQ(view.CollectUsedColors(), count > 256 ? 0 : count) << count;
        if (count > 256) continue;
        // From the last pixel back: colour 0 fills the end, then count - 1 down to 1.
        EXPECT_EQ(view.m_usedColors[0], colourOf(0));
        // With 255 colours, entry 1 is colour 254 and entry 254 is colour 1.
        for (int i = 1; i < count; ++i) EXPECT_EQ(view.m_usedColors[i], colourOf(count - i));
    }
}

TEST(CanvasColours, UsedColoursMergeTheFloatingDrawingFirst) {
    PixeditImage image;
    makeLayers(image, 8, 8, 1);
    CPixeditView& view = *image.m_pActiveView;
    auto stroke = std::make_unique<CStroke>();
    stroke->m_penColour = stroke->m_fillColour = 0x123456;
    stroke->m_points = {{1, 1}, {6, 1}};
    stroke->RecalcBounds(nullptr);
    view.m_pCurrentDrawing = std::move(stroke);
    // Pen and fill share one colour, so the stroke adds a single entry to the layer's own.
    EXPECT_EQ(view.CollectUsedColors(), 2);
    EXPECT_FALSE(view.m_pCurrentDrawing);
    // Collecting colours changes the layer here, and the merge leaves one record in the image
    // history.
    EXPECT_EQ(view.m_imageHistory.size(), 1);
}

TEST(CanvasClipboard, CutHidesWithARecordAndHandsOverACopy) {
    PixeditImage image;
    makeLayers(image, 8, 8, 1);
    CPixeditView& view = *image.m_pActiveView;
    view.m_pCurrentDrawing = std::make_unique<CContents>();
    view.m_pCurrentDrawing->m_bounds = {1, 1, 4, 4};
    // A plain copy leaves the drawing shown, while the cut further down clears both parts of the
    // state. Each call adds a clipboard entry.
    view.CopyDrawingToClipboard(false);
    EXPECT_EQ(view.m_drawingState, (DrawingState{1, 1}));
    view.CopyDrawingToClipboard(true);
    EXPECT_EQ(view.m_drawingState, (DrawingState{0, 0}));
    EXPECT_EQ(view.m_drawingHistory.size(), 1);
    ASSERT_EQ(image.m_clipboardHistory.size(), 2u);
    // The entry must be an object of its own, since the view still holds its drawing after the
    // cut.
    EXPECT_NE(image.m_clipboardHistory[1]->m_pDrawing.get(), view.m_pCurrentDrawing.get());
}

}  // namespace
}  // namespace kel::pixedit

namespace kel::pixedit {
namespace {

// Columns (top band) or rows (left band) whose pixel at the depth is the graduations' colour.
std::vector<int> ticksAt(const Bitmap32& band, bool horizontal, int depth, ColorRef colour, int from,
                         int to) {
    std::vector<int> at;
    // The range is half open, and the positions come back in ascending order, so the result can be
    // compared directly with a computed list.
    for (int i = from; i < to; ++i)
        if (raster::getPixel(band, horizontal ? i : depth, horizontal ? depth : i) == colour) at.push_back(i);
    return at;
}

TEST(CanvasRulers, TicksAndLabelsFollowTheScale) {
    struct Case {
        int shift;
        std::vector<int> ticks, labels;
    };
    const auto every = [](int step, int from) {
        std::vector<int> v;
        for (int i = from; i <= 100; i += step) v.push_back(i);
        return v;
    };
    // Ticks stay 8 device pixels apart at every scale, as 8 << 0, 4 << 1, 2 << 2 and 1 << 3 are
    // all 8. Labels are 40 pixels apart, and 80 at shift 3. The lists are in image pixels and
    // exclude 0.
    const Case cases[] = {{0, every(8, 8), {40, 80}},
                          {1, every(4, 4), every(20, 20)},
                          {2, every(2, 2), every(10, 10)},
                          {3, every(1, 1), every(10, 10)}};
    for (const Case& c : cases) {
        Canvas canvas(100, 100, 1000, 1000);
        canvas.image.m_settings.alignCenter = 0;  // the image's left edge at client 0: no graduation there
        canvas.view->m_nZoomShift = c.shift;
        Bitmap32 top, left;
        // The bands are the 1000-pixel client plus 30 for the ruler's corner, 4 of margin and 26
        // of depth.
        canvas.view->DrawRulerBands({1030, 1030}, top, left);
        const FrameSettings& s = canvas.image.m_settings;
        const int rulerLeft = 30, rulerTop = 4;  // the ruler is 26 pixels deep
        std::vector<int> ticks, labels;
        for (int v : c.ticks) ticks.push_back(rulerLeft + (v << c.shift));
        for (int v : c.labels) labels.push_back(rulerLeft + (v << c.shift));
        // Short ticks reach 9 pixels up from the bottom edge, labelled ones 20.
        EXPECT_EQ(ticksAt(top, true, rulerTop + 18, s.rulerGraduationsColor, rulerLeft + 1, 1030), ticks)
            << c.shift;
        // Row 18 of the ruler is crossed by every tick. Row 17 is the first above the short ones,
        // and row 7 is the last the labelled ones reach, so these rows pin both lengths exactly.
        EXPECT_EQ(ticksAt(top, true, rulerTop + 17, s.rulerGraduationsColor, rulerLeft + 1, 1030), labels);
        EXPECT_EQ(ticksAt(top, true, rulerTop + 7, s.rulerGraduationsColor, rulerLeft + 1, 1030), labels);
        EXPECT_TRUE(ticksAt(top, true, rulerTop + 6, s.rulerGraduationsColor, rulerLeft + 1, 1030).empty());
        // Each label's digits start 5 pixels right of its tick.
        for (int x : labels) {
            // Only the presence of text is tested, so the check does not depend on the exact shape
            // of the digits.
            int ink = 0;
            for (int y = rulerTop; y < rulerTop + 14; ++y)
                for (int dx = 5; dx < 14; ++dx) ink += raster::getPixel(top, x + dx, y) == s.rulerTextColor;
            EXPECT_GT(ink, 0) << "label at " << x;
        }
        // The left ruler is the same turned.
        EXPECT_EQ(ticksAt(left, false, 4 + 7, s.rulerGraduationsColor, rulerLeft + 1, 1030), labels);
    }
}

TEST(CanvasRulers, LabelsFollowTheScroll) {
    for (int scroll : {0, -3, 5}) {
        Canvas canvas(100, 100, 400, 400);
        canvas.view->m_ptScroll = {scroll, 0};
        Bitmap32 top, left;
        canvas.view->DrawRulerBands({430, 430}, top, left);
        // 800 pixels in 400: the image starts at -200 + scroll, the labels are every 80 pixels.
        std::vector<int> labels;
        for (int v = 0; v <= 100; v += 10) {
            // At scroll 0, image column 30 falls at -200 + 240 = 40 and so at 70 in the band.
            // Columns up to 20 lie left of the client and must leave no tick.
            const int x = -200 + scroll + 8 * v;
            if (x > 0 && x < 400) labels.push_back(30 + x);
        }
        // Depth 11 is the top row of the labelled ticks, 4 + 7, so the short ones do not appear in
        // the list.
        EXPECT_EQ(ticksAt(top, true, 11, canvas.image.m_settings.rulerGraduationsColor, 31, 430), labels)
            << scroll;
    }
}

}  // namespace
}  // namespace kel::pixedit
