// A full render of an 800 x 600 canvas over a three-layer 1,024 x 768 image (the middle layer
// active, the others shown around it, grids on) at each zoom shift 0-6, next to pixman
// compositing the same layers and scaling the same area with its nearest filter (target: within
// 2x at every shift).

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <random>
#include <vector>

#include "pixedit/PixeditImage.h"

namespace {

using namespace kel;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kClientWidth = 800;
constexpr int kClientHeight = 600;
constexpr int kLayers = 3;

// Layers 0, 1 and 2 get the greys 40, 100 and 160 (0x282828, 0x646464, 0xA0A0A0). With all three
// channels equal, the order of red and blue in a ColorRef or a pixel makes no difference.
raster::ColorRef keyOf(int layer) {
    return 0x010101u * static_cast<raster::ColorRef>(40 + 60 * layer);
}

// Makes a chequerboard in which every second pixel is the layer's key and the rest are random
// colours. Setting the lowest bit keeps a random colour from equalling a key, whose channels are
// even. The generator advances on non-key pixels only, so both benchmarks must use the same seed
// and visit layer, y and x in the same order to get the same image.
std::uint32_t pixelAt(std::mt19937& random, int layer, int x, int y) {
    if ((x + y + layer) % 2 == 0) return raster::pixelOf(keyOf(layer));
    return (random() & 0xFFFFFF) | 0x000001;
}

void BM_RenderView(benchmark::State& state) {
    pixedit::PixeditImage image;
    image.width = kWidth;
    image.height = kHeight;
    image.InstallNewImage();
    // Starts at 1 because InstallNewImage is counted on for the first layer; the loop below
    // indexes m_layers up to 2.
    for (int i = 1; i < kLayers; ++i) image.ActivateLayer(nullptr);
    std::mt19937 random(107);
    for (int line = 0; line < kLayers; ++line) {
        pixedit::CPixeditView& layer = *image.m_layers[static_cast<std::size_t>(line)];
        layer.m_crBackground = keyOf(line);
        layer.m_bShowOnCanvas = true;
        for (int y = 0; y < kHeight; ++y) {
            std::uint32_t* row = raster::pixelRow(*layer.m_pLayerBitmap, y);
            for (int x = 0; x < kWidth; ++x) row[x] = pixelAt(random, line, x, y);
        }
    }
    pixedit::CPixeditView* active = image.m_layers[1].get();
    image.m_pActiveView = active;
    // Called after the pixels, keys and show flags of all the layers are set, and before the timed
    // loop.
    image.ComposeAroundLayer(active);
    active->m_nZoomShift = static_cast<int>(state.range(0));
    active->OnSize(kClientWidth, kClientHeight);
    for (auto _ : state) {
        active->RenderView({0, 0, kClientWidth, kClientHeight});
        benchmark::DoNotOptimize(active->m_backBuffer.bits());
    }
}
BENCHMARK(BM_RenderView)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

void BM_PixmanComposeScale(benchmark::State& state) {
    const int shift = static_cast<int>(state.range(0));
    std::vector<std::vector<std::uint32_t>> pixels(kLayers, std::vector<std::uint32_t>(kWidth * kHeight));
    std::vector<pixman_image_t*> layers;
    std::mt19937 random(107);
    for (int line = 0; line < kLayers; ++line) {
        const std::uint32_t key = raster::pixelOf(keyOf(line));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const std::uint32_t p = pixelAt(random, line, x, y);
                // Turns the key into alpha for pixman: key pixels become 0 and let the layers
                // below show through OVER, while others become opaque. The last layer is the
                // bottom one, so its key stays as an opaque colour, 0xFFA0A0A0.
                pixels[line][y * kWidth + x] = p == key && line != kLayers - 1 ? 0 : 0xFF000000 | p;
            }
        layers.push_back(
            pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, pixels[line].data(), kWidth * 4));
    }
    pixman_image_t* composite = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, nullptr, 0);
    pixman_image_t* target =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kClientWidth, kClientHeight, nullptr, 0);
    // The same area as the view shows: centred, the image's middle at the client's middle.
    const int scaledWidth = kWidth << shift, scaledHeight = kHeight << shift;
    // Negative when the scaled image is larger than the client: shift 0 gives (800 - 1024) / 2 =
    // -112 and (600 - 768) / 2 = -84.
    const int originX = (kClientWidth - scaledWidth) / 2, originY = (kClientHeight - scaledHeight) / 2;
    pixman_transform_t transform;
    // A pixman transform maps target coordinates back to the source, so enlarging by 2^shift needs
    // the scale 1 / 2^shift. In 16.16 fixed point, shift 6 gives 65536 >> 6 = 1024, exactly 1/64.
    pixman_transform_init_scale(&transform, pixman_int_to_fixed(1) >> shift, pixman_int_to_fixed(1) >> shift);
    pixman_image_set_transform(composite, &transform);
    pixman_image_set_filter(composite, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        // The composite is the destination of the layer steps and the source of the scaling step;
        // the transform is meant for the second role only.
        pixman_image_set_transform(composite, nullptr);
        pixman_image_composite32(PIXMAN_OP_SRC, layers[kLayers - 1], nullptr, composite, 0, 0, 0, 0, 0, 0,
                                 kWidth, kHeight);
        // Goes from the layer above the bottom up to layer 0, which ends on top.
        for (int line = kLayers - 2; line >= 0; --line)
            pixman_image_composite32(PIXMAN_OP_OVER, layers[line], nullptr, composite, 0, 0, 0, 0, 0, 0,
                                     kWidth, kHeight);
        pixman_image_set_transform(composite, &transform);
        const int x = std::max(originX, 0), y = std::max(originY, 0);
        // Source offsets are in scaled pixels: at shift 0, x is 0 and x - originX is 112, so
        // columns 112 to 911 fill the 800 wide target.
        pixman_image_composite32(PIXMAN_OP_SRC, composite, nullptr, target, x - originX, y - originY, 0, 0, x,
                                 y, std::min(scaledWidth, kClientWidth),
                                 std::min(scaledHeight, kClientHeight));
        benchmark::DoNotOptimize(pixman_image_get_data(target));
    }
    pixman_image_unref(target);
    pixman_image_unref(composite);
    for (pixman_image_t* layer : layers) pixman_image_unref(layer);
}
BENCHMARK(BM_PixmanComposeScale)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
