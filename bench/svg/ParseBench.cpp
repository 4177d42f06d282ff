// A whole document into a tree: the engine's PARSE_ALL next to libxml2's xmlReadMemory
// (its DOM) and librsvg's rsvg_handle_new_from_data, on one generated 8 MB document of
// 50k elements with numbers, lists, ids and style properties.

#include <benchmark/benchmark.h>
#include <librsvg/rsvg.h>
#include <libxml/parser.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "SvgArena.h"
#include "SvgContext.h"
#include "SvgEngineStart.h"

namespace {

// Times three parsers on one generated SVG text: each loop builds a whole document and releases it
// again, so both costs are measured. The text is built once, at the first call, which the cases
// make before their loops. It holds 50000 groups, each a g element with a rect, a polyline and a
// text inside. The engine case keeps one context for its whole run and opens and closes a document
// on it, while the library cases get a new object from each parse.
const std::string& document() {
    static const std::string text = [] {
        std::string s =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"480\" viewBox=\"0 0 640 "
            "480\">\n";
        // The numbers vary with i so that values differ between groups. For i = 12345 the id is
        // group12345, the opacity 0.5, the stroke width 4 and the rectangle's x 345.25.
        for (int i = 0; i < 50000; ++i) {
            const std::string n = std::to_string(i);
            s.append("<g id=\"group").append(n).append("\" opacity=\"0.").append(std::to_string(i % 10));
            s.append("\" style=\"stroke-width:")
                .append(std::to_string(i % 7))
                .append(";display:inline;opacity:0.5\">");
            s.append("<rect id=\"r").append(n).append("\" x=\"").append(std::to_string(i % 600));
            s.append(
                ".25\" y=\"12.5\" width=\"30px\" height=\"2.5em\" rx=\"1.5\" ry=\"0.75\" "
                "stroke-dasharray=\"4,2 1\"/>");
            s.append(
                "<polyline points=\"1,2 3,4 5.5,6.5 7,8 9,10 11,12 13.25,14 15,16\" stroke-width=\"1.5\"/>");
            s.append("<text x=\"1 2 3 4\" y=\"5\" font-size=\"12pt\" font-weight=\"bold\">label ").append(n);
            s.append("</text></g>\n");
        }
        return s + "</svg>\n";
    }();
    return text;
}

void BM_SvgParseAll(benchmark::State& state) {
    using namespace kel::svg;
    const std::string& doc = document();
    // 32768 words of 8 bytes, 256 KiB, far less than the document. The hooks set below give the
    // arena malloc and free to draw on, and are in place before the context is created.
    std::vector<std::uint64_t> block(1 << 15);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    svgArenaSetHooks(
        arena, nullptr, 0x8000, [](void*, std::size_t size) { return std::malloc(size); },
        [](void*, void* p) { std::free(p); });
    SvgContext* context = svgContextCreate(320, 240, 90, nullptr, arena, nullptr);
    for (auto _ : state) {
        SvgParseRequest request{};
        request.uri = "bench.svg";
        request.data = reinterpret_cast<const std::uint8_t*>(doc.data());
        request.length = static_cast<std::uint32_t>(doc.size());
        if (svgSendMessage(context, SVG_MSG_PARSE_ALL, &request) != SVG_OK)
            state.SkipWithError(request.errorText);
        // Pairs with the parse so that the next iteration starts on a closed document. It is sent
        // after a failed parse too.
        svgSendMessage(context, SVG_MSG_CLOSE_DOCUMENT, nullptr);
    }
    // The context was made from the arena, so it goes first; the arena is released last.
    svgContextDestroy(context);
    svgArenaRelease(arena);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_SvgParseAll)->Unit(benchmark::kMillisecond);

void BM_LibXml2Tree(benchmark::State& state) {
    const std::string& doc = document();
    for (auto _ : state) {
        // XML_PARSE_HUGE lifts libxml2's built-in limits on document size. xmlFreeDoc accepts
        // null, so a refused document needs no branch of its own.
        xmlDocPtr tree =
            xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "bench.svg", nullptr, XML_PARSE_HUGE);
        if (tree == nullptr) state.SkipWithError("libxml2 refused the document");
        xmlFreeDoc(tree);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_LibXml2Tree)->Unit(benchmark::kMillisecond);

void BM_LibrsvgHandle(benchmark::State& state) {
    const std::string& doc = document();
    for (auto _ : state) {
        // GLib expects the error pointer to be null before the call. On failure it receives an
        // error that the caller must free, which g_clear_error does.
        GError* error = nullptr;
        RsvgHandle* handle =
            rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(doc.data()), doc.size(), &error);
        if (handle == nullptr) {
            state.SkipWithError("librsvg refused the document");
            g_clear_error(&error);
        } else {
            g_object_unref(handle);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_LibrsvgHandle)->Unit(benchmark::kMillisecond);

}  // namespace
