#pragma once
// URIs: split into their five components, put back together, and resolved against a base
// (xml:base and the document's own URI).

#include <cstdint>

namespace kel::svg {

struct SvgArena;
struct SvgNode;

enum SvgUriPart : std::uint8_t { kUriScheme, kUriAuthority, kUriPath, kUriQuery, kUriFragment, kUriParts };

// One allocation: per component its length and its offset into text (each terminated);
// the scheme keeps its ":", the authority its "//", the query its "?", the fragment its "#".
struct SvgUri {
    std::uint16_t length[kUriParts];
    std::uint16_t offset[kUriParts];
    char text[1];
};

inline const char* svgUriPart(const SvgUri* uri, SvgUriPart part) {
    return uri->text + uri->offset[part];
}

// Null for a null text, when memory runs out, for a URI longer than 65535 bytes, or when an
// escape decodes to a zero byte (such a reference names nothing usable).
SvgUri* svgUriParse(const char* text, SvgArena* arena);
char* svgUriCompose(const SvgUri* uri, SvgArena* arena);
// The absolute URI of `reference` against `base` (either may be null), or null.
char* svgUriResolve(const char* base, const char* reference, SvgArena* arena);
// The element's xlink:href as a plain URI text, resolved against the document's base and the
// xml:base attributes of the element and its ancestors; null when it has none.
char* svgHrefUri(SvgNode* element, SvgArena* arena);

}  // namespace kel::svg
