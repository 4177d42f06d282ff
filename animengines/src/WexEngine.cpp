/*
 * Loads a Wex stream and then renders its frames on demand, asking the client for input and going
 * on when wex_engine_run is called. Loading unpacks each object image into the object buffer, one
 * behind another, and notes where the frame records lie. It ends with a message that hands out
 * wex_render_frame; a call to that fetches one frame record again and runs its commands, with a
 * yield between them. Objects coded as PNG are passed to the PNG engine, whose messages pngBridge
 * turns into this engine's own. A new decode ends the stream held before.
 */
#include "animengines/WexEngine.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "WexLock.h"
#include "WexRenderer.h"
#include "animengines/PngDecoder.h"
#include "animengines/WexInflate.h"
#include "animengines/WexRecords.h"
#include "base/ByteOrder.h"

namespace kel::animengines {

using kel::base::readBe16;

namespace {

constexpr std::uint32_t kRecordBuffer = 2048;
constexpr std::uint32_t kRdhPiece = 1024;
constexpr std::uint32_t kPaletteBytes = 768;
constexpr std::uint32_t kTransparentBytes = 40;
constexpr std::uint8_t kMagic[4] = {0x57, 0x45, 0x58, 0x00};

// What to do when the bytes asked for have arrived. Idle and Loaded wait for a new decode or a
// frame call, and step() does nothing in them.
enum class State : std::uint8_t {
    Idle,
    Start,
    FileHeader,
    RecordHeader,
    HeaderPayload,
    HeaderBlock,
    ObjectPayload,
    ObjectLength,
    RdhPiece,
    PngObject,
    TablesPayload,
    Loaded,
    FrameRecord,
    Commands,
};

enum class WexFlow { Continue, Return };

// Where the PNG engine's output for the current object stands: its header text is skipped, rows
// are packed into the object's image.
enum class PngText : std::uint8_t { LineBlock, Optional, TranBytes, TranEnd, PlteBytes, Rows };
enum class PngOutcome : std::uint8_t { Running, Done, Failed };

// A frame record within the stream, its 3 header bytes included, so that rendering can ask for it
// again in one request.
struct FrameSlot {
    std::uint32_t offset;
    std::uint32_t size;
};

struct WexEngine {
    WexConfig config{};
    std::uint8_t* objectBuffer = nullptr;
    std::uint64_t objectBufferSize = 0;
    std::uint8_t* workBuffer = nullptr;
    std::size_t workBufferSize = 0;
    bool workBufferOk = false;

    std::uint32_t runId = 0;
    EngineHandle handle = 0;
    EngineCallback callback = nullptr;
    // True while a stream loads and false while its frames are rendered; a non-null callback is
    // what marks a stream as present.
    bool busy = false;
    // Atomic, because wex_engine_stop sets it without taking the lock.
    std::atomic<bool> stop{false};
    State state = State::Idle;
    bool waiting = false;  // a request or yield is out: the next continuation goes on in `state`

    std::uint64_t position = 0;  // stream offset of the next request
    std::uint32_t declaredLength = 0;
    std::uint64_t fill = 0;  // used bytes of the object buffer
    std::uint8_t tag = 0;
    std::uint32_t length = 0;

    std::uint8_t record[kRecordBuffer];
    WexObjectEntry objects[kWexMaxObjects];
    FrameSlot frames[kWexMaxFrames];
    std::uint32_t frameSlots = 0;
    std::uint8_t palette[kPaletteBytes];
    std::uint8_t transparent[kTransparentBytes];
    WexHeaderInfo info{};

    EngineDataRequest request;
    EngineResumePoint resume;
    WexRenderEntry renderEntry;
    WexFrameInfo frameInfo{};

    // The object being decoded.
    WexObjectEntry object;
    std::uint8_t* image = nullptr;
    std::uint32_t imageSize = 0;
    std::uint32_t dataLength = 0;
    std::uint64_t dataStart = 0;
    std::uint32_t pieceSize = 0;
    WexInflateStream rdh;

    // A PNG-coded object: the PNG run is ours while pngActive.
    bool pngActive = false;
    // Fresh for each PNG object and passed as the handle, so a late message of an earlier PNG run
    // is recognised and dropped.
    EngineHandle pngSerial = 0;
    std::uint32_t pngRunId = 0;
    EngineContinuation pngContinuation = nullptr;
    bool pngHandedBack = false;  // the PNG engine asked the client for data or yielded
    PngOutcome pngOutcome = PngOutcome::Running;
    PngText pngText = PngText::LineBlock;
    int pngTextOrder = 0;  // tran, bkgd, plte come in this order
    std::uint32_t pngColourType = 0;
    std::uint32_t pngRows = 0;

