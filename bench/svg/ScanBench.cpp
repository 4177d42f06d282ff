// The SVG engine's XML scanner next to expat (XML_Parse with empty handlers) and libxml2's
// SAX push parser, on one generated 8 MB document (50k elements with long attribute values
// and character and entity references), each fed in 64 KiB chunks and counting its events.

#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "SvgArena.h"
#include "SvgScanner.h"

namespace {

// Times three streaming XML parsers on one generated text, fed in pieces of 65536 bytes, with
// callbacks that do no more than count. The text is made once, outside the timed loops. Each case
// passes a Counts object to its callbacks as the user pointer, and the totals run on over the
// iterations. The engine case reuses one scanner and loads the profile again for each pass, while
// the expat and libxml2 cases create and free a parser inside the loop.
constexpr std::size_t kChunk = 64 * 1024;

const std::string& document() {
    static const std::string text = [] {
        std::string s =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\">\n";
        const std::string longValue(24, 'v');
        // An element takes about 170 bytes, so stopping at 7999800 leaves room for the last one
        // and the closing tag, and the text ends just under 8000000 bytes. That makes 122 full
        // chunks and a shorter last one. The content of each element reads "text & <here> AB" and
        // its number once the five references are resolved.
        for (int i = 0; s.size() < 8u * 1000 * 1000 - 200; ++i) {
            const std::string n = std::to_string(i);
            s.append("<path id=\"p").append(n).append("\" d=\"M ").append(std::to_string(i % 500));
            s.append(" 10 L 20 30 C 1 2 3 4 5 6 Z\" class=\"").append(longValue);
            s.append("\" style=\"fill:#a0b0c0;stroke:none\">text &amp; &lt;here&gt; &#x41;&#66; ");
            s.append(n).append("</path>\n");
            if (s.size() > 8u * 1000 * 1000 - 200) break;
        }
        return s + "</svg>\n";
    }();
    return text;
}

// characters adds up the lengths that the callbacks report, in each parser's own units. attributes
// is counted by the engine case alone.
struct Counts {
    std::uint64_t elements = 0, attributes = 0, characters = 0;
};

void BM_SvgScanner(benchmark::State& state) {
    using namespace kel::svg;
    const std::string& doc = document();
    std::vector<std::uint64_t> block(1 << 16);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    // The hooks must be in place before the scanner is created from this arena. The block is 65536
    // words, 512 KiB, and the size passed here is 1 MiB.
    svgArenaSetHooks(
        arena, nullptr, 1 << 20, [](void*, std::size_t size) { return std::malloc(size); },
        [](void*, void* p) { std::free(p); });
    SvgScanner* scanner = svgScannerCreate(arena);
    Counts counts;
    SvgScanProfile profile{};
    profile.user = &counts;
    profile.startElement = [](void* u, const char*, std::uint32_t, std::uint8_t) {
        ++static_cast<Counts*>(u)->elements;
        return 0;
    };
    profile.attribute = [](void* u, const char*, std::uint32_t, const char*, std::uint32_t, char) {
        ++static_cast<Counts*>(u)->attributes;
        return 0;
    };
    profile.characters = [](void* u, const SvgChar*, std::uint32_t n) {
        static_cast<Counts*>(u)->characters += n;
        return 0;
    };
    for (auto _ : state) {
        // Starts a new pass on the same scanner. The profile and its counts are locals declared
        // outside the loop, so they outlast the passes that use them.
        svgScannerLoad(scanner, &profile);
        const auto* data = reinterpret_cast<const std::uint8_t*>(doc.data());
        for (std::size_t at = 0; at < doc.size(); at += kChunk) {
            svgScannerRun(scanner, data + at, std::min(kChunk, doc.size() - at));
        }
        // Asked after the last chunk, when the scanner has been given the whole text; a status
        // other than 0 counts as a refusal.
        if (svgScannerEndStatus(scanner) != 0) state.SkipWithError("the scanner refused the document");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
    // The counts cover the whole run, so dividing by the iterations gives the elements of one
    // pass.
    state.counters["elements"] = static_cast<double>(counts.elements / state.iterations());
    svgScannerDestroy(scanner);
    svgArenaRelease(arena);
}
BENCHMARK(BM_SvgScanner)->Unit(benchmark::kMillisecond);

void BM_Expat(benchmark::State& state) {
    const std::string& doc = document();
    Counts counts;
    for (auto _ : state) {
        // An expat parser that has been given its final chunk takes no more input, so each
        // iteration makes a new one.
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &counts);
        XML_SetElementHandler(
            parser, [](void* u, const XML_Char*, const XML_Char**) { ++static_cast<Counts*>(u)->elements; },
            [](void*, const XML_Char*) {});
        XML_SetCharacterDataHandler(parser, [](void* u, const XML_Char*, int n) {
            static_cast<Counts*>(u)->characters += static_cast<std::uint64_t>(n);
        });
        bool ok = true;
        for (std::size_t at = 0; at < doc.size() && ok; at += kChunk) {
            const std::size_t n = std::min(kChunk, doc.size() - at);
            // The last argument is true for the chunk that reaches the end of the text. It lets
            // expat report a document that stops too early; a failure ends the loop through ok.
            ok = XML_Parse(parser, doc.data() + at, static_cast<int>(n), at + n == doc.size()) ==
                 XML_STATUS_OK;
        }
        if (!ok) state.SkipWithError("expat refused the document");
        XML_ParserFree(parser);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_Expat)->Unit(benchmark::kMillisecond);

void BM_Libxml2Sax(benchmark::State& state) {
    const std::string& doc = document();
    Counts counts;
    xmlSAXHandler sax{};
    // libxml2 calls startElementNs only if this marker is set. The handlers left null are skipped,
    // so no tree is built.
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = [](void* u, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**,
                            int, int, const xmlChar**) { ++static_cast<Counts*>(u)->elements; };
    sax.characters = [](void* u, const xmlChar*, int n) {
        static_cast<Counts*>(u)->characters += static_cast<std::uint64_t>(n);
    };
    for (auto _ : state) {
        xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&sax, &counts, nullptr, 0, nullptr);
        bool ok = true;
        for (std::size_t at = 0; at < doc.size() && ok; at += kChunk) {
            const std::size_t n = std::min(kChunk, doc.size() - at);
            // Returns 0 on success, where expat returns XML_STATUS_OK. The final flag works as it
            // does there and ends the document.
            ok = xmlParseChunk(context, doc.data() + at, static_cast<int>(n), at + n == doc.size()) == 0;
        }
        if (!ok) state.SkipWithError("libxml2 refused the document");
        xmlFreeParserCtxt(context);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_Libxml2Sax)->Unit(benchmark::kMillisecond);

}  // namespace
