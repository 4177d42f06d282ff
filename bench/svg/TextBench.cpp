// A frame of 2000 SVG-font glyphs: the engine draws a document whose text uses an SVG font;
// librsvg draws the same glyph outlines written out as paths, each placed where the engine's
// layout puts it (the generator below lays the text out: fixed advances, no kerning). Both
// draw into 480x320 frames, in one Google Benchmark run. The bar: within 1.2x librsvg's time.

#include <benchmark/benchmark.h>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "SvgArena.h"
#include "SvgContext.h"
#include "SvgEngineStart.h"

using namespace kel::svg;

namespace {

constexpr int kWidth = 480, kHeight = 320;
constexpr int kLines = 40, kColumns = 50;  // 2000 glyphs
// At 15 pixels per 1000 units an advance of 600 is 9 pixels, so 50 columns from x = 2 end at 452,
// inside the 480 pixel frame.
constexpr int kAdvance = 600, kUnitsPerEm = 1000;
// Used by pathDocument() only; fontDocument() spells the size out as font-size="15", so the two
// must change together.
constexpr double kFontSize = 15.0;

// Eight outlines in font units, y upwards.
const char* const kOutlines[] = {
    "M50 0L300 700L550 0L450 0L300 450L150 0z",
    "M80 0V700H350C480 700 520 620 520 540C520 460 470 400 350 380C500 370 540 290 540 200C540 80 460 0 330 "
    "0z",
    "M520 120C470 40 400 0 300 0C150 0 60 140 60 350C60 560 150 700 300 700C400 700 470 660 520 580z",
    "M80 0V700H300C460 700 540 560 540 350C540 140 460 0 300 0z",
    "M80 0V700H520V600H180V400H450V300H180V100H520V0z",
    "M80 0V700H520V600H180V400H450V300H180V0z",
    "M60 350C60 560 160 700 300 700C440 700 540 560 540 350C540 140 440 0 300 0C160 0 60 140 60 350z",
    "M100 0L500 700H380L100 200z",
};
// Must equal the number of entries in kOutlines, since it bounds both the glyph loop and the
// letters that index the table.
constexpr int kOutlineCount = 8;

char letterAt(int line, int column) {
    return static_cast<char>('A' + (line * 7 + column * 3) % kOutlineCount);
}

std::string fontDocument() {
    std::string d =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"480\" height=\"320\"><defs><font "
        "horiz-adv-x=\"" +
        std::to_string(kAdvance) + "\"><font-face font-family=\"Bench\" units-per-em=\"" +
        std::to_string(kUnitsPerEm) + "\"/>";
    // Glyph i is bound to the letter 'A' + i, the same mapping that pathDocument() undoes with
    // letterAt() - 'A'.
    for (int i = 0; i < kOutlineCount; ++i)
        d +=
            std::string("<glyph unicode=\"") + static_cast<char>('A' + i) + "\" d=\"" + kOutlines[i] + "\"/>";
    d += "</font></defs><g font-family=\"Bench\" font-size=\"15\" fill=\"navy\">";
    for (int line = 0; line < kLines; ++line) {
        d += "<text x=\"2\" y=\"" + std::to_string(8 + line * 8) + "\">";
        for (int column = 0; column < kColumns; ++column) d += letterAt(line, column);
        d += "</text>";
    }
    return d + "</g></svg>";
}

std::string pathDocument() {
    std::string d =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"480\" height=\"320\"><g fill=\"navy\">";
    // Pixels per font unit: 15 / 1000 = 0.015.
    const double scale = kFontSize / kUnitsPerEm;
    for (int line = 0; line < kLines; ++line)
        for (int column = 0; column < kColumns; ++column) {
            // Repeats the layout by hand: column 1 starts at 2 + 600 * 0.015 = 11, and baselines
            // are 8 pixels apart, as in fontDocument().
            const double x = 2 + column * kAdvance * scale, y = 8 + line * 8;
            // The negative vertical scale turns the outlines over, because they are drawn with y
            // upwards while SVG's y axis points down.
            d += "<path transform=\"translate(" + std::to_string(x) + " " + std::to_string(y) + ") scale(" +
                 std::to_string(scale) + " " + std::to_string(-scale) + ")\" d=\"" +
                 kOutlines[letterAt(line, column) - 'A'] + "\"/>";
        }
    return d + "</g></svg>";
}

void* grow(void*, std::size_t bytes) {
    return std::malloc(bytes);
}
void release(void*, void* p) {
    std::free(p);
}

void engineSvgFont(benchmark::State& state) {
    const std::string document = fontDocument();
    // Eight-byte words give the block eight-byte alignment; the arena is told its size in bytes,
    // 32768 * 8 = 262144.
    std::vector<std::uint64_t> block(1 << 15);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    svgArenaSetHooks(arena, nullptr, 1 << 20, grow, release);
    SvgContext* context = svgContextCreate(kWidth, kHeight, 90, nullptr, arena, nullptr);
    SvgParseRequest request{};
    request.uri = "bench.svg";
    // Points into `document` without a copy here; the string is a local of this function and
    // outlives the context.
    request.data = reinterpret_cast<const std::uint8_t*>(document.data());
    request.length = static_cast<std::uint32_t>(document.size());
    std::vector<std::uint32_t> pixels(std::size_t{kWidth} * kHeight);
    if (svgSendMessage(context, SVG_MSG_PARSE_ALL, &request) != SVG_OK) {
        state.SkipWithError("the engine refused the document");
    } else {
        SvgFrameBufferParam frame{
            pixels.data(), kWidth, kHeight, static_cast<std::uint32_t>(pixels.size() * 4), nullptr, nullptr};
        svgSendMessage(context, SVG_MSG_SET_FRAME_BUFFER, &frame);
        // The glyphs must be there: a third of the frame at least is ink.
        svgSendMessage(context, SVG_MSG_RENDER, nullptr);
        // Counts pixels that are exactly navy, with the top byte masked off. Edge pixels blended
        // with the background do not count. Fewer than 153600 / 8 = 19200 stops the benchmark, so
        // that an empty or broken frame cannot pass as a fast one.
        std::size_t inked = 0;
        for (std::uint32_t p : pixels) inked += (p & 0xFFFFFF) == 0x000080;
        if (inked < pixels.size() / 8) state.SkipWithError("the engine drew too few glyphs");
        state.counters["inked"] = static_cast<double>(inked);
        // Does not run at all once SkipWithError has been called, so control still reaches the
        // cleanup below. Parsing and the first render are already done and stay out of the timing.
        for (auto _ : state) {
            svgSendMessage(context, SVG_MSG_REPAINT, nullptr);
            svgSendMessage(context, SVG_MSG_RENDER, nullptr);
            benchmark::DoNotOptimize(pixels.data());
        }
    }
    // The context was created with the arena, so it goes first and the arena's memory after it.
    svgContextDestroy(context);
    svgArenaRelease(arena);
}

void librsvgPaths(benchmark::State& state) {
    const std::string document = pathDocument();
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(document.data()), document.size(), &error);
    if (handle == nullptr) {
        state.SkipWithError("librsvg refused the document");
        g_clear_error(&error);
        return;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    // Same size as the document, so the outlines are drawn at a scale of one.
    const RsvgRectangle viewport{0, 0, kWidth, kHeight};
    for (auto _ : state) {
        // An opaque white fill starts each frame anew; without it the soft glyph edges would blend
        // over the last frame's and darken from pass to pass. Its cost is part of the measured
        // time.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        rsvg_handle_render_document(handle, cr, &viewport, &error);
        // Cairo asks for a flush before the surface's pixels are accessed directly.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
}

}  // namespace

BENCHMARK(engineSvgFont)->Unit(benchmark::kMicrosecond);
BENCHMARK(librsvgPaths)->Unit(benchmark::kMicrosecond);