    // The frame being rendered.
    std::uint32_t frameIndex = 0;
    std::uint8_t* frameBuffer = nullptr;
};

// Made at the first run: a program that draws no Wex frame never touches its state.
WexEngine& wexEngine() {
    static WexEngine engine;
    return engine;
}

const std::uint8_t* defaultPalette() {
    static const auto palette = [] {
        struct Table {
            std::uint8_t bytes[kPaletteBytes];
        } t{};
        // A 6 x 6 x 6 colour cube in steps of 51, with red changing slowest: entry 100 gets 100 /
        // 36 = 2, 16 % 6 = 4 and 100 % 6 = 4, so 102, 204, 204.
        for (unsigned i = 0; i < 216; ++i) {
            t.bytes[3 * i] = static_cast<std::uint8_t>(51 * (i / 36));
            t.bytes[3 * i + 1] = static_cast<std::uint8_t>(51 * (i / 6 % 6));
            t.bytes[3 * i + 2] = static_cast<std::uint8_t>(51 * (i % 6));
        }
        // The 40 entries left over form a grey ramp; k = 39 reaches exactly 255.
        for (unsigned k = 0; k < 40; ++k) {
            const auto grey = static_cast<std::uint8_t>(255 * k / 39);
            std::memset(t.bytes + 3 * (216 + k), grey, 3);
        }
        return t;
    }();
    return palette.bytes;
}

void send(WexEngine& e, unsigned kind, void* data) {
    if (e.callback != nullptr) e.callback(kind, e.handle, data);
}

// Ends our PNG run, if the PNG engine still has it, so that it calls the bridge no more.
void endPngObject(WexEngine& e) {
    if (!e.pngActive) return;
    // Cleared before the call: the abort message it provokes comes back through pngBridge, which
    // must ignore it.
    e.pngActive = false;
    pngdec_abort_run(e.pngRunId);
}

WexFlow finish(WexEngine& e, unsigned kind) {
    endPngObject(e);
    const EngineCallback callback = e.callback;
    const EngineHandle handle = e.handle;
    e.state = State::Idle;
    e.waiting = false;
    e.busy = false;
    e.stop = false;
    // With the callback cleared, continuations and frame calls that still carry this run's id do
    // nothing. So a failure while rendering gives up the loaded stream too, and it has to be
    // decoded again.
    e.callback = nullptr;
    if (callback != nullptr) callback(kind, handle, nullptr);
    return WexFlow::Return;
}

WexFlow fail(WexEngine& e) {
    return finish(e, WEX_KEL_FAIL);
}

WexFlow handBack(WexEngine& e, State next) {
    e.state = next;
    // wex_engine_run accepts a continuation while this is set and then clears it, so a second call
    // for the same request is ignored.
    e.waiting = true;
    return WexFlow::Return;
}

// Asks for `count` bytes at the stream position; the buffer is cleared first, so that bytes past
// the end of the client's input read as zeros.
WexFlow requestData(WexEngine& e, std::uint8_t* buffer, std::uint32_t count, State next) {
    // Offsets in a request are 32 bits wide, while the position is summed in 64 so that this test
    // can't wrap.
    if (e.position + count > 0xffffffffu) return fail(e);
    std::memset(buffer, 0, count);
    e.request =
        EngineDataRequest{buffer, static_cast<std::uint32_t>(e.position), count, wex_engine_run, e.runId};
    e.position += count;
    handBack(e, next);
    send(e, WEX_KEL_GET_DATA, &e.request);
    return WexFlow::Return;
}

WexFlow nextRecord(WexEngine& e) {
    return requestData(e, e.record, 3, State::RecordHeader);
}

void resetLoad(WexEngine& e) {
    e.position = 0;
    e.fill = 0;
    e.frameSlots = 0;
    e.declaredLength = 0;
    std::memset(e.frames, 0, sizeof e.frames);
    for (WexObjectEntry& object : e.objects) object = WexObjectEntry{};
    // A palette in the stream may be shorter than 256 entries; those it doesn't give keep these
    // colours.
    std::memcpy(e.palette, defaultPalette(), kPaletteBytes);
    std::memset(e.transparent, 0, sizeof e.transparent);
    e.info = WexHeaderInfo{};
    e.pngActive = false;
    wex_inflate_reset_tables();
}

// The header block's sub-records; each is read only within the block.
bool parseHeaderBlock(WexEngine& e, const std::uint8_t* block, std::uint32_t size) {
    WexHeaderInfo& info = e.info;
    std::uint32_t pos = 0;
    // Later sub-records build on earlier ones: the size of transparent entries uses the depth from
    // the screen sub-record, and the delay list uses the frame count, each as known at that point.
    while (pos < size) {
        const auto next = wexSubRecordEnd({block, size}, pos);
        if (!next) return false;
        const std::uint8_t tag = block[pos];
        const std::uint32_t body = pos + 2;
        auto has = [&](std::uint32_t bytes) { return std::uint64_t{body} + bytes <= size; };
        switch (tag) {
            case kWexSubScreen:
                if (!has(6)) return false;
                info.width = block[body];
                info.height = block[body + 1];
                info.bitsPerPixel = block[body + 2];
                info.screenByte7 = block[body + 5];
                // A negative limit refuses every depth, and it is tested first because the cast
                // would turn it into a huge one.
                if (e.config.maxBitsPerPixel < 0 ||
                    info.bitsPerPixel > static_cast<std::uint32_t>(e.config.maxBitsPerPixel)) {
                    return false;
                }
                break;
            // Bits 5 and 6 of the second body byte choose the mode: 0x20 gives 1, a palette in the
            // stream; 0x40 gives 2, a grey ramp; 0x60 gives 3, whose bytes are not used; 0 gives
            // no palette.
            case kWexSubPalette: {
                // wexSubRecordEnd has checked the mode byte and the bytes of modes 1 and 3.
                const unsigned mode = (block[body + 1] >> 5) & 3u;
                if (mode == 1 || mode == 3) {
                    const std::uint32_t lengthAt = body + block[pos + 1];
                    const std::uint32_t bytes = readBe16(block + lengthAt);
                    if (mode == 1) {
                        if (bytes > kPaletteBytes) return false;
                        // 48 bytes replace entries 0 to 15 and leave the other 240 as they were,
                        // yet 256 entries are reported.
                        std::memcpy(e.palette, block + lengthAt + 2, bytes);
                        info.paletteEntries = 256;
                        info.palette = e.palette;
                    } else {
                        info.paletteEntries = 0;
                        info.palette = nullptr;
                    }
                } else if (mode == 2) {
                    for (unsigned i = 0; i < 256; ++i) std::memset(e.palette + 3 * i, static_cast<int>(i), 3);
                    info.paletteEntries = 256;
                    info.palette = e.palette;
                } else {
                    info.paletteEntries = 0;
                    info.palette = nullptr;
                }
                break;
            }
            case kWexSubFrames:
                if (!has(1)) return false;
                info.frameCount = std::min<std::uint32_t>(block[body], kWexMaxFrames);
                break;
            case kWexSubTransparent: {
                if (!has(1)) return false;
                const std::uint32_t count = block[body];
                // The 40-byte buffer takes 10 entries at 24 bits per pixel and 20 at other depths.
                const std::uint32_t bytes = count * (info.bitsPerPixel == 24 ? 4 : 2);
                if (bytes > kTransparentBytes || !has(1 + bytes)) return false;
                std::memcpy(e.transparent, block + body + 1, bytes);
                info.transparentCount = count;
                info.transparentEntries = count != 0 ? e.transparent : nullptr;
                break;
            }
            case kWexSubDelays: {
                if (!has(2)) return false;
                const std::uint32_t delay = readBe16(block + body);
                // A delay other than 0 holds for all frames. After a 0 comes a list with two bytes
                // per frame: for frame 2 they lie at body + 6, which has(8) covers.
                if (delay != 0) {
                    std::fill(std::begin(info.frameDelays), std::end(info.frameDelays), delay);
                } else {
                    for (std::uint32_t i = 0; i < info.frameCount; ++i) {
                        if (!has(4 + 2 * i)) return false;
                        info.frameDelays[i] = readBe16(block + body + 2 + 2 * i);
                    }
                }
                break;
            }
            default:
                break;
        }
        pos = static_cast<std::uint32_t>(*next);
    }
    return true;
}

WexFlow objectDone(WexEngine& e) {
    // A second object with the same id takes over the slot, but the first one's image space stays
    // used, since fill only grows during a load.
    WexObjectEntry& slot = e.objects[e.object.id];
    slot = e.object;
    slot.image = e.image;
    slot.imageSize = e.imageSize;
    slot.loaded = true;
    e.fill += e.imageSize;
    // The next record begins where the declared data ends, however much of it the decoder read.
    e.position = e.dataStart + e.dataLength;
    return nextRecord(e);
}

WexFlow requestRdhPiece(WexEngine& e) {
    const std::uint64_t end = e.dataStart + e.dataLength;
    if (e.position >= end) return fail(e);  // the stream wants more than its data length
    // Data of 2500 bytes comes as 1024, 1024 and 452; a data length of 0 has already failed above.
    e.pieceSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(kRdhPiece, end - e.position));
    return requestData(e, e.record, e.pieceSize, State::RdhPiece);
}

WexFlow onRdhPiece(WexEngine& e) {
    e.rdh.nextIn = e.record;
    e.rdh.availIn = e.pieceSize;
    const int result = wex_inflate(e.rdh);
    if (result == 0) return objectDone(e);
    if (result == 1) return requestRdhPiece(e);
    return fail(e);
}

void pngBridge(unsigned kind, EngineHandle handle, void* data);

// After every call into the PNG engine: the object is complete, failed, or waits for the client.
WexFlow afterPng(WexEngine& e) {
    if (e.pngOutcome == PngOutcome::Done) {
        e.pngActive = false;
        return e.pngRows == e.object.height ? objectDone(e) : fail(e);
    }
    if (e.pngOutcome == PngOutcome::Running && e.pngHandedBack) return handBack(e, State::PngObject);
    // A failure, or the PNG engine was taken over by another client and our run is gone.
    return finish(e, e.stop ? WEX_KEL_ABORT : WEX_KEL_FAIL);
}

WexFlow startPng(WexEngine& e) {
    const std::uint32_t depth = e.info.bitsPerPixel;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return fail(e);
    if (!e.workBufferOk) return fail(e);
    e.pngSerial += 1;
    e.pngActive = true;
    e.pngRunId = 0;
    e.pngContinuation = nullptr;
    e.pngHandedBack = false;
    e.pngOutcome = PngOutcome::Running;
    e.pngText = PngText::LineBlock;
    e.pngTextOrder = 0;
    e.pngColourType = 0;
    e.pngRows = 0;
    // pngRow ORs the pixels in, so the image has to start out as zeros.
    std::memset(e.image, 0, e.imageSize);
    // The work buffer is the window of this PNG run only: no other PNG client ever decodes into it.
    pngdec_decode_window(e.pngSerial, pngBridge, e.workBuffer, e.workBufferSize);
    return afterPng(e);
}

WexFlow resumePng(WexEngine& e) {
    // The call below has to set this anew: if it stays false with the outcome still Running, the
    // PNG engine no longer knows the run and afterPng ends the load.
    e.pngHandedBack = false;
    if (e.pngContinuation != nullptr) e.pngContinuation(e.pngRunId);
    return afterPng(e);
}

WexFlow onObjectPayload(WexEngine& e) {
    WexObjectEntry& object = e.object;
    object = WexObjectEntry{};
    object.flag = e.record[0] & 0x80;
    object.id = e.record[0] & 0x7f;
    object.width = e.record[1];
    object.height = e.record[2];
    object.coding = e.record[3];
    object.keyColour = e.record[4];
    if (object.width == 0 || object.height == 0) return fail(e);
    // 64 bits keep the product and the sum with fill from wrapping. The image is placed at the
    // current fill, which moves on only when the object is complete.
    const std::uint64_t size = std::uint64_t{wexRowBytes(object.width, e.info.bitsPerPixel)} * object.height;
    if (e.objectBuffer == nullptr || e.fill + size > e.objectBufferSize) return fail(e);
    if (object.coding != 1 && object.coding != 16) return fail(e);
    e.image = e.objectBuffer + e.fill;
    e.imageSize = static_cast<std::uint32_t>(size);
    // The record's length covers the payload alone; a two-byte data length and the coded data
    // follow it.
    return requestData(e, e.record, 2, State::ObjectLength);
}

WexFlow onObjectLength(WexEngine& e) {
    e.dataLength = readBe16(e.record);
    e.dataStart = e.position;
    if (e.object.coding == 16) return startPng(e);
    e.rdh = WexInflateStream{};
    e.rdh.nextOut = e.image;
    e.rdh.availOut = e.imageSize;
    return requestRdhPiece(e);
}

WexFlow onRecordHeader(WexEngine& e) {
    e.tag = e.record[0];
    e.length = readBe16(e.record + 1);
    switch (e.tag) {
        case kWexTagHeader:
            if (e.length < 2 || e.length > kRecordBuffer) return fail(e);
            return requestData(e, e.record, e.length, State::HeaderPayload);
        case kWexTagObject:
            if (e.length < 5 || e.length > kRecordBuffer) return fail(e);
            return requestData(e, e.record, e.length, State::ObjectPayload);
        case kWexTagFrame:
            // The header is counted in, because rendering loads the entire record into the same
            // 2048-byte buffer; 2045 payload bytes are the limit.
            if (e.length + 3 > kRecordBuffer) return fail(e);
            if (e.frameSlots < kWexMaxFrames) {
                // With the record header at offset 100 and a length of 20, the position is 103
                // here, so the slot gets offset 100 and size 23. Frames beyond kWexMaxFrames are
                // skipped without an error.
                e.frames[e.frameSlots++] =
                    FrameSlot{static_cast<std::uint32_t>(e.position - 3), e.length + 3};
            }
            e.position += e.length;
            return nextRecord(e);
        case kWexTagTables:
            if (e.length > kRecordBuffer) return fail(e);
            return requestData(e, e.record, e.length, State::TablesPayload);
        case kWexTagEnd:
            // The callback stays set, which is what lets wex_render_frame and stop requests still
            // reach this stream.
            e.state = State::Loaded;
            e.waiting = false;
            e.busy = false;
            e.renderEntry = WexRenderEntry{wex_render_frame, e.runId};
            send(e, WEX_KEL_LOADED, &e.renderEntry);
            return WexFlow::Return;
        default:
            // Input past the end reads as zeros, so unknown records can't be followed without a
            // bound; the declared length is that bound.
            if (e.position >= e.declaredLength) return fail(e);
            e.position += e.length;
            return nextRecord(e);
    }
}

// Scratch planes on 4-byte boundaries behind the object images, for the depths that draw through
// them. False when the object buffer has no room for them.
bool reservePlanes(WexEngine& e, WexFrameTarget& target) {
    target.planeA = target.planeB = nullptr;
    e.config.scratchA = e.config.scratchB = nullptr;
    // Depths 1 and 2 need two planes, depth 4 needs one, and other depths need none.
    if (target.depth != 1 && target.depth != 2 && target.depth != 4) return true;
    const std::uint64_t plane = std::uint64_t{wexRowBytes(target.width, target.depth)} * target.height;
    const auto base = reinterpret_cast<std::uintptr_t>(e.objectBuffer);
    // Aligns the address and not the offset: a buffer at 0x1001 with offset 5 gives 0x1006,
    // rounded up to 0x1008, so offset 7.
    auto align = [&](std::uint64_t offset) { return ((base + offset + 3) & ~std::uintptr_t{3}) - base; };
    // fill isn't moved on, so each frame uses the same space again.
    const std::uint64_t a = align(e.fill);
    std::uint64_t end = a + plane;
    std::uint64_t b = 0;
    if (target.depth != 4) {
        b = align(end);
        end = b + plane;
    }
    if (e.objectBuffer == nullptr || end > e.objectBufferSize) return false;
    target.planeA = e.objectBuffer + a;
    target.planeB = target.depth != 4 ? e.objectBuffer + b : nullptr;
    e.config.scratchA = target.planeA;
    e.config.scratchB = target.planeB;
    return true;
}

// Frames that can be rendered: those the header counts and the stream holds.
std::uint32_t heldFrames(const WexEngine& e) {
    return std::min(e.info.frameCount, e.frameSlots);
}

WexFlow onFrameRecord(WexEngine& e) {
    WexFrameTarget target;
    target.width = static_cast<std::uint32_t>(e.config.frameWidth);
    target.height = static_cast<std::uint32_t>(e.config.frameHeight);
    target.depth = e.info.bitsPerPixel;
    target.frame = e.frameBuffer;
    target.objects = e.objects;
    if (!reservePlanes(e, target)) return fail(e);
    if (wex_start_frame(e.record, e.length, target) != 0) return fail(e);
    e.state = State::Commands;
    return WexFlow::Continue;
}

WexFlow onCommand(WexEngine& e) {
    // One command per entry: below 0 is an error, above 0 means more are to come, and 0 means the
    // frame is finished.
    const int result = wex_run_command();
    if (result < 0) return fail(e);
    if (result > 0) {
        e.resume = EngineResumePoint{wex_engine_run, e.runId};
        handBack(e, State::Commands);
        send(e, WEX_KEL_YIELD, &e.resume);
        return WexFlow::Return;
    }
    const std::uint32_t width = static_cast<std::uint32_t>(e.config.frameWidth);
    const std::uint32_t height = static_cast<std::uint32_t>(e.config.frameHeight);
    e.frameInfo.frameSize = wexRowBytes(width, e.info.bitsPerPixel) * height;
    e.frameInfo.frameBuffer = e.frameBuffer;
    e.frameInfo.delay = e.info.frameDelays[e.frameIndex];
    // With 10 frames in the header but 8 frame records in the stream, frame 7 is the last.
    e.frameInfo.lastFrame = e.frameIndex + 1 == heldFrames(e) ? 1 : 0;
    // Back to waiting for frame calls, so frames can be rendered in any order and more than once.
    e.state = State::Loaded;
    e.waiting = false;
    send(e, WEX_KEL_FRAME, &e.frameInfo);
    return WexFlow::Return;
}

WexFlow step(WexEngine& e) {
    switch (e.state) {
        case State::Start:
            resetLoad(e);
            return requestData(e, e.record, 7, State::FileHeader);
        case State::FileHeader:
            if (std::memcmp(e.record, kMagic, 4) != 0 || (e.record[4] != 1 && e.record[4] != 2))
                return fail(e);
            e.declaredLength = readBe16(e.record + 5);
            return nextRecord(e);
        case State::RecordHeader:
            return onRecordHeader(e);
        case State::HeaderPayload: {
            // The payload's first two bytes give the size of a block that follows the payload; the
            // sub-records are in that block.
            const std::uint32_t blockSize = readBe16(e.record);
            if (blockSize > kRecordBuffer) return fail(e);
            e.length = blockSize;
            return requestData(e, e.record, blockSize, State::HeaderBlock);
        }
        case State::HeaderBlock:
            if (!parseHeaderBlock(e, e.record, e.length)) return fail(e);
            send(e, WEX_KEL_HEADER, &e.info);
            return nextRecord(e);
        case State::ObjectPayload:
            return onObjectPayload(e);
        case State::ObjectLength:
            return onObjectLength(e);
        case State::RdhPiece:
            return onRdhPiece(e);
        case State::PngObject:
            return resumePng(e);
        case State::TablesPayload:
            if (wex_inflate_tables(e.record, e.length) != 0) return fail(e);
            return nextRecord(e);
        case State::FrameRecord:
            return onFrameRecord(e);
        case State::Commands:
            return onCommand(e);
        case State::Idle:
        case State::Loaded:
            return WexFlow::Return;
    }
    return fail(e);
}

void runLocked(WexEngine& e) {
    for (;;) {
        if (e.stop && e.callback != nullptr) {
            finish(e, WEX_KEL_ABORT);
            return;
        }
        if (step(e) == WexFlow::Return) return;
    }
}

// --- the PNG bridge -------------------------------------------------------------------------------

bool isTextLine(const std::uint8_t* data, std::uint32_t length, const char* prefix) {
    const std::size_t prefixLength = std::strlen(prefix);
    // At least one character has to stand between prefix and newline: "tran 4\n" has 7 bytes, and
    // 6 would be too few. Only digits and spaces may stand there, which helps to tell a line from
    // a row of pixels.
    if (length <= prefixLength + 1 || std::memcmp(data, prefix, prefixLength) != 0) return false;
    if (data[length - 1] != '\n') return false;
    for (std::uint32_t i = static_cast<std::uint32_t>(prefixLength); i + 1 < length; ++i) {
        if ((data[i] < '0' || data[i] > '9') && data[i] != ' ') return false;
    }
    return true;
}

void pngRow(WexEngine& e, const EngineOutput& output) {
    const std::uint32_t width = e.object.width;
    // The PNG engine sends one byte per sample and pngHeader accepts only single-channel images,
    // so a row must have exactly as many bytes as pixels.
    if (e.pngRows >= e.object.height || output.length != width) {
        e.pngOutcome = PngOutcome::Failed;
        return;
    }
    const std::uint32_t depth = e.info.bitsPerPixel;
    std::uint8_t* row = e.image + std::uint64_t{wexRowBytes(width, depth)} * e.pngRows;
    const unsigned mask = (1u << depth) - 1;
    for (std::uint32_t x = 0; x < width; ++x) {
        // The reverse of the PNG engine's unpacking: at depth 4, pixel 3 starts at bit 12 and goes
        // into byte 1 with shift 0.
        const std::uint32_t bit = x * depth;
        const unsigned shift = 8 - depth - bit % 8;
        row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | ((output.data[x] & mask) << shift));
    }
    ++e.pngRows;
}

