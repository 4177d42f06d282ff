/*
 * Finds the element under a frame pixel and turns pointer and key messages into events for the
 * document. svgHitFind has svgQueryWalkRun walk the document with the renderer in hit mode; the
 * walk calls back svgWalkQueryVisit per element, which leaves its findings in the shared
 * SvgWalkQuery. svgPointerMessage takes that hit and sends events through deliver to the listeners
 * and the timing items, then updates hover, link and focus. svgKeyMessage needs no hit test, as it
 * starts from the focused element. The renderer is borrowed for the walk, so its state is saved
 * before and put back after.
 */
#include "SvgHit.h"

#include <initializer_list>

#include "SvgClip.h"
#include "SvgDocTiming.h"
#include "SvgEvents.h"
#include "SvgFeatures.h"
#include "SvgFocus.h"
#include "SvgKeywords.h"
#include "SvgLinks.h"
#include "SvgListeners.h"
#include "SvgPath.h"
#include "SvgProperties.h"
#include "SvgRenderer.h"
#include "SvgTiming.h"
#include "SvgUse.h"
#include "SvgWalk.h"

namespace kel::svg {

namespace {

// The first test is a range check, so it relies on the shape kinds lying in one run from circle to
// rect in the kind numbering. Glyph falls inside that run and is taken out again; text and
// textArea lie apart and are added.
bool isDrawnShape(const SvgNode* node) {
    return (node->kind >= kSvgElementCircle && node->kind <= kSvgElementRect &&
            node->kind != kSvgElementGlyph) ||
           node->kind == kSvgElementText || node->kind == kSvgElementTextArea;
}

// Which parts count for the element's pointer-events, given what is painted.
void countedParts(const SvgStyle& style, bool fillPainted, bool strokePainted, bool* fill, bool* stroke) {
    // The visible* values need visibility, while painted, fill, stroke and all ignore it. Only the
    // two painted values ask whether there is a paint: with visiblePainted, fill none and a
    // painted stroke of width 2, a visible element is hit on its outline but not inside, whereas
    // visibleFill would count the inside.
    const bool visible = style.visible != 0;
    const bool hasStroke = style.strokeWidth > 0;
    *fill = *stroke = false;
    switch (style.pointerEvents) {
        case kSvgValueVisiblePainted:
            *fill = visible && fillPainted;
            *stroke = visible && strokePainted;
            break;
        case kSvgValueVisibleFill:
            *fill = visible;
            break;
        case kSvgValueVisibleStroke:
            *stroke = visible && hasStroke;
            break;
        case kSvgValueVisible:
            *fill = visible;
            *stroke = visible && hasStroke;
            break;
        case kSvgValuePainted:
            *fill = fillPainted;
            *stroke = strokePainted;
            break;
        case kSvgValueFill:
            *fill = true;
            break;
        case kSvgValueStroke:
            *stroke = hasStroke;
            break;
        case kSvgValueAll:
            *fill = true;
            *stroke = hasStroke;
            break;
        // Every other value, none among them, leaves both parts false, so the element cannot be
        // hit.
        default:
            break;
    }
}

// Both opacities are forced to 255, so the element's own fill and stroke opacities have no say in
// whether it is hit.
void installParts(SvgRenderer* renderer, bool fill, bool stroke) {
    svgRendererSetFillPaint(renderer, fill ? 2 : 0);
    svgRendererSetStrokePaint(renderer, stroke ? 2 : 0);
    renderer->fillOpacity = renderer->strokeOpacity = 255;
}

// Starts at the parent, so a use element is not its own answer. The climb ends at the first node
// of kind kSvgDocumentKind or above, as those are not elements.
SvgNode* nearestUse(SvgNode* node) {
    for (SvgNode* n = node->parent; n != nullptr && n->kind < kSvgDocumentKind; n = n->parent)
        if (n->kind == kSvgElementUse) return n;
    return nullptr;
}

// The raw value starts at 0, so an attribute that yields no number is resolved as a zero length.
// Callers pass axis 0 for x and width, 1 for y and height.
SvgFixed lengthOf(SvgStyleState* style, SvgNode* node, std::uint8_t code, int axis) {
    std::uint32_t value = 0;
    svgNodeAttrNumber(node, code, &value);
    return svgLengthValue(style, value, axis);
}

// Whether a frame box (16.16, grown by a pixel around what was drawn) meets pixel (x, y).
bool boxHolds(const SvgFixed box[4], std::int32_t x, std::int32_t y) {
    // The pixel is a square of side 1.0, not a point: for x = 10 the box must start below 11.0 and
    // end at 10.0 or later. The products are 64-bit so that a large coordinate cannot overflow,
    // and the first two comparisons reject an inverted box.
    const std::int64_t left = std::int64_t{x} * kFixOne, top = std::int64_t{y} * kFixOne;
    return box[0] <= box[2] && box[1] <= box[3] && box[0] < left + kFixOne && box[2] >= left &&
           box[1] < top + kFixOne && box[3] >= top;
}

// Whether the boxes of the elements are those of the frame on show.
bool boxesCurrent(const SvgContext* context) {
    // A false answer costs only time, since svgWalkQueryVisit then tests the elements without
    // asking their boxes. A wrong true would lose hits, so anything that makes the boxes differ
    // from the shown frame, such as a new document generation or a pending redraw, has to be
    // tested here.
    const SvgWalk* walk = context->walk;
    const SvgDocument* document = context->document;
    return walk != nullptr && document != nullptr && walk->drawnOnce && !walk->active &&
           !walk->drewInstances && walk->document == document && walk->generation == document->generation &&
           !context->documentRedraw && !(document->flags & kDocRedraw) && !context->textOrderMode;
}

}  // namespace

// A stroke counts as painted only if it has both a paint and a width above zero; a fill needs only
// a paint. The parts replace the renderer's real paints, so this must run after the style is
// installed and before the shape is drawn.
void svgHitSelectParts(SvgStyleState* style) {
    const SvgStyle& current = style->current;
    bool fill = false, stroke = false;
    countedParts(current, current.fillKind != kStylePaintNone,
                 current.strokeKind != kStylePaintNone && current.strokeWidth > 0, &fill, &stroke);
    installParts(style->renderer, fill, stroke);
}

void svgHitImage(SvgStyleState* style, SvgNode* image) {
    bool fill = false, stroke = false;
    // An image is passed as filled and unstroked. pointer-events stroke therefore leaves fill
    // false and the image cannot be hit, while visiblePainted works as for a filled rectangle.
    countedParts(style->current, true, false, &fill, &stroke);
    if (!fill) return;
    const SvgFixed w = lengthOf(style, image, kSvgAttrWidth, 0),
                   h = lengthOf(style, image, kSvgAttrHeight, 1);
    // An image without a positive width and height covers no pixel.
    if (w <= 0 || h <= 0) return;
    installParts(style->renderer, true, false);
    svgDrawRect(style->renderer, lengthOf(style, image, kSvgAttrX, 0), lengthOf(style, image, kSvgAttrY, 1),
                w, h);
}

bool svgHitTest(SvgWalk* walk, SvgNode* element) {
    SvgRenderer* renderer = walk->style.renderer;
    // Both results are cleared first, so what is found after drawing comes from this element and
    // not from one tested earlier in the walk.
    renderer->hitResult = 0;
    renderer->hitPartFound = nullptr;
    svgDrawNode(walk, element);
    return renderer->hitResult != 0;
}

// The mode bits are tried in the order hit, focus, check, and one branch runs per visit. Returning
// false skips the whole subtree, which is correct only because an element's box also takes in what
// its descendants drew.
bool svgWalkQueryVisit(SvgWalk* walk, SvgNode* element) {
    SvgWalkQuery* query = walk->query;
    if (walk->mode & kWalkHit) {
        // Inside a use instance the boxes are those of the element where it stands itself.
        if (query->boxesCurrent && walk->instances == nullptr && !boxHolds(element->box, query->x, query->y))
            return false;
        // Containers are not tested themselves; the walk goes on to their children.
        if ((isDrawnShape(element) || element->kind == kSvgElementImage) && svgHitTest(walk, element)) {
            // Overwritten by each later hit. Since later elements are painted on top, the value
            // left when the walk ends is the topmost one.
            query->hit = element;
            query->hitInstance = nearestUse(element);
            // Text names the element whose glyphs lie at the pixel.
            const auto* part = static_cast<const SvgNode*>(walk->style.renderer->hitPartFound);
            query->hitPart = part != nullptr ? const_cast<SvgNode*>(part) : element;
        }
    } else if (walk->mode & kWalkFocus) {
        svgFocusCandidates(walk, element);
    } else if (walk->mode & kWalkCheck) {
        svgCheckNode(walk, element);
    }
    return true;
}

void svgQueryWalkRun(SvgContext* context, std::uint8_t mode, SvgWalkQuery* query) {
    SvgNode* root = context->document != nullptr ? svgDocumentRoot(context->document) : nullptr;
    // Without a root the query stays as the caller set it up, so a zeroed query reads as no hit.
    if (root == nullptr) return;
    SvgRenderer* renderer = context->renderer;
    // Everything changed below is copied first, because the same renderer draws the frames. A
    // further renderer field changed for the walk needs its own copy here and its restore at the
    // end.
    const SvgMatrix transform = renderer->transform;
    const std::uint8_t flags = renderer->flags;
    const SvgFixed clip[4] = {renderer->clip[0], renderer->clip[1], renderer->clip[2], renderer->clip[3]};
    const std::uint8_t hitTest = renderer->hitTest;
    const std::int32_t hitX = renderer->hitX, hitY = renderer->hitY;
    // The overflow flag is cleared so that one left by earlier drawing does not carry into the
    // walk; the saved flags bring it back.
    renderer->flags &= static_cast<std::uint8_t>(~kRendererOverflow);
    renderer->hitTest = 1;
    renderer->hitX = query->x;
    renderer->hitY = query->y;
    // Only the asked pixel is rasterised: every outline away from it is refused by its box.
    const SvgFixed pixel[4] = {query->x * kFixOne, query->y * kFixOne, query->x * kFixOne,
                               query->y * kFixOne};
    svgRendererSetClip(renderer, pixel);

    SvgWalk walk{};
    svgStyleReset(&walk.style, context, renderer, context->arena);
    walk.root = root;
    walk.next = root;
    walk.mode = mode;
    walk.query = query;
    svgWalkRun(context, &walk);
    // Use instances, clips and pushed styles still open when the walk returns are closed before
    // the renderer is restored. Done after the restore, their unwinding could write over the saved
    // state.
    svgUseEndAll(&walk);
    svgClipEndAll(&walk);
    svgPopAll(&walk.style);

    renderer->transform = transform;
    renderer->flags = flags;
    svgRendererSetClip(renderer, clip);
    renderer->hitTest = hitTest;
    renderer->hitX = hitX;
    renderer->hitY = hitY;
}

SvgNode* svgHitFind(SvgContext* context, std::int32_t x, std::int32_t y, SvgNode** instance, SvgNode** part) {
    // The outputs are cleared before the range check, so the early return below also leaves them
    // null.
    if (instance != nullptr) *instance = nullptr;
    if (part != nullptr) *part = nullptr;
    // A position outside the frame lies on nothing drawn.
    if (x < 0 || y < 0 || x >= context->surface->width || y >= context->surface->height) return nullptr;
    SvgWalkQuery query{};
    query.x = x;
    query.y = y;
    // Decided once, before the walk: the boxes are those of the last drawn frame, and this query
    // only reads them.
    query.boxesCurrent = boxesCurrent(context) ? 1 : 0;
    svgQueryWalkRun(context, kWalkHit, &query);
    if (instance != nullptr) *instance = query.hitInstance;
    if (part != nullptr) *part = query.hitPart;
    return query.hit;
}

// The whole chain above the hit element is searched before the use element's chain, so a listener
// on a distant ancestor of the hit still wins over one on the use element itself. A null start is
// simply skipped.
SvgNode* svgHitResolve(SvgNode* hit, SvgNode* instance, std::uint16_t type) {
    for (SvgNode* start : {hit, instance})
        for (SvgNode* node = start; node != nullptr && node->kind < kSvgDocumentKind; node = node->parent)
            if (svgListenerHas(node, type)) return node;
    return nullptr;
}

// Timing items are found by id text, so each node on the way offers its own id. A click on a rect
// with id r inside a group with id g dispatches r and then g when it bubbles, and only r when it
// does not.
void svgEventToTimeline(SvgNode* target, std::uint16_t type, bool bubbles) {
    SvgDocument* document = target != nullptr ? target->document : nullptr;
    if (document == nullptr || document->timing == nullptr) return;
    for (SvgNode* node = target; node != nullptr && node->kind < kSvgDocumentKind; node = node->parent) {
        // The id attribute comes first, and xml:id is looked at only when id is absent or unset. A
        // node with neither dispatches nothing, but the climb goes on.
        const SvgSlot* slot = svgNodeFindSlot(node, kSvgAttrId, false);
        if (slot == nullptr || !svgNodeSlotIsSet(node, slot))
            slot = svgNodeFindSlot(node, kSvgAttrXmlId, false);
        if (slot != nullptr && svgNodeSlotIsSet(node, slot))
            if (const char* id = svgIdText(document, svgIdFromSlot(*slot)))
                svgTimelineDispatch(&document->timing->timeline, id, type);
        // Stands outside the id test, so without bubbling the loop ends after the target even if
        // that has no id.
        if (!bubbles) break;
    }
}

bool svgKeyHandlers(SvgNode* element, SvgEvent* event, std::uint16_t code) {
    if (element == nullptr) return false;
    svgEventToTimeline(element, code, false);
    // The caller's event is borrowed: its type is put back at the end, but its target stays set to
    // this element.
    const std::uint16_t saved = event->type;
    event->type = code;
    event->target = element;
    // Asked before the listeners are collected, so the answer reflects the list as it stood when
    // the event arrived.
    const bool found = svgListenerHas(element, code);
    svgListenersCollect(element, event);
    event->type = saved;
    return found;
}

namespace {

// Delivers the event to the element and its ancestors, then to those of the use element it
// was drawn through. An element of an `animation` element's document gets it in that document:
// its handlers and links work there as they would on their own.
bool deliver(SvgDocument* document, SvgNode* target, SvgNode* instance, SvgEvent* event, std::uint16_t type) {
    event->type = type;
    bool handled = svgDispatchEvent(target->document, target, event);
    // The dispatch stands left of the ||, so the use element gets the event even when the target
    // has already handled it. An instance equal to the target is left out, or it would get the
    // event twice.
    if (instance != nullptr && instance != target)
        handled = svgDispatchEvent(document, instance, event) || handled;
    // The hit event only looks for something that takes the click, so timing items do not hear of
    // it.
    if (type != kSvgEventHit) {
        svgEventToTimeline(target, type, true);
        if (instance != nullptr && instance != target) svgEventToTimeline(instance, type, true);
    }
    return handled;
}

// Same search order as svgHitResolve: all of the hit's ancestors, then those of the use element.
SvgNode* nearestFocusable(SvgNode* hit, SvgNode* instance) {
    for (SvgNode* start : {hit, instance})
        for (SvgNode* node = start; node != nullptr && node->kind < kSvgDocumentKind; node = node->parent)
            if (svgNodeFocusable(node)) return node;
    return nullptr;
}

void takeLink(SvgContext* context, SvgEvent* event, SvgPointerParam* out) {
    // A handled hit event need not carry a link; with neither a link nor a view the previous link
    // of the context is kept.
    if (event->link == nullptr && !event->hasView) return;
    // The context owns one link string at a time. The old one is freed, the new one moves over
    // from the event, and the caller's out->link merely points at it, so it is valid until the
    // next link is taken.
    svgArenaFree(context->arena, context->link);
    context->link = event->link;
    event->link = nullptr;
    out->link = context->link;
    out->navigate = event->navigate;
    out->hasView = event->hasView;
    out->view = event->view;
    out->linkTarget = event->linkElement != nullptr ? svgLinkTarget(event->linkElement) : nullptr;
}

}  // namespace

SvgStatus svgPointerMessage(SvgContext* context, std::uint32_t code, void* param) {
    auto* p = static_cast<SvgPointerParam*>(param);
    // All outputs are cleared before the code is examined, so each return, the one for an unknown
    // code included, leaves defined values.
    p->target = nullptr;
    p->handled = p->hit = p->navigate = p->hasView = 0;
    p->link = p->linkTarget = nullptr;
    SvgDocument* document = context->document;
    SvgNode* instance = nullptr;
    SvgNode* part = nullptr;
    SvgNode* hit = svgHitFind(context, p->x, p->y, &instance, &part);
    // Events start at the element inside a text whose glyphs were hit: a link or handler there
    // sees them before the text does.
    SvgNode* start = part != nullptr ? part : hit;
    SvgEvent event{};
    event.interfaceKind = 1;
    event.x = p->x;
    event.y = p->y;
    bool handled = false;
    switch (code) {
        // A query reports the hit element itself, not the part inside a text, and sends no event.
        case SVG_MSG_POINTER_QUERY:
            p->target = hit;
            p->hit = hit != nullptr ? 1 : 0;
            return SVG_OK;
        case SVG_MSG_POINTER_DOWN:
            handled = hit != nullptr && deliver(document, start, instance, &event, kSvgEventMouseDown);
            break;
        case SVG_MSG_POINTER_UP:
            handled = hit != nullptr && deliver(document, start, instance, &event, kSvgEventMouseUp);
            break;
        case SVG_MSG_POINTER_MOVE: {
            handled = hit != nullptr && deliver(document, start, instance, &event, kSvgEventMouseMove);
            // Over and out: the element that takes mouseover, else the element hit itself.
            SvgNode* over = hit != nullptr ? svgHitResolve(start, instance, kSvgEventMouseOver) : nullptr;
            if (over == nullptr) over = start;
            // Out and over are sent only when the element changes, so moving about within one
            // element gives neither. Both may be null: leaving everything sends only the out, as
            // svgKeyHandlers returns false for a null element.
            if (over != document->hover) {
                SvgNode* old = document->hover;
                // Stored before the handlers run. If something they set off changes hover again,
                // the comparison below fails and the now outdated mouseover is not sent.
                document->hover = over;
                if (svgKeyHandlers(old, &event, kSvgEventMouseOut)) handled = true;
                if (document->hover == over && svgKeyHandlers(over, &event, kSvgEventMouseOver))
                    handled = true;
            }
            break;
        }
        case SVG_MSG_POINTER_CLICK: {
            p->target = hit;
            if (hit == nullptr) break;
            // Links first: a link that takes the hit event stands for the click.
            if (deliver(document, start, instance, &event, kSvgEventHit)) {
                handled = true;
                takeLink(context, &event, p);
            } else {
                // Sent only when nothing took the hit event, so click listeners and timing items
                // see no click on a link that was followed.
                handled = deliver(document, start, instance, &event, kSvgEventClick);
            }
            // takeLink sets event.link to null when it keeps the string, so this frees only one
            // that stayed with the event.
            svgArenaFree(context->arena, event.link);
            // A handler may have put another document in the context; the nodes found earlier are
            // then not touched again. Focus moves only to an element that does not have it yet,
            // and activate is sent only if svgFocusSet accepts the move.
            SvgNode* focusable = context->document == document ? nearestFocusable(start, instance) : nullptr;
            if (focusable != nullptr && focusable != document->focus &&
                svgFocusSet(context, focusable, nullptr)) {
                event.interfaceKind = 0;
                if (deliver(document, focusable, nullptr, &event, kSvgEventActivate)) handled = true;
            }
            break;
        }
        default:
            return SVG_ERR_NOT_ALLOWED;
    }
    p->handled = handled ? 1 : 0;
    return SVG_OK;
}

SvgStatus svgKeyMessage(SvgContext* context, std::uint32_t code, void* param) {
    auto* p = static_cast<SvgKeyParam*>(param);
    SvgDocument* document = context->document;
    std::uint32_t character = p->key;
    // The host may translate the key; its result is what the events carry, while p->key stays as
    // it was.
    if (context->keyHook.function != nullptr) {
        using KeyHook = std::uint32_t (*)(void* user, std::uint32_t key);
        character = reinterpret_cast<KeyHook>(context->keyHook.function)(context->keyHook.user, p->key);
    }
    // Read once, so the text input below goes to the element that had the focus when the key
    // arrived, even if an access key handler moves it.
    SvgNode* focus = svgFocusTarget(context);
    SvgEvent event{};
    event.character = character;
    bool handled = false;
    switch (code) {
        case SVG_MSG_KEY_PRESS:
            event.type = kSvgEventAccessKey;
            // The access key event has no target and is sent with or without a focus. The text
            // input follows even when the access key was handled, and either one marks the message
            // as handled.
            handled = svgDispatchEvent(document, nullptr, &event);
            event.interfaceKind = 3;
            event.type = kSvgEventTextInput;
            if (focus != nullptr && svgDispatchEvent(document, focus, &event)) handled = true;
            break;
        case SVG_MSG_KEY_DOWN:
        case SVG_MSG_KEY_UP:
            event.interfaceKind = 5;
            event.type = code == SVG_MSG_KEY_DOWN ? kSvgEventKeyDown : kSvgEventKeyUp;
            handled = focus != nullptr && svgDispatchEvent(document, focus, &event);
            break;
        default:
            // Returns before p->handled is written, so an unknown code leaves the caller's value
            // there.
            return SVG_ERR_NOT_ALLOWED;
    }
    p->handled = handled ? 1 : 0;
    return SVG_OK;
}

bool svgPointerRegisterHandlers(SvgHandlerTable* table) {
    // A code listed here also needs a case in the switch of its function, or the message is
    // answered with SVG_ERR_NOT_ALLOWED.
    constexpr SvgHandler kHandlers[] = {
        {SVG_MSG_POINTER_DOWN, svgPointerMessage},  {SVG_MSG_POINTER_MOVE, svgPointerMessage},
        {SVG_MSG_POINTER_UP, svgPointerMessage},    {SVG_MSG_POINTER_CLICK, svgPointerMessage},
        {SVG_MSG_POINTER_QUERY, svgPointerMessage}, {SVG_MSG_KEY_PRESS, svgKeyMessage},
        {SVG_MSG_KEY_DOWN, svgKeyMessage},          {SVG_MSG_KEY_UP, svgKeyMessage},
    };
    return svgHandlersAdd(table, kHandlers);
}

bool svgHitRegisterWalkHooks(SvgWalkHooks* hooks) {
    // Refuses before anything is written, so an earlier registration keeps all three of its hooks.
    if (hooks->queryVisit != nullptr) return false;
    hooks->queryVisit = svgWalkQueryVisit;
    hooks->hitSelectParts = svgHitSelectParts;
    hooks->hitPicture = svgHitImage;
    return true;
}

}  // namespace kel::svg
