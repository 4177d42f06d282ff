#pragma once
// The engine context and its one entry point, svgSendMessage: the checks of whether an
// operation is allowed now, the operation itself (a handler keyed by the message code)
// and the folding of everything that went wrong on the way into one status.

#include <cstddef>
#include <cstdint>

#include "SvgArena.h"
#include "SvgFixed.h"
#include "SvgFontRegistry.h"
#include "SvgString.h"

namespace kel::svg {

struct SvgStrokeFont;

using SvgStatus = std::uint16_t;
inline constexpr SvgStatus SVG_OK = 1;
inline constexpr SvgStatus SVG_PENDING = 2;
inline constexpr SvgStatus SVG_OK_REDRAW = 3;
inline constexpr SvgStatus SVG_ERR_PARSE = 513;
inline constexpr SvgStatus SVG_ERR_NO_MEMORY = 517;
inline constexpr SvgStatus SVG_ERR_RENDER = 520;
inline constexpr SvgStatus SVG_ERR_NOT_ALLOWED = 521;
inline constexpr SvgStatus SVG_ERR_NO_PARAM = 522;
inline constexpr SvgStatus SVG_ERR_NO_DOCUMENT = 523;
inline constexpr SvgStatus SVG_ERR_NO_CONTEXT = 524;
inline constexpr SvgStatus SVG_ERR_RESOURCE = 525;
inline constexpr SvgStatus SVG_ERR_VIEW = 526;

inline constexpr std::uint32_t kMsgNeedsParam = 0x40000000;
inline constexpr std::uint32_t kMsgNeedsDocument = 0x20000000;

enum SvgMessage : std::uint32_t {
    SVG_MSG_SET_ALPHA_MODE = 0x00000067,
    SVG_MSG_REPAINT = 0x0000006A,
    SVG_MSG_FIT_TO_FRAME = 0x0000006B,
    SVG_MSG_CLOSE_DOCUMENT = 0x20000004,
    SVG_MSG_DECODE_NEXT_RESOURCE = 0x20000009,
    SVG_MSG_RENDER = 0x2000006D,
    SVG_MSG_REVEAL_FOCUS = 0x200001F6,
    SVG_MSG_PARSE_ALL = 0x40000000,
    SVG_MSG_PARSE_BEGIN = 0x40000001,
    SVG_MSG_PARSE_END = 0x40000003,
    SVG_MSG_SET_REQUEST_HOOK = 0x40000007,
    SVG_MSG_SET_RESOURCES_HOOK = 0x4000000A,
    SVG_MSG_SET_TIMELINE_HOOK = 0x4000000F,
    SVG_MSG_SET_RENDER_POLL = 0x40000010,
    SVG_MSG_SET_VALUE_16 = 0x40000016,
    SVG_MSG_SET_VALUE_17 = 0x40000017,
    SVG_MSG_SET_VALUE_18 = 0x40000018,
    SVG_MSG_SET_VALUE_19 = 0x40000019,
    SVG_MSG_SET_KEY_HOOK = 0x4000001B,
    SVG_MSG_SET_FRAME_BUFFER = 0x40000064,
    SVG_MSG_SET_BACKGROUND = 0x40000065,
    SVG_MSG_SET_CLEAR_COLOUR = 0x40000066,
    SVG_MSG_GET_VIEW = 0x40000071,
    SVG_MSG_SET_VIEW = 0x40000072,
    SVG_MSG_SET_LANGUAGE_FONT = 0x40000258,
    SVG_MSG_SET_EVENT_HOOK = 0x400002BD,
    SVG_MSG_GET_CONTEXT = 0x400002BF,
    SVG_MSG_SET_SETTINGS_A = 0x40000320,
    SVG_MSG_SET_SETTINGS_B = 0x40000321,
    SVG_MSG_IMAGE_DATA = 0x40000322,
    SVG_MSG_SET_SETTINGS_C = 0x40000323,
    SVG_MSG_IMAGE_DATA_2 = 0x40000324,
    SVG_MSG_MEDIA_SIZE = 0x40000325,
    SVG_MSG_SET_SETTINGS_D = 0x40000326,
    SVG_MSG_PARSE_DATA = 0x60000002,
    SVG_MSG_DELIVER_RESOURCE = 0x60000005,
    SVG_MSG_GET_PENDING_RESOURCE = 0x60000006,
    SVG_MSG_SET_TIME = 0x6000000B,
    SVG_MSG_ADVANCE = 0x6000000C,
    SVG_MSG_GET_SNAPSHOT_TIME = 0x6000000D,
    SVG_MSG_GET_TIMELINE_STATE = 0x6000000E,
    SVG_MSG_RENDER_CONTINUE = 0x60000011,
    SVG_MSG_MEASURE_DURATION = 0x60000012,
    SVG_MSG_GET_FEATURES = 0x60000015,
    SVG_MSG_CALL_HANDLER = 0x6000001A,
    SVG_MSG_ZOOM = 0x60000068,
    SVG_MSG_PAN = 0x60000069,
    SVG_MSG_ROTATE = 0x6000006C,
    SVG_MSG_GET_SIZE = 0x60000070,
    SVG_MSG_SET_TEXT_ORDER_MODE = 0x60000075,
    SVG_MSG_GET_DOCUMENT_HANDLE = 0x600002BC,
    // Pointer, keys and focus.
    SVG_MSG_POINTER_DOWN = 0x600000C8,
    SVG_MSG_POINTER_MOVE = 0x600000C9,
    SVG_MSG_POINTER_UP = 0x600000CB,
    SVG_MSG_POINTER_CLICK = 0x600000CC,
    SVG_MSG_POINTER_QUERY = 0x600000CE,
    SVG_MSG_KEY_PRESS = 0x6000012C,
    SVG_MSG_KEY_DOWN = 0x6000012D,
    SVG_MSG_KEY_UP = 0x6000012E,
    SVG_MSG_ACTIVATE_FOCUS = 0x600001F4,
    SVG_MSG_MOVE_FOCUS = 0x600001F5,
    SVG_MSG_SET_FOCUS_TEXT = 0x600001F7,
    SVG_MSG_GET_FOCUS_INFO = 0x600002BE,
};

// Parameter records (pointer-sized fields where they hold addresses).
struct SvgHookPair {
    void* function;
    void* user;
};
struct SvgValuePair {
    std::intptr_t first;
    std::intptr_t second;
};
struct SvgColourParam {
    std::uint8_t red, green, blue;
};
struct SvgFrameBufferParam {
    void* pixels;
    std::uint16_t width;
    std::uint16_t height;
    std::uint32_t bytes;  // refused below 4 x width x height
    void* fillHook;
    void* fillUser;
};
struct SvgLanguageFontParam {
    const char* languageTag;
    std::uint8_t deferDecoding;
    std::uint8_t useFont;
    const std::uint8_t* fontData;
    std::uint32_t fontLength;
    std::uint8_t noDefaultFocus;
};
struct SvgTimeParam {
    std::int32_t time;
};
struct SvgAdvanceParam {
    std::int32_t amount;
    std::int32_t timeReached;  // out
    std::uint8_t redraw;       // out
};
// The duration advancing by `step` ms at a time would measure (see svgDocumentMeasure);
// refused with SVG_ERR_NOT_ALLOWED where the document is to be stepped.
struct SvgMeasureParam {
    std::int32_t step;
    std::int32_t limit;
    std::int32_t duration;  // out
};
struct SvgSizeParam {
    std::int32_t width, height;  // out
};
struct SvgRenderRect {
    std::int32_t left, top, right, bottom;
};
struct SvgParseRequest {
    const char* uri;
    const std::uint8_t* data;
    std::uint32_t length;
    std::uint32_t flags;
    const void* initialView;
    char errorText[128];
    char title[128];
    std::uint8_t zoomAndPan;
    std::uint8_t textOrder;
    std::uint8_t scannerStatus;
};

struct SvgNode;

// POINTER_DOWN, MOVE, UP, CLICK and QUERY: a frame pixel in; what was under it and, for a
// click on a link, the link's request out.
struct SvgPointerParam {
    std::int16_t x, y;
    SvgNode* target;         // out: the element hit (QUERY, CLICK)
    std::uint8_t handled;    // out: a listener or a default action took the event
    std::uint8_t hit;        // out: something lies under the point (QUERY)
    std::uint8_t navigate;   // out: link is a navigation request for the host
    std::uint8_t hasView;    // out: view holds the link's view
    const char* link;        // out: the resolved reference (valid until the next link)
    const char* linkTarget;  // out: the link's target attribute, or null
    SvgMatrix view;          // out
};
// KEY_PRESS, KEY_DOWN, KEY_UP.
struct SvgKeyParam {
    std::uint16_t key;
    std::uint8_t handled;  // out
};
// ACTIVATE_FOCUS: the focus's link and, for editable text, a copy of its text (in the arena).
struct SvgActivateParam {
    const char* link;        // out
    const char* linkTarget;  // out
    std::uint8_t handled;    // out
    std::uint8_t hasView;    // out
    SvgMatrix view;          // out
    SvgChar* text;           // out: the caller frees it with the context's arena
};
// MOVE_FOCUS: 2 next, 3 previous, 4 to 11 up, up-right, right, down-right, down, down-left,
// left, up-left.
struct SvgMoveFocusParam {
    std::int32_t direction;
    std::uint8_t result;  // out: 0 moved, 1 stays by request, 2 not focusable, 3 unknown, 4 unchanged
    std::uint8_t moved;   // out
};
struct SvgFocusTextParam {
    const SvgChar* text;
};
// GET_FOCUS_INFO: 24 bytes.
struct SvgFocusInfo {
    SvgNode* element;
    std::int16_t box[4];  // left, top, right, bottom in frame pixels
    std::uint8_t highlight;
};
struct SvgZoomParam {
    SvgFixed scale;
    std::int16_t x, y;  // -1: the centre of the visible document
    std::uint8_t centre;
};
struct SvgPanParam {
    std::int16_t dx, dy;
    std::uint8_t scroll;
    std::int32_t box[4];  // out: left, top, right (exclusive), bottom (exclusive) to redraw
};
struct SvgRotateParam {
    std::int16_t x, y;
    std::int32_t angle;  // whole degrees
    std::uint8_t useCentre;
};
struct SvgCallHandlerParam {
    std::uint32_t identifier;
    std::intptr_t first, second;
    std::uint8_t byte;
};

// The host settings records: stored for the host, which alone reads them.
struct SvgSettingsA {
    std::uint32_t words[4];
};
struct SvgSettingsB {
    std::uint32_t words[5];
};
struct SvgSettingsC {
    std::uint32_t words[8];
};
struct SvgSettingsD {
    void (*destroy)(void* user);  // called with user when the context is destroyed
    void* user;
    std::uint8_t bytes[12];  // the last one is cleared when stored
};

struct SvgContext;
using SvgHandlerFunction = SvgStatus (*)(SvgContext* context, std::uint32_t code, void* param);
struct SvgHandler {
    std::uint32_t code;
    SvgHandlerFunction run;
};

inline constexpr std::uint16_t kContextDocumentBegun = 0x04;
inline constexpr std::uint16_t kContextViewChanged = 0x10;
inline constexpr std::uint16_t kContextBusy = 0x40;
inline constexpr std::uint16_t kContextParsing = 0x80;

struct SvgDocument;
struct SvgSurface;
struct SvgRenderer;
struct SvgWalk;

struct SvgContext {
    std::uint16_t viewportWidth, viewportHeight;
    SvgMatrix view, savedView;
    std::uint8_t fitToFrame;
    SvgSettingsA settingsA;
    SvgSettingsB settingsB;
    SvgSettingsC settingsC;
    SvgSettingsD settingsD;
    SvgArena* arena;
    SvgArena* tableArena;
    void* owner;
    SvgDocument* document;
    std::uint8_t textOrderMode;   // of the loaded document
    std::uint8_t documentRedraw;  // the loaded document is marked for a redraw
    SvgChar language[9];
    std::uint8_t videoCapabilities;  // bit 0 transformed video, bit 1 composed video
    std::uint16_t flags;
    std::uint16_t documentCounter;
    std::uint16_t resolution;
    SvgFixed dirtyBox[4];
    std::uint32_t zoomAndPan;
    std::uint8_t deferDecoding, noDefaultFocus;
    SvgStrokeFont* strokeFont;  // SET_LANGUAGE_FONT's font, a copy; null: the built-in one
    std::int64_t wallClockMs;   // wall-clock time at document time 0 (ms since 1970 UTC), 0: none
    std::int32_t wallClockZoneMinutes;
    std::uint64_t maxPicturePixels;  // 0: kPictureMaxPixels
    SvgFontRegistry fonts;           // the fonts text can choose from
    SvgStatus parseStatus;
    std::uint32_t pendingCode;
    SvgStatus deferredStatus;
    std::uint8_t renderPending;
    std::uint8_t rendererFailed;
    std::uint8_t alpha;
    std::uint32_t background, clearColour;
    SvgHookPair renderPoll, requestHook, resourcesHook, timelineHook, keyHook, eventHook;
    SvgValuePair values[4];  // SET_VALUE_16 to SET_VALUE_19
    SvgFixed clip[4], update[4];
    std::uint8_t rendering;
    // The operations behind the messages.
    const SvgHandler* handlers;
    std::size_t handlerCount;
    void* script;  // for a scripted handler table
    // The frame the host lends and the renderer that draws into it.
    SvgSurface* surface;
    SvgRenderer* renderer;
    SvgWalk* walk;  // the render walk, kept between RENDER and RENDER_CONTINUE
    char* link;     // the last link request handed out, in the arena
};

// The operations behind the messages, one handler per code. The engine's table is filled at
// start-up by each part of the engine registering its own messages.
inline constexpr std::size_t kSvgHandlerCapacity = 96;
struct SvgHandlerTable {
    SvgHandler entries[kSvgHandlerCapacity];
    std::size_t count;
};
// False when the table is full or already holds a handler for code.
bool svgHandlerAdd(SvgHandlerTable* table, std::uint32_t code, SvgHandlerFunction run);
bool svgHandlersAdd(SvgHandlerTable* table, const SvgHandler* handlers, std::size_t count);
template <std::size_t N>
bool svgHandlersAdd(SvgHandlerTable* table, const SvgHandler (&handlers)[N]) {
    return svgHandlersAdd(table, handlers, N);
}

// The context's own settings: hooks, values, settings records, colours and fit-to-frame.
bool svgContextRegisterHandlers(SvgHandlerTable* table);

// Fills a zeroed context with its defaults and the given handlers (each looked up by code;
// an unknown code is refused). Drawing and fonts are the engine start-up's to add.
void svgContextInit(SvgContext* context, std::uint16_t width, std::uint16_t height, std::uint16_t resolution,
                    void* owner, SvgArena* arena, SvgArena* tableArena, const SvgHandler* handlers,
                    std::size_t handlerCount, void* script);
SvgStatus svgSendMessage(SvgContext* context, std::uint32_t code, void* param);

}  // namespace kel::svg
