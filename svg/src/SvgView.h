#pragma once
// View changes: zoom about a point, pan by whole pixels (optionally moving the frame's pixels
// so that only the uncovered strip needs drawing), rotate about a point, and panning the focus
// into view. Each composes a change in frame space onto the context's view transform; a product
// that would overflow leaves the view as it was.

#include <cstdint>

#include "SvgContext.h"
#include "SvgFixed.h"

namespace kel::svg {

// view := change x view (the change applied after the view); false, with the view unchanged,
// when a value would overflow or the result would be singular.
bool svgViewCompose(SvgMatrix* view, const SvgMatrix* change);
// Installs a new view transform: the renderer follows and the document is redrawn whole.
void svgViewChange(SvgContext* context, const SvgMatrix* view);

// Handlers of ZOOM, PAN, ROTATE and REVEAL_FOCUS.
SvgStatus svgViewMessage(SvgContext* context, std::uint32_t code, void* param);

// Registers this part's messages with the engine's handler table.
bool svgViewRegisterHandlers(SvgHandlerTable* table);

}  // namespace kel::svg