// PNG_KEL_PUT_DATA: the line block, then tran (text, bytes, newline), bkgd and plte (text, bytes)
// when present, then the rows.
void pngOutput(WexEngine& e, const EngineOutput& output) {
    switch (e.pngText) {
        case PngText::LineBlock:
            // The size and colour type in this block are already known from pngHeader, so it is
            // dropped unread.
            e.pngText = PngText::Optional;
            return;
        case PngText::TranBytes:
            e.pngText = PngText::TranEnd;
            return;
        case PngText::TranEnd:
            e.pngText = PngText::Optional;
            return;
        case PngText::PlteBytes:
            e.pngText = PngText::Rows;
            return;
        case PngText::Optional:
            if (e.pngTextOrder < 1 && isTextLine(output.data, output.length, "tran ")) {
                e.pngTextOrder = 1;
                e.pngText = PngText::TranBytes;
                return;
            }
            if (e.pngTextOrder < 2 && isTextLine(output.data, output.length, "bkgd ")) {
                e.pngTextOrder = 2;
                return;
            }
            if (e.pngColourType == 3) {
                // A palette image always announces its palette before the rows.
                if (isTextLine(output.data, output.length, "plte ")) {
                    e.pngText = PngText::PlteBytes;
                } else {
                    e.pngOutcome = PngOutcome::Failed;
                }
                return;
            }
            // Without a palette nothing announces the rows, so the first message that isn't a
            // known line is already the first row.
            e.pngText = PngText::Rows;
            pngRow(e, output);
            return;
        case PngText::Rows:
            pngRow(e, output);
            return;
    }
}

