#pragma once
// The SVG engine's host interface: one instance per document. The engine asks for the
// document in chunks of at most 3200 bytes through the host callback and hands over a
// continuation to call once a chunk is filled; everything happens inside calls the host
// makes, on the host's thread (one thread at a time per instance). No exceptions; no
// process-wide state; every allocation comes from the instance's arena, whose first
// block the host gives and which grows through the host's heap hooks.
//
// Host contract for what a document asks for: the URIs the engine hands out (link navigation
// requests, external resources) are resolved against the document's base and may be absolute,
// `file:` or hold `..`; navigation requests and script texts come from the document. A host that
// serves them must keep its fetches inside its own folder and open or run nothing without an
// allow-list of its own: the engine itself fetches, opens and runs nothing. The engine never hands
// a host a URI holding NUL or control characters, and the bytes a host delivers are copied into
// the instance's arena, so they count against its memory. The glue (`CSvgPlayer`) installs no
// hooks and delivers nothing.

#include <cstddef>
#include <cstdint>

namespace kel::svg {

struct SvgInstance;

enum SvgNotification : std::int32_t {
    SVG_NOTIFY_DOCUMENT_LENGTH = 0,    // data: std::uint32_t* the host fills with the length
    SVG_NOTIFY_DATA_REQUEST = 1,       // data: SvgFeed*; the current call returns right after
    SVG_NOTIFY_DOCUMENT_INFO = 2,      // data: SvgDocumentInfo*
    SVG_NOTIFY_READY = 7,              // data: null; the document is loaded, the instance idle
    SVG_NOTIFY_FRAME_BUFFER_SIZE = 8,  // data: std::uint32_t* width x height x 4
    SVG_NOTIFY_YIELD = 9,              // data: SvgContinuation*; call it to go on
    SVG_NOTIFY_CLOSED = 10,            // data: null; after svgDestroy
    SVG_NOTIFY_FAILED = 11,            // data: the parser's error text (const char*, may be empty);
                                       // the instance has torn itself down
    SVG_NOTIFY_FRAME_READY = 12,       // data: SvgFrameReady*
    SVG_NOTIFY_DURATION = 18,          // data: std::int32_t* duration in ms, or -1 when it never ends
};

using SvgHostCallback = void (*)(std::int32_t type, void* user, void* data);
using SvgStepFunction = void (*)(void* argument);
using SvgHeapGrow = void* (*)(void* user, std::size_t bytes);
using SvgHeapRelease = void (*)(void* user, void* block);

struct SvgContinuation {
    SvgStepFunction function;
    void* argument;
};

struct SvgConfig {
    SvgHostCallback callback;
    void* user;
    void* arenaBlock;
    std::uint32_t arenaSize;
    std::uint16_t frameWidth;  // neither may be 0
    std::uint16_t frameHeight;
    std::uint16_t resolution;  // dots per inch
    std::uint8_t alpha;        // 1: frames keep an alpha channel
    std::uint8_t renderWhileBusy;
    std::uint32_t background;  // bytes 1-3 red, green, blue; 0xFFFFFFFF white
    const char* uri;           // base of relative references
    // The host heap the arena grows from (extension and large blocks).
    SvgHeapGrow heapGrow;
    SvgHeapRelease heapRelease;
    void* heapUser;
    // Longest duration a measurement steps through before it answers -1 (0: no limit).
    std::int32_t maxDurationMs;
    // 1: the drawing is fitted to the frame (the root's width and height are not its size).
    std::uint8_t fitToFrame;
    // The wall-clock time at document time 0 (ms since 1970 UTC) and the local zone's offset
    // east of UTC in minutes, for wallclock() begins and ends; 0: they never resolve.
    std::int64_t wallClockMs;
    std::int32_t wallClockZoneMinutes;
    // Largest picture a document may hold, in pixels (0: 16 megapixels).
    std::uint64_t maxPicturePixels;
};

inline constexpr std::uint32_t kSvgChunk = 3200;

struct SvgFeed {
    std::uint8_t data[kSvgChunk];
    std::uint32_t offset;     // bytes delivered before this chunk
    std::uint32_t chunk;      // bytes wanted now (at most 3200)
    std::uint32_t remaining;  // bytes not yet delivered, this chunk included
    SvgContinuation continuation;
};

struct SvgDocumentInfo {
    std::uint8_t one;
    std::uint8_t zoomAndPan;
    std::uint8_t textOrder;
    std::uint8_t alsoOne;
    char title[128];
    std::int32_t kind;  // 4, or 5 with the alpha flag
    SvgInstance* instance;
    std::int32_t width;  // the document's own size
    std::int32_t height;
    std::int32_t zero;
    std::uintptr_t documentHandle;
};

struct SvgRenderRequest {
    std::int32_t time;  // ms
    void* frame;
    std::uint32_t frameBytes;  // refused below 4 x width x height
    std::uint8_t absolute;
};

struct SvgFrameReady {
    void* frame;
    std::uint32_t frameBytes;
    std::int32_t time;  // document time reached, ms
    std::uint8_t isStatic;
};

// Null when the arena or the instance cannot be had, or when the first step failed (the
// host has then heard SVG_NOTIFY_FAILED).
SvgInstance* svgCreate(const SvgConfig* config);
void svgStep(void* instance);
void svgAdvanceTo(SvgInstance* instance, std::int32_t time);
bool svgRenderAt(SvgInstance* instance, const SvgRenderRequest* request);
void svgMeasureDuration(SvgInstance* instance, void* frame, std::uint32_t frameBytes);
void svgDestroy(SvgInstance* instance);
// The state of an instance (0 closed, 6 idle, ...).
std::int32_t svgState(const SvgInstance* instance);

}  // namespace kel::svg
