/*
 * Connects a document to the callbacks its host supplies for foreignObject elements and scripts.
 * When the parser closes a foreignObject, the host may return a handle, which is kept in the
 * document's resources, looked up by node when the walk draws the element and given back in
 * svgForeignRelease. Script text goes to the host when its element closes, and event attributes
 * become listeners that pass their text on when they fire. In the other direction, host functions
 * registered under a number are called by svgCallHandlerMessage. Each path looks the hooks up anew
 * and does without them when there are none.
 */
#include "SvgHostHooks.h"

#include <algorithm>
#include <cstring>

#include "SvgArena.h"
#include "SvgKeywords.h"
#include "SvgListeners.h"
#include "SvgMatrixMap.h"
#include "SvgNode.h"
#include "SvgParser.h"
#include "SvgProperties.h"
#include "SvgRenderer.h"
#include "SvgResources.h"
#include "SvgWalk.h"

namespace kel::svg {

namespace {

// The handle belongs to the host and is not interpreted here; it is only passed back to
// foreignDraw and foreignRelease.
struct ForeignHandle {
    SvgNode* node;
    void* handle;
};

}  // namespace

// The settings are copied out of settingsC byte by byte, which avoids reading that storage through
// a pointer of another type. The result can be null even for a valid context, and user is left
// unwritten when the context is null.
const SvgHostHooks* svgHostHooks(const SvgContext* context, void** user) {
    if (context == nullptr) return nullptr;
    SvgHostHookSettings settings;
    std::memcpy(&settings, &context->settingsC, sizeof settings);
    if (user != nullptr) *user = settings.user;
    return settings.hooks;
}

void svgForeignObjectEnd(SvgParser*, SvgNode* node) {
    SvgDocument* document = node->document;
    void* user = nullptr;
    const SvgHostHooks* hooks = svgHostHooks(document->context, &user);
    if (hooks == nullptr || hooks->foreignObject == nullptr) return;
    SvgResources* resources = svgResourcesOf(document);
    if (resources == nullptr) return;
    // The reference is resolved against the document's base; one holding a control character
    // is not handed over.
    char* reference = svgHrefUriForHost(node, document->arena);
    void* handle = hooks->foreignObject(user, reference, node);
    // The reference lives only for the call, so a host that needs it later has to copy it.
    svgArenaFree(document->arena, reference);
    // A null handle means the host does not take the element; with no entry recorded,
    // svgForeignObjectDraw later passes it over.
    if (handle == nullptr) return;
    const ForeignHandle entry{node, handle};
    // If the entry cannot be stored, nothing would ever find the handle again, so it is released
    // at once.
    if (svgArrayAppend(&resources->foreign, &entry) == SVG_NO_INDEX && hooks->foreignRelease != nullptr)
        hooks->foreignRelease(user, handle);
}

void svgScriptEnd(SvgParser*, SvgNode* node) {
    SvgDocument* document = node->document;
    void* user = nullptr;
    const SvgHostHooks* hooks = svgHostHooks(document->context, &user);
    if (hooks == nullptr || hooks->script == nullptr) return;
    SvgChar* text = svgNodeGetText(node);
    if (text == nullptr) return;
    const std::size_t length = svgWStrLen(text);
    // An empty script is neither handed over nor marks the document as having run one.
    if (length != 0) {
        hooks->script(user, node, text, static_cast<std::uint32_t>(length), 0);
        document->flags |= kDocRanScript;
    }
    // The text is a copy made for this call, freed whether or not it was passed on; the host must
    // not keep the pointer.
    svgArenaFree(document->arena, text);
}

namespace {

// Header and text share one arena block, so a single free drops both. No room is reserved for a
// terminator: length alone tells where the text ends.
struct ScriptHandler {
    SvgNode* node;
    std::uint32_t length;  // UTF-16 units
    // The text follows.
    SvgChar* text() { return reinterpret_cast<SvgChar*>(this + 1); }
};

// Serves as both the listener's callback and its destructor: with release set it frees the handler
// and runs nothing. The hooks are looked up on each firing, so without a script hook the listener
// reports the event as not handled.
bool runScript(SvgEvent*, void* user, bool release) {
    auto* handler = static_cast<ScriptHandler*>(user);
    SvgDocument* document = handler->node->document;
    if (release) {
        svgArenaFree(document->arena, handler);
        return false;
    }
    void* hookUser = nullptr;
    const SvgHostHooks* hooks = svgHostHooks(document->context, &hookUser);
    if (hooks == nullptr || hooks->script == nullptr) return false;
    hooks->script(hookUser, handler->node, handler->text(), handler->length, 0);
    return true;
}

// Event attribute codes (onactivate to onrepeat) and the events they listen for.
constexpr std::uint8_t kFirstHandlerAttribute = 98;
// Indexed by attribute code minus kFirstHandlerAttribute, so the order must follow the attribute
// codes. The 13 entries cover codes 98 to 110; code 100 gives index 2 and thus 0x2006.
constexpr std::uint16_t kHandlerEvents[] = {0x1003, 0x8001, 0x2006, 0x8002, 0x1001, 0x1002, 0x0101,
                                            0x2001, 0x2004, 0x2005, 0x2003, 0x2002, 0x8003};

}  // namespace

// Reports SVG_ATTR_OK whenever there is nothing to attach, such as no script hook or a text over
// 65535 bytes, so the attribute is passed over without an error. Only a failed allocation or
// registration is reported as lack of memory.
std::uint32_t svgScriptHandlerAdd(SvgParser* parser, const char* text, std::size_t length) {
    SvgNode* node = parser->target;
    SvgDocument* document = parser->document;
    if (node == nullptr || document == nullptr) return SVG_ATTR_OK;
    const SvgHostHooks* hooks = svgHostHooks(document->context, nullptr);
    if (hooks == nullptr || hooks->script == nullptr) return SVG_ATTR_OK;
    // The subtraction is unsigned, so a code below 98 wraps to a huge index (97 gives 4294967295)
    // and the single upper check covers both ends.
    const std::uint32_t index = static_cast<std::uint32_t>(parser->code) - kFirstHandlerAttribute;
    if (index >= sizeof kHandlerEvents / sizeof kHandlerEvents[0] || length > 0xFFFF) return SVG_ATTR_OK;
    // Sized for the worst case of one unit per byte: 20 bytes of text reserve 20 units, though
    // multi-byte characters may leave some unused.
    auto* handler = static_cast<ScriptHandler*>(svgArenaAlloc(
        document->arena, static_cast<std::int64_t>(sizeof(ScriptHandler) + length * sizeof(SvgChar))));
    if (handler == nullptr) return SVG_ATTR_NO_MEMORY;
    handler->node = node;
    // UTF-8 widened (never more units than bytes); bytes that are no UTF-8 are taken one by one.
    std::int64_t units = svgUtf8ToWide(handler->text(), text, length, length);
    if (units < 0) units = static_cast<std::int64_t>(svgBytesToWide(handler->text(), text, length));
    handler->length = static_cast<std::uint32_t>(units);
    // From here the listener owns the handler and frees it through runScript's release call. If
    // adding fails, it is still owned here and has to be freed.
    if (!svgListenerAdd(node, kHandlerEvents[index], runScript, handler)) {
        svgArenaFree(document->arena, handler);
        return SVG_ATTR_NO_MEMORY;
    }
    return SVG_ATTR_OK;
}

void svgForeignObjectDraw(SvgStyleState* style, SvgNode* node) {
    SvgDocument* document = node->document;
    const SvgResources* resources = svgResourceHome(document)->resources;
    if (resources == nullptr) return;
    void* handle = nullptr;
    // A linear search by node that stops at the first entry found; an element for which the host
    // returned no handle has none and is not drawn.
    for (std::uint32_t i = 0; i < resources->foreign.length && handle == nullptr; ++i) {
        const auto* entry = static_cast<const ForeignHandle*>(svgArrayAt(&resources->foreign, i));
        if (entry->node == node) handle = entry->handle;
    }
    if (handle == nullptr) return;
    SvgFixed place[4] = {0, 0, 0, 0};  // x, y, width, height
    const std::uint8_t codes[4] = {kSvgAttrX, kSvgAttrY, kSvgAttrWidth, kSvgAttrHeight};
    // i & 1 picks the axis: x and width (0 and 2) resolve on axis 0, y and height (1 and 3) on
    // axis 1. An attribute that is missing, unset or held as a pointer stays 0.
    for (int i = 0; i < 4; ++i) {
        const SvgSlot* slot = svgNodeFindSlot(node, codes[i], false);
        if (slot != nullptr && svgNodeSlotIsSet(node, slot) && !svgNodeSlotIsPointer(node, slot))
            place[i] = svgLengthValue(style, static_cast<std::uint32_t>(*slot), i & 1);
    }
    if (place[2] <= 0 || place[3] <= 0) return;
    SvgRenderer* renderer = style->renderer;
    // The box is the rectangle's corners in the frame.
    const std::int64_t right = std::int64_t{place[0]} + place[2], bottom = std::int64_t{place[1]} + place[3];
    SvgFixed corners[8] = {place[0],
                           place[1],
                           svgClampCoordinate(right),
                           place[1],
                           svgClampCoordinate(right),
                           svgClampCoordinate(bottom),
                           place[0],
                           svgClampCoordinate(bottom)};
    svgMatrixMapPoints(&renderer->transform, corners, corners, 4);
    SvgBox& box = renderer->shapeBox;
    // Takes the smallest and largest of the four mapped corners, since a rotation can make any of
    // them the extreme. A 100 by 50 box at the origin turned by 90 degrees has corners (0,0),
    // (0,100), (-50,100) and (-50,0), so the box spans x -50 to 0 and y 0 to 100.
    box.x0 = box.x1 = corners[0];
    box.y0 = box.y1 = corners[1];
    for (int i = 1; i < 4; ++i) {
        box.x0 = std::min(box.x0, corners[2 * i]);
        box.x1 = std::max(box.x1, corners[2 * i]);
        box.y0 = std::min(box.y0, corners[2 * i + 1]);
        box.y1 = std::max(box.y1, corners[2 * i + 1]);
    }
    void* user = nullptr;
    const SvgHostHooks* hooks = svgHostHooks(document->context, &user);
    // Tested only now so that shapeBox is set even when just the box is wanted or the host draws
    // nothing.
    if (renderer->boxOnly || hooks == nullptr || hooks->foreignDraw == nullptr) return;
    // The host gets the untransformed rectangle together with the transform, not the mapped
    // corners, and has to apply the transform itself.
    hooks->foreignDraw(user, handle, renderer->surface, place[0], place[1], place[2], place[3],
                       &renderer->transform);
}

namespace {

struct RegisteredHandler {
    std::uint32_t identifier;
    SvgScriptHandler function;
    void* user;
};

// Returns the entry in place, so svgScriptHandlerRegister can overwrite it. Identifiers stay
// unique because registration asks here before it appends.
RegisteredHandler* handlerFor(SvgDocument* document, std::uint32_t identifier) {
    for (std::uint32_t i = 0; i < document->handlers.length; ++i) {
        auto* entry = static_cast<RegisteredHandler*>(svgArrayAt(&document->handlers, i));
        if (entry->identifier == identifier) return entry;
    }
    return nullptr;
}

}  // namespace

// The node serves only to find the document; the handler belongs to the document and not to that
// element.
bool svgScriptHandlerRegister(SvgNode* node, std::uint32_t identifier, SvgScriptHandler function,
                              void* user) {
    SvgDocument* document = node != nullptr ? node->document : nullptr;
    if (document == nullptr || function == nullptr) return false;
    // A sub-document's script registers with the document the host talks to.
    if (document->mainDocument != nullptr) document = document->mainDocument;
    const SvgHostHooks* hooks = svgHostHooks(document->context, nullptr);
    if (hooks == nullptr || hooks->script == nullptr) return false;
    // Registering an identifier again replaces its function and user pointer instead of adding a
    // second entry.
    if (RegisteredHandler* entry = handlerFor(document, identifier)) {
        *entry = RegisteredHandler{identifier, function, user};
        return true;
    }
    // The array is set up on first use; a null arena marks one that has not been initialised.
    if (document->handlers.arena == nullptr)
        svgArrayInit(document->arena, &document->handlers, sizeof(RegisteredHandler));
    const RegisteredHandler entry{identifier, function, user};
    return svgArrayAppend(&document->handlers, &entry) != SVG_NO_INDEX;
}

SvgStatus svgCallHandlerMessage(SvgContext* context, std::uint32_t, void* param) {
    const auto* p = static_cast<const SvgCallHandlerParam*>(param);
    // Looks only in the context's own document, which is why registration sends a sub-document's
    // handlers to the main document.
    RegisteredHandler* entry = handlerFor(context->document, p->identifier);
    if (entry == nullptr) return SVG_ERR_NOT_ALLOWED;
    entry->function(entry->user, p->byte, p->first, p->second);
    return SVG_OK;
}

// Hands each stored handle back to the host before the list is dropped. If the hooks are gone, the
// handles are forgotten without a call, but the list's memory is still freed.
void svgForeignRelease(SvgDocument* document) {
    SvgResources* resources = document->resources;
    if (resources == nullptr) return;
    void* user = nullptr;
    const SvgHostHooks* hooks = svgHostHooks(document->context, &user);
    for (std::uint32_t i = 0; i < resources->foreign.length; ++i) {
        const auto* entry = static_cast<const ForeignHandle*>(svgArrayAt(&resources->foreign, i));
        if (hooks != nullptr && hooks->foreignRelease != nullptr) hooks->foreignRelease(user, entry->handle);
    }
    svgArenaFree(resources->foreign.arena, resources->foreign.data);
    // Leaves an empty list, so a later draw finds no stale handle and a second call releases none
    // twice.
    resources->foreign = SvgArray{};
}

bool svgHostHooksRegisterHandlers(SvgHandlerTable* table) {
    return svgHandlerAdd(table, SVG_MSG_CALL_HANDLER, svgCallHandlerMessage);
}

bool svgHostHooksRegisterParserHooks(SvgParserHooks* hooks) {
    const bool complete = svgParserAddElementEnd(hooks, kSvgElementForeignObject, svgForeignObjectEnd);
    // The second registration stands left of the && so that it is made even when the first has
    // failed; the result is true only if both succeeded.
    return svgParserAddElementEnd(hooks, kSvgElementScript, svgScriptEnd) && complete;
}

bool svgHostHooksRegisterWalkHooks(SvgWalkHooks* hooks) {
    return svgWalkAddDraw(hooks, kSvgElementForeignObject, [](SvgWalk* walk, SvgNode* element) {
        svgForeignObjectDraw(&walk->style, element);
        return true;
    });
}

}  // namespace kel::svg