void pngHeader(WexEngine& e, const PngHeader& header) {
    e.pngColourType = header.colourType;
    // A PNG of lower depth than the screen is accepted, and its values go in unscaled. A mismatch
    // is only noted here; afterPng acts on it when the PNG engine has returned.
    const bool fits = (header.colourType == 0 || header.colourType == 3) && header.width == e.object.width &&
                      header.height == e.object.height && header.bitDepth <= e.info.bitsPerPixel;
    if (!fits) e.pngOutcome = PngOutcome::Failed;
}

void pngRequest(WexEngine& e, const EngineDataRequest& request) {
    if (request.offset >= e.dataLength) {
        e.pngOutcome = PngOutcome::Failed;
        return;
    }
    if (request.continuation != nullptr) {
        e.pngContinuation = request.continuation;
        e.pngHandedBack = true;
    }
    // Offsets from the PNG engine count from the start of the PNG: with the data at 100, a request
    // for 17 bytes at 16 becomes stream offset 116 and leaves the position at 133.
    const std::uint32_t count = std::min(request.count, e.dataLength - request.offset);
    const std::uint64_t at = e.dataStart + request.offset;
    // The client fills the PNG engine's buffer directly but is given wex_engine_run and this run's
    // id; the PNG engine's own continuation waits in pngContinuation for resumePng.
    e.request = EngineDataRequest{request.buffer, static_cast<std::uint32_t>(at), count,
                                  request.continuation != nullptr ? wex_engine_run : nullptr, e.runId};
    e.position = at + count;
    send(e, WEX_KEL_GET_DATA, &e.request);
}

