// One attribute value through the value dispatcher: byte 0 picks the attribute, byte 1 the
// element it sits on, the rest is the value text. Parsing must end with a result, leave a
// slot that releases cleanly, and leave the arena consistent.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "SvgArena.h"
#include "SvgDocumentDestroy.h"
#include "SvgEngineStart.h"
#include "SvgKeywords.h"
#include "SvgNode.h"
#include "SvgParser.h"
#include "SvgValues.h"

using namespace kel::svg;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    svgEngineStart();
    const auto code = static_cast<std::uint8_t>(data[0] % kSvgAttributeCount);
    const auto kind = static_cast<std::uint8_t>(2 + data[1] % (kSvgElementCount - 2));
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    static std::vector<std::uint64_t> block(1 << 14);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    svgArenaSetHooks(
        arena, nullptr, 1 << 16, [](void*, std::size_t bytes) { return std::malloc(bytes); },
        [](void*, void* p) { std::free(p); });
    SvgDocument* document = svgDocumentCreate(arena);
    SvgParser* parser = svgParserCreate(arena);
    if (document == nullptr || parser == nullptr) std::abort();
    document->parser = parser;
    parser->document = document;
    parser->documentArena = document->arena;
    SvgNode* node = svgNodeCreate(document, kind);
    if (node == nullptr) std::abort();
    svgNodeAppendChild(&document->node, node);
    parser->target = node;
    parser->terminator = static_cast<char>(data[1] & 0x80 ? ';' : 0);
    // The value is parsed twice into the same slot, as a repeated attribute is.
    for (int round = 0; round < 2; ++round) {
        SvgSlot* slot = svgNodeAddAttr(node, code);
        if (slot == nullptr) std::abort();
        parser->code = code;
        parser->pointer = svgNodeSlotIsPointer(node, slot);
        const std::uint32_t result = code == 155 ? svgParseStyle(parser, text.c_str(), slot)
                                                 : svgParseValue(parser, text.c_str(), slot);
        if (code != 155) svgNodeSetSlotPointer(node, slot, parser->pointer != 0);
        if (result > SVG_ATTR_UNKNOWN) std::abort();
        if (code == 155 && parser->pendingCodes.length != 0) svgParserStorePending(parser);
    }
    SvgSlot* slot = svgNodeGetAttr(node, code);
    svgReleaseValue(document->arena, kind, code, slot, svgNodeSlotIsPointer(node, slot));
    svgNodeSetSlotPointer(node, slot, false);
    svgParserDestroy(parser);
    svgDocumentDestroy(document);
    if (!svgArenaCheck(arena)) std::abort();
    svgArenaRelease(arena);
    return 0;
}
