#pragma once
// Destroying a document with everything its parts attached to it.

namespace kel::svg {

struct SvgDocument;

// Frees the timeline, listeners, the whole tree (without recursion), resources and fonts,
// then the document. Null is ignored.
void svgDocumentDestroy(SvgDocument* document);

}  // namespace kel::svg