void pngBridge(unsigned kind, EngineHandle handle, void* data) {
    // Only this engine's own thread, inside the engine, talks to its PNG run; an abort sent by another
    // client's pngdec_decode is noticed when the run does not come back.
    if (!WexEntry::inside()) return;
    WexEngine& e = wexEngine();
    if (!e.pngActive || handle != e.pngSerial) return;
    // Noted before the outcome is tested, so that endPngObject knows the id even of a run already
    // marked as failed.
    if (kind == PNG_KEL_GET_DATA) e.pngRunId = static_cast<const EngineDataRequest*>(data)->runId;
    if (kind == PNG_KEL_YIELD) e.pngRunId = static_cast<const EngineResumePoint*>(data)->runId;
    if (e.pngOutcome != PngOutcome::Running) return;
    switch (kind) {
        case PNG_KEL_PUT_DATA:
            pngOutput(e, *static_cast<const EngineOutput*>(data));
            break;
        case PNG_KEL_HEADER:
            pngHeader(e, *static_cast<const PngHeader*>(data));
            break;
        case PNG_KEL_GET_SIZE:
            *static_cast<std::uint32_t*>(data) = e.dataLength;
            break;
        case PNG_KEL_GET_DATA:
            pngRequest(e, *static_cast<const EngineDataRequest*>(data));
            break;
        case PNG_KEL_YIELD: {
            const auto& point = *static_cast<const EngineResumePoint*>(data);
            e.pngContinuation = point.continuation;
            e.pngHandedBack = true;
            e.resume = EngineResumePoint{wex_engine_run, e.runId};
            send(e, WEX_KEL_YIELD, &e.resume);
            break;
        }
        case PNG_KEL_DONE:
            e.pngOutcome = PngOutcome::Done;
            break;
        case PNG_KEL_ABORT:
        case PNG_KEL_FAIL:
            e.pngActive = false;  // the PNG run has ended
            e.pngOutcome = PngOutcome::Failed;
            break;
        default:
            break;
    }
}

}  // namespace

