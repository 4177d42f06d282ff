/*
 * Runs the message interface: svgSendMessage checks a message against the context's state, calls
 * the handler registered for its code and combines the result with failures noted elsewhere into
 * one status. Handlers are gathered in a table at start-up, and svgContextInit gives the context a
 * pointer to such a list. Handlers for the plain settings are defined here and copy the caller's
 * record into the context. A busy flag spans each handler call, and a deferred status carries a
 * failure from a pending render to a later message.
 */
#include "SvgContext.h"

#include <cstring>

namespace kel::svg {

namespace {

// Consulted only while the parsing flag is set; any code outside this list is then refused before
// its handler is looked up.
bool allowedWhileParsing(std::uint32_t code) {
    switch (code) {
        case SVG_MSG_PARSE_DATA:
        case SVG_MSG_PARSE_END:
        case SVG_MSG_RENDER:
        case SVG_MSG_GET_SIZE:
        case SVG_MSG_ADVANCE:
        case SVG_MSG_GET_PENDING_RESOURCE:
        case SVG_MSG_DELIVER_RESOURCE:
            return true;
        default:
            return false;
    }
}

bool allowedInTextOrder(std::uint32_t code) {
    switch (code) {
        case SVG_MSG_REPAINT:
        case SVG_MSG_CLOSE_DOCUMENT:
        case SVG_MSG_RENDER:
        case SVG_MSG_PAN:
        case SVG_MSG_SET_TEXT_ORDER_MODE:
            return true;
        default:
            return false;
    }
}

// The pair is copied, so the caller's record need only last for the call. There is no null check
// because these codes carry kMsgNeedsParam and svgSendMessage has already refused a null
// parameter.
SvgStatus setHook(SvgContext* context, std::uint32_t code, void* param) {
    const auto* pair = static_cast<const SvgHookPair*>(param);
    switch (code) {
        case SVG_MSG_SET_RENDER_POLL:
            context->renderPoll = *pair;
            break;
        case SVG_MSG_SET_REQUEST_HOOK:
            context->requestHook = *pair;
            break;
        case SVG_MSG_SET_RESOURCES_HOOK:
            context->resourcesHook = *pair;
            break;
        case SVG_MSG_SET_TIMELINE_HOOK:
            context->timelineHook = *pair;
            break;
        case SVG_MSG_SET_KEY_HOOK:
            context->keyHook = *pair;
            break;
        case SVG_MSG_SET_EVENT_HOOK:
            context->eventHook = *pair;
            break;
        default:
            return SVG_ERR_NOT_ALLOWED;
    }
    return SVG_OK;
}

SvgStatus setValue(SvgContext* context, std::uint32_t code, void* param) {
    // Relies on the four codes being consecutive: SVG_MSG_SET_VALUE_18 goes to index 2. The index
    // is not checked, so this handler may be registered for those four codes only.
    context->values[code - SVG_MSG_SET_VALUE_16] = *static_cast<const SvgValuePair*>(param);
    return SVG_OK;
}

SvgStatus setSettings(SvgContext* context, std::uint32_t code, void* param) {
    switch (code) {
        case SVG_MSG_SET_SETTINGS_A:
            std::memcpy(&context->settingsA, param, sizeof(SvgSettingsA));
            break;
        case SVG_MSG_SET_SETTINGS_B:
            std::memcpy(&context->settingsB, param, sizeof(SvgSettingsB));
            break;
        case SVG_MSG_SET_SETTINGS_C:
            std::memcpy(&context->settingsC, param, sizeof(SvgSettingsC));
            break;
        case SVG_MSG_SET_SETTINGS_D:
            std::memcpy(&context->settingsD, param, sizeof(SvgSettingsD));
            context->settingsD.bytes[sizeof context->settingsD.bytes - 1] = 0;
            break;
        default:
            return SVG_ERR_NOT_ALLOWED;
    }
    return SVG_OK;
}

SvgStatus getContext(SvgContext* context, std::uint32_t, void* param) {
    *static_cast<SvgContext**>(param) = context;
    return SVG_OK;
}

// Packs the colour as 0x00RRGGBB: red 255, green 128, blue 0 gives 0xFF8000.
std::uint32_t rgb(const SvgColourParam* colour) {
    return (std::uint32_t{colour->red} << 16) | (std::uint32_t{colour->green} << 8) | colour->blue;
}

SvgStatus setBackground(SvgContext* context, std::uint32_t, void* param) {
    context->background = rgb(static_cast<const SvgColourParam*>(param));
    return SVG_OK;
}

SvgStatus setClearColour(SvgContext* context, std::uint32_t, void* param) {
    context->clearColour = rgb(static_cast<const SvgColourParam*>(param));
    return SVG_OK;
}

// The code lacks kMsgNeedsParam, so the parameter may be null and is not read.
SvgStatus fitToFrame(SvgContext* context, std::uint32_t, void*) {
    context->fitToFrame = 1;
    return SVG_OK;
}

// The order is free because lookup goes by code, but a code may appear only once: svgHandlerAdd
// refuses a second entry.
constexpr SvgHandler kHandlers[] = {
    {SVG_MSG_FIT_TO_FRAME, fitToFrame},      {SVG_MSG_SET_REQUEST_HOOK, setHook},
    {SVG_MSG_SET_RESOURCES_HOOK, setHook},   {SVG_MSG_SET_TIMELINE_HOOK, setHook},
    {SVG_MSG_SET_RENDER_POLL, setHook},      {SVG_MSG_SET_VALUE_16, setValue},
    {SVG_MSG_SET_VALUE_17, setValue},        {SVG_MSG_SET_VALUE_18, setValue},
    {SVG_MSG_SET_VALUE_19, setValue},        {SVG_MSG_SET_KEY_HOOK, setHook},
    {SVG_MSG_SET_BACKGROUND, setBackground}, {SVG_MSG_SET_CLEAR_COLOUR, setClearColour},
    {SVG_MSG_SET_EVENT_HOOK, setHook},       {SVG_MSG_GET_CONTEXT, getContext},
    {SVG_MSG_SET_SETTINGS_A, setSettings},   {SVG_MSG_SET_SETTINGS_B, setSettings},
    {SVG_MSG_SET_SETTINGS_C, setSettings},   {SVG_MSG_SET_SETTINGS_D, setSettings},
};

}  // namespace

// The first handler registered for a code stays; a later one is refused rather than replacing it.
bool svgHandlerAdd(SvgHandlerTable* table, std::uint32_t code, SvgHandlerFunction run) {
    if (table->count >= kSvgHandlerCapacity || run == nullptr) return false;
    for (std::size_t i = 0; i < table->count; ++i) {
        if (table->entries[i].code == code) return false;
    }
    table->entries[table->count++] = {code, run};
    return true;
}

bool svgHandlersAdd(SvgHandlerTable* table, const SvgHandler* handlers, std::size_t count) {
    bool added = true;
    // The call stands before "&& added" so that it runs even after an earlier failure. One refused
    // handler makes the result false but does not keep the rest out.
    for (std::size_t i = 0; i < count; ++i)
        added = svgHandlerAdd(table, handlers[i].code, handlers[i].run) && added;
    return added;
}

bool svgContextRegisterHandlers(SvgHandlerTable* table) {
    return svgHandlersAdd(table, kHandlers);
}

// Sets only what differs from zero, so the context must have been zeroed; the terminator after
// "en" depends on that too. The handler list is kept by pointer and has to outlive the context.
void svgContextInit(SvgContext* context, std::uint16_t width, std::uint16_t height, std::uint16_t resolution,
                    void* owner, SvgArena* arena, SvgArena* tableArena, const SvgHandler* handlers,
                    std::size_t handlerCount, void* script) {
    context->arena = arena;
    context->tableArena = tableArena != nullptr ? tableArena : arena;
    context->owner = owner;
    context->viewportWidth = width;
    context->viewportHeight = height;
    context->resolution = resolution;
    context->background = 0xFFFFFF;
    context->clearColour = 0xF5F5F5;
    context->language[0] = u'e';
    context->language[1] = u'n';
    context->zoomAndPan = 7;
    context->dirtyBox[2] = 0x7FFFFFFF;
    svgMatrixIdentity(&context->view);
    context->savedView = context->view;
    // The value 1 is SVG_OK and stands for "nothing deferred"; a zero left here would be returned
    // as the status of the next message.
    context->deferredStatus = 1;
    context->handlers = handlers;
    context->handlerCount = handlerCount;
    context->script = script;
}

// The checks run in a fixed order, so a message with several faults reports the first: parse
// state, pending render, parameter, document, then busy. Once the busy flag is set there must be
// no early return, or every later message would be refused.
SvgStatus svgSendMessage(SvgContext* context, std::uint32_t code, void* param) {
    if (context == nullptr) return SVG_ERR_NO_CONTEXT;
    svgArenaClearFailed(context->arena);
    bool feeding = code == SVG_MSG_PARSE_DATA || code == SVG_MSG_PARSE_END;
    bool parsing = (context->flags & kContextParsing) != 0;
    if ((feeding && !parsing) || (parsing && !allowedWhileParsing(code))) return SVG_ERR_NOT_ALLOWED;
    // Both sides must agree: while a render is pending only RENDER_CONTINUE passes, and without
    // one RENDER_CONTINUE is refused.
    if ((context->renderPending != 0) != (code == SVG_MSG_RENDER_CONTINUE)) return SVG_ERR_NOT_ALLOWED;
    // The requirements are bits of the code itself: 0x60000068 has both and needs a parameter and
    // a document, while 0x2000006D needs only a document.
    if ((code & kMsgNeedsParam) && param == nullptr) return SVG_ERR_NO_PARAM;
    if (code & kMsgNeedsDocument) {
        if (context->document == nullptr) return SVG_ERR_NO_DOCUMENT;
        if (context->textOrderMode && !allowedInTextOrder(code)) return SVG_ERR_NOT_ALLOWED;
    }
    // Refuses a message sent from inside a handler, for instance by a host hook, to the same
    // context.
    if (context->flags & kContextBusy) return SVG_ERR_NOT_ALLOWED;
    context->flags |= kContextBusy;
    // Cleared before the handler runs; it is set again below if the render is still not finished.
    if (code == SVG_MSG_RENDER_CONTINUE) context->renderPending = 0;

    // Remains the result when no handler has the code.
    SvgStatus status = SVG_ERR_NOT_ALLOWED;
    for (std::size_t i = 0; i < context->handlerCount; ++i) {
        if (context->handlers[i].code == code) {
            status = context->handlers[i].run(context, code, param);
            break;
        }
    }

    if (status == SVG_OK_REDRAW) {
        context->documentRedraw = 1;
    } else if (status == SVG_PENDING) {
        context->renderPending = 1;
        // Remembers the message that started the pending work, so a RENDER_CONTINUE that is
        // pending again does not overwrite it.
        if (code != SVG_MSG_RENDER_CONTINUE) context->pendingCode = code;
    } else if (context->deferredStatus != 1) {
        // Delivers a failure noted while a render was pending. If RENDER returned SVG_PENDING and
        // memory ran out, 517 was stored; a RENDER_CONTINUE that then ends with SVG_OK returns
        // 517, and the store goes back to 1.
        status = context->deferredStatus;
        context->deferredStatus = 1;
    }
    // A pending status must reach the caller unchanged, so the failure is deferred, and only the
    // first one is kept. Otherwise it replaces plain success only; an error from the handler says
    // more and stays.
    if (svgArenaFailed(context->arena)) {
        if (status == SVG_PENDING) {
            if (context->deferredStatus == 1) context->deferredStatus = SVG_ERR_NO_MEMORY;
        } else if (status == SVG_OK) {
            status = SVG_ERR_NO_MEMORY;
        }
    }
    // Comes after the memory test, so when both failed the memory error is reported: status is
    // then no longer SVG_OK, or the deferred slot is already taken.
    if (context->rendererFailed) {
        if (status == SVG_PENDING) {
            if (context->deferredStatus == 1) context->deferredStatus = SVG_ERR_RENDER;
        } else if (status == SVG_OK) {
            context->documentRedraw = 1;
            status = SVG_ERR_RENDER;
        }
    }
    // Both failure marks are reset so that they cannot be charged to the next message; only the
    // deferred status outlives the call.
    svgArenaClearFailed(context->arena);
    context->rendererFailed = 0;
    context->flags &= static_cast<std::uint16_t>(~kContextBusy);
    return status;
}

}  // namespace kel::svg
