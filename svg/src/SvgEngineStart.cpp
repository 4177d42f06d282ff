/*
 * Assembles the engine from its parts and creates and destroys the contexts that run on it. On
 * first use the parts install their process-wide hooks and the message table is built; later uses
 * share that table. A context is then given its arena memory, surface, renderer and fonts, and
 * takes messages through the shared table or one the caller supplies. Teardown goes the other way,
 * ending rendering and parsing by message before the memory is released.
 */
#include "SvgEngineStart.h"

#include <cstdlib>

#include "SvgAnimate.h"
#include "SvgClip.h"
#include "SvgDocTiming.h"
#include "SvgDocumentMessages.h"
#include "SvgFeatures.h"
#include "SvgFocus.h"
#include "SvgFontRegistry.h"
#include "SvgHit.h"
#include "SvgHostHooks.h"
#include "SvgListeners.h"
#include "SvgMediaHooks.h"
#include "SvgPaint.h"
#include "SvgParser.h"
#include "SvgPathData.h"
#include "SvgRenderer.h"
#include "SvgResources.h"
#include "SvgStrokeFont.h"
#include "SvgSurface.h"
#include "SvgText.h"
#include "SvgTextOrder.h"
#include "SvgUse.h"
#include "SvgValues.h"
#include "SvgView.h"
#include "SvgWalk.h"

