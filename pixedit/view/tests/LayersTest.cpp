// The image's layers: composites of the whole image and around the active layer (against
// ImageMagick's stack too), adding and switching layers, the canvas change of Resize and Crop and
// the clipboard history.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "PixeditTestSupport.h"
#include "ViewTestSupport.h"
#include "kelraster/Blit.h"
#include "testsupport/ScratchDir.h"

namespace kel::pixedit {
namespace {

using raster::ColorRef;
using raster::Rect;
using raster::Region;
using viewtest::makeLayers;
using viewtest::Recorder;
using viewtest::sameBitmap;
using viewtest::StandInView;

constexpr ColorRef kBackgrounds[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x808080};

// Each layer gets its background and pixels of its own: every other pixel (by a seed) its
// background, the rest noise.
void paintLayers(PixeditImage& image, std::uint32_t seed) {
    // The standard fixes the sequence of mt19937 for a given seed, so a failure shows the same
    // pixels on the next run.
    std::mt19937 random(seed);
    for (std::size_t line = 0; line < image.m_layers.size(); ++line) {
        CPixeditView& layer = *image.m_layers[line];
        // Up to four layers get four different backgrounds, so a composite that tests a pixel
        // against another layer's background gives a visible difference.
        layer.m_crBackground = kBackgrounds[line % 4];
        // The OR with 0x010101 sets the low bit of each channel, so noise can't equal one of the
        // backgrounds: 0x0000FF, 0x00FF00 and 0xFF0000 have channels of 00, and 0x808080 has even
        // ones. A pixel equal to a background is therefore always meant as background.
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                raster::setPixelV(
                    *layer.m_pLayerBitmap, x, y,
                    random() % 2 == 0 ? layer.m_crBackground : (random() & 0xFFFFFF) | 0x010101);
    }
}

// The stack by the rule: the first layer, walking from `from` toward `to`, copied, the others over
// it without their background.
ColorRef stacked(const PixeditImage& image, int x, int y, const std::vector<int>& lines) {
    // kClrInvalid stands for "no layer taken yet" and is what an empty list returns; the callers
    // pass at least one line.
    ColorRef colour = raster::kClrInvalid;
    for (int line : lines) {
        const CPixeditView& layer = *image.m_layers[static_cast<std::size_t>(line)];
        const ColorRef pixel = raster::getPixel(*layer.m_pLayerBitmap, x, y);
        // The first layer's pixel is taken even if it is its background; a later one only if it
        // differs from its own layer's background. With lines {3, 2}, a pixel 0x808080 in layer 3
        // under 0xFF0000 in layer 2 stays 0x808080, since 0xFF0000 is the background of layer 2.
        if (colour == raster::kClrInvalid || pixel != layer.m_crBackground) colour = pixel;
    }
    return colour;
}

// ASSERT_EQ returns from this helper only: the first differing pixel ends the comparison, and the
// calling test goes on with its next case. The text in `what` has to identify the case.
void expectStack(const PixeditImage& image, const raster::Bitmap32& composite, const std::vector<int>& lines,
                 const std::string& what) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            ASSERT_EQ(raster::getPixel(composite, x, y), stacked(image, x, y, lines))
                << what << " " << x << "," << y;
}

TEST(Layers, OneLayerLeavesBothNeighbourCompositesEmpty) {
    PixeditImage image;
    makeLayers(image, 16, 8, 1);
    for (bool shown : {false, true}) {
        image.m_layers[0]->m_bShowOnCanvas = shown;
        // Both flags start as true, so a false afterwards was set by ComposeAroundLayer and is not
        // left over from before.
        image.m_bHasBelow = image.m_bHasAbove = true;
        image.ComposeAroundLayer(image.m_pActiveView);
        EXPECT_FALSE(image.m_bHasBelow);
        EXPECT_FALSE(image.m_bHasAbove);
    }
}

TEST(Layers, ComposeAroundLayerTakesTheLayersShownOnTheCanvas) {
    PixeditImage image;
    makeLayers(image, 12, 10, 4);
    paintLayers(image, 7);
    for (int active : {1, 2}) {
        for (int shown = 0; shown < 16; ++shown) {
            for (int line = 0; line < 4; ++line) image.m_layers[line]->m_bShowOnCanvas = (shown >> line) & 1;
            image.ComposeAroundLayer(image.m_layers[active].get());
            std::vector<int> below, above;
            for (int line = 3; line > active; --line)
                if ((shown >> line) & 1) below.push_back(line);
            for (int line = active - 1; line >= 0; --line)
                if ((shown >> line) & 1) above.push_back(line);
            const std::string what = "active " + std::to_string(active) + " shown " + std::to_string(shown);
            // An empty side is reported by its flag alone; the composite's pixels are compared
            // only where the flag should be true.
            EXPECT_EQ(image.m_bHasBelow, !below.empty()) << what;
            EXPECT_EQ(image.m_bHasAbove, !above.empty()) << what;
            if (!below.empty()) expectStack(image, *image.m_pBelowComposite, below, what + " below");
            if (!above.empty()) {
                expectStack(image, *image.m_pAboveComposite, above, what + " above");
                // The lowest shown layer above the active one is copied with its background, so
                // that colour is left wherever nothing above covers the active layer, and it must
                // be the key. Active 2 with shown 3 gives {1, 0}, and the key is kBackgrounds[1],
                // 0x00FF00.
                EXPECT_EQ(image.m_crAboveKey, kBackgrounds[above.front()]) << what;
            }
        }
    }
}

TEST(Layers, ComposeAllDrawsTheBottomVisibleLayerOpaque) {
    PixeditImage image;
    makeLayers(image, 12, 10, 4);
    paintLayers(image, 11);
    // The loop starts at 1 because mask 0 has no bottom layer to copy; that case follows the loop
    // with a rule of its own.
    for (int visible = 1; visible < 16; ++visible) {
        for (int line = 0; line < 4; ++line) image.m_layers[line]->m_bVisible = (visible >> line) & 1;
        image.ComposeAll();
        std::vector<int> lines;
        for (int line = 3; line >= 0; --line)
            if ((visible >> line) & 1) lines.push_back(line);
        expectStack(image, *image.m_pFullComposite, lines, "visible " + std::to_string(visible));
        // One visible layer: that layer as it is, its background colour included.
        if (lines.size() == 1) {
            EXPECT_TRUE(sameBitmap(*image.m_pFullComposite, *image.m_layers[lines[0]]->m_pLayerBitmap));
        }
    }
    // No visible layer: the composite keeps what it had.
    const raster::Bitmap32 before = raster::copyBitmap32(*image.m_pFullComposite);
    // The composite was copied before the layers are hidden, so the comparison shows that
    // ComposeAll leaves the old pixels alone and doesn't clear them.
    for (auto& layer : image.m_layers) layer->m_bVisible = false;
    image.ComposeAll();
    EXPECT_TRUE(sameBitmap(*image.m_pFullComposite, before));
}

// Composing an area again after the layers changed there gives what composing everything gives.
TEST(Layers, ComposeAllOverAnAreaEqualsTheWholeComposeAfterAChangeThere) {
    PixeditImage image;
    makeLayers(image, 12, 10, 4);
    paintLayers(image, 5);
    std::mt19937 random(9);
    for (int visible : {15, 5, 8, 6}) {
        for (int line = 0; line < 4; ++line) image.m_layers[line]->m_bVisible = (visible >> line) & 1;
        image.ComposeAll();
        // One area lies inside the image, one reaches past the top left, one past the bottom
        // right, and one is the whole image. ComposeAll gets them unclipped: {10, 8, 20, 20}
        // covers only the pixels 10 to 11 by 8 to 9 of the 12 x 10 image.
        for (const Rect& area :
             {Rect{3, 2, 9, 7}, Rect{-4, -4, 5, 3}, Rect{10, 8, 20, 20}, Rect{0, 0, 12, 10}}) {
            // Hidden layers change too. The loop bounds are clipped to the image, so no pixel
            // outside the area changes and the earlier full compose stays right there.
            for (auto& layer : image.m_layers)
                for (int y = std::max(area.top, 0); y < std::min(area.bottom, 10); ++y)
                    for (int x = std::max(area.left, 0); x < std::min(area.right, 12); ++x)
                        raster::setPixelV(*layer->m_pLayerBitmap, x, y,
                                          random() % 2 == 0 ? layer->m_crBackground : random() & 0xFFFFFF);
            image.ComposeAll(&area);
            // The partial result has to be copied before the next ComposeAll, which writes into
            // the same m_pFullComposite.
            const raster::Bitmap32 partial = raster::copyBitmap32(*image.m_pFullComposite);
            image.ComposeAll();
            EXPECT_TRUE(viewtest::sameBytes(partial, *image.m_pFullComposite))
                << "visible " << visible << " area " << area.left << "," << area.top;
        }
    }
}

// The same four layers stacked by ImageMagick, each over the ones below without its key colour.
TEST(Layers, ComposeAllEqualsImageMagicksStack) {
    if (!std::filesystem::exists("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
    testsupport::ScratchDir dir{"pixeditcompose"};
    for (std::uint32_t seed : {1u, 2u}) {
        PixeditImage image;
        makeLayers(image, 64, 64, 4);
        paintLayers(image, seed);
        image.ComposeAll();
        std::vector<std::string> argv = {"/usr/bin/convert"};
        for (int line = 3; line >= 0; --line) {
            const auto file = dir.path() / ("layer" + std::to_string(line) + ".ppm");
            test::writePpm(file, *image.m_layers[line]->m_pLayerBitmap);
            // The bottom layer opens the command as the plain base image and gets no -transparent,
            // so its background stays opaque as in ComposeAll.
            if (line == 3) {
                argv.push_back(file.string());
                continue;
            }
            const ColorRef key = image.m_layers[line]->m_crBackground;
            char hex[16];
            // ImageMagick reads the hex form with red first, so the channels are taken out one by
            // one and don't depend on the byte order of ColorRef. The text needs 8 of the 16
            // bytes: "#", six digits and the terminating null.
            std::snprintf(hex, sizeof hex, "#%02X%02X%02X", raster::redOf(key), raster::greenOf(key),
                          raster::blueOf(key));
            // The parentheses limit -transparent to the layer just read; without them it would
            // also clear that colour from the stack built so far. -composite then lays the layer
            // over that stack.
            argv.insert(argv.end(), {"(", file.string(), "-transparent", hex, ")", "-composite"});
        }
        const auto out = dir.path() / "stack.ppm";
        argv.insert(argv.end(), {"-alpha", "off", out.string()});
        test::run(argv);
        const std::vector<ColorRef> theirs = test::imageMagickColours(out);
        // The size has to be asserted first, since the loop below indexes `theirs` up to 64 * 64 -
        // 1.
        ASSERT_EQ(theirs.size(), 64u * 64u);
        // Differences are counted instead of ending at the first, so a failure tells a stray pixel
        // from a wholly wrong stack.
        int apart = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                apart += raster::getPixel(*image.m_pFullComposite, x, y) != theirs[y * 64 + x];
        EXPECT_EQ(apart, 0) << "seed " << seed;
    }
}

TEST(Layers, AddLayerFromCopiesPixelsAndMasksTheBackgroundAtSixteenBits) {
    // White is masked only at depth 16 with no palette entries: 0xFF keeps its upper 5 bits as
    // 0xF8 in two channels and its upper 6 as 0xFC in green. With 256 entries, or at depth 0 or 8,
    // it stays 0xFFFFFF.
    struct Case {
        std::uint16_t entries;
        std::int32_t depth;
        ColorRef background;
    } cases[] = {{0, 16, 0xF8FCF8}, {0, 0, 0xFFFFFF}, {256, 16, 0xFFFFFF}, {0, 8, 0xFFFFFF}};
    for (const Case& c : cases) {
        PixeditImage image;
        makeLayers(image, 9, 7, 1);
        image.palette.entryCount = c.entries;
        image.colourDepth = c.depth;
        paintLayers(image, 3);
        const CPixeditView& source = *image.m_layers[0];
        std::unique_ptr<CPixeditView> layer = image.AddLayerFrom(source);
        EXPECT_NE(dynamic_cast<StandInView*>(layer.get()), nullptr);
        EXPECT_EQ(layer->m_crBackground, c.background) << c.entries << " " << c.depth;
        // The masking touches only the background value; the pixels are copied unchanged even at
        // sixteen bits.
        EXPECT_TRUE(sameBitmap(*layer->m_pLayerBitmap, *source.m_pLayerBitmap));
        // AddLayerFrom hands the layer to its caller and does not enter it in m_layers, hence line
        // -1.
        EXPECT_EQ(image.LineOf(layer.get()), -1);
    }
}

TEST(Layers, ActivateLayerAddsAboveTheSelectedLineAndHonoursTheTool) {
    PixeditImage image;
    Recorder recorder;
    // The recorder has to be attached before makeLayers, or the status text checked below would
    // not be recorded.
    image.m_pRepaint = &recorder;
    makeLayers(image, 8, 8, 3);
    ASSERT_EQ(image.m_layers.size(), 3u);
    EXPECT_EQ(image.m_pActiveView, image.m_layers[0].get());
    EXPECT_EQ(recorder.status, "Size:8 x 8, Scale:800%");

    // A new layer goes above the selected line and takes the current one's background.
    image.m_nSelectedLine = 2;
    image.m_pActiveView->m_crBackground = 0x123456;
    CPixeditView* bottom = image.m_layers[2].get();
    CPixeditView* added = image.ActivateLayer(nullptr);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(image.LineOf(added), 2);
    EXPECT_EQ(image.LineOf(bottom), 3);
    // The selected line keeps its number and so now names the new layer, not the one that was
    // selected before.
    EXPECT_EQ(image.m_nSelectedLine, 2);
    EXPECT_EQ(added->m_crBackground, 0x123456u);
    EXPECT_EQ(raster::getPixel(*added->m_pLayerBitmap, 3, 3), 0x123456u);
    // Without a selected line it goes to the end.
    image.m_nSelectedLine = -1;
    EXPECT_EQ(image.LineOf(image.ActivateLayer(nullptr)), 4);

    // The target is the current one: nothing changes.
    EXPECT_EQ(image.ActivateLayer(image.m_pActiveView), image.m_pActiveView);
    // A tool that will not be left keeps the layer.
    auto* current = static_cast<StandInView*>(image.m_pActiveView);
    current->m_bToolHolds = true;
    // A null result is the refusal, both for a switch and for an addition. The active layer and
    // the count of 5 (three made, two added) must stay as they were.
    EXPECT_EQ(image.ActivateLayer(bottom), nullptr);
    EXPECT_EQ(image.ActivateLayer(nullptr), nullptr);
    EXPECT_EQ(image.m_pActiveView, current);
    EXPECT_EQ(image.m_layers.size(), 5u);
    current->m_bToolHolds = false;
    EXPECT_EQ(image.ActivateLayer(bottom), bottom);
    EXPECT_EQ(image.m_pActiveView, bottom);
}

TEST(Layers, InstallingANewImageKeepsOnlyTheActiveLayer) {
    PixeditImage image;
    makeLayers(image, 8, 8, 3);
    CPixeditView* active = image.m_pActiveView;
    // The state set here (a floating drawing, another zoom, the modified flag) is what
    // InstallNewImage has to reset.
    active->m_pCurrentDrawing = std::make_unique<CContents>();
    active->m_nZoomShift = 5;
    image.palette.entryCount = 0;
    image.colourDepth = 16;
    image.m_bModified = true;
    image.InstallNewImage();
    ASSERT_EQ(image.m_layers.size(), 1u);
    // The same layer object survives, so pointers to the active layer stay valid; pointers to the
    // other two layers do not.
    EXPECT_EQ(image.m_layers[0].get(), active);
    EXPECT_FALSE(active->m_pCurrentDrawing);
    EXPECT_EQ(active->m_nZoomShift, 3);
    EXPECT_EQ(active->m_crBackground, 0xF8FCF8u);
    EXPECT_EQ(raster::getPixel(*active->m_pLayerBitmap, 0, 0), 0xF8FCF8u);
    EXPECT_FALSE(image.m_bModified);
    EXPECT_TRUE(image.m_pFullComposite && image.m_pBelowComposite && image.m_pAboveComposite);
}

TEST(Canvas, CropToAnEllipseFillsOutsideItWithEachLayersBackground) {
    PixeditImage image;
    makeLayers(image, 40, 30, 2);
    paintLayers(image, 5);
    // SetCanvasRect replaces the pixels of each layer, so the expected colours must come from
    // copies made before it.
    std::vector<raster::Bitmap32> old;
    for (auto& layer : image.m_layers) {
        old.push_back(raster::copyBitmap32(*layer->m_pLayerBitmap));
        layer->m_pSelection = std::make_unique<CSelection>();
        // The selection and the undo record belong to the 40 x 30 canvas; both must be gone from
        // each layer after the crop, not only from the active one.
        layer->m_imageHistory.Push(std::make_unique<CPixelAction>(layer.get(), nullptr));
    }
    const Rect box{10, 5, 31, 22};
    const Region ellipse = Region::fromEllipse(box);
    // The region is given in the coordinates of the old image, like the box. Right and bottom are
    // exclusive: 31 - 10 = 21 wide and 22 - 5 = 17 high.
    image.SetCanvasRect(box, &ellipse);
    EXPECT_EQ(image.width, 21);
    EXPECT_EQ(image.height, 17);
    EXPECT_EQ(image.m_pFullComposite->width(), 21);
    for (std::size_t line = 0; line < 2; ++line) {
        const CPixeditView& layer = *image.m_layers[line];
        EXPECT_FALSE(layer.m_pSelection);
        EXPECT_EQ(layer.m_imageHistory.size(), 0);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 21; ++x) {
                // New pixel (x, y) was old pixel (x + 10, y + 5). New (0, 0) is the corner of the
                // box, outside the ellipse, and so gets the layer's background.
                const ColorRef expected = ellipse.contains(x + 10, y + 5)
                                              ? raster::getPixel(old[line], x + 10, y + 5)
                                              : layer.m_crBackground;
                ASSERT_EQ(raster::getPixel(*layer.m_pLayerBitmap, x, y), expected)
                    << line << ": " << x << "," << y;
            }
    }
}

TEST(Canvas, ResizeRoundsUpToTheIntervalButNotPastTheMaximum) {
    // A size is rounded up to a multiple of the interval; if that passes the maximum, the largest
    // multiple within it is used. At interval 16, 99 rounds to 112: with maximum 100 it becomes
    // 96, with 112 it stays 112. Even 100 itself becomes 96 under maximum 100. A maximum of 0 sets
    // no limit.
    struct Case {
        std::int32_t interval, maximum, asked, made;
    } cases[] = {
        {8, 0, 37, 40},    {8, 0, 20, 24},     {16, 100, 99, 96}, {16, 100, 100, 96}, {16, 100, 96, 96},
        {16, 100, 40, 48}, {16, 112, 99, 112}, {1, 100, 99, 99},  {16, 0, 99, 112},
    };
    for (const Case& c : cases) {
        PixeditImage image;
        makeLayers(image, 30, 16, 1);
        image.m_layers[0]->m_crBackground = 0x00FFFF;
        image.interval = c.interval;
        image.maxWidth = image.maxHeight = c.maximum;
        image.SetCanvasRect({0, 0, c.asked, c.asked}, nullptr);
        EXPECT_EQ(image.width, c.made) << c.interval << " " << c.maximum << " " << c.asked;
        EXPECT_EQ(image.height, c.made);
    }
    // 30 x 16 resized to 37 x 20 at interval 8: 40 x 24, the new area background.
    PixeditImage image;
    makeLayers(image, 30, 16, 1);
    paintLayers(image, 9);
    const raster::Bitmap32 old = raster::copyBitmap32(*image.m_layers[0]->m_pLayerBitmap);
    image.interval = 8;
    image.SetCanvasRect({0, 0, 37, 20}, nullptr);
    ASSERT_EQ(image.width, 40);
    ASSERT_EQ(image.height, 24);
    // This reference is used again after the second SetCanvasRect: the layer object stays and only
    // its bitmap changes, so the bitmap is reached through m_pLayerBitmap each time.
    const CPixeditView& layer = *image.m_layers[0];
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(raster::getPixel(*layer.m_pLayerBitmap, x, y),
                      x < 30 && y < 16 ? raster::getPixel(old, x, y) : layer.m_crBackground);
    // A rectangle reaching left and up of the image moves the pixels right and down.
    image.interval = 1;
    // The canvas becomes 43 x 26, and interval 1 leaves that unrounded. Old (0, 0) lands on (3,
    // 2), while (2, 2) lies in the three new columns on the left.
    image.SetCanvasRect({-3, -2, 40, 24}, nullptr);
    EXPECT_EQ(raster::getPixel(*layer.m_pLayerBitmap, 3, 2), raster::getPixel(old, 0, 0));
    EXPECT_EQ(raster::getPixel(*layer.m_pLayerBitmap, 2, 2), layer.m_crBackground);
}

// Makes a 10 x 10 clipping whose only point is its top left corner. It starts away from the
// origin, at (20, 7) for n = 15, so the test can see that a push moves both bounds and points.
std::unique_ptr<CClipping> clipping(int n) {
    auto drawing = std::make_unique<CContents>();
    drawing->m_bounds = {n + 5, 7, n + 15, 17};
    drawing->m_points = {{n + 5, 7}};
    return std::make_unique<CClipping>(std::move(drawing));
}

TEST(Clipboard, TheSixteenthPushDropsTheOldest) {
    PixeditImage image;
    Recorder recorder;
    image.m_pRepaint = &recorder;
    // These pointers serve only for comparing identity, since PushClipboardHistory takes ownership
    // of each clipping.
    std::vector<const CClipping*> pushed;
    std::unique_ptr<CClipping> out;
    for (int n = 0; n < 16; ++n) {
        auto clip = clipping(n);
        pushed.push_back(clip.get());
        image.PushClipboardHistory(std::move(clip), &out);
        // `out` stays null while there is room and receives the dropped clipping on the sixteenth
        // push, which leaves 15 entries.
        EXPECT_EQ(out.get(), n == 15 ? pushed[0] : nullptr) << n;
    }
    ASSERT_EQ(image.m_clipboardHistory.size(), 15u);
    EXPECT_EQ(image.m_clipboardHistory.front().get(), pushed[1]);
    EXPECT_EQ(image.m_clipboardHistory.back().get(), pushed[15]);
    EXPECT_EQ(recorder.clipboardLists, 16);
    // Each object was moved to start at (0, 0).
    EXPECT_EQ(image.m_clipboardHistory.back()->m_pDrawing->m_bounds, (Rect{0, 0, 10, 10}));
    EXPECT_EQ(image.m_clipboardHistory.back()->m_pDrawing->m_points[0], (raster::Point{0, 0}));

    image.TakeClipboardHistory(15, &out);  // past the end: ignored
    EXPECT_EQ(out.get(), pushed[0]);
    // After the drop the list holds pushed[1] to pushed[15], so index 3 is pushed[4]. The entry
    // leaves the list and its ownership passes to `out`.
    image.TakeClipboardHistory(3, &out);
    EXPECT_EQ(out.get(), pushed[4]);
    EXPECT_EQ(image.m_clipboardHistory.size(), 14u);
    // Without an `out` argument the entry is just removed: pushed[1] goes and pushed[2] moves to
    // the front.
    image.TakeClipboardHistory(0);
    EXPECT_EQ(image.m_clipboardHistory.front().get(), pushed[2]);
    image.ResetImage();
    EXPECT_TRUE(image.m_clipboardHistory.empty());
    EXPECT_FALSE(image.m_pFullComposite);
}

}  // namespace
}  // namespace kel::pixedit
