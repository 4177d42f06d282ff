// Bidirectional reordering of 100k characters of mixed Latin, Hebrew and Arabic text with
// digits and spaces: the engine's svgBidiReorder against fribidi_log2vis (reordering only,
// no shaping) on the same text, in one Google Benchmark run. The bar: within 2x fribidi's time.

#include <benchmark/benchmark.h>

#include <fribidi.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "SvgArena.h"
#include "SvgBidi.h"

using namespace kel::svg;

namespace {

constexpr std::size_t kLength = 100000;

// The constant seed gives both benchmarks the same characters. Each word picks one of four kinds
// (Latin, Hebrew, Arabic or digits) and has 1 to 8 characters.
std::vector<std::uint32_t> mixedText() {
    std::mt19937 random(68);
    std::vector<std::uint32_t> text;
    while (text.size() < kLength) {
        // Words of one script, digits now and then, single spaces between.
        const int script = static_cast<int>(random() % 4);
        const int letters = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < letters; ++i) {
            const unsigned r = random();
            switch (script) {
                case 0:
                    text.push_back('a' + r % 26);
                    break;
                case 1:
                    // Covers U+05D0 to U+05EA, the 27 Hebrew letters with their final forms.
                    text.push_back(0x05D0 + r % 27);
                    break;
                case 2:
                    // Covers U+0628 to U+0639, a run of Arabic letters.
                    text.push_back(0x0628 + r % 18);
                    break;
                default:
                    text.push_back('0' + r % 10);
                    break;
            }
        }
        text.push_back(' ');
    }
    // The last word and its space can pass the limit by up to 8 characters, when the loop is
    // entered at 99,999 and adds 9.
    text.resize(kLength);
    // Ends the text on a strong left-to-right letter; a trailing space would be put back to the
    // paragraph's level by the bidi rules.
    text.back() = 'z';
    return text;
}

void engineReorder(benchmark::State& state) {
    const std::vector<std::uint32_t> wide = mixedText();
    std::vector<SvgChar> text(wide.begin(), wide.end());
    // 4,096 words of 8 bytes make a 32 KiB block; the element type gives it 8-byte alignment, and
    // the arena is told the size in bytes.
    std::vector<std::uint64_t> block(1 << 12);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    svgArenaSetHooks(
        arena, nullptr, 1 << 22, [](void*, std::size_t bytes) { return std::malloc(bytes); },
        [](void*, void* p) { std::free(p); });
    std::vector<SvgChar> visual(kLength);
    std::vector<std::uint32_t> indices(kLength);
    for (auto _ : state) {
        svgBidiReorder(arena, text.data(), kLength, 0, visual.data(), indices.data());
        benchmark::DoNotOptimize(visual.data());
    }
    // Must come before block goes out of scope, since the arena was set up inside it.
    svgArenaRelease(arena);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLength);
}

void fribidiReorder(benchmark::State& state) {
    const std::vector<std::uint32_t> wide = mixedText();
    std::vector<FriBidiChar> text(wide.begin(), wide.end());
    std::vector<FriBidiChar> visual(kLength);
    std::vector<FriBidiStrIndex> logicalToVisual(kLength);
    for (auto _ : state) {
        // Set afresh on each iteration because fribidi writes the direction it resolved back into
        // this variable, and the next call would otherwise start from that result.
        FriBidiParType direction = FRIBIDI_PAR_ON;
        fribidi_log2vis(text.data(), kLength, &direction, visual.data(), logicalToVisual.data(), nullptr,
                        nullptr);
        benchmark::DoNotOptimize(visual.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLength);
}

}  // namespace

BENCHMARK(engineReorder)->Unit(benchmark::kMicrosecond);
BENCHMARK(fribidiReorder)->Unit(benchmark::kMicrosecond);