const std::uint8_t* wex_default_palette() {
    return defaultPalette();
}

// Returns 1 on success, unlike pngdec_set_window, where 0 is success. A null or short buffer also
// clears the previous one, after which decodes fail until a large enough one is set.
int wex_set_work_buffer(std::uint8_t* workBuffer, std::size_t workBufferSize) {
    WexEntry entry(WexEntry::Nested::Refuse);
    if (entry.refused()) return 0;
    WexEngine& e = wexEngine();
    e.workBufferOk = workBuffer != nullptr && workBufferSize >= kWexMinWorkBuffer;
    e.workBuffer = e.workBufferOk ? workBuffer : nullptr;
    e.workBufferSize = e.workBufferOk ? workBufferSize : 0;
    return e.workBufferOk ? 1 : 0;
}

void wex_engine_init(const WexConfig& config, std::uint8_t* objectBuffer, std::size_t objectBufferSize,
                     std::uint8_t* workBuffer, std::size_t workBufferSize) {
    {
        // This entry ends with the block, because wex_set_work_buffer makes one of its own and
        // would be refused inside it.
        WexEntry entry(WexEntry::Nested::Refuse);
        if (entry.refused()) return;
        WexEngine& e = wexEngine();
        // The buffers of a stream loaded or loading before are being replaced.
        if (e.callback != nullptr) finish(e, WEX_KEL_ABORT);
        e.state = State::Idle;
        e.config = config;
        e.objectBuffer = objectBuffer;
        e.objectBufferSize = objectBuffer != nullptr ? objectBufferSize : 0;
        e.fill = 0;
        // The object images lay in the old buffer, so their entries must not survive it.
        for (WexObjectEntry& object : e.objects) object = WexObjectEntry{};
    }
    wex_set_work_buffer(workBuffer, workBufferSize);
}

