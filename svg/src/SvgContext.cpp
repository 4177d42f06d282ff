#include "SvgContext.h"

#include <cstring>

#include "SvgFeatures.h"
#include "SvgFocus.h"
#include "SvgHit.h"
#include "SvgHostHooks.h"
#include "SvgMediaHooks.h"
#include "SvgParser.h"
#include "SvgRenderer.h"
#include "SvgResources.h"
#include "SvgStrokeFont.h"
#include "SvgSurface.h"
#include "SvgTextOrder.h"
#include "SvgView.h"
#include "SvgWalk.h"

namespace kel::svg {

namespace {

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

SvgStatus fitToFrame(SvgContext* context, std::uint32_t, void*) {
    context->fitToFrame = 1;
    return SVG_OK;
}

// The tag, the two bytes and the default stroke font: the given one, or the built-in one when
// none is given or it fails the check (which still answers SVG_ERR_PARSE).
SvgStatus setLanguageFont(SvgContext* context, std::uint32_t, void* param) {
    const auto* request = static_cast<const SvgLanguageFontParam*>(param);
    context->deferDecoding = request->deferDecoding;
    context->noDefaultFocus = request->noDefaultFocus;
    if (request->languageTag != nullptr && request->languageTag[0] != 0) {
        svgBytesToWide(context->language, request->languageTag, 8);
        context->language[8] = 0;
    }
    if (!request->useFont) return SVG_OK;
    svgArenaFree(context->arena, context->strokeFont);
    context->strokeFont = nullptr;
    if (request->fontData == nullptr || request->fontLength == 0) return SVG_OK;
    context->strokeFont = svgStrokeFontCopy(context->arena, request->fontData, request->fontLength);
    return context->strokeFont != nullptr ? SVG_OK : SVG_ERR_PARSE;
}

// The host's pixels for a frame of width x height; a buffer smaller than that is refused.
SvgStatus setFrameBuffer(SvgContext* context, std::uint32_t, void* param) {
    const auto* frame = static_cast<const SvgFrameBufferParam*>(param);
    if (frame->width == 0 || frame->height == 0) return SVG_OK;
    std::uint64_t needed = std::uint64_t{frame->width} * frame->height * 4;
    if (frame->pixels == nullptr || frame->bytes < needed) return SVG_ERR_NOT_ALLOWED;
    SvgSurface* surface = context->surface;
    svgSurfaceFormat(surface, frame->width, frame->height, 4, true);
    surface->fillHook = reinterpret_cast<SvgFillHook>(frame->fillHook);
    surface->fillUser = frame->fillUser;
    context->viewportWidth = frame->width;
    context->viewportHeight = frame->height;
    if (!svgRendererResize(context->renderer, frame->width, frame->height)) return SVG_ERR_NO_MEMORY;
    surface->pixels = static_cast<std::uint32_t*>(frame->pixels);
    context->documentRedraw = 1;
    return SVG_OK;
}

SvgStatus setAlphaMode(SvgContext* context, std::uint32_t, void* param) {
    if (param == nullptr) return SVG_ERR_NO_PARAM;
    std::uint8_t keep = *static_cast<const std::uint8_t*>(param) == 1 ? 1 : 0;
    context->alpha = keep;
    svgSurfaceSetKeepAlpha(context->surface, keep);
    return SVG_OK;
}

constexpr SvgHandler kHandlers[] = {
    {SVG_MSG_SET_FRAME_BUFFER, setFrameBuffer},
    {SVG_MSG_SET_ALPHA_MODE, setAlphaMode},
    {SVG_MSG_FIT_TO_FRAME, fitToFrame},
    {SVG_MSG_SET_REQUEST_HOOK, setHook},
    {SVG_MSG_SET_RESOURCES_HOOK, setHook},
    {SVG_MSG_SET_TIMELINE_HOOK, setHook},
    {SVG_MSG_SET_RENDER_POLL, setHook},
    {SVG_MSG_SET_VALUE_16, setValue},
    {SVG_MSG_SET_VALUE_17, setValue},
    {SVG_MSG_SET_VALUE_18, setValue},
    {SVG_MSG_SET_VALUE_19, setValue},
    {SVG_MSG_SET_KEY_HOOK, setHook},
    {SVG_MSG_SET_BACKGROUND, setBackground},
    {SVG_MSG_SET_CLEAR_COLOUR, setClearColour},
    {SVG_MSG_SET_LANGUAGE_FONT, setLanguageFont},
    {SVG_MSG_SET_EVENT_HOOK, setHook},
    {SVG_MSG_GET_CONTEXT, getContext},
    {SVG_MSG_SET_SETTINGS_A, setSettings},
    {SVG_MSG_SET_SETTINGS_B, setSettings},
    {SVG_MSG_SET_SETTINGS_C, setSettings},
    {SVG_MSG_SET_SETTINGS_D, setSettings},
    // Documents: parsing and the document's own entry points.
    {SVG_MSG_PARSE_ALL, svgParseAll},
    {SVG_MSG_PARSE_BEGIN, svgParseBegin},
    {SVG_MSG_PARSE_DATA, svgParseData},
    {SVG_MSG_PARSE_END, svgParseEnd},
    {SVG_MSG_CLOSE_DOCUMENT, svgCloseDocument},
    {SVG_MSG_GET_SIZE, svgDocumentMessage},
    {SVG_MSG_GET_DOCUMENT_HANDLE, svgDocumentMessage},
    {SVG_MSG_SET_TIME, svgDocumentMessage},
    {SVG_MSG_ADVANCE, svgDocumentMessage},
    {SVG_MSG_GET_TIMELINE_STATE, svgDocumentMessage},
    {SVG_MSG_MEASURE_DURATION, svgDocumentMessage},
    {SVG_MSG_GET_SNAPSHOT_TIME, svgDocumentMessage},
    {SVG_MSG_GET_PENDING_RESOURCE, svgResourceMessage},
    {SVG_MSG_DELIVER_RESOURCE, svgResourceMessage},
    {SVG_MSG_DECODE_NEXT_RESOURCE, svgResourceMessage},
    {SVG_MSG_IMAGE_DATA, svgMediaMessage},
    {SVG_MSG_IMAGE_DATA_2, svgMediaMessage},
    {SVG_MSG_MEDIA_SIZE, svgMediaMessage},
    {SVG_MSG_RENDER, svgRenderMessage},
    {SVG_MSG_RENDER_CONTINUE, svgRenderMessage},
    {SVG_MSG_REPAINT, svgRenderMessage},
    {SVG_MSG_GET_VIEW, svgRenderMessage},
    {SVG_MSG_SET_VIEW, svgRenderMessage},
    // Interaction: pointer, keys, focus, view changes, text-order mode and the document check.
    {SVG_MSG_POINTER_DOWN, svgPointerMessage},
    {SVG_MSG_POINTER_MOVE, svgPointerMessage},
    {SVG_MSG_POINTER_UP, svgPointerMessage},
    {SVG_MSG_POINTER_CLICK, svgPointerMessage},
    {SVG_MSG_POINTER_QUERY, svgPointerMessage},
    {SVG_MSG_KEY_PRESS, svgKeyMessage},
    {SVG_MSG_KEY_DOWN, svgKeyMessage},
    {SVG_MSG_KEY_UP, svgKeyMessage},
    {SVG_MSG_ACTIVATE_FOCUS, svgFocusMessage},
    {SVG_MSG_MOVE_FOCUS, svgFocusMessage},
    {SVG_MSG_SET_FOCUS_TEXT, svgFocusMessage},
    {SVG_MSG_GET_FOCUS_INFO, svgFocusMessage},
    {SVG_MSG_ZOOM, svgViewMessage},
    {SVG_MSG_PAN, svgViewMessage},
    {SVG_MSG_ROTATE, svgViewMessage},
    {SVG_MSG_REVEAL_FOCUS, svgViewMessage},
    {SVG_MSG_SET_TEXT_ORDER_MODE, svgTextOrderMessage},
    {SVG_MSG_GET_FEATURES, svgFeaturesMessage},
    {SVG_MSG_CALL_HANDLER, svgCallHandlerMessage},
};

}  // namespace

const SvgHandler* svgDefaultHandlers(std::size_t* count) {
    *count = sizeof kHandlers / sizeof kHandlers[0];
    return kHandlers;
}

SvgContext* svgContextCreate(std::uint16_t width, std::uint16_t height, std::uint16_t resolution, void* owner,
                             SvgArena* arena, SvgArena* tableArena, const SvgHandler* handlers,
                             std::size_t handlerCount, void* script) {
    if (width == 0 || height == 0) return nullptr;
    auto* context = static_cast<SvgContext*>(svgArenaCalloc(arena, sizeof(SvgContext)));
    if (context == nullptr) return nullptr;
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
    context->deferredStatus = 1;
    // No pixels until the host binds a frame with SET_FRAME_BUFFER.
    context->surface = svgSurfaceCreate(arena, width, height, 4, true);
    context->renderer = context->surface != nullptr
                            ? svgRendererCreate(arena, context->tableArena, context->surface)
                            : nullptr;
    if (context->renderer == nullptr || !svgFontRegistryInit(&context->fonts, arena)) {
        svgFontRegistryFree(&context->fonts);
        svgRendererDestroy(context->renderer);
        svgSurfaceDestroy(arena, context->surface);
        svgArenaFree(arena, context);
        return nullptr;
    }
    context->renderer->owner = owner;
    svgRendererSetFillColour(context->renderer, 0xFF000000u | context->background);
    if (handlers != nullptr) {
        context->handlers = handlers;
        context->handlerCount = handlerCount;
        context->script = script;
    } else {
        context->handlers = svgDefaultHandlers(&context->handlerCount);
    }
    svgSendMessage(context, SVG_MSG_REPAINT, nullptr);
    return context;
}

void svgContextDestroy(SvgContext* context) {
    if (context == nullptr) return;
    std::uint8_t finish = 1;
    svgSendMessage(context, SVG_MSG_RENDER_CONTINUE, &finish);
    if (context->flags & kContextParsing) {
        SvgParseRequest request{};
        request.uri = "";
        svgSendMessage(context, SVG_MSG_PARSE_END, &request);
    }
    if (context->document != nullptr) svgSendMessage(context, SVG_MSG_CLOSE_DOCUMENT, nullptr);
    if (context->settingsD.destroy != nullptr) context->settingsD.destroy(context->settingsD.user);
    svgWalkDestroy(context);
    svgFontRegistryFree(&context->fonts);
    svgRendererDestroy(context->renderer);
    svgSurfaceDestroy(context->arena, context->surface);
    svgArenaFree(context->arena, context->strokeFont);
    svgArenaFree(context->arena, context->link);
    svgArenaFree(context->arena, context);
}

SvgStatus svgSendMessage(SvgContext* context, std::uint32_t code, void* param) {
    if (context == nullptr) return SVG_ERR_NO_CONTEXT;
    svgArenaClearFailed(context->arena);
    bool feeding = code == SVG_MSG_PARSE_DATA || code == SVG_MSG_PARSE_END;
    bool parsing = (context->flags & kContextParsing) != 0;
    if ((feeding && !parsing) || (parsing && !allowedWhileParsing(code))) return SVG_ERR_NOT_ALLOWED;
    if ((context->renderPending != 0) != (code == SVG_MSG_RENDER_CONTINUE)) return SVG_ERR_NOT_ALLOWED;
    if ((code & kMsgNeedsParam) && param == nullptr) return SVG_ERR_NO_PARAM;
    if (code & kMsgNeedsDocument) {
        if (context->document == nullptr) return SVG_ERR_NO_DOCUMENT;
        if (context->textOrderMode && !allowedInTextOrder(code)) return SVG_ERR_NOT_ALLOWED;
    }
    if (context->flags & kContextBusy) return SVG_ERR_NOT_ALLOWED;
    context->flags |= kContextBusy;
    if (code == SVG_MSG_RENDER_CONTINUE) context->renderPending = 0;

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
        if (code != SVG_MSG_RENDER_CONTINUE) context->pendingCode = code;
    } else if (context->deferredStatus != 1) {
        status = context->deferredStatus;
        context->deferredStatus = 1;
    }
    if (svgArenaFailed(context->arena)) {
        if (status == SVG_PENDING) {
            if (context->deferredStatus == 1) context->deferredStatus = SVG_ERR_NO_MEMORY;
        } else if (status == SVG_OK) {
            status = SVG_ERR_NO_MEMORY;
        }
    }
    if (context->rendererFailed) {
        if (status == SVG_PENDING) {
            if (context->deferredStatus == 1) context->deferredStatus = SVG_ERR_RENDER;
        } else if (status == SVG_OK) {
            context->documentRedraw = 1;
            status = SVG_ERR_RENDER;
        }
    }
    svgArenaClearFailed(context->arena);
    context->rendererFailed = 0;
    context->flags &= static_cast<std::uint16_t>(~kContextBusy);
    return status;
}

}  // namespace kel::svg
