#pragma once
// Sub-documents: SVG documents delivered for animation elements and external use references,
// each parsed into a document of its own (its identifiers, timeline and listeners) that holds one
// of 255 slots while it lives. The clocks of animation sub-documents follow the intervals of the
// elements that show them.

#include <cstdint>

#include "SvgContext.h"

namespace kel::svg {

struct SvgDocument;
struct SvgNode;
struct SvgResource;
struct SvgResources;

// Parses the bytes into a new sub-document of the record, replacing an earlier one: SVG_OK,
// SVG_ERR_NO_MEMORY (also when all 255 slots are taken) or SVG_ERR_PARSE.
SvgStatus svgSubDocumentLoad(SvgResources* resources, SvgResource* resource, const std::uint8_t* data,
                             std::uint32_t length);
// Destroys the record's sub-document and gives its slot back.
void svgSubDocumentRelease(SvgResources* resources, SvgResource* resource);
// Seeks each animation sub-document to the time its element has been active (an element that
// begins again restarts its document), then runs the media hooks.
void svgSubDocumentsSync(SvgDocument* document);
// Whether an animation element shows its document now: while active (or frozen), and before it
// begins when its initialVisibility is "always".
bool svgAnimationShown(SvgNode* animation);

}  // namespace kel::svg
