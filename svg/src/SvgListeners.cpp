/*
 * Keeps per-node lists of event listeners and runs them as an event climbs from its target through
 * the ancestors. Activation walks the tree and adds records for links, which call svgLinkActivate,
 * and for handler and listener elements, which call forward to reach the host's hook. A record's
 * callback doubles as its release function: a call with a null event and release set tells it that
 * the record is gone. Records hold plain node pointers, so svgListenersSubtreeRemoved has to clear
 * them when nodes leave the document.
 */
#include "SvgListeners.h"

#include <initializer_list>

#include "SvgArena.h"
#include "SvgContainers.h"
#include "SvgContext.h"
#include "SvgDocTiming.h"
#include "SvgEvents.h"
#include "SvgHostHooks.h"
#include "SvgKeywords.h"
#include "SvgLinks.h"
#include "SvgPaint.h"
#include "SvgParser.h"
#include "SvgValues.h"

namespace kel::svg {

namespace {

SvgArray* listOf(const SvgNode* node) {
    return static_cast<SvgArray*>(node->listeners);
}

SvgListener* recordAt(SvgArray* list, std::uint32_t index) {
    return static_cast<SvgListener*>(svgArrayAt(list, index));
}

bool listenerInSubtree(const SvgNode* node, const SvgNode* root) {
    return node != nullptr && (node == root || svgNodeIsDescendant(node, root));
}

// Answers null unless the slot exists, is set and holds a pointer; a slot with a plain number must
// not be read as an address.
const void* listenerGivenPointer(SvgNode* node, std::uint8_t code) {
    const SvgSlot* slot = svgNodeFindSlot(node, code, false);
    if (slot == nullptr || !svgNodeSlotIsSet(node, slot) || !svgNodeSlotIsPointer(node, slot)) return nullptr;
    return reinterpret_cast<const void*>(*slot);
}

SvgNode* referenced(SvgNode* node, std::uint8_t code) {
    const auto* iri = static_cast<const SvgIriValue*>(listenerGivenPointer(node, code));
    return iri != nullptr ? svgIriTarget(node->document, iri) : nullptr;
}

// A handler or listener element's record: forwards the event to the host's hook.
bool forward(SvgEvent* event, void* user, bool release) {
    // The record only borrows its element, so there is nothing to release.
    if (release) return false;
    auto* element = static_cast<SvgNode*>(user);
    SvgDocument* document = element->document;
    SvgContext* context = document != nullptr ? document->context : nullptr;
    if (context == nullptr || context->eventHook.function == nullptr) return false;
    SvgNode* handler = element;
    if (element->kind == kSvgElementListener) {
        // The handler reference is resolved at each event; if it finds no element, the hook
        // receives the listener element itself.
        if (SvgNode* named = referenced(element, kSvgAttrHandler)) handler = named;
    }
    auto hook = reinterpret_cast<SvgEventHookFunction>(context->eventHook.function);
    hook(context->eventHook.user, reinterpret_cast<std::uintptr_t>(svgDocumentHandle(document)), event,
         handler);
    return true;
}

// Tells each record's callback that it is released before the array goes, and clears the node's
// pointer so that a second call does nothing.
void freeList(SvgNode* node) {
    SvgArray* list = listOf(node);
    if (list == nullptr) return;
    for (std::uint32_t i = 0; i < list->length; ++i) {
        const SvgListener record = *recordAt(list, i);
        record.callback(nullptr, record.user, true);
    }
    svgArrayDestroy(list);
    node->listeners = nullptr;
}

}  // namespace

// Adding the same type, callback and user again moves the record to the end instead of doubling
// it, so activating a subtree twice does not run a handler twice per event. The node must belong
// to a document, whose arena holds the list.
bool svgListenerAdd(SvgNode* node, std::uint16_t type, SvgListenerCallback callback, void* user) {
    if (node == nullptr || callback == nullptr) return false;
    SvgArray* list = listOf(node);
    if (list == nullptr) {
        list = svgArrayCreate(node->document->arena, sizeof(SvgListener), 0);
        if (list == nullptr) return false;
        node->listeners = list;
    }
    for (std::uint32_t i = 0; i < list->length; ++i) {
        const SvgListener* record = recordAt(list, i);
        if (record->type == type && record->callback == callback && record->user == user) {
            // No release call here: the same user is about to be stored again.
            svgArrayRemove(list, i);
            break;
        }
    }
    const SvgListener record{callback, user, type};
    return svgArrayAppend(list, &record) != SVG_NO_INDEX;
}

void svgListenerRemove(SvgNode* node, std::uint16_t type, SvgListenerCallback callback, void* user) {
    SvgArray* list = node != nullptr ? listOf(node) : nullptr;
    if (list == nullptr) return;
    // Walks backwards so that removing a record does not shift one still to be checked. A null
    // user matches records of any user.
    for (std::uint32_t i = list->length; i > 0; --i) {
        const SvgListener record = *recordAt(list, i - 1);
        if (record.type != type || record.callback != callback || (user != nullptr && record.user != user))
            continue;
        svgArrayRemove(list, i - 1);
        // Released after the removal, from the copy, since the array no longer holds the record.
        record.callback(nullptr, record.user, true);
    }
}

bool svgListenerHas(const SvgNode* node, std::uint16_t type) {
    SvgArray* list = node != nullptr ? listOf(node) : nullptr;
    if (list == nullptr) return false;
    for (std::uint32_t i = 0; i < list->length; ++i)
        if (recordAt(list, i)->type == type) return true;
    return false;
}

bool svgListenersCollect(SvgNode* node, SvgEvent* event) {
    SvgArray* list = listOf(node);
    if (list == nullptr) return false;
    bool handled = false;
    // A callback may add or remove records: walk by index over the length at the start.
    const std::uint32_t count = list->length;
    // The first bound keeps records appended by a callback from running for this event; the second
    // stops the walk if the list shrinks. With 3 records at the start and 2 removed by the first
    // callback, it ends after index 0.
    for (std::uint32_t i = 0; i < count && i < list->length; ++i) {
        const SvgListener record = *recordAt(list, i);
        if (record.type != event->type) continue;
        event->current = node;
        if (record.callback(event, record.user, false)) handled = true;
    }
    return handled;
}

bool svgDispatchEvent(SvgDocument* document, SvgNode* target, SvgEvent* event) {
    if (document == nullptr || event == nullptr) return false;
    // Key presses go to the access-key begins and ends of the timeline.
    if (event->type == kSvgEventAccessKey)
        return document->timing != nullptr && svgTimelineKey(&document->timing->timeline, event->character);
    if (target == nullptr || target->document != document) return false;
    event->target = target;
    bool handled = false;
    // A handled event still climbs to the remaining ancestors; a callback that must run once per
    // event has to check the event itself, as links do through linkElement.
    for (SvgNode* node = target; node != nullptr && node->kind < kSvgDocumentKind; node = node->parent)
        if (svgListenersCollect(node, event)) handled = true;
    return handled;
}

bool svgListenersActivate(SvgDocument* document) {
    return svgListenersActivateSubtree(document, &document->node);
}

bool svgListenersActivateSubtree(SvgDocument*, SvgNode* root) {
    bool ok = true;
    for (SvgNode* node = root; node != nullptr; node = svgNodeNext(node, root)) {
        if (node->kind == kSvgElementA && !svgListenerAdd(node, kSvgEventHit, svgLinkActivate, node))
            ok = false;
        if (node->kind != kSvgElementHandler && node->kind != kSvgElementListener) continue;
        const SvgSlot* slot = svgNodeFindSlot(node, kSvgAttrEvent, false);
        const auto type =
            slot != nullptr && svgNodeSlotIsSet(node, slot) ? static_cast<std::uint16_t>(*slot) : 0;
        // Type 0 means no event, the same code svgParseEventValue refuses.
        if (type == 0) continue;
        // The record goes on the observer named by the element; failing that, for a listener, on
        // the element its handler names; failing that, on the parent.
        SvgNode* observer = referenced(node, kSvgAttrObserver);
        if (observer == nullptr && node->kind == kSvgElementListener)
            observer = referenced(node, kSvgAttrHandler);
        if (observer == nullptr) observer = node->parent;
        // Dispatch stops before nodes of document kind, so a record placed there would not be
        // reached.
        if (observer == nullptr || observer->kind >= kSvgDocumentKind) continue;
        if (!svgListenerAdd(observer, type, forward, node)) ok = false;
    }
    return ok;
}

// Must run while the subtree is still linked, because the walk from the document's top is what
// finds the lists to free inside it.
void svgListenersSubtreeRemoved(SvgDocument* document, SvgNode* root) {
    for (SvgNode** held : {&document->focus, &document->focusPart, &document->hover})
        if (listenerInSubtree(*held, root)) *held = nullptr;
    SvgNode* top = &document->node;
    for (SvgNode* node = top->firstChild; node != nullptr; node = svgNodeNext(node, top)) {
        if (node->listeners == nullptr) continue;
        if (listenerInSubtree(node, root)) {
            freeList(node);
            continue;
        }
        SvgArray* list = listOf(node);
        // Nodes that stay may hold forward records whose handler or listener element is in the
        // subtree. The callback is tested first, since only then is user known to be a node.
        for (std::uint32_t i = list->length; i > 0; --i)
            if (recordAt(list, i - 1)->callback == forward &&
                listenerInSubtree(static_cast<const SvgNode*>(recordAt(list, i - 1)->user), root))
                svgArrayRemove(list, i - 1);
    }
}

void svgListenersFree(SvgDocument* document) {
    SvgNode* top = &document->node;
    for (SvgNode* node = top->firstChild; node != nullptr; node = svgNodeNext(node, top)) freeList(node);
}

std::uint32_t svgParseEventValue(SvgParser* parser, const char* text, SvgSlot* slot) {
    const char* p = text;
    while (!svgValueAtEnd(parser, p) && svgIsBlank(*p)) ++p;
    // The end is trimmed for the name lookup, so a value of " click " gives 5 characters; scan is
    // computed afresh below to pass the trailing blank too.
    const char* end = svgValueEnd(parser, p);
    while (end > p && svgIsBlank(end[-1])) --end;
    std::uint8_t interfaceKind = 0;
    const std::uint16_t code = svgEventTypeFromName(p, static_cast<std::size_t>(end - p), &interfaceKind);
    if (code == 0) return SVG_ATTR_BAD_VALUE;
    *slot = code;
    parser->scan = svgValueEnd(parser, p);
    return SVG_ATTR_OK;
}

// The scan moves past the value before the text is handed on, so parsing continues after it
// whatever status comes back.
std::uint32_t svgParseHandlerValue(SvgParser* parser, const char* text, SvgSlot* slot) {
    *slot = 0;
    const char* end = svgValueEnd(parser, text);
    parser->scan = end;
    // Without the host's script hook the text goes nowhere.
    return svgScriptHandlerAdd(parser, text, static_cast<std::size_t>(end - text));
}

bool svgListenersRegisterValueKinds(SvgValueKinds* kinds) {
    const bool complete = svgValueKindAdd(kinds, SVG_VALUE_HANDLER, svgParseHandlerValue, nullptr);
    // The call stands before && so that this kind is registered even if the first one failed.
    return svgValueKindAdd(kinds, SVG_VALUE_EVENT, svgParseEventValue, nullptr) && complete;
}

bool svgListenersRegisterParserHooks(SvgParserHooks* hooks) {
    return svgParserAddActivate(
        hooks, [](SvgParser*, SvgDocument* document) { return svgListenersActivate(document); });
}

}  // namespace kel::svg
