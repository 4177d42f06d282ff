#pragma once
// Listener records on nodes, the event record and its dispatch to a target and up its
// ancestors, and the `handler` and `listener` elements that forward events to the host's
// event hook.

#include <cstdint>

#include "SvgFixed.h"
#include "SvgNode.h"

namespace kel::svg {

struct SvgParserHooks;

struct SvgValueKinds;

struct SvgEvent {
    SvgNode* target;
    SvgNode* current;
    std::uint16_t type;
    std::uint8_t interfaceKind;
    std::uint16_t detail;  // the repeat iteration of timing events
    std::int32_t time;
    std::uint32_t character;  // key events: one Unicode character
    // Pointer events: the frame pixel; the hit event's link results (SvgLinks.h).
    std::int16_t x, y;
    SvgNode* linkElement;
    char* link;
    std::uint8_t navigate;
    std::uint8_t hasView;
    SvgMatrix view;
};

// Answers whether it took the event; `release` is set when the record is being removed.
using SvgListenerCallback = bool (*)(SvgEvent* event, void* user, bool release);

struct SvgListener {
    SvgListenerCallback callback;
    void* user;
    std::uint16_t type;
};

// The host's event hook of `handler` and `listener` elements: (user, document handle,
// event, handler element).
using SvgEventHookFunction = void (*)(void* user, std::uintptr_t document, SvgEvent* event, SvgNode* handler);

// Appends a record; an identical one moves to the end. False when memory runs out.
bool svgListenerAdd(SvgNode* node, std::uint16_t type, SvgListenerCallback callback, void* user);
// Removes matching records (all of that type and callback when user is null), calling each
// with the release flag.
void svgListenerRemove(SvgNode* node, std::uint16_t type, SvgListenerCallback callback, void* user);
bool svgListenerHas(const SvgNode* node, std::uint16_t type);
// Calls every record of the event's type on `node`; answers whether one took it.
bool svgListenersCollect(SvgNode* node, SvgEvent* event);
// Delivers the event to the target and then to each ancestor; false without a document or
// for a target of another document. An access-key event (0x8007, its character) goes to the
// access-key items of the document's timeline instead, with no target.
bool svgDispatchEvent(SvgDocument* document, SvgNode* target, SvgEvent* event);
// Sets up the listeners of the document's `handler` and `listener` elements.
bool svgListenersActivate(SvgDocument* document);
// The same for those of a subtree (`root` included) that joined the document.
bool svgListenersActivateSubtree(SvgDocument* document, SvgNode* root);
// Activates the listeners of a finished document.
bool svgListenersRegisterParserHooks(SvgParserHooks* hooks);
// Before a subtree goes: its nodes' records are released and records elsewhere whose user
// is one of its elements are removed.
void svgListenersSubtreeRemoved(SvgDocument* document, SvgNode* root);
// Releases every node's records (document teardown).
void svgListenersFree(SvgDocument* document);

struct SvgParser;
// Value parsers: an `event` attribute's type, and the event attributes (onclick, ...),
// which store nothing while no script language is installed.
std::uint32_t svgParseEventValue(SvgParser* parser, const char* text, SvgSlot* slot);
std::uint32_t svgParseHandlerValue(SvgParser* parser, const char* text, SvgSlot* slot);
// Adds the handler and event value kinds.
bool svgListenersRegisterValueKinds(SvgValueKinds* kinds);

}  // namespace kel::svg
