// The image composite of eight 1,000 x 1,000 layers, every other pixel each layer's own key colour,
// next to pixman compositing the same layers with OVER (alpha 0 at the key) into one surface
// (target: within 1.5x).

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <random>
#include <vector>

#include "pixedit/PixeditImage.h"

namespace {

using namespace kel;

constexpr int kSize = 1000;
constexpr int kLayers = 8;

raster::ColorRef keyOf(int layer) {
    return 0x010101u * static_cast<raster::ColorRef>(20 + 25 * layer);
}

// The layer's pixel at (x, y): its key on every other pixel, noise between.
std::uint32_t pixelAt(std::mt19937& random, int layer, int x, int y) {
    if ((x + y + layer) % 2 == 0) return raster::pixelOf(keyOf(layer));
    return (random() & 0xFFFFFF) | 0x000001;
}

void BM_ComposeAll(benchmark::State& state) {
    pixedit::PixeditImage image;
    image.width = kSize;
    image.height = kSize;
    image.InstallNewImage();
    for (int i = 1; i < kLayers; ++i) image.ActivateLayer(nullptr);
    std::mt19937 random(106);
    for (int line = 0; line < kLayers; ++line) {
        pixedit::CPixeditView& layer = *image.m_layers[static_cast<std::size_t>(line)];
        layer.m_crBackground = keyOf(line);
        for (int y = 0; y < kSize; ++y) {
            std::uint32_t* row = raster::pixelRow(*layer.m_pLayerBitmap, y);
            for (int x = 0; x < kSize; ++x) row[x] = pixelAt(random, line, x, y);
        }
    }
    for (auto _ : state) {
        image.ComposeAll();
        benchmark::DoNotOptimize(image.m_pFullComposite->bits());
    }
}
BENCHMARK(BM_ComposeAll)->Unit(benchmark::kMillisecond);

void BM_PixmanOver(benchmark::State& state) {
    std::vector<std::vector<std::uint32_t>> pixels(kLayers, std::vector<std::uint32_t>(kSize * kSize));
    std::vector<pixman_image_t*> layers;
    std::mt19937 random(106);
    for (int line = 0; line < kLayers; ++line) {
        const std::uint32_t key = raster::pixelOf(keyOf(line));
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const std::uint32_t p = pixelAt(random, line, x, y);
                pixels[line][y * kSize + x] = p == key ? 0 : 0xFF000000 | p;
            }
        layers.push_back(
            pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, pixels[line].data(), kSize * 4));
    }
    pixman_image_t* target = pixman_image_create_bits(PIXMAN_x8r8g8b8, kSize, kSize, nullptr, 0);
    for (auto _ : state) {
        // The bottom layer copied, the others over it.
        pixman_image_composite32(PIXMAN_OP_SRC, layers[kLayers - 1], nullptr, target, 0, 0, 0, 0, 0, 0, kSize,
                                 kSize);
        for (int line = kLayers - 2; line >= 0; --line)
            pixman_image_composite32(PIXMAN_OP_OVER, layers[line], nullptr, target, 0, 0, 0, 0, 0, 0, kSize,
                                     kSize);
        benchmark::DoNotOptimize(pixman_image_get_data(target));
    }
    pixman_image_unref(target);
    for (pixman_image_t* layer : layers) pixman_image_unref(layer);
}
BENCHMARK(BM_PixmanOver)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
