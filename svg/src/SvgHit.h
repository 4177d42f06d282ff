#pragma once
// Hit testing: which element lies under a frame pixel. A query walk visits the document like a
// render walk (properties, use instances, clip paths) and draws each element in hit mode: the
// rasteriser only reports whether the pixel is covered, by the parts that the element's
// pointer-events count. Elements drawn later lie on top and replace an earlier hit. The same
// query walk collects focus candidates and runs the document check of GET_FEATURES.

#include <cstdint>

#include "SvgContext.h"
#include "SvgNode.h"

namespace kel::svg {

struct SvgWalkHooks;

struct SvgWalk;
struct SvgStyleState;
struct SvgEvent;

// The results of a query walk (kWalkHit, kWalkFocus or kWalkCheck).
struct SvgWalkQuery {
    // Hit test: the pixel, the topmost element hit and the use element it was drawn through.
    std::int32_t x, y;
    SvgNode* hit;
    SvgNode* hitInstance;
    // Inside a text: the tspan or a element whose glyphs were hit (the text itself for its own).
    SvgNode* hitPart;
    // The elements' boxes belong to the frame on show (nothing changed since it was drawn): an
    // element whose box does not hold the pixel is passed over with its subtree.
    std::uint8_t boxesCurrent;
    // Focus candidates around the current focus, in document order.
    SvgNode* focus;
    SvgNode* first;
    SvgNode* last;
    SvgNode* beforeFocus;
    SvgNode* afterFocus;
    SvgNode* afterNext;
    std::uint8_t passedFocus;
    // Document check: elements counted per diagnostics bit (0x04 missing required attribute,
    // 0x40 an image referring into its own document).
    std::uint32_t missingRequired;
    std::uint32_t selfImages;
};

// Runs a query walk over the whole document with the renderer in hit mode (nothing painted);
// the renderer's state is put back afterwards.
void svgQueryWalkRun(SvgContext* context, std::uint8_t mode, SvgWalkQuery* query);
// Visits one element of a query walk (its properties pushed); false skips its children.
bool svgWalkQueryVisit(SvgWalk* walk, SvgNode* element);
// Hit mode: the renderer's fill and stroke become the parts that pointer-events counts.
void svgHitSelectParts(SvgStyleState* style);
// Hit mode: an image counts as a painted rectangle.
void svgHitImage(SvgStyleState* style, SvgNode* image);
// Whether the element drawn in hit mode covers the walk's pixel.
bool svgHitTest(SvgWalk* walk, SvgNode* element);

// The topmost element at frame pixel (x, y), the use element it belongs to and, for a text,
// the element inside it whose glyphs lie there; null outside the frame or when nothing is there.
SvgNode* svgHitFind(SvgContext* context, std::int32_t x, std::int32_t y, SvgNode** instance,
                    SvgNode** part = nullptr);
// Going up from the hit element, then from its use element: the first with a listener for
// `type`, or null.
SvgNode* svgHitResolve(SvgNode* hit, SvgNode* instance, std::uint16_t type);
// The element's own listeners for `code` (no bubbling); whether one was found.
bool svgKeyHandlers(SvgNode* element, SvgEvent* event, std::uint16_t code);

// Offers a DOM event that reached `target` to the timing items of the elements on its way up
// (begin="id.click" and the like).
void svgEventToTimeline(SvgNode* target, std::uint16_t type, bool bubbles);

// Handlers of the pointer and key messages.
SvgStatus svgPointerMessage(SvgContext* context, std::uint32_t code, void* param);
SvgStatus svgKeyMessage(SvgContext* context, std::uint32_t code, void* param);

// Registers this part's messages with the engine's handler table.
bool svgPointerRegisterHandlers(SvgHandlerTable* table);

// Gives query walks their visit and hit tests their parts and pictures.
bool svgHitRegisterWalkHooks(SvgWalkHooks* hooks);

}  // namespace kel::svg
