// One video mixer frame: three full-screen straight-alpha layers premultiplied and blended onto
// opaque white, then rendered into an RGB32 sample; next to pixman compositing the same layers,
// already premultiplied as it takes them, OVER white directly in the output buffer.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

#include "graph/MemAllocator.h"
#include "kelpicture/PictureHelpers.h"
#include "kelpicture/VideoCompose.h"

namespace {

using namespace kel::picture;

// Times two ways of composing the same three random layers over white, so that their figures can
// be set side by side. makeFrame builds both forms of the input in one pass: the straight-alpha
// pictures that KelCompose hands to ComposeLayers, and the premultiplied words that PixmanCompose
// wraps in images. KelCompose renders into an allocator's sample held by OutputSample,
// PixmanCompose into a plain vector. Building the layers and the output buffers stays outside both
// timed loops.
struct Frame {
    std::int32_t width, height;
    Layer layers[3];
    std::vector<std::vector<std::uint32_t>> premultiplied;  // pixman's a8r8g8b8 of each layer
};

// The seed depends on the size alone, 2000 for 240x320 and 4960 for 640x480, so both benchmarks
// get the same pixels at each size.
Frame makeFrame(std::int32_t width, std::int32_t height) {
    Frame frame{width, height, {}, {}};
    std::mt19937 random(width * 7 + height);
    for (Layer& layer : frame.layers) {
        CreateFilledBitmap(layer.picture, width, -height, Transparency::Opaque, kWhite);
        std::vector<std::uint32_t> pixels;
        for (std::int32_t y = 0; y < height; ++y) {
            std::uint8_t* row = layer.picture.row(y);
            // Replaces the white fill, alpha bytes included. The whole row must be filled before
            // the next loop reads it.
            for (std::int32_t x = 0; x < width * 4; ++x) row[x] = static_cast<std::uint8_t>(random());
            for (std::int32_t x = 0; x < width; ++x) {
                const std::uint8_t* p = row + 4 * x;
                // Bytes lie in the order blue, green, red, alpha. The division rounds down: colour
                // 200 at alpha 128 gives 25600 / 255 = 100.
                pixels.push_back(std::uint32_t(p[3]) << 24 | std::uint32_t(p[2] * p[3] / 255) << 16 |
                                 std::uint32_t(p[1] * p[3] / 255) << 8 | std::uint32_t(p[0] * p[3] / 255));
            }
        }
        frame.premultiplied.push_back(std::move(pixels));
    }
    return frame;
}

// A sample of one RGB32 frame from the graph's allocator.
class OutputSample {
public:
    explicit OutputSample(long bytes) {
        kel::graph::MemAllocator::create(&m_allocator);
        // One buffer, aligned to 16 bytes, with no prefix. The properties have to be set before
        // Commit, and GetBuffer needs a committed allocator.
        kel::graph::ALLOCATOR_PROPERTIES request{1, static_cast<kel::graph::LONG>(bytes), 16, 0}, actual;
        m_allocator->SetProperties(&request, &actual);
        m_allocator->Commit();
        m_allocator->GetBuffer(&m_sample, nullptr, nullptr, 0);
    }
    ~OutputSample() {
        // The sample is given back before its allocator is decommitted and released.
        m_sample->Release();
        m_allocator->Decommit();
        m_allocator->Release();
    }
    kel::graph::IMediaSample* get() { return m_sample; }

private:
    kel::graph::IMemAllocator* m_allocator = nullptr;
    kel::graph::IMediaSample* m_sample = nullptr;
};

void KelCompose(benchmark::State& state) {
    const Frame frame =
        makeFrame(static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1)));
    kel::graph::MediaType type;
    GetMixerOutputType(0, frame.width, frame.height, &type);
    OutputSample sample(type.lSampleSize);
    for (auto _ : state) {
        // The canvas is made anew in each pass, so its allocation and white fill count towards the
        // time.
        Picture canvas;
        CreateFilledBitmap(canvas, frame.width, frame.height, Transparency::Opaque, kWhite);
        ComposeLayers(canvas, frame.layers[0], frame.layers[1], frame.layers[2]);
        RenderCanvasToSample(canvas, type, sample.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frame.width * frame.height);
}

void PixmanCompose(benchmark::State& state) {
    Frame frame =
        makeFrame(static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1)));
    const std::int32_t width = frame.width, height = frame.height;
    std::vector<std::uint32_t> output(std::size_t(width) * height);
    // pixman draws straight into output and does not copy it, so the vector must outlive the
    // image. The stride is in bytes.
    pixman_image_t* target =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, output.data(), width * 4);
    std::vector<pixman_image_t*> layers;
    for (auto& pixels : frame.premultiplied)
        layers.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, pixels.data(), width * 4));
    const pixman_color_t white{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    const pixman_rectangle16_t all{0, 0, static_cast<std::uint16_t>(width),
                                   static_cast<std::uint16_t>(height)};
    for (auto _ : state) {
        // SRC overwrites the last pass's picture; without it the layers would pile up on the old
        // result.
        pixman_image_fill_rectangles(PIXMAN_OP_SRC, target, &white, 1, &all);
        // Blends in index order, so layers[0] lies at the bottom.
        for (pixman_image_t* layer : layers)
            pixman_image_composite32(PIXMAN_OP_OVER, layer, nullptr, target, 0, 0, 0, 0, 0, 0, width, height);
        benchmark::ClobberMemory();
    }
    for (pixman_image_t* layer : layers) pixman_image_unref(layer);
    pixman_image_unref(target);
    // Items are pixels, 76,800 for a 240x320 frame, as in KelCompose.
    state.SetItemsProcessed(state.iterations() * width * height);
}

BENCHMARK(KelCompose)->Args({240, 320})->Args({640, 480})->Unit(benchmark::kMicrosecond);
BENCHMARK(PixmanCompose)->Args({240, 320})->Args({640, 480})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
