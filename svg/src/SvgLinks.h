#pragma once
// Links: what activating an `a` element does. A reference to an animation element of this
// document begins it now; a view of this document (#svgView(transform(...))) becomes the view;
// anything else becomes a navigation request, resolved against the document's base, that the
// host receives (the engine opens nothing itself).

#include "SvgFixed.h"
#include "SvgListeners.h"

namespace kel::svg {

struct SvgArena;

// The hit-event listener of every `a` element (user: the element): true when the link was
// taken; a navigation request and its view are stored in the event.
bool svgLinkActivate(SvgEvent* event, void* user, bool release);
// The link's target attribute text, or null.
const char* svgLinkTarget(SvgNode* link);
// The link's resolved reference in *uri (new, in arena; null for a reference inside this
// document) and its view; answers whether it has a view.
bool svgLinkLookup(SvgNode* link, SvgArena* arena, char** uri, SvgMatrix* view);

}  // namespace kel::svg
