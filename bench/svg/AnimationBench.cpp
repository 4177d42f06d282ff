// An animated handset document (60 animations over 24 shapes: positions, colours,
// transforms, motion, opacity) rendered at 240x320 through CSvgPlayer::RenderFrame at 15
// frames per second for 10 s, stepping forward and seeking backward, next to librsvg drawing
// the same document with its animation elements removed. Each iteration draws the 150 frames;
// the per-frame figure is the iteration time / 150 (items processed are frames).

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <string>

#include "svg/SvgPlayer.h"

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 320;
constexpr int kFrames = 150;  // 10 s at 15 frames per second

// Lays the shapes out in six columns and four rows: shape 7 is at x = 10 + 1 * 36 = 46, y = 10 + 1
// * 70 = 80. The rectangle is the same with or without animation, so both renderers draw the same
// base shapes.
std::string shape(int i, bool animated) {
    const int x = 10 + (i % 6) * 36, y = 10 + (i / 6) * 70;
    const char* colours[] = {"#E04030", "#30A0E0", "#40C060", "#F0B020"};
    std::string s = "<rect x='" + std::to_string(x) + "' y='" + std::to_string(y) +
                    "' width='28' height='40' rx='4' fill='" + colours[i % 4] +
                    "' stroke='#202020' stroke-width='2'>";
    if (animated) {
        // The same i % 4 picks the fill and the kind of animation, so each kind occurs on six of
        // the 24 shapes.
        switch (i % 4) {
            case 0:
                // Ends on the value it starts with, so the repeat has no jump: shape 0 goes 10,
                // 30, 10.
                s += "<animate attributeName='y' values='" + std::to_string(y) + ";" +
                     std::to_string(y + 20) + ";" + std::to_string(y) +
                     "' dur='2s' repeatCount='indefinite'/>";
                s += "<animateColor attributeName='fill' from='#E04030' to='#3040E0' dur='3s' "
                     "repeatCount='indefinite'/>";
                break;
            case 1:
                // Turns the shape about its own middle, half of 28 and half of 40 from its corner;
                // for shape 1, at (46, 10), that is (60, 30).
                s += "<animateTransform attributeName='transform' type='rotate' from='0 " +
                     std::to_string(x + 14) + " " + std::to_string(y + 20) + "' to='360 " +
                     std::to_string(x + 14) + " " + std::to_string(y + 20) +
                     "' dur='4s' repeatCount='indefinite'/>";
                s +=
                    "<animate attributeName='opacity' values='1;0.3;1' dur='1.5s' repeatCount='indefinite'/>";
                break;
            case 2:
                // The curve starts and ends at 0,0, so the shape comes back to its place after
                // each round.
                s += "<animateMotion path='M0 0 C 10 -20 20 20 0 0' dur='2.5s' repeatCount='indefinite' "
                     "rotate='auto'/>";
                // Spline mode needs one set of four control numbers per interval, so three values
                // take two sets.
                s += "<animate attributeName='width' values='28;18;28' calcMode='spline' keySplines='0.4 0 "
                     "0.2 1;0.4 0 "
                     "0.2 1' dur='2s' repeatCount='indefinite'/>";
                break;
            default:
                // Scaling is about the origin of the coordinate system and not the shape's middle,
                // so the shape also shifts: at 1.1 the left edge of shape 3 moves from 118 to
                // 129.8.
                s += "<animateTransform attributeName='transform' type='scale' values='1;1.1;1' dur='1s' "
                     "repeatCount='indefinite' additive='sum'/>";
                // The repeats follow each other without a gap, so the stroke stays white from 1 s
                // on.
                s += "<set attributeName='stroke' to='#FFFFFF' begin='1s' dur='0.5s' "
                     "repeatCount='indefinite'/>";
                // Moves from the base x to 8 beyond it, 118 to 126 for shape 3, and starts from
                // the base again on each repeat.
                s +=
                    "<animate attributeName='x' by='8' dur='2s' repeatCount='indefinite' accumulate='none'/>";
                break;
        }
    }
    return s + "</rect>";
}

std::string handset(bool animated) {
    std::string s =
        "<svg xmlns='http://www.w3.org/2000/svg' width='240' height='320' viewBox='0 0 240 320'>"
        "<rect width='240' height='320' fill='#F4F4F0'/>";
    for (int i = 0; i < 24; ++i) s += shape(i, animated);
    return s + "</svg>";
}

void renderEngine(benchmark::State& state, bool backward) {
    const std::string document = handset(true);
    kel::svg::CSvgPlayer player;
    // Loading is done once before the timed loop, so only RenderFrame calls are measured.
    if (!player.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(document.data()), document.size(), 0,
                               kWidth, kHeight)) {
        state.SkipWithError("the engine refused the document");
        return;
    }
    const std::uint8_t* frame = nullptr;
    int width = 0, height = 0;
    for (auto _ : state) {
        for (int k = 0; k < kFrames; ++k) {
            // Backward runs from frame 149 down to 0. At the turn of an iteration each direction
            // makes one long jump the other way, from 0 to 149 here and from 149 to 0 when going
            // forward.
            const int index = backward ? kFrames - 1 - k : k;
            // Multiplying before dividing keeps the rounding from adding up: frame 149 is at 149 *
            // 1000 / 15 = 9933 ms, whereas 149 * (1000 / 15) would give 9834.
            player.RenderFrame(index * 1000 / 15, &frame, &width, &height);
            benchmark::DoNotOptimize(frame);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void renderLibrsvg(benchmark::State& state) {
    const std::string document = handset(false);
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(document.data()), document.size(), &error);
    // Leaves before any cairo object exists, so the error is all there is to free.
    if (handle == nullptr) {
        state.SkipWithError("librsvg refused the document");
        g_clear_error(&error);
        return;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, kWidth, kHeight};
    for (auto _ : state) {
        for (int k = 0; k < kFrames; ++k) {
            // The surface is reused for every frame, so white is painted over the previous one
            // first.
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            // The document stands still, yet it is drawn 150 times per iteration so that the time
            // per item compares with the engine's time per frame.
            rsvg_handle_render_document(handle, cr, &viewport, nullptr);
            cairo_surface_flush(surface);
            benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
}

BENCHMARK_CAPTURE(renderEngine, forward, false)
    ->Name("Animation/engine/forward")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderEngine, backward, true)
    ->Name("Animation/engine/backward")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(renderLibrsvg)->Name("Animation/librsvg/still")->Unit(benchmark::kMillisecond);

}  // namespace
