/*
 * Checks layer blending and composition against four yardsticks: a plain reference, every
 * combination of colour, alpha and background, hand-worked pixels, and two other implementations.
 * Random scenes come from fixed seeds and feed both the reference test and the peer comparisons.
 * The reference must match exactly, as it rounds the way the library does. The peers round in
 * their own way, so compareStepwise starts them from our canvas at every layer and allows a small
 * difference.
 */
#include <gtest/gtest.h>
#include <pixman.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "PictureTestSupport.h"
#include "kelpicture/PictureHelpers.h"
#include "kelpicture/VideoCompose.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

using namespace kel::picture;
using keltest::Bgra;

namespace {

// Straight-alpha pixels, top row first, and where the top-left corner goes.
struct PlainLayer {
    std::int32_t width = 0, height = 0, x = 0, y = 0;
    std::vector<Bgra> pixels;
};

// The reference, written apart from the library on purpose: each layer pixel is premultiplied
// with integer division and blended over the canvas pixel under it, alpha alike.
void referenceDraw(std::vector<Bgra>& canvas, std::int32_t canvasWidth, std::int32_t canvasHeight,
                   const PlainLayer& layer) {
    // Walks the whole layer and tests each pixel for being on the canvas, instead of computing an
    // overlap as DrawLayer does, so a clipping mistake there would show up as a difference.
    for (std::int32_t ly = 0; ly < layer.height; ++ly) {
        for (std::int32_t lx = 0; lx < layer.width; ++lx) {
            const std::int64_t cx = std::int64_t{layer.x} + lx, cy = std::int64_t{layer.y} + ly;
            if (cx < 0 || cy < 0 || cx >= canvasWidth || cy >= canvasHeight) continue;
            const Bgra& s = layer.pixels[std::size_t(ly) * layer.width + lx];
            Bgra& d = canvas[std::size_t(cy) * canvasWidth + std::size_t(cx)];
            const int a = s[3];
            // The two products are rounded down separately, as in the library. With s = 200, a =
            // 128 and d = 100 they give 100 + 49 = 149, where a single division of the sum would
            // give 150.
            for (int c = 0; c < 3; ++c)
                d[c] = static_cast<std::uint8_t>(s[c] * a / 255 + d[c] * (255 - a) / 255);
            d[3] = static_cast<std::uint8_t>(a + d[3] * (255 - a) / 255);
        }
    }
}

// The height is taken without its sign; pixels are listed top row first whichever way the picture
// lies in memory.
PlainLayer plainOf(const Picture& picture, std::int32_t x, std::int32_t y) {
    return {picture.width(), picture.height(), x, y, keltest::pixelsOf(picture)};
}

// The layers are in the order ComposeLayers takes them: image, animation, text.
struct Scene {
    Picture canvas;
    Layer layers[3];
};

Scene randomScene(std::mt19937& random) {
    // From 1 to most, so no picture is created with an empty side.
    auto size = [&](int most) { return std::int32_t(1 + random() % most); };
    auto orientation = [&](std::int32_t rows) { return random() % 2 ? rows : -rows; };
    Scene scene;
    const std::int32_t width = size(40), height = size(40);
    // About one canvas in three is opaque white; the others have random pixels, alpha included, so
    // blending onto a partly transparent canvas is covered too.
    if (random() % 3 == 0)
        CreateFilledBitmap(scene.canvas, width, orientation(height), Transparency::Opaque, kWhite);
    else
        scene.canvas = keltest::randomPicture(random, width, orientation(height));
    for (Layer& layer : scene.layers) {
        if (random() % 6 == 0) continue;  // an empty layer
        layer.picture = keltest::randomPicture(random, size(50), orientation(size(50)));
        // Offsets run from -55 to 54. With layers up to 50 and canvases up to 40 pixels a side,
        // that covers layers wholly off any edge as well as partial overlaps.
        layer.position.left = std::int32_t(random() % 110) - 55;
        layer.position.top = std::int32_t(random() % 110) - 55;
    }
    return scene;
}

TEST(ComposeTest, RandomLayersAtRandomPlacesMatchThePlainReference) {
    std::mt19937 random(2026);
    for (int trial = 0; trial < 300; ++trial) {
        Scene scene = randomScene(random);
        // Taken before composing, because ComposeLayers changes the canvas in place.
        std::vector<Bgra> expected = keltest::pixelsOf(scene.canvas);
        for (const Layer& layer : scene.layers)
            if (layer.picture.hasBitmap())
                referenceDraw(expected, scene.canvas.width(), scene.canvas.height(),
                              plainOf(layer.picture, layer.position.left, layer.position.top));
        ASSERT_EQ(ComposeLayers(scene.canvas, scene.layers[0], scene.layers[1], scene.layers[2]),
                  kel::base::S_OK);
        ASSERT_EQ(keltest::pixelsOf(scene.canvas), expected) << "trial " << trial;
    }
}

TEST(ComposeTest, EveryColourAlphaAndBackgroundBlendsExactly) {
    // Column c (the last repeats 255, so that odd widths are covered), row a: colour c, alpha a.
    Picture layer;
    // 257 is 64 blocks of four plus one, so the last column goes through the single-pixel path of
    // the row routines and the others through the vector path. This layer is top-down and the
    // canvases below are bottom-up, which mixes the orientations as well.
    ASSERT_TRUE(CreateFilledBitmap(layer, 257, -256, Transparency::Opaque, 0));
    for (std::int32_t a = 0; a < 256; ++a)
        for (std::int32_t c = 0; c < 257; ++c) {
            const auto value = static_cast<std::uint8_t>(std::min(c, 255));
            keltest::setPixel(layer, c, a, Bgra{value, value, value, static_cast<std::uint8_t>(a)});
        }
    Picture premultiplied;
    ASSERT_TRUE(PremultiplyInto(layer, premultiplied));
    // Mismatches are counted and reported once per stage, since there are 65792 pixels in each of
    // the 257 pictures compared.
    int wrong = 0;
    for (std::int32_t a = 0; a < 256; ++a)
        for (std::int32_t c = 0; c < 257; ++c) {
            const auto value = static_cast<std::uint8_t>(std::min(c, 255) * a / 255);
            wrong += keltest::pixelAt(premultiplied, c, a) !=
                     Bgra{value, value, value, static_cast<std::uint8_t>(a)};
        }
    EXPECT_EQ(wrong, 0) << "premultiplied pixels off";
    for (int below = 0; below < 256; ++below) {
        Picture canvas;
        // The multiplication puts the same value into all three colour bytes: 128 gives
        // 0x00808080. The alpha needs the separate call below, as a filled bitmap has only 0 or
        // 255.
        ASSERT_TRUE(CreateFilledBitmap(canvas, 257, 256, Transparency::Opaque, 0x00010101u * below));
        ASSERT_TRUE(SetBitmapAlpha(canvas, static_cast<std::uint8_t>(below)));
        ASSERT_TRUE(DrawLayer(layer, 0, 0, canvas));
        for (std::int32_t a = 0; a < 256; ++a)
            for (std::int32_t c = 0; c < 257; ++c) {
                // One value serves colour and alpha, because all four bytes of the canvas are
                // equal. With below = 100 and a = 128 it is 49, so the alpha becomes 177.
                const int kept = below * (255 - a) / 255;
                const auto colour = static_cast<std::uint8_t>(std::min(c, 255) * a / 255 + kept);
                const Bgra expected{colour, colour, colour, static_cast<std::uint8_t>(a + kept)};
                wrong += keltest::pixelAt(canvas, c, a) != expected;
            }
    }
    EXPECT_EQ(wrong, 0) << "blended pixels off";
}

TEST(ComposeTest, LayersFarOffOrAtExtremePositionsLeaveTheCanvasAlone) {
    std::mt19937 random(99);
    const Picture layer = keltest::randomPicture(random, 6, -5);
    // The layer is 6 x 5 and the canvas 10 x 8, so the first four places touch an edge from
    // outside without covering a pixel. At INT_MAX - 2 the layer's right edge is past the 32-bit
    // range; a sum that wrapped there would clip wrongly.
    const std::int32_t positions[][2] = {{-6, 0},         {10, 0},      {0, -5},      {0, 8},
                                         {INT_MIN, 0},    {INT_MAX, 3}, {2, INT_MAX}, {INT_MIN, INT_MIN},
                                         {INT_MAX - 2, 0}};
    for (const auto& at : positions) {
        Picture canvas = keltest::randomPicture(random, 10, 8);
        const std::vector<Bgra> before = keltest::pixelsOf(canvas);
        // A layer that misses the canvas is a success, not a failure.
        ASSERT_TRUE(DrawLayer(layer, at[0], at[1], canvas));
        EXPECT_EQ(keltest::pixelsOf(canvas), before) << at[0] << ", " << at[1];
    }
}

TEST(ComposeTest, TextOverAnimationOverImageOnWhite) {
    Picture canvas;
    ASSERT_TRUE(CreateFilledBitmap(canvas, 3, -1, Transparency::Opaque, kWhite));
    Layer image, animation, text;
    // Opaque red image, half-covering green animation, blue text on the middle pixel only.
    ASSERT_TRUE(CreateFilledBitmap(image.picture, 2, -1, Transparency::Opaque, 0x000000FF));
    // Green with alpha 0 premultiplies to nothing, so it must not tint what is below. Only the
    // middle pixel, set opaque next, shows.
    ASSERT_TRUE(CreateFilledBitmap(animation.picture, 3, 1, Transparency::Transparent, 0x0000FF00));
    keltest::setPixel(animation.picture, 1, 0, Bgra{0, 255, 0, 255});
    ASSERT_TRUE(CreateFilledBitmap(text.picture, 1, -1, Transparency::Opaque, 0x00FF0000));
    // ComposeLayers uses just the left and top of this rectangle; the extent comes from the
    // picture.
    text.position = {1, 0, 2, 1};
    Layer none;
    // From left to right the result is the red image, the opaque green pixel, and the white canvas
    // where the image does not reach and the animation is transparent.
    ASSERT_EQ(ComposeLayers(canvas, image, animation, none), kel::base::S_OK);
    EXPECT_EQ(keltest::pixelsOf(canvas),
              (std::vector<Bgra>{{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 255, 255, 255}}));
    // Drawn onto the canvas already composed, so the blue text replaces the green pixel.
    ASSERT_EQ(ComposeLayers(canvas, none, none, text), kel::base::S_OK);
    EXPECT_EQ(keltest::pixelAt(canvas, 1, 0), (Bgra{255, 0, 0, 255}));

    // A 16-bit canvas passes while there is nothing to draw and fails at the first layer.
    Picture packed;
    ASSERT_TRUE(packed.create(3, 1, keltest::pixelFormat(16)));
    EXPECT_EQ(ComposeLayers(packed, none, none, none), kel::base::S_OK);
    EXPECT_EQ(ComposeLayers(packed, image, none, none), kel::base::E_FAIL);
}

// Our blend of one premultiplied layer against another's, step by step from the same canvas.
// Each step may round differently, so each is compared on its own.
template <typename PeerDraw>
void compareStepwise(std::mt19937& random, int trials, int tolerance, PeerDraw peerDraw) {
    for (int trial = 0; trial < trials; ++trial) {
        Scene scene = randomScene(random);
        // Peers read opaque canvases.
        SetBitmapAlpha(scene.canvas, 255);
        for (const Layer& layer : scene.layers) {
            if (!layer.picture.hasBitmap()) continue;
            // The peer starts from our result of the previous step, so rounding differences do not
            // add up over the layers and the tolerance applies to a single blend.
            const std::vector<Bgra> before = keltest::pixelsOf(scene.canvas);
            ASSERT_TRUE(DrawLayer(layer.picture, layer.position.left, layer.position.top, scene.canvas));
            const std::vector<Bgra> ours = keltest::pixelsOf(scene.canvas);
            const std::vector<Bgra> theirs =
                peerDraw(before, scene.canvas.width(), scene.canvas.height(),
                         plainOf(layer.picture, layer.position.left, layer.position.top));
            if (testing::Test::HasFatalFailure()) return;
            // Must precede the loop, which indexes both lists: a peer whose tool failed may return
            // fewer pixels.
            ASSERT_EQ(theirs.size(), ours.size());
            // Alpha is compared as well. On an opaque canvas ours comes to a + 255 x (255 - a) /
            // 255 = 255 for any a.
            for (std::size_t index = 0; index < ours.size(); ++index)
                for (int c = 0; c < 4; ++c)
                    ASSERT_LE(std::abs(int(ours[index][c]) - int(theirs[index][c])), tolerance)
                        << "trial " << trial << " pixel " << index << " channel " << c;
        }
    }
}

// pixman's OVER of the premultiplied layer (its a8r8g8b8 is premultiplied BGRA in memory).
std::vector<Bgra> pixmanDraw(std::vector<Bgra> canvas, std::int32_t width, std::int32_t height,
                             const PlainLayer& layer) {
    // A copy, because the layer's pixels are premultiplied in place below.
    std::vector<Bgra> source = layer.pixels;
    for (Bgra& p : source)
        for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(p[c] * p[3] / 255);
    // Both images work directly on the vectors' memory, with rows of width x 4 bytes, so source
    // and canvas must outlive them.
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, layer.width, layer.height,
                                 reinterpret_cast<std::uint32_t*>(source.data()), layer.width * 4);
    pixman_image_t* dst = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, width, height, reinterpret_cast<std::uint32_t*>(canvas.data()), width * 4);
    // The layer is read from its own corner and placed at (x, y); pixman clips it to the canvas.
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, layer.x, layer.y, layer.width,
                             layer.height);
    // Releases the image objects but not the pixels, which belong to the vectors, so the canvas
    // can still be returned.
    pixman_image_unref(src);
    pixman_image_unref(dst);
    return canvas;
}

