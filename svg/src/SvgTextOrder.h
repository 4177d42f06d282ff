#pragma once
// Text-order mode: the document is shown as its text alone, its `text` and `textArea` elements
// drawn in the order that the root's zof:text-order list gives (pairs of first and last index,
// counting those elements in document order) instead of document order; time stands still, and
// zof:p, zof:br and zof:s become the placeholder characters 1, 2 and 3.

#include <cstdint>

#include "SvgContext.h"
#include "SvgString.h"

namespace kel::svg {

struct SvgWalkHooks;

struct SvgArray;
struct SvgNode;

// Placeholder characters.
inline constexpr SvgChar kTextParagraph = 1;
inline constexpr SvgChar kTextLineBreak = 2;
inline constexpr SvgChar kTextSpace = 3;
inline constexpr SvgChar kTextBreak = 4;  // tbreak

// The root's text-order list (numbers), or null.
const SvgArray* svgTextOrderList(SvgNode* root);
// The placeholder an element of a text contributes: tbreak inside a textArea, zof:p, zof:br
// and zof:s in text-order mode; 0 for any other element.
SvgChar svgTextPlaceholder(const SvgNode* element, bool area, bool textOrder);
// Whether a text character is a placeholder (never drawn).
inline bool svgTextIsPlaceholder(SvgChar c) {
    return c >= kTextParagraph && c <= kTextBreak;
}
// Whether the placeholder ends a line of a textArea.
inline bool svgTextBreaksLine(SvgChar c) {
    return c == kTextParagraph || c == kTextLineBreak || c == kTextBreak;
}

// The frame of a document in text-order mode (RENDER).
SvgStatus svgTextOrderRender(SvgContext* context, const SvgRenderRect* rectangle);
// SET_TEXT_ORDER_MODE.
SvgStatus svgTextOrderMessage(SvgContext* context, std::uint32_t code, void* param);

// Registers this part's messages with the engine's handler table.
bool svgTextOrderRegisterHandlers(SvgHandlerTable* table);

// Draws the frames of text-order mode.
bool svgTextOrderRegisterWalkHooks(SvgWalkHooks* hooks);

}  // namespace kel::svg
