#pragma once
// Hooks a host may install (through the third settings record) for what the engine does not do
// itself: media playback of video, audio and animation elements, foreignObject content and
// script texts. The engine fetches, opens and runs nothing; without hooks these elements draw
// nothing and their texts go nowhere.

#include <cstdint>

#include "SvgContext.h"
#include "SvgFixed.h"
#include "SvgString.h"

namespace kel::svg {

struct SvgWalkHooks;

struct SvgParserHooks;

struct SvgNode;
struct SvgParser;
struct SvgStyleState;
struct SvgSurface;

struct SvgHostHooks {
    // A media element began: the host's object for it (null: none). `uri` is the element's
    // reference resolved against the document's base (null when it has none), `type` its type
    // attribute (null when absent).
    void* (*mediaStart)(void* user, SvgNode* element, const char* uri, const char* type);
    // Its time, at most every 100 ms forward, and whenever it went back.
    void (*mediaProgress)(void* user, void* media, std::int32_t time);
    // It ended (or left the document); the host releases its object.
    void (*mediaEnd)(void* user, void* media);
    // A foreignObject is complete: the host's handle for it. `reference` is its resolved
    // xlink:href, or null.
    void* (*foreignObject)(void* user, const char* reference, SvgNode* node);
    void (*foreignRelease)(void* user, void* handle);
    // A script element's text (UTF-16, `length` characters).
    void (*script)(void* user, SvgNode* node, const SvgChar* text, std::uint32_t length, std::uint32_t flags);
    // A started media element's audio level, 0 (silent) to 255: its audio-level times those of its
    // ancestors. Reported when it starts and whenever the level changes.
    void (*volume)(void* user, void* media, std::uint8_t level);
    // A foreignObject with a host handle is drawn: the host draws its content into `frame` (the
    // surface being drawn) in the rectangle x, y, width, height of the element's user space, which
    // `transform` maps to frame pixels.
    void (*foreignDraw)(void* user, void* handle, SvgSurface* frame, SvgFixed x, SvgFixed y, SvgFixed width,
                        SvgFixed height, const SvgMatrix* transform);
};

// The third settings record as the engine reads it.
struct SvgHostHookSettings {
    const SvgHostHooks* hooks;
    void* user;
    std::uint8_t unused[sizeof(SvgSettingsC) - 2 * sizeof(void*)];
};
static_assert(sizeof(SvgHostHookSettings) == sizeof(SvgSettingsC));

// The hooks installed in the context, or null.
const SvgHostHooks* svgHostHooks(const SvgContext* context, void** user);

// Element end of foreignObject and script: the host's hooks, when installed.
void svgForeignObjectEnd(SvgParser* parser, SvgNode* node);
void svgScriptEnd(SvgParser* parser, SvgNode* node);
// Takes foreignObject and script content as the builder finishes those elements.
bool svgHostHooksRegisterParserHooks(SvgParserHooks* hooks);
// An event attribute (onclick, ...): with the host's script hook, a listener on the element being
// read that hands the text to the hook when the event reaches it; SVG_ATTR_OK or
// SVG_ATTR_NO_MEMORY.
std::uint32_t svgScriptHandlerAdd(SvgParser* parser, const char* text, std::size_t length);
// Render walk: a foreignObject with a host handle and a width and height above 0 gives the
// renderer its box and, unless only boxes are measured, has the host draw it.
void svgForeignObjectDraw(SvgStyleState* style, SvgNode* node);
// A handler the host's script registers for its document while the script hook runs.
using SvgScriptHandler = void (*)(void* user, std::uint8_t byte, std::intptr_t first, std::intptr_t second);
// Registers the handler under `identifier` in the document of `node` (the node the script hook
// was given), replacing an earlier one; false without a script hook or when memory runs out.
bool svgScriptHandlerRegister(SvgNode* node, std::uint32_t identifier, SvgScriptHandler function, void* user);
// CALL_HANDLER: calls the document's handler for the identifier with (byte, first, second);
// SVG_ERR_NOT_ALLOWED when none is registered under it.
SvgStatus svgCallHandlerMessage(SvgContext* context, std::uint32_t code, void* param);
// Hands back the host handles of foreignObject elements; the document is going away.
void svgForeignRelease(SvgDocument* document);

// Registers this part's messages with the engine's handler table.
bool svgHostHooksRegisterHandlers(SvgHandlerTable* table);

// Has the host draw foreignObject elements in the walk.
bool svgHostHooksRegisterWalkHooks(SvgWalkHooks* hooks);

}  // namespace kel::svg
