#include "SvgDocumentDestroy.h"

#include "SvgArena.h"
#include "SvgDocTiming.h"
#include "SvgFontSvg.h"
#include "SvgListeners.h"
#include "SvgNode.h"
#include "SvgResources.h"

namespace kel::svg {

void svgDocumentDestroy(SvgDocument* document) {
    if (document == nullptr) return;
    SvgArena* arena = document->arena;
    // Animated attributes get their own values back before the slots are released.
    svgDocTimingFree(document);
    svgListenersFree(document);
    // The records live in the pool: only what their slots hold is freed, node by node.
    SvgNode* root = &document->node;
    for (SvgNode* n = root->firstChild; n != nullptr; n = svgNodeNext(n, root)) svgNodeDestroy(n);
    // After the nodes: their references hold the records.
    svgResourcesFree(document);
    svgArenaFree(arena, document->handle);
    svgArenaFree(arena, document->handlers.data);
    svgArenaFree(arena, document->baseUri);
    svgArenaFree(arena, document->strokeFont);
    svgFontsFree(document);
    svgDocumentFree(document);
}

}  // namespace kel::svg