void wex_engine_decode(EngineHandle handle, EngineCallback callback) {
    WexEntry entry(WexEntry::Nested::Refuse);
    if (entry.refused() || callback == nullptr) return;
    WexEngine& e = wexEngine();
    // A loaded stream counts as well, so its client gets the abort message and its render entry is
    // void.
    if (e.callback != nullptr) finish(e, WEX_KEL_ABORT);
    e.runId += 4;
    e.handle = handle;
    e.callback = callback;
    e.busy = true;
    // A stop asked for while nothing ran must not end the new stream.
    e.stop = false;
    e.waiting = false;
    e.state = State::Start;
    // Checked after the callback is in place, so that the client gets a failure message and not
    // silence.
    const bool usable = e.workBufferOk && e.config.frameWidth >= 0 && e.config.frameHeight >= 0;
    if (!usable) {
        fail(e);
        return;
    }
    runLocked(e);
}

// Takes no lock and sends nothing, so it doesn't wait for a step that is running on another
// thread. The abort message comes before the next step, or at the next continuation or frame call.
void wex_engine_stop() {
    wexEngine().stop = true;
}

void wex_engine_run(std::uint32_t runId) {
    WexEntry entry(WexEntry::Nested::Refuse);
    if (entry.refused()) return;
    WexEngine& e = wexEngine();
    if (runId != e.runId || e.callback == nullptr) return;
    if (e.stop) {
        finish(e, WEX_KEL_ABORT);
        return;
    }
    if (!e.waiting) return;
    e.waiting = false;
    runLocked(e);
}

// frameBuffer comes without a size, so the caller has to provide as many bytes as frameSize
// reports with the finished frame: the row bytes of the configured width times the height.
void wex_render_frame(std::uint32_t frameIndex, std::uint8_t* frameBuffer, std::uint32_t runId) {
    WexEntry entry(WexEntry::Nested::Refuse);
    if (entry.refused()) return;
    WexEngine& e = wexEngine();
    if (runId != e.runId || e.callback == nullptr || e.busy) return;
    if (e.stop) {
        finish(e, WEX_KEL_ABORT);
        return;
    }
    e.waiting = false;
    const bool sizeOk = e.config.frameWidth <= kWexMaxFrameSide && e.config.frameHeight <= kWexMaxFrameSide;
    if (frameIndex >= heldFrames(e) || frameBuffer == nullptr || !sizeOk) {
        fail(e);
        return;
    }
    e.frameIndex = frameIndex;
    e.frameBuffer = frameBuffer;
    // The size fits the 2048-byte record buffer, as onRecordHeader admitted no longer frame.
    const FrameSlot slot = e.frames[frameIndex];
    e.position = slot.offset;
    e.length = slot.size;
    requestData(e, e.record, slot.size, State::FrameRecord);
}

}  // namespace kel::animengines