TEST(ComposeTest, BlendAgreesWithPixmanOverWithinOne) {
    std::mt19937 random(17);
    compareStepwise(random, 200, 1, pixmanDraw);
}

// ImageMagick's composite -compose over of the straight-alpha layer, through PAM and PPM files.
class MagickOver {
public:
    explicit MagickOver(std::string composite) : m_composite(std::move(composite)) {}

    std::vector<Bgra> operator()(const std::vector<Bgra>& canvas, std::int32_t width, std::int32_t height,
                                 const PlainLayer& layer) {
        // Every call writes the same three names, so calls on one object must follow one another.
        const auto base = m_dir.path() / "base.ppm", overlay = m_dir.path() / "layer.pam",
                   out = m_dir.path() / "out.ppm";
        // The unnamed stream is closed at the end of the statement, so the file is complete before
        // the tool reads it. The base has no alpha, which fits the opaque canvases of
        // compareStepwise.
        std::ofstream(base, std::ios::binary) << "P6\n"
                                              << width << ' ' << height << "\n255\n"
                                              << rgbOf(canvas, 3);
        std::ofstream(overlay, std::ios::binary) << "P7\nWIDTH " << layer.width << "\nHEIGHT " << layer.height
                                                 << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                                                 << rgbOf(layer.pixels, 4);
        char geometry[32];
        // The forced signs give the offset form the tool expects: -5 and 12 become -5+12. Two
        // numbers of at most 11 characters and the terminator fit the 32 bytes.
        std::snprintf(geometry, sizeof geometry, "%+d%+d", layer.x, layer.y);
        // composite takes the overlay first and the background second.
        const auto result =
            kel::testsupport::runTool({m_composite, "-compose", "over", "-geometry", geometry,
                                       overlay.string(), base.string(), "-depth", "8", out.string()});
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns
        // void.
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        std::ifstream in(out, std::ios::binary);
        std::string magic;
        int w = 0, h = 0, maxval = 0;
        in >> magic >> w >> h >> maxval;
        // Skips exactly the one whitespace byte after the header. Skipping more could swallow
        // pixel bytes that happen to have a whitespace value.
        in.get();
        EXPECT_EQ(magic, "P6");
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        EXPECT_EQ(maxval, 255);
        const std::string rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<Bgra> pixels;
        // Red, green, blue in the file becomes blue, green, red here, with alpha 255 since PPM has
        // none. An incomplete last pixel is dropped, and the size check in compareStepwise then
        // fails.
        for (std::size_t at = 0; at + 3 <= rgb.size(); at += 3)
            pixels.push_back(
                Bgra{std::uint8_t(rgb[at + 2]), std::uint8_t(rgb[at + 1]), std::uint8_t(rgb[at]), 255});
        return pixels;
    }

private:
    // Red, green, blue (and alpha when channels is 4) of every pixel.
    static std::string rgbOf(const std::vector<Bgra>& pixels, int channels) {
        std::string bytes;
        for (const Bgra& p : pixels) {
            // Swaps to the files' red-first order; the alpha stays straight, not premultiplied.
            bytes += {char(p[2]), char(p[1]), char(p[0])};
            if (channels == 4) bytes += char(p[3]);
        }
        return bytes;
    }

    std::string m_composite;
    kel::testsupport::ScratchDir m_dir{"kelpicture"};
};

TEST(ComposeTest, BlendAgreesWithImageMagickOverWithinTwo) {
    const std::string composite = kel::testsupport::findProgram("composite");
    // Without the tool the test is skipped, not failed.
    if (composite.empty())
        GTEST_SKIP() << "ImageMagick's composite is not installed (scripts/setup installs it)";
    std::mt19937 random(23);
    // Each layer that is not empty starts the tool once, so 12 trials mean at most 36 runs.
    compareStepwise(random, 12, 2, MagickOver(composite));
}

}  // namespace