namespace kel::svg {

namespace {

// Each part adds its own messages; a full table or a code claimed twice is a fault of the
// build itself, so the engine stops rather than answer some messages wrongly.
SvgHandlerTable buildHandlers() {
    SvgHandlerTable table{};
    // In the lines that follow, the call stands to the left of &&, so every part is registered
    // even after one has failed. Written the other way round, the first failure would skip the
    // rest.
    bool complete = svgContextRegisterHandlers(&table);
    complete = svgRendererRegisterHandlers(&table) && complete;
    complete = svgStrokeFontRegisterHandlers(&table) && complete;
    complete = svgDocumentRegisterHandlers(&table) && complete;
    complete = svgResourcesRegisterHandlers(&table) && complete;
    complete = svgMediaRegisterHandlers(&table) && complete;
    complete = svgRenderRegisterHandlers(&table) && complete;
    complete = svgPointerRegisterHandlers(&table) && complete;
    complete = svgFocusRegisterHandlers(&table) && complete;
    complete = svgViewRegisterHandlers(&table) && complete;
    complete = svgTextOrderRegisterHandlers(&table) && complete;
    complete = svgFeaturesRegisterHandlers(&table) && complete;
    complete = svgHostHooksRegisterHandlers(&table) && complete;
    if (!complete) std::abort();
    return table;
}

// The value kinds the features parse and release.
void installValueKinds() {
    SvgValueKinds kinds{};
    bool complete = svgPaintRegisterValueKinds(&kinds);
    complete = svgPathRegisterValueKinds(&kinds) && complete;
    complete = svgAnimateRegisterValueKinds(&kinds) && complete;
    complete = svgListenersRegisterValueKinds(&kinds) && complete;
    if (!complete) std::abort();
    // Installed only once the set is complete, so the engine does not run with some value kinds
    // missing.
    svgValueKindsInstall(&kinds);
}

// What the builder hands to the features: element ends and the activation of timed elements
// (listeners first, then the timeline).
void installParserHooks() {
    SvgParserHooks hooks{};
    bool complete = svgResourcesRegisterParserHooks(&hooks);
    complete = svgHostHooksRegisterParserHooks(&hooks) && complete;
    complete = svgListenersRegisterParserHooks(&hooks) && complete;
    complete = svgDocTimingRegisterParserHooks(&hooks) && complete;
    if (!complete) std::abort();
    svgParserHooksInstall(&hooks);
}

// Where picture paints find queued pictures and video frames.
void installPictureSources() {
    SvgPictureSources sources{};
    const bool complete = svgResourcesRegisterPictureSources(&sources);
    // The media sources are registered first in this test, so they are added even when the
    // resources have already failed.
    if (!svgMediaRegisterPictureSources(&sources) || !complete) std::abort();
    svgPictureSourcesInstall(&sources);
}

// What the render walk leaves to the features at its elements. Clip paths are narrowed before
// a use grafts its instance and restored after, and instances are forgotten before clips.
void installWalkHooks() {
    SvgWalkHooks hooks{};
    bool complete = svgUseRegisterWalkHooks(&hooks);
    complete = svgClipRegisterWalkHooks(&hooks) && complete;
    complete = svgHitRegisterWalkHooks(&hooks) && complete;
    complete = svgTextRegisterWalkHooks(&hooks) && complete;
    complete = svgHostHooksRegisterWalkHooks(&hooks) && complete;
    complete = svgResourcesRegisterWalkHooks(&hooks) && complete;
    complete = svgFocusRegisterWalkHooks(&hooks) && complete;
    complete = svgTextOrderRegisterWalkHooks(&hooks) && complete;
    if (!complete) std::abort();
    svgWalkHooksInstall(&hooks);
}

// The table is a local static, so C++ runs the setup once, on the first call, and makes other
// threads arriving meanwhile wait for it. Value kinds and hooks are installed before the table is
// returned, so whoever holds the table can count on them.
const SvgHandlerTable& engineTables() {
    static const SvgHandlerTable table = [] {
        installValueKinds();
        installParserHooks();
        installPictureSources();
        installWalkHooks();
        return buildHandlers();
    }();
    return table;
}

}  // namespace

void svgEngineStart() {
    engineTables();
}

// The entries belong to the static table and live as long as the program; the caller must not free
// or change them.
const SvgHandler* svgDefaultHandlers(std::size_t* count) {
    const SvgHandlerTable& table = engineTables();
    *count = table.count;
    return table.entries;
}

// Returns null for a zero width or height and when memory runs out, having released what it had
// made. Both arenas belong to the caller and must outlive the context.
SvgContext* svgContextCreate(std::uint16_t width, std::uint16_t height, std::uint16_t resolution, void* owner,
                             SvgArena* arena, SvgArena* tableArena, const SvgHandler* handlers,
                             std::size_t handlerCount, void* script) {
    if (width == 0 || height == 0) return nullptr;
    svgEngineStart();
    // Zeroed memory, so pointers not yet set read as null on the failure path and in
    // svgContextDestroy.
    auto* context = static_cast<SvgContext*>(svgArenaCalloc(arena, sizeof(SvgContext)));
    if (context == nullptr) return nullptr;
    // Without a caller's table the engine's own is used. The count passed in is then overwritten
    // and the script pointer dropped, as it belongs with the caller's handlers.
    if (handlers == nullptr) {
        handlers = svgDefaultHandlers(&handlerCount);
        script = nullptr;
    }
    svgContextInit(context, width, height, resolution, owner, arena, tableArena, handlers, handlerCount,
                   script);
    // No pixels until the host binds a frame with SET_FRAME_BUFFER.
    context->surface = svgSurfaceCreate(arena, width, height, 4, true);
    // No renderer is tried without a surface, so a null renderer stands for either failure in the
    // test below.
    context->renderer = context->surface != nullptr
                            ? svgRendererCreate(arena, context->tableArena, context->surface)
                            : nullptr;
    // A null renderer skips the font registry's setup, so the cleanup here can meet parts that
    // were never made. Anything added to it has to accept the zeroed state.
    if (context->renderer == nullptr || !svgFontRegistryInit(&context->fonts, arena)) {
        svgFontRegistryFree(&context->fonts);
        svgRendererDestroy(context->renderer);
        svgSurfaceDestroy(arena, context->surface);
        svgArenaFree(arena, context);
        return nullptr;
    }
    context->renderer->owner = owner;
    // Forces the top byte to FF whatever the background holds: 0x00336699 becomes 0xFF336699.
    svgRendererSetFillColour(context->renderer, 0xFF000000u | context->background);
    // Sent last, because its handler may use the surface, renderer and fonts set up above.
    svgSendMessage(context, SVG_MSG_REPAINT, nullptr);
    return context;
}

// Stops activity first and frees memory afterwards. The messages go through the context's own
// table, so they need the context and its document still whole.
void svgContextDestroy(SvgContext* context) {
    if (context == nullptr) return;
    std::uint8_t finish = 1;
    svgSendMessage(context, SVG_MSG_RENDER_CONTINUE, &finish);
    // Ends a parse that was cut short, with an empty request whose results are thrown away. With
    // the default table this is svgParseEnd, which closes a failed document but keeps one that was
    // complete.
    if (context->flags & kContextParsing) {
        SvgParseRequest request{};
        request.uri = "";
        svgSendMessage(context, SVG_MSG_PARSE_END, &request);
    }
    // Checked again here because ending the parse may already have closed the document.
    if (context->document != nullptr) svgSendMessage(context, SVG_MSG_CLOSE_DOCUMENT, nullptr);
    if (context->settingsD.destroy != nullptr) context->settingsD.destroy(context->settingsD.user);
    svgWalkDestroy(context);
    svgFontRegistryFree(&context->fonts);
    svgRendererDestroy(context->renderer);
    svgSurfaceDestroy(context->arena, context->surface);
    svgArenaFree(context->arena, context->strokeFont);
    svgArenaFree(context->arena, context->link);
    // The context goes last, since the calls before it read the arena and their own pointers from
    // it.
    svgArenaFree(context->arena, context);
}

}  // namespace kel::svg
