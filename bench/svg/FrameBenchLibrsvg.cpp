// librsvg's side of the frame benchmark: each document parsed once into a handle, then
// drawn whole into a white cairo image surface of the frame's size per iteration, fitted
// to the frame as rsvg_handle_render_document fits it (aspect kept, centred).

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include "FrameDocuments.h"

namespace {

using kel::svgbench::FrameDocument;
using kel::svgbench::FrameSize;

void renderWithLibrsvg(benchmark::State& state, const FrameDocument* document, FrameSize size) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(document->bytes.data()),
                                                   document->bytes.size(), &error);
    if (handle == nullptr) {
        state.SkipWithError(error != nullptr ? error->message : "librsvg refused the document");
        g_clear_error(&error);
        return;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, static_cast<double>(size.width), static_cast<double>(size.height)};
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        if (!rsvg_handle_render_document(handle, cr, &viewport, &error)) {
            state.SkipWithError(error != nullptr ? error->message : "librsvg did not draw the document");
            g_clear_error(&error);
            break;
        }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
}

const bool registered = [] {
    for (const FrameDocument& document : kel::svgbench::frameDocuments())
        for (FrameSize size : kel::svgbench::kFrameSizes)
            benchmark::RegisterBenchmark(kel::svgbench::frameBenchmarkName("librsvg", document, size).c_str(),
                                         renderWithLibrsvg, &document, size)
                ->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace
