// A document and the deliveries of arbitrary bytes for its requests: pictures, external use and
// animation documents and stroke fonts, decoded at once or one by one, with seeks and renders in
// between. Nothing may crash, hang or leak; the arena must come out whole.
//   input: 1 byte of choices (bit 0 defers decoding, bit 1 gives an initial view), the document up
//   to the first 0 byte (empty: a built-in one that asks for every kind), then operations: a byte
//   (low 2 bits: 0 deliver, 1 decode next, 2 seek, 3 render; the rest picks the URI), a 16-bit
//   length and, for a delivery, that many bytes.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzHeap.h"
#include "SvgArena.h"
#include "SvgContext.h"
#include "SvgEngineStart.h"
#include "SvgResources.h"

namespace {

using namespace kel::svg;

// The lib.svg file is used both by fragment and whole, and one animation has two begin times. The
// other animation names fuzz.svg, which against the base URI set below is this document itself.
constexpr const char* kDocument =
    "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='40' "
    "height='30'>"
    "<g externalResourcesRequired='true'><rect width='5' height='5'/>"
    "<image width='10' height='10' xlink:href='p.png'/></g>"
    "<image x='10' width='10' height='10' xlink:href='j.jpg'/>"
    "<use xlink:href='lib.svg#a'/><use xlink:href='lib.svg' y='5'/>"
    "<animation xlink:href='a.svg' begin='0s;2s' dur='1s' width='20' height='20'/>"
    "<animation xlink:href='fuzz.svg' width='8' height='8'/>"
    "<font-face-uri xlink:href='f.bfsf'/><text y='20'>Ab</text></svg>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    const std::uint8_t choices = data[0];
    const std::uint8_t* end = data + size;
    const std::uint8_t* p = data + 1;
    // For a one-byte input the search length is 0 and nothing is found, so the document is empty
    // and the built-in one takes its place.
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(p, 0, static_cast<std::size_t>(end - p)));
    std::string document(reinterpret_cast<const char*>(p), zero != nullptr ? zero - p : end - p);
    // Without a 0 byte the document takes all of the input and no operations follow.
    p = zero != nullptr ? zero + 1 : end;
    if (document.empty()) document = kDocument;

    fuzz::Heap heap;
    heap.cap = std::size_t{48} << 20;
    std::vector<std::uint64_t> block(1 << 14);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    svgArenaSetHooks(arena, &heap, 1 << 16, fuzz::heapGrow, fuzz::heapRelease);
    SvgContext* context = svgContextCreate(40, 30, 90, nullptr, arena, nullptr);
    if (context == nullptr) __builtin_trap();
    // Sent before the parse, so the choice is in place for loading and for every delivery after
    // it.
    if (choices & 1) {
        SvgLanguageFontParam font{nullptr, 1, 1, nullptr, 0, 0};
        svgSendMessage(context, SVG_MSG_SET_LANGUAGE_FONT, &font);
    }
    std::vector<std::uint32_t> pixels(40 * 30, 0);
    SvgFrameBufferParam frame{pixels.data(), 40,     30, static_cast<std::uint32_t>(pixels.size() * 4),
                              nullptr,       nullptr};
    svgSendMessage(context, SVG_MSG_SET_FRAME_BUFFER, &frame);
    SvgMatrix view{};
    svgMatrixIdentity(&view);
    // A scale of 1.5 and a shift of 7 to the right in 16.16: x = 10 lands on 1.5 * 10 + 7 = 22.
    view.a = view.d = 3 << 15;
    view.e = 7 << 16;
    SvgParseRequest request{};
    // An absolute URI, to give the relative references in the document a base.
    request.uri = "file:///f/fuzz.svg";
    request.data = reinterpret_cast<const std::uint8_t*>(document.data());
    request.length = static_cast<std::uint32_t>(document.size());
    request.initialView = (choices & 2) ? &view : nullptr;
    if (svgSendMessage(context, SVG_MSG_PARSE_ALL, &request) == SVG_OK) {
        std::vector<std::string> uris;
        // Collects the requests until none is found. The bound ends the loop even if the context
        // keeps reporting some.
        for (int n = 0; n < 4096; ++n) {
            SvgPendingResourceParam pending{};
            if (svgSendMessage(context, SVG_MSG_GET_PENDING_RESOURCE, &pending) != SVG_OK || !pending.found)
                break;
            // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be -61 and be
            // taken for a control character.
            for (const char* c = pending.uri; *c != 0; ++c)
                if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) __builtin_trap();
            // Copied, so the list does not depend on the context's string once later messages are
            // sent.
            uris.emplace_back(pending.uri);
        }
        int operations = 0;
        // Each operation needs its three header bytes; one or two left over are ignored. The limit
        // of 256 bounds the time one input can take.
        while (end - p >= 3 && operations++ < 256) {
            const std::uint8_t op = p[0];
            // Low byte first: 0x10, 0x02 gives 528. Only a delivery consumes that many bytes; a
            // seek uses the number as its time, and the other two operations ignore it.
            const std::size_t length = std::size_t{p[1]} | std::size_t{p[2]} << 8;
            p += 3;
            switch (op & 3) {
                case 0: {
                    // A length past the end is cut to what is left, so a truncated input still
                    // delivers.
                    const std::size_t n = std::min(length, static_cast<std::size_t>(end - p));
                    // The upper six bits wrap around the list: op 0x2C gives 11, which with five
                    // URIs picks number 1. The same URI can be delivered repeatedly, and "none"
                    // stands in when nothing was requested.
                    const std::string uri =
                        uris.empty() ? std::string("none") : uris[(op >> 2) % uris.size()];
                    SvgDeliverParam deliver{uri.c_str(), p, static_cast<std::uint32_t>(n)};
                    // Arbitrary bytes may well be refused, but only with one of these statuses;
                    // any other one traps.
                    const SvgStatus status = svgSendMessage(context, SVG_MSG_DELIVER_RESOURCE, &deliver);
                    if (status != SVG_OK && status != SVG_ERR_RESOURCE && status != SVG_ERR_PARSE &&
                        status != SVG_ERR_NO_MEMORY && status != SVG_ERR_NOT_ALLOWED &&
                        status != SVG_ERR_RENDER)
                        __builtin_trap();
                    p += n;
                    break;
                }
                case 1:
                    svgSendMessage(context, SVG_MSG_DECODE_NEXT_RESOURCE, nullptr);
                    break;
                case 2: {
                    // At most 65535 * 10 = 655350, well within 32 bits.
                    SvgTimeParam time{static_cast<std::int32_t>(length * 10)};
                    svgSendMessage(context, SVG_MSG_SET_TIME, &time);
                    break;
                }
                default: {
                    SvgStatus status = svgSendMessage(context, SVG_MSG_RENDER, nullptr);
                    // Gives up after 1000 continuations without trapping, so the next operation
                    // may arrive while a render is still pending.
                    for (int n = 0; status == SVG_PENDING && n < 1000; ++n) {
                        std::uint8_t finish = 1;
                        status = svgSendMessage(context, SVG_MSG_RENDER_CONTINUE, &finish);
                    }
                    break;
                }
            }
        }
        // Renders once more, so the final state is drawn even if the input held no render
        // operation.
        svgSendMessage(context, SVG_MSG_RENDER, nullptr);
    }
    // The context lives in the arena, so it goes first; then the blocks are checked, released and
    // counted.
    svgContextDestroy(context);
    if (!svgArenaCheck(arena)) __builtin_trap();
    svgArenaRelease(arena);
    if (heap.blocks != 0) __builtin_trap();
    return 0;
}
