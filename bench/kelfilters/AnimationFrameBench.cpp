// An animation frame of palette indices at 240 x 320, 8-bit and 1-bit: expanded through its colour
// table and placed on a transparent screen-size frame, next to pixman compositing the same index
// frame (PIXMAN_c8 and PIXMAN_g1 with the same colour table) SRC onto a transparent a8r8g8b8
// frame. Beside them, the Wex engine's own render of a writer-made frame, which each frame
// command pays too.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

#include "WexTestClient.h"
#include "WexWriter.h"
#include "animengines/WexEngine.h"
#include "kelpicture/PictureHelpers.h"
#include "kelvideo/AnimationFrames.h"

namespace {

using kel::picture::Picture;

constexpr std::int32_t kWidth = 240, kHeight = 320;

struct IndexFrame {
    unsigned depth;
    std::vector<std::uint8_t> indices;  // rows of width x depth / 8 bytes
    kel::video::ColourTable colours;
};

IndexFrame makeFrame(unsigned depth) {
    IndexFrame frame{depth, std::vector<std::uint8_t>(std::size_t(kWidth) * kHeight * depth / 8), {}};
    std::mt19937 random(depth);
    for (auto& b : frame.indices) b = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> palette(768);
    for (auto& b : palette) b = static_cast<std::uint8_t>(random());
    const std::uint16_t transparent[] = {7};
    frame.colours = *kel::video::wexColourTable(depth, palette, transparent);
    return frame;
}

void expandAndPlace(benchmark::State& state, unsigned depth) {
    const IndexFrame frame = makeFrame(depth);
    Picture image, screen;
    for (auto _ : state) {
        image.create(kWidth, -kHeight, {}, kel::picture::AlphaChannel::Yes);
        kel::video::expandIndices(frame.indices, depth, frame.colours, image);
        kel::picture::CreateFilledBitmap(screen, kWidth, -kHeight, kel::picture::Transparency::Transparent,
                                         kel::picture::kWhite);
        kel::video::placeFrame(image, 0, 0, screen);
        benchmark::DoNotOptimize(screen.row(kHeight - 1)[0]);
    }
    state.SetItemsProcessed(state.iterations());
}

void pixmanSrc(benchmark::State& state, unsigned depth) {
    IndexFrame frame = makeFrame(depth);
    pixman_indexed_t indexed{};
    for (int i = 0; i < 256; ++i) indexed.rgba[i] = frame.colours[i];
    const pixman_format_code_t format = depth == 8 ? PIXMAN_c8 : PIXMAN_g1;
    const int sourceStride = ((kWidth * int(depth) + 31) / 32) * 4;
    std::vector<std::uint32_t> source(std::size_t(sourceStride) * kHeight / 4);
    // pixman reads 1-bit rows by 32-bit words in the machine's bit order; rows are padded to words.
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<std::uint8_t*>(source.data()) + y * sourceStride;
        std::memcpy(row, frame.indices.data() + std::size_t(y) * kWidth * depth / 8, kWidth * depth / 8);
    }
    pixman_image_t* src = pixman_image_create_bits(format, kWidth, kHeight, source.data(), sourceStride);
    pixman_image_set_indexed(src, &indexed);
    std::vector<std::uint32_t> target(std::size_t(kWidth) * kHeight);
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, target.data(), kWidth * 4);
    for (auto _ : state) {
        std::fill(target.begin(), target.end(), 0x00FFFFFFu);
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::DoNotOptimize(target.back());
    }
    pixman_image_unref(dst);
    pixman_image_unref(src);
    state.SetItemsProcessed(state.iterations());
}

// The engine rendering one writer-made 8-bit frame of the largest size it serves.
void wexRender(benchmark::State& state) {
    using namespace kel::animengines;
    test::WexWriter w;
    w.header({test::WexWriter::subScreen(240, 255, 8), test::WexWriter::subFrames(1)});
    std::vector<std::uint8_t> pixels(64 * 64);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37);
    w.objectRdh({.id = 0, .width = 64, .height = 64}, pixels);
    std::vector<test::Bytes> commands;
    for (int i = 0; i < 12; ++i)
        commands.push_back(
            test::WexWriter::placeCommand({.id = 0, .x = 15 * i, .y = 16 * i, .transparency = 1}));
    w.frame(3, commands);
    w.end();
    test::WexTestClient client(w.finish());
    if (client.load(WexConfig{240, 255, 8, nullptr, nullptr}) != WEX_KEL_LOADED) {
        state.SkipWithError("load failed");
        return;
    }
    std::vector<std::uint8_t> frame(240 * 255);
    for (auto _ : state) {
        if (client.render(0, frame.data()) != WEX_KEL_FRAME) {
            state.SkipWithError("render failed");
            return;
        }
        benchmark::DoNotOptimize(frame.back());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(expandAndPlace, depth8, 8u);
BENCHMARK_CAPTURE(pixmanSrc, c8, 8u);
BENCHMARK_CAPTURE(expandAndPlace, depth1, 1u);
BENCHMARK_CAPTURE(pixmanSrc, g1, 1u);
BENCHMARK(wexRender);

}  // namespace

BENCHMARK_MAIN();
