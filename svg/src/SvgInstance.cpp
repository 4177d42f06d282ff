/*
 * Drives one document from loading to finished frames as a state machine that never blocks: run()
 * goes from state to state until it needs the host, then notifies it and returns. The host resumes
 * it through svgStep, which it gets as a continuation with data requests and yields. Loading
 * passes through states 1, 2, 3 and 5 to the idle state 6; measuring uses 7 and 8, and frames use
 * 9, 10 and 13 to 15 before returning to 6. State 0 is closed. Every engine call goes through the
 * context as a message, and every result reaches the host through its one callback.
 */
#include "SvgInstance.h"

#include <cstring>

#include "SvgEngineStart.h"

namespace kel::svg {

namespace {

constexpr std::int32_t kMeasureStep = 100;

// The render poll installed in state 1; its constant 0 means no poll ever asks for a stop.
int neverInterrupt(void*) {
    return 0;
}

// Trace lines of the engine; dropped in this build.
template <typename... Args>
void trace(const char*, Args...) {}

void notify(SvgInstance* instance, std::int32_t type, void* data) {
    if (instance->callback != nullptr) instance->callback(type, instance->user, data);
}

SvgStatus send(SvgInstance* instance, std::uint32_t code, void* param) {
    return svgSendMessage(instance->context, code, param);
}

// Tears the instance down. The record itself stays (it is the first block of the host's
// arena block), closed, so that a later svgDestroy finds state 0 and does nothing.
void shutdown(SvgInstance* instance) {
    if (instance->state == 0) return;
    // State 14 means that a render has yielded and is unfinished; finish = 1 tells the engine to
    // end it before its context is destroyed.
    if (instance->state == 14) {
        std::uint8_t finish = 1;
        send(instance, SVG_MSG_RENDER_CONTINUE, &finish);
    }
    instance->state = 0;
    svgContextDestroy(instance->context);
    instance->context = nullptr;
    svgArenaFree(instance->arena, instance->request);
    instance->request = nullptr;
    svgArenaFree(instance->arena, instance->feed);
    instance->feed = nullptr;
    svgArenaRelease(instance->arena);
}

// Shuts down and tells the host, with the parser's error text.
bool fail(SvgInstance* instance) {
    // The text is copied out first because shutdown frees the request that holds it. At most 127
    // characters are taken, which leaves the zeroed last byte as terminator. Once the callback has
    // run, nothing here reads the instance again.
    char text[128] = {};
    if (instance->request != nullptr) svgStrNCopy(text, instance->request->errorText, sizeof text - 1);
    SvgHostCallback callback = instance->callback;
    void* user = instance->user;
    shutdown(instance);
    if (callback != nullptr) callback(SVG_NOTIFY_FAILED, user, text);
    return false;
}

void takeSize(SvgInstance* instance, bool announce) {
    // The size is taken once: as soon as either side is above 0, later calls do nothing. Until
    // then state 2 asks again after each chunk, since the size may not be known from the first
    // one. Sides are clamped to 16 bits, so 70000 becomes 65535 and a negative value 0.
    if (instance->width != 0 || instance->height != 0) return;
    SvgSizeParam size{};
    if (send(instance, SVG_MSG_GET_SIZE, &size) != SVG_OK) return;
    instance->width =
        static_cast<std::uint16_t>(size.width < 0 ? 0 : (size.width > 0xFFFF ? 0xFFFF : size.width));
    instance->height =
        static_cast<std::uint16_t>(size.height < 0 ? 0 : (size.height > 0xFFFF ? 0xFFFF : size.height));
    instance->frameBytes = std::uint32_t{instance->width} * instance->height * 4;
    if (announce) notify(instance, SVG_NOTIFY_FRAME_BUFFER_SIZE, &instance->frameBytes);
}

// Makes the frame the render target at the document's size, so the size must have been taken
// before. The alpha mode is sent again after each binding.
bool bindFrame(SvgInstance* instance, void* frame, std::uint32_t bytes) {
    instance->frame = frame;
    instance->boundBytes = bytes;
    SvgFrameBufferParam param{frame, instance->width, instance->height, bytes, nullptr, nullptr};
    send(instance, SVG_MSG_SET_FRAME_BUFFER, &param);
    std::uint8_t alpha = instance->alpha == 1;
    send(instance, SVG_MSG_SET_ALPHA_MODE, &alpha);
    return true;
}

// Runs the state machine until it waits for the host or has finished; false when the
// instance failed (it is then closed and the host has been told).
bool run(SvgInstance* instance) {
    // A case that breaks goes straight on to the state it has set; one that returns true waits for
    // the host. Those that wait set the next state before they notify, because the callback may
    // call back into the instance and run this loop again from inside. After such a notification
    // they only return.
    for (;;) {
        switch (instance->state) {
            case 1: {
                instance->context = svgContextCreate(
                    instance->configWidth, instance->configHeight, instance->resolution, instance,
                    instance->arena, nullptr, instance->handlers, instance->handlerCount, instance->script);
                if (instance->context == nullptr) return fail(instance);
                instance->context->wallClockMs = instance->wallClockMs;
                instance->context->wallClockZoneMinutes = instance->wallClockZoneMinutes;
                instance->context->maxPicturePixels = instance->maxPicturePixels;
                instance->width = instance->height = 0;
                SvgHookPair poll{reinterpret_cast<void*>(&neverInterrupt), instance};
                send(instance, SVG_MSG_SET_RENDER_POLL, &poll);
                if (instance->fitToFrame) send(instance, SVG_MSG_FIT_TO_FRAME, nullptr);
                send(instance, SVG_MSG_REPAINT, nullptr);
                // Three bytes hold "en" and its terminator; the tag is freed as soon as the
                // message has been handled.
                auto* tag = static_cast<char*>(svgArenaAlloc(instance->arena, 3));
                if (tag != nullptr) svgStrCopy(tag, "en");
                SvgLanguageFontParam language{tag, 0, 1, nullptr, 0, 0};
                send(instance, SVG_MSG_SET_LANGUAGE_FONT, &language);
                svgArenaFree(instance->arena, tag);
                // The colour lies in the upper three bytes and the lowest is ignored: 0x11223300
                // gives 0x33, 0x22, 0x11 in the order of the record.
                SvgColourParam colour{static_cast<std::uint8_t>(instance->background >> 8),
                                      static_cast<std::uint8_t>(instance->background >> 16),
                                      static_cast<std::uint8_t>(instance->background >> 24)};
                send(instance, SVG_MSG_SET_BACKGROUND, &colour);
                std::uint8_t alpha = instance->alpha == 1;
                send(instance, SVG_MSG_SET_ALPHA_MODE, &alpha);
                instance->documentLength = 0;
                // The callback gets a pointer to documentLength and stores the length there;
                // without an answer it stays 0. It must be set when the callback returns, as the
                // feed is sized from it just below.
                notify(instance, SVG_NOTIFY_DOCUMENT_LENGTH, &instance->documentLength);
                instance->feed = static_cast<SvgFeed*>(svgArenaCalloc(instance->arena, sizeof(SvgFeed)));
                instance->request =
                    static_cast<SvgParseRequest*>(svgArenaCalloc(instance->arena, sizeof(SvgParseRequest)));
                if (instance->feed == nullptr || instance->request == nullptr) return fail(instance);
                SvgFeed& feed = *instance->feed;
                feed.offset = 0;
                feed.chunk = instance->documentLength < kSvgChunk ? instance->documentLength : kSvgChunk;
                feed.remaining = instance->documentLength;
                feed.continuation = SvgContinuation{svgStep, instance};
                instance->request->uri = instance->uri;
                instance->request->flags = 1;
                instance->request->zoomAndPan = 1;
                // Parsing is open: the host is asked for the first chunk and state 2 runs when it
                // calls the continuation. When the engine refuses the start, state 3 still sends
                // the end message, and its status decides whether the instance fails.
                if (send(instance, SVG_MSG_PARSE_BEGIN, instance->request) == SVG_OK) {
                    instance->state = 2;
                    notify(instance, SVG_NOTIFY_DATA_REQUEST, instance->feed);
                    return true;
                }
                instance->state = 3;
                break;
            }
            case 2: {
                SvgFeed& feed = *instance->feed;
                // The host has by now put the address of its bytes in the feed. The chunk must
                // hold exactly feed.chunk bytes, the number asked for, because no shorter count is
                // read back.
                instance->request->data = feed.data;
                instance->request->length = feed.chunk;
                if (send(instance, SVG_MSG_PARSE_DATA, instance->request) != SVG_OK) {
                    instance->state = 3;
                    break;
                }
                takeSize(instance, true);
                feed.offset += feed.chunk;
                feed.remaining -= feed.chunk;
                // For a document of two and a half chunks the requests are for one chunk, one
                // chunk and the last half, with offset moving on by what was parsed each time.
                if (feed.remaining != 0) {
                    feed.chunk = feed.remaining < kSvgChunk ? feed.remaining : kSvgChunk;
                    instance->state = 2;
                    notify(instance, SVG_NOTIFY_DATA_REQUEST, instance->feed);
                    return true;
                }
                instance->state = 3;
                break;
            }
            case 3: {
                // Also reached when a chunk was refused; the end message then settles whether what
                // was read makes a document.
                if (send(instance, SVG_MSG_PARSE_END, instance->request) != SVG_OK) return fail(instance);
                // Not announced separately, because the document info below carries the width and
                // height.
                takeSize(instance, false);
                // The record lives on the stack, so the host must copy what it wants to keep
                // before its callback returns.
                SvgDocumentInfo info{};
                info.one = 1;
                info.zoomAndPan = instance->request->zoomAndPan;
                info.textOrder = instance->request->textOrder;
                info.alsoOne = 1;
                svgStrNCopy(info.title, instance->request->title, sizeof info.title - 1);
                info.kind = instance->alpha == 1 ? 5 : 4;
                info.instance = instance;
                info.width = instance->width;
                info.height = instance->height;
                send(instance, SVG_MSG_GET_DOCUMENT_HANDLE, &info.documentHandle);
                notify(instance, SVG_NOTIFY_DOCUMENT_INFO, &info);
                instance->state = 5;
                break;
            }
            case 5:
                // Idle before the host hears of it: from this callback it may already ask for a
                // frame or a measurement, and svgMeasureDuration accepts state 6 only.
                instance->state = 6;
                notify(instance, SVG_NOTIFY_READY, nullptr);
                return true;
            case 6:
                return true;
            case 7:
            case 8: {
                SvgStatus status;
                // State 7 moves the clock on by one step; state 8 resumes a step that was pending
                // and must not advance again, so it only renders.
                if (instance->state == 7) {
                    SvgAdvanceParam advance{instance->amount, 0, 0};
                    status = send(instance, SVG_MSG_ADVANCE, &advance);
                } else {
                    status = send(instance, SVG_MSG_RENDER, nullptr);
                }
                if (status == SVG_PENDING) {
                    instance->state = 8;
                    SvgContinuation next{svgStep, instance};
                    notify(instance, SVG_NOTIFY_YIELD, &next);
                    return true;
                }
                if (status != SVG_OK) return fail(instance);
                std::int32_t timeline = 0;
                send(instance, SVG_MSG_GET_TIMELINE_STATE, &timeline);
                // Counted once per completed step, since a pending one has returned above. With a
                // limit of 250 and steps of 100, elapsed goes 100, 200, 300, and the third step is
                // over the limit.
                instance->elapsed += instance->amount;
                bool capped = instance->maxDurationMs > 0 && instance->elapsed > instance->maxDurationMs;
                if (timeline == 0 || timeline == 1 || capped) {
                    // Only timeline state 0 yields a measured length. Timeline state 1, or
                    // reaching past the limit, is reported as -1.
                    if (timeline != 0) instance->elapsed = -1;
                    instance->state = 6;
                    notify(instance, SVG_NOTIFY_DURATION, &instance->elapsed);
                    return true;
                }
                instance->state = 7;
                break;
            }
            case 9: {
                trace("Advancing to time %ld", static_cast<long>(instance->amount));
                SvgAdvanceParam advance{instance->amount, 0, 0};
                SvgStatus status = send(instance, SVG_MSG_ADVANCE, &advance);
                trace("Advanced to time %ld", static_cast<long>(advance.timeReached));
                if (status != SVG_OK) return fail(instance);
                // The engine's own time replaces the sum that svgRenderAt made beforehand.
                instance->timeReached = advance.timeReached;
                // When nothing changed, the render is skipped and the frame is reported as it
                // stands. Time 0 is drawn regardless, so the first picture does not depend on the
                // redraw flag.
                instance->state = advance.redraw != 0 || advance.timeReached == 0 ? 15 : 10;
                break;
            }
            case 10: {
                std::int32_t timeline = 0;
                send(instance, SVG_MSG_GET_TIMELINE_STATE, &timeline);
                instance->state = 6;
                // The last field tells the host that the timeline is in state 0, the same test
                // that ends a measurement.
                SvgFrameReady ready{instance->frame, instance->boundBytes, instance->timeReached,
                                    static_cast<std::uint8_t>(timeline == 0)};
                notify(instance, SVG_NOTIFY_FRAME_READY, &ready);
                return true;
            }
            case 13: {
                // State 14 is set before the yield, so that the continuation resumes the render
                // and so that svgRenderAt and shutdown can see it is under way.
                instance->state = 14;
                SvgContinuation next{svgStep, instance};
                notify(instance, SVG_NOTIFY_YIELD, &next);
                return true;
            }
            case 14: {
                // finish = 0 lets the render go on for another part. A pending result goes back
                // through state 13, so the host gets a turn between parts.
                std::uint8_t finish = 0;
                SvgStatus status = send(instance, SVG_MSG_RENDER_CONTINUE, &finish);
                if (status == SVG_OK)
                    instance->state = 10;
                else if (status == SVG_PENDING)
                    instance->state = 13;
                else
                    return fail(instance);
                break;
            }
            case 15: {
                SvgStatus status = send(instance, SVG_MSG_RENDER, nullptr);
                if (status == SVG_PENDING)
                    instance->state = 13;
                else if (status == SVG_OK)
                    instance->state = 10;
                else
                    return fail(instance);
                break;
            }
            default:
                return fail(instance);
        }
    }
}

}  // namespace

// Builds the instance inside the host's own memory block and runs it up to its first wait. The
// config is not needed afterwards, as its values are copied into the record. The first
// notifications, the document length and the first data request among them, arrive before this
// returns. Null after the run means that setup failed and the host has already had
// SVG_NOTIFY_FAILED.
SvgInstance* svgCreateScripted(const SvgConfig* config, const SvgHandler* handlers, std::size_t handlerCount,
                               void* script) {
    if (config == nullptr) return nullptr;
    SvgArena* arena = svgArenaInit(config->arenaBlock, config->arenaSize);
    if (arena == nullptr) return nullptr;
    if (config->heapGrow != nullptr)
        svgArenaSetHooks(arena, config->heapUser, 0x8000, config->heapGrow, config->heapRelease);
    // The record must lie in the host's own block, which outlives a failure.
    if (arena->usableSize < sizeof(SvgInstance) + 32) return nullptr;
    auto* instance = static_cast<SvgInstance*>(svgArenaCalloc(arena, sizeof(SvgInstance)));
    if (instance == nullptr) {
        svgArenaRelease(arena);
        return nullptr;
    }
    instance->resolution = config->resolution;
    instance->callback = config->callback;
    instance->user = config->user;
    instance->state = 1;
    instance->arena = arena;
    instance->configWidth = config->frameWidth;
    instance->configHeight = config->frameHeight;
    instance->uri = config->uri;
    instance->alpha = config->alpha;
    instance->renderWhileBusy = config->renderWhileBusy;
    instance->fitToFrame = config->fitToFrame;
    instance->background = config->background;
    instance->maxDurationMs = config->maxDurationMs;
    instance->wallClockMs = config->wallClockMs;
    instance->wallClockZoneMinutes = config->wallClockZoneMinutes;
    instance->maxPicturePixels = config->maxPicturePixels;
    instance->handlers = handlers;
    instance->handlerCount = handlerCount;
    instance->script = script;
    return run(instance) ? instance : nullptr;
}

SvgInstance* svgCreate(const SvgConfig* config) {
    return svgCreateScripted(config, nullptr, 0, nullptr);
}

// The continuation handed to the host. A call that comes after closing finds state 0 and does
// nothing, as long as the host still keeps its memory block.
void svgStep(void* argument) {
    auto* instance = static_cast<SvgInstance*>(argument);
    if (instance == nullptr || instance->state == 0) return;
    run(instance);
}

// Jumps to an absolute time and draws in any case: it starts at state 15 and so passes by the
// redraw test of state 9. It draws into the frame bound last.
void svgAdvanceTo(SvgInstance* instance, std::int32_t time) {
    if (instance == nullptr || instance->state == 0) return;
    instance->timeReached = time;
    SvgTimeParam param{time};
    send(instance, SVG_MSG_SET_TIME, &param);
    instance->state = 15;
    run(instance);
}

bool svgRenderAt(SvgInstance* instance, const SvgRenderRequest* request) {
    if (instance == nullptr || request == nullptr || instance->state == 0) return false;
    // Without renderWhileBusy only an idle instance takes a request. With it, other states do too,
    // but never while a render is starting or has yielded.
    if (instance->renderWhileBusy == 0 && instance->state != 6) return false;
    if (instance->state == 14 || instance->state == 15) return false;
    // Four bytes a pixel, multiplied in 64 bits so that large sides cannot wrap: 640 by 480 needs
    // 1228800 bytes.
    std::uint64_t needed = std::uint64_t{instance->width} * instance->height * 4;
    if (request->frame == nullptr || request->frameBytes < needed) return false;
    // A relative request for the frame already in use keeps its binding; an absolute one always
    // binds anew.
    if (request->absolute != 0 || instance->frame == nullptr || instance->frame != request->frame)
        bindFrame(instance, request->frame, request->frameBytes);
    if (request->absolute != 0) {
        svgAdvanceTo(instance, request->time);
    } else {
        instance->state = 9;
        instance->amount = request->time;
        instance->timeReached += request->time;
        run(instance);
    }
    // True says that the request was taken, not that it was drawn; the outcome comes as
    // SVG_NOTIFY_FRAME_READY or SVG_NOTIFY_FAILED, perhaps after several yields.
    return true;
}

void svgMeasureDuration(SvgInstance* instance, void* frame, std::uint32_t frameBytes) {
    if (instance == nullptr || instance->state == 0) return;
    // Unlike svgRenderAt, which just refuses, a call outside state 6 closes the instance and
    // reports a failure.
    if (instance->state != 6) {
        fail(instance);
        return;
    }
    // Stepping renders as it goes, so a frame is bound even though only a duration is wanted.
    bindFrame(instance, frame, frameBytes);
    instance->elapsed = 0;
    instance->amount = kMeasureStep;
    instance->timeReached = 0;
    // Worked out from the timing where the document allows, else found by stepping the clock.
    SvgMeasureParam measure{kMeasureStep, instance->maxDurationMs, 0};
    // An answer here leaves the instance idle in state 6 and sends the same notification as the
    // stepping would.
    if (send(instance, SVG_MSG_MEASURE_DURATION, &measure) == SVG_OK) {
        instance->elapsed = measure.duration;
        notify(instance, SVG_NOTIFY_DURATION, &instance->elapsed);
        return;
    }
    instance->state = 7;
    run(instance);
}

// The callback and its argument are read before shutdown, and the instance is not touched after
// SVG_NOTIFY_CLOSED. Closing twice, or after a failure, sends nothing more.
void svgDestroy(SvgInstance* instance) {
    if (instance == nullptr || instance->state == 0) return;
    SvgHostCallback callback = instance->callback;
    void* user = instance->user;
    shutdown(instance);
    if (callback != nullptr) callback(SVG_NOTIFY_CLOSED, user, nullptr);
}

// A null instance reads as 0, the same as a closed one.
std::int32_t svgState(const SvgInstance* instance) {
    return instance == nullptr ? 0 : instance->state;
}

}  // namespace kel::svg
