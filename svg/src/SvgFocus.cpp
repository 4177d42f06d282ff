/*
 * Decides which node of a document holds the focus and tells listeners, the timeline and the host
 * about changes. The shared state is document->focus, which svgFocusSet writes together with
 * focusPart and the other functions read. A move first tries the navigation attribute on the
 * focused element; failing that, a kWalkFocus walk passes elements to svgFocusCandidates, and the
 * neighbours of the focus are gathered in an SvgWalkQuery. Host requests arrive through
 * svgFocusMessage once the handlers are registered, and the highlight is drawn through the
 * frameDrawn hook.
 */
#include "SvgFocus.h"

#include "SvgArena.h"
#include "SvgEvents.h"
#include "SvgHit.h"
#include "SvgKeywords.h"
#include "SvgLinks.h"
#include "SvgListeners.h"
#include "SvgPaint.h"
#include "SvgSurface.h"
#include "SvgValues.h"
#include "SvgWalk.h"

namespace kel::svg {

namespace {

bool isText(const SvgNode* node) {
    return node->kind == kSvgElementText || node->kind == kSvgElementTextArea;
}

bool keyword(SvgNode* node, std::uint8_t code, std::uint32_t* value) {
    return svgNodeAttrNumber(node, code, value);
}

bool editable(SvgNode* node) {
    std::uint32_t value = 0;
    return isText(node) && keyword(node, kSvgAttrEditable, &value) && value == kSvgValueSimple;
}

// Relies on the walk's order. Until the focus is met, beforeFocus keeps being overwritten, so it
// ends as the nearest candidate before it; afterwards afterFocus and afterNext are filled once
// each. With candidates A, B, C, D and the focus on B, the result is first A, last D, beforeFocus
// A, afterFocus C and afterNext D.
void consider(SvgWalkQuery* query, SvgNode* node) {
    if (!svgNodeFocusable(node)) return;
    if (query->first == nullptr) query->first = node;
    query->last = node;
    if (node == query->focus) {
        query->passedFocus = 1;
        return;
    }
    if (!query->passedFocus) {
        query->beforeFocus = node;
    } else if (query->afterFocus == nullptr) {
        query->afterFocus = node;
    } else if (query->afterNext == nullptr) {
        query->afterNext = node;
    }
}

// Navigation attributes by direction code 4 to 11.
constexpr std::uint8_t kNavByDirection[] = {kSvgAttrNavUp,        kSvgAttrNavUpRight, kSvgAttrNavRight,
                                            kSvgAttrNavDownRight, kSvgAttrNavDown,    kSvgAttrNavDownLeft,
                                            kSvgAttrNavLeft,      kSvgAttrNavUpLeft};

// Sends previous, up, up-right, left and up-left towards the start of the document order; the
// other directions go towards its end. This matters only when no navigation attribute gives a
// target.
bool backwards(std::int32_t direction) {
    return direction == 3 || direction == 4 || direction == 5 || direction == 10 || direction == 11;
}

void dispatchFocusEvent(SvgDocument* document, SvgNode* target, std::uint16_t type) {
    if (target == nullptr) return;
    SvgEvent event{};
    event.type = type;
    svgDispatchEvent(document, target, &event);
    svgEventToTimeline(target, type, true);
}

}  // namespace

// The tests run from strongest to weakest: editable text can take the focus even with focusable
// set to false, then an explicit true or false decides, and another value or no attribute falls
// through to the defaults, which are a link element or a listener for focusin, focusout or
// activate.
bool svgNodeFocusable(SvgNode* element) {
    if (element == nullptr || element->kind >= kSvgElementCount || element->kind == kSvgTextKind)
        return false;
    if (editable(element)) return true;
    std::uint32_t value = 0;
    if (keyword(element, kSvgAttrFocusable, &value)) {
        if (value == kSvgValueTrue) return true;
        if (value == kSvgValueFalse) return false;
    }
    if (element->kind == kSvgElementA) return true;
    return svgListenerHas(element, kSvgEventFocusIn) || svgListenerHas(element, kSvgEventFocusOut) ||
           svgListenerHas(element, kSvgEventActivate);
}

bool svgFocusSet(SvgContext* context, SvgNode* element, SvgNode* part) {
    SvgDocument* document = context->document;
    if (document == nullptr) return false;
    if (element != nullptr && (element->document != document || !svgNodeFocusable(element))) return false;
    // The root stands in without the focusable test made on a given element. With noDefaultFocus
    // the element stays null and the focus is cleared.
    if (element == nullptr && !context->noDefaultFocus) element = svgDocumentRoot(document);
    // Setting the same pair again succeeds without events or redrawing.
    if (element == document->focus && part == document->focusPart) return true;
    SvgNode* old = document->focus;
    // The highlight moves with the focus: both places are drawn again.
    if (svgFocusHighlighted(old)) svgNodeInvalidate(old);
    if (svgFocusHighlighted(element)) svgNodeInvalidate(element);
    // Stored before either event goes out, so a focusout listener that reads the focus already
    // finds the new element.
    document->focus = element;
    document->focusPart = part;
    dispatchFocusEvent(document, old, kSvgEventFocusOut);
    // A listener of focusout may not move the focus away again: the new pair stays.
    dispatchFocusEvent(document, document->focus, kSvgEventFocusIn);
    return true;
}

bool svgFocusHighlighted(const SvgNode* element) {
    if (element == nullptr || element->kind >= kSvgDocumentKind || element->parent == nullptr ||
        element->parent->kind >= kSvgDocumentKind)
        return false;
    // A box whose left exceeds its right, or whose top exceeds its bottom, counts as empty; equal
    // edges still make a box.
    if (element->box[0] > element->box[2] || element->box[1] > element->box[3]) return false;
    std::uint32_t value = 0;
    return !(svgNodeAttrNumber(const_cast<SvgNode*>(element), kSvgAttrFocusHighlight, &value) &&
             value == SVG_VALUE_NONE);
}

void svgFocusHighlightDraw(SvgContext* context) {
    const SvgDocument* document = context->document;
    if (document == nullptr || !svgFocusHighlighted(document->focus)) return;
    const SvgFixed* box = document->focus->box;
    const std::int32_t left = box[0] >> 16, top = box[1] >> 16, right = box[2] >> 16, bottom = box[3] >> 16;
    SvgSurface* surface = context->surface;
    const std::uint32_t saved = surface->fillColour;
    // Only pixels inside the frame are visited, however far the box reaches.
    auto dot = [&](std::int32_t x, std::int32_t y) {
        if (x < 0 || y < 0 || x >= surface->width || y >= surface->height) return;
        // The colour depends on the position alone, so a corner drawn by both loops gets the same
        // colour twice: (3, 4) sums to 7, odd, and is white, while (4, 4) is black.
        surface->fillColour = ((x + y) & 1) != 0 ? 0xFFFFFFFFu : 0xFF000000u;
        svgSurfaceFillRect(surface, x, y, x, y);
    };
    // The loops reach at most one pixel beyond the surface, which dot then rejects. On a surface
    // 240 wide, a box from -5000 to 9000 loops from -1 to 240 rather than over 14001 columns.
    const std::int32_t x0 = left < -1 ? -1 : left, x1 = right > surface->width ? surface->width : right;
    const std::int32_t y0 = top < -1 ? -1 : top, y1 = bottom > surface->height ? surface->height : bottom;
    for (std::int32_t x = x0; x <= x1; ++x) {
        dot(x, top);
        dot(x, bottom);
    }
    for (std::int32_t y = y0; y <= y1; ++y) {
        dot(left, y);
        dot(right, y);
    }
    surface->fillColour = saved;
}

SvgNode* svgFocusTarget(SvgContext* context) {
    SvgDocument* document = context->document;
    if (document == nullptr) return nullptr;
    if (document->focus != nullptr) return document->focus;
    return context->noDefaultFocus ? nullptr : svgDocumentRoot(document);
}

SvgNode* svgFocusInitial(SvgContext* context) {
    SvgNode* root = context->document != nullptr ? svgDocumentRoot(context->document) : nullptr;
    if (root == nullptr) return nullptr;
    SvgNode* named = svgNodeResolveRef(root, kSvgAttrNavNext);
    if (named != nullptr && named != root && svgNodeFocusable(named)) return named;
    SvgWalkQuery query{};
    svgQueryWalkRun(context, kWalkFocus, &query);
    return query.first;
}

void svgFocusCandidates(SvgWalk* walk, SvgNode* element) {
    consider(walk->query, element);
    // Elements inside text are offered straight after their text element, so they become
    // candidates in document order.
    if (!isText(element)) return;
    for (SvgNode* node = element->firstChild; node != nullptr; node = svgNodeNext(node, element))
        if (node->kind != kSvgTextKind && svgNodeDrawable(node)) consider(walk->query, node);
}

// Directions are 2 for next, 3 for previous and 4 to 11 clockwise from up. An attribute target
// that exists but cannot take the focus ends the move, without trying document order.
std::uint8_t svgFocusMove(SvgContext* context, std::int32_t direction) {
    if (direction < 2 || direction > 11) return kFocusUnknownDirection;
    SvgDocument* document = context->document;
    SvgNode* focus = document->focus;
    const std::uint8_t attribute = direction == 2   ? kSvgAttrNavNext
                                   : direction == 3 ? kSvgAttrNavPrev
                                                    : kNavByDirection[direction - 4];
    SvgNode* target = nullptr;
    if (focus != nullptr) {
        std::uint32_t value = 0;
        if (svgNodeAttrNumber(focus, attribute, &value) && value == kNavSelf) return kFocusStays;
        target = svgNodeResolveRef(focus, attribute);
        if (target == focus) return kFocusStays;
        if (target != nullptr && !svgNodeFocusable(target)) return kFocusNotFocusable;
    }
    if (target == nullptr) {
        SvgWalkQuery query{};
        query.focus = focus;
        // Without a focus, or when the walk did not meet it, going back starts at the last
        // candidate and going forward at the first. Nothing wraps around: from the last candidate,
        // next gives kFocusUnchanged.
        svgQueryWalkRun(context, kWalkFocus, &query);
        if (backwards(direction))
            target = query.passedFocus ? query.beforeFocus : query.last;
        else
            target = query.passedFocus ? query.afterFocus : query.first;
    }
    if (target == nullptr || target == focus) return kFocusUnchanged;
    return svgFocusSet(context, target, nullptr) ? kFocusMoved : kFocusNotFocusable;
}

namespace {

// Handles the link around the focus, then the activate event, then editable text. The outputs are
// cleared first, so an early return leaves defined values.
SvgStatus activateFocus(SvgContext* context, SvgActivateParam* p) {
    p->link = p->linkTarget = nullptr;
    p->handled = p->hasView = 0;
    p->text = nullptr;
    SvgDocument* document = context->document;
    SvgNode* focus = document->focus;
    if (focus == nullptr) return SVG_OK;
    SvgNode* link = focus;
    while (link != nullptr && link->kind < kSvgDocumentKind && link->kind != kSvgElementA)
        link = link->parent;
    if (link != nullptr && link->kind == kSvgElementA) {
        char* uri = nullptr;
        if (svgLinkLookup(link, context->arena, &uri, &p->view)) p->hasView = 1;
        // p->link and context->link share one string owned by the context. It is freed at the next
        // activation inside a link, so the host's pointer lasts no longer than that.
        svgArenaFree(context->arena, context->link);
        context->link = uri;
        p->link = uri;
        p->linkTarget = svgLinkTarget(link);
    }
    SvgEvent event{};
    event.type = kSvgEventActivate;
    p->handled = svgDispatchEvent(document, focus, &event) ? 1 : 0;
    svgEventToTimeline(focus, kSvgEventActivate, true);
    // Listeners may have moved the focus or changed the document, so the text is fetched only if
    // both are still those seen at the start.
    if (context->document == document && document->focus == focus && editable(focus)) {
        // The document's copy lives in the document's arena: the host gets one in the context's.
        SvgChar* text = svgNodeGetText(focus);
        p->text = text != nullptr ? svgDupText16(context->arena, text, 0) : nullptr;
        svgArenaFree(document->arena, text);
        if (p->text == nullptr) return SVG_ERR_NO_MEMORY;
    }
    return SVG_OK;
}

}  // namespace

SvgStatus svgFocusMessage(SvgContext* context, std::uint32_t code, void* param) {
    SvgDocument* document = context->document;
    switch (code) {
        case SVG_MSG_ACTIVATE_FOCUS:
            return activateFocus(context, static_cast<SvgActivateParam*>(param));
        case SVG_MSG_MOVE_FOCUS: {
            auto* p = static_cast<SvgMoveFocusParam*>(param);
            p->result = svgFocusMove(context, p->direction);
            p->moved = p->result == kFocusMoved ? 1 : 0;
            return SVG_OK;
        }
        case SVG_MSG_SET_FOCUS_TEXT: {
            const auto* p = static_cast<const SvgFocusTextParam*>(param);
            SvgNode* focus = document->focus;
            if (focus == nullptr || !editable(focus) || p->text == nullptr) return SVG_ERR_NOT_ALLOWED;
            if (!svgNodeSetText(focus, p->text)) return SVG_ERR_NO_MEMORY;
            svgNodeInvalidate(focus);
            return SVG_OK;
        }
        case SVG_MSG_GET_FOCUS_INFO: {
            auto* p = static_cast<SvgFocusInfo*>(param);
            *p = SvgFocusInfo{};
            SvgNode* focus = document->focus;
            p->element = focus;
            if (focus == nullptr) return SVG_OK;
            // With an empty box the four values stay zero from the reset above; otherwise they are
            // whole pixels.
            if (focus->box[0] <= focus->box[2] && focus->box[1] <= focus->box[3])
                for (int i = 0; i < 4; ++i) p->box[i] = static_cast<std::int16_t>(focus->box[i] >> 16);
            p->highlight = svgFocusHighlighted(focus) ? 1 : 0;
            return SVG_OK;
        }
        default:
            return SVG_ERR_NOT_ALLOWED;
    }
}

bool svgFocusRegisterHandlers(SvgHandlerTable* table) {
    constexpr SvgHandler kHandlers[] = {
        {SVG_MSG_ACTIVATE_FOCUS, svgFocusMessage},
        {SVG_MSG_MOVE_FOCUS, svgFocusMessage},
        {SVG_MSG_SET_FOCUS_TEXT, svgFocusMessage},
        {SVG_MSG_GET_FOCUS_INFO, svgFocusMessage},
    };
    return svgHandlersAdd(table, kHandlers);
}

bool svgFocusRegisterWalkHooks(SvgWalkHooks* hooks) {
    // The hook has a single slot, so a second registration fails instead of replacing the function
    // already there.
    if (hooks->frameDrawn != nullptr) return false;
    hooks->frameDrawn = svgFocusHighlightDraw;
    return true;
}

}  // namespace kel::svg
