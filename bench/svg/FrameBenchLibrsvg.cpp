// librsvg's side of the frame benchmark: each document parsed once into a handle, then
// drawn whole into a white cairo image surface of the frame's size per iteration, fitted
// to the frame as rsvg_handle_render_document fits it (aspect kept, centred).

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include "FrameDocuments.h"

namespace kel::svgbench {

namespace {

// Takes over the caller's reference to the handle and releases it on destruction. The surface and
// context are made once and reused, so draw() measures painting and rendering without any setup.
class LibrsvgDrawer final : public FrameDrawer {
public:
    LibrsvgDrawer(RsvgHandle* handle, FrameSize size)
        : handle_(handle),
          surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height)),
          cr_(cairo_create(surface_)),
          viewport_{0, 0, static_cast<double>(size.width), static_cast<double>(size.height)} {}
    ~LibrsvgDrawer() override {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
        g_object_unref(handle_);
    }
    // A copy would release the same handle, surface and context a second time.
    LibrsvgDrawer(const LibrsvgDrawer&) = delete;
    LibrsvgDrawer& operator=(const LibrsvgDrawer&) = delete;

    bool draw() override {
        // Covers the previous frame; without it, soft edges and translucent parts would blend with
        // what was drawn before.
        cairo_set_source_rgb(cr_, 1, 1, 1);
        cairo_paint(cr_);
        GError* error = nullptr;
        if (!rsvg_handle_render_document(handle_, cr_, &viewport_, &error)) {
            g_clear_error(&error);
            return false;
        }
        cairo_surface_flush(surface_);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface_));
        return true;
    }

private:
    RsvgHandle* handle_;
    // Declared before cr_, since members are initialised in the order of declaration and
    // cairo_create needs the surface.
    cairo_surface_t* surface_;
    cairo_t* cr_;
    RsvgRectangle viewport_;
};

// The drawer is built before the timed loop, which keeps parsing out of the figures. The document
// is passed by pointer and has to outlive the run.
void renderWithLibrsvg(benchmark::State& state, const FrameDocument* document, FrameSize size) {
    std::string error;
    std::unique_ptr<FrameDrawer> drawer = librsvgDrawer(*document, size, &error);
    if (drawer == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        if (!drawer->draw()) {
            state.SkipWithError("librsvg did not draw the document");
            break;
        }
    }
}

// Runs during static initialisation, before main. The pointers to documents stay valid because
// frameDocuments() returns a static vector that is not changed after it is built.
const bool registered = [] {
    for (const FrameDocument& document : frameDocuments())
        for (FrameSize size : kFrameSizes)
            benchmark::RegisterBenchmark(frameBenchmarkName("librsvg", document, size).c_str(),
                                         renderWithLibrsvg, &document, size)
                ->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace

// Expects a non-null error, which is written only on refusal. On success the drawer owns the
// handle.
std::unique_ptr<FrameDrawer> librsvgDrawer(const FrameDocument& document, FrameSize size,
                                           std::string* error) {
    GError* failure = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(document.bytes.data()),
                                                   document.bytes.size(), &failure);
    if (handle == nullptr) {
        *error = failure != nullptr ? failure->message : "librsvg refused the document";
        // Comes after the message has been copied into the string, as this frees it.
        g_clear_error(&failure);
        return nullptr;
    }
    return std::make_unique<LibrsvgDrawer>(handle, size);
}

}  // namespace kel::svgbench
