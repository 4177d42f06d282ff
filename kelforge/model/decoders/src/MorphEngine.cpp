/*
 * Decodes a stream of key frames and the segments between them into morph frames, one per request,
 * as a resumable state machine that the whole program shares. morphdec_setup divides the working
 * memory, morphdec_start reads the header, and morphdec_frame then asks for frames. Each run loops
 * through step, which picks a handler by phase; a handler short of bytes asks the client for data
 * and leaves, and morphdec_run continues the run. One arena holds the source key frame and the
 * other the segment's targets, and they change roles as requests move forward. Frames between the
 * two are computed into whatever arena space is free.
 */
#include "kelforgedecoders/MorphEngine.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace kel::forge {
namespace {

using animengines::EngineDataRequest;
using animengines::EngineResumePoint;
using animengines::MORPH_KEL_ABORT;
using animengines::MORPH_KEL_FAIL;
using animengines::MORPH_KEL_FRAME;
using animengines::MORPH_KEL_GET_DATA;
using animengines::MORPH_KEL_GET_SIZE;
using animengines::MORPH_KEL_HEADER;
using animengines::MORPH_KEL_YIELD;

// The ring is two chunks long, and a request goes out only while fewer bytes are unread than a
// step needs, at most kChunk. A new piece of up to 2048 bytes thus fits beside the unread ones
// without overwriting them. The largest step needs 769 bytes: a four-byte head and 255 points of
// three bytes.
constexpr std::uint32_t kRingBytes = 4096;
constexpr std::uint32_t kChunk = 2048;
constexpr std::uint32_t kMaxCoordinate = 0xffff;
constexpr std::uint8_t kMagic[4] = {'m', 'o', 'r', 'p'};

constexpr std::uint8_t kOpsNone = 111;    // several operations, no geometry
constexpr std::uint8_t kOpsOrigin = 127;  // several operations, an origin only
constexpr std::uint8_t kOpsShape = 255;   // several operations and geometry

// --- the engine's lock ------------------------------------------------------------------------------

std::mutex g_lock;
// Marks the thread that holds g_lock. Locking a std::mutex twice from one thread is undefined, so
// a callback that calls back into the engine has to be detected before the lock is tried.
thread_local bool t_inside = false;

// Holds the engine's lock for one entry; a thread already inside (its callback running) is refused.
class Entry {
public:
    Entry() {
        if (t_inside) {
            m_refused = true;
            return;
        }
        // Another thread blocks here until the current entry has left, callbacks included.
        m_lock = std::unique_lock<std::mutex>(g_lock);
        t_inside = true;
    }
    ~Entry() {
        // This body runs before m_lock is destroyed, so the flag is cleared while the lock is
        // still held. A refused entry owns no lock and must leave the flag of the outer entry set.
        if (m_lock.owns_lock()) t_inside = false;
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    bool refused() const { return m_refused; }

private:
    std::unique_lock<std::mutex> m_lock;
    bool m_refused = false;
};

// --- records ------------------------------------------------------------------------------------------

// One operation of a segment shape: how an output shape is reached from a source shape.
struct Op {
    std::uint8_t code = 0;
    std::uint8_t source = 0;
    bool sourceValid = false;   // operation 1 may name a source beyond the previous key frame
    std::uint8_t mapCount = 0;  // M of a point map
    // Signed fixed-point factors in which 256 stands for 1. Operations 2 and 6 use all eight,
    // operation 5 the first four.
    std::int16_t params[8] = {};
    const std::uint8_t* mapSource = nullptr;  // null: the indices 0..M-1
    const std::uint8_t* mapTarget = nullptr;
    // Set by prepareSegment when the source and target colours differ; the differences below have
    // meaning only while the matching flag is set.
    bool penFades = false;
    bool fillFades = false;
    std::int16_t penDiff[3] = {};
    std::int16_t fillDiff[3] = {};
};

// What the engine keeps beside each shape record.
struct ShapeInfo {
    // The target points that interpolation reads. For a shape sent without geometry,
    // prepareSegment fills them from a source shape.
    MorphPoint* points = nullptr;
    std::int32_t originX = 0;
    std::int32_t originY = 0;
    // Stays false for a segment shape that carries neither geometry nor an origin, until
    // prepareSegment lends it the origin of its first valid source.
    bool hasOrigin = false;
    std::uint8_t opCode = 1;
    std::uint8_t opCount = 0;
    Op* ops = nullptr;
};

// Two parallel arrays of `count` entries, both in one arena. Emptying that arena leaves these
// pointers stale, so the record has to be reset or refilled along with it.
struct KeyFrame {
    MorphShape* shapes = nullptr;
    ShapeInfo* info = nullptr;
    std::uint32_t count = 0;
    std::uint32_t background = kMorphNoColour;
};

// Memory from begin to cursor is in use, and from cursor to end it is free. Pieces are not
// released singly; moving the cursor back gives up everything at once, and no destructor runs.
struct Arena {
    std::uint8_t* begin = nullptr;
    std::uint8_t* end = nullptr;
    std::uint8_t* cursor = nullptr;
};

// Takes `count` value-initialised items from the front of the free range and moves the cursor past
// them. On failure the cursor stays put and the result is null. A count of zero in a real arena
// still gives a non-null pointer, which allocateShapes relies on for frames without shapes.
template <typename T>
T* allocate(std::uint8_t*& cursor, std::uint8_t* end, std::size_t count) {
    if (cursor == nullptr) return nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(cursor);
    const std::uintptr_t aligned = (at + alignof(T) - 1) & ~(std::uintptr_t{alignof(T)} - 1);
    const auto limit = reinterpret_cast<std::uintptr_t>(end);
    // Dividing the space left, rather than multiplying the count, keeps a large count from
    // overflowing.
    if (aligned > limit || count > (limit - aligned) / sizeof(T)) return nullptr;
    cursor = reinterpret_cast<std::uint8_t*>(aligned + count * sizeof(T));
    T* items = reinterpret_cast<T*>(aligned);
    for (std::size_t i = 0; i < count; ++i) new (items + i) T{};
    return items;
}

// The parser's position in the stream, kept in the engine so that a run can leave for data and
// come back to the same handler. Skip goes on to the phase in `afterSkip`, and Select parses
// nothing but chooses the frame to deliver.
enum class Phase : std::uint8_t {
    Idle,
    Header,
    ExtensionLength,
    ExtensionFlag,
    HeaderTail,
    Skip,
    Tags,
    KeyCount,
    SegmentHead,
    ShapeType,
    Attributes,
    OpCode,
    Geometry,
    Origin,
    Params,
    ShapeDone,
    Select,
};

// Return means the run has ended or is waiting for the client; in both cases the loop in runLocked
// must stop.
enum class Flow { Continue, Return };
// End means that the client's length is used up while more bytes are wanted, which bytes() turns
// into a failed run.
enum class Need { Have, Wait, End };

struct Engine {
    // Set-up.
    std::uint8_t* work = nullptr;
    std::size_t workSize = 0;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    Arena arenas[2];

    // The run.
    std::uint32_t runId = 0;
    EngineHandle handle = 0;
    EngineCallback callback = nullptr;
    bool busy = false;
    // True between a request to the client and the morphdec_run that answers it.
    bool waiting = false;
    // Atomic because morphdec_abort sets it without the lock, from another thread or from inside a
    // callback.
    std::atomic<bool> stop{false};
    Phase phase = Phase::Idle;
    // Kept here rather than on the stack because the failure callback gets its address.
    std::uint32_t errorCode = 0;

    // The stream.
    bool started = false;     // a start has run: `owner` may ask for frames once the header is read
    bool streamLost = false;  // a set-up has dropped the stream started before it
    EngineHandle owner = 0;
    bool headerRead = false;
    MorphHeader header{};
    // Where morphdec_frame returns to when it has to decode from the first key frame again.
    std::uint32_t frameDataStart = 0;

    // Input.
    std::uint8_t ring[kRingBytes];
    // Holds a joined copy when the wanted bytes wrap round the end of the ring.
    std::uint8_t unit[kChunk];
    std::uint32_t total = 0;
    std::uint32_t readPos = 0;  // stream offset of the next byte to take
    std::uint32_t fillPos = 0;  // stream offset of the next byte to request
    std::uint32_t skipLeft = 0;
    Phase afterSkip = Phase::Idle;

    // Frame selection.
    bool decoded = false;  // the key frame has been read since the start or the last rewind
    bool keyOnly = false;
    bool haveSegment = false;
    // Steps of all segments read so far, the current one included. After segments of 10 and 10
    // steps this is 20, `steps` is 10 and `segmentFirst` is 10.
    std::uint32_t covered = 0;
    std::uint32_t steps = 0;
    std::uint32_t segmentFirst = 0;
    std::uint32_t lastStep = 0;  // 0: none computed for this segment
    std::uint32_t requested = 0;
    // Index of the arena that holds `source`; the targets live in the other one.
    int sourceArena = 0;
    KeyFrame source;
    KeyFrame targets;
    bool backgroundFades = false;
    std::int16_t backgroundDiff[3] = {};

    // The frame being read.
    bool readingSegment = false;
    // Points at `source` or `targets`, so the shape handlers fill either one with the same code.
    KeyFrame* building = nullptr;
    std::uint32_t shapeIndex = 0;
    std::uint32_t opIndex = 0;
    // The step count of the segment being read. It moves to `steps` once the segment is complete
    // and prepared.
    std::uint32_t pendingSteps = 0;

    // Output.
    MorphFrame keyRecord{};
    MorphFrame computed{};
    EngineDataRequest request;
    EngineResumePoint resume;
};

// Made at the first decode: a program that shows no morph never touches its state.
Engine& morphEngine() {
    static Engine engine;
    return engine;
}

std::uint32_t big16(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 8) | p[1];
}

std::uint32_t big32(const std::uint8_t* p) {
    return (big16(p) << 16) | big16(p + 2);
}

std::uint16_t clampCoordinate(std::int64_t value) {
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 0, kMaxCoordinate));
}

// A 12-bit grid value in device units: v x side x 16 >> 16.
std::uint16_t scale(std::int64_t value, std::uint32_t side) {
    // Half of the grid, 2048, on a side of 1000 gives 2048 x 1000 x 16 >> 16 = 500. Delta points
    // can leave the grid on either side, and the clamp brings negative results to 0.
    return clampCoordinate((value * side * 16) >> 16);
}

Arena& targetArena(Engine& e) {
    // With two arenas, the exclusive or with 1 turns 0 into 1 and 1 into 0.
    return e.arenas[e.sourceArena ^ 1];
}

void emptyArena(Arena& arena) {
    arena.cursor = arena.begin;
}

void forgetFrames(Engine& e) {
    // Both cursors go back and both frame records are cleared together, so no record outlives its
    // memory. With `decoded` false, the next morphdec_frame starts again at the first key frame.
    emptyArena(e.arenas[0]);
    emptyArena(e.arenas[1]);
    e.decoded = false;
    e.haveSegment = false;
    e.keyOnly = false;
    e.source = KeyFrame{};
    e.targets = KeyFrame{};
    e.lastStep = 0;
}

void send(Engine& e, unsigned kind, void* data) {
    if (e.callback != nullptr) e.callback(kind, e.handle, data);
}

// Ends the run with its final kind. The client's callback is dropped first, so that nothing reaches
// it after the final event.
Flow finish(Engine& e, unsigned kind, void* data) {
    // Copied out because the fields are cleared before the call. The run is already over when the
    // callback runs, but its thread is still inside the entry, so a request made from there is
    // refused.
    const EngineCallback callback = e.callback;
    const EngineHandle handle = e.handle;
    e.phase = Phase::Idle;
    e.busy = false;
    e.waiting = false;
    e.stop = false;
    e.callback = nullptr;
    if (callback != nullptr) callback(kind, handle, data);
    return Flow::Return;
}

Flow fail(Engine& e, std::uint32_t code) {
    // What was being read is incomplete: the next frame reads from the key frame again.
    forgetFrames(e);
    e.errorCode = code;
    return finish(e, MORPH_KEL_FAIL, &e.errorCode);
}

Flow abortRun(Engine& e) {
    forgetFrames(e);
    return finish(e, MORPH_KEL_ABORT, nullptr);
}

// --- input -------------------------------------------------------------------------------------------

std::uint32_t available(const Engine& e) {
    // A handler takes no more than it has seen available, so readPos does not pass fillPos and the
    // unsigned difference cannot wrap.
    return e.fillPos - e.readPos;
}

// Makes `count` (at most kChunk) bytes available, asking the client for the next piece when they
// are not. A piece is at most kChunk bytes, never reaches past the client's length, and is cleared
// first so that bytes the client does not deliver read as zeros.
Need need(Engine& e, std::uint32_t count) {
    if (available(e) >= count) return Need::Have;
    if (e.fillPos >= e.total) return Need::End;
    const std::uint32_t at = e.fillPos;
    // Pieces end on chunk boundaries. If reading resumes at offset 18, the first piece is 2030
    // bytes and the next starts at 2048; with a total of 5000, the piece at 4096 is cut to 904. As
    // the ring is a whole number of chunks, a piece does not wrap inside it.
    const std::uint32_t size = std::min(kChunk - at % kChunk, e.total - at);
    std::uint8_t* buffer = e.ring + at % kRingBytes;
    std::memset(buffer, 0, size);
    // The piece counts as present from here on. Nothing reads it until morphdec_run continues the
    // run, so the client has to fill the buffer before that call.
    e.fillPos += size;
    e.request = EngineDataRequest{buffer, at, size, morphdec_run, e.runId};
    e.waiting = true;
    send(e, MORPH_KEL_GET_DATA, &e.request);
    return Need::Wait;
}

// The next `count` available bytes, not yet taken.
const std::uint8_t* peek(Engine& e, std::uint32_t count) {
    const std::uint32_t at = e.readPos % kRingBytes;
    if (at + count <= kRingBytes) return e.ring + at;
    const std::uint32_t first = kRingBytes - at;
    // The bytes wrap, so both parts are joined in `unit`. The pointer returned is good until the
    // next wrapped peek or the next piece written over it.
    std::memcpy(e.unit, e.ring + at, first);
    std::memcpy(e.unit + first, e.ring, count - first);
    return e.unit;
}

void take(Engine& e, std::uint32_t count) {
    e.readPos += count;
}

// A step that needs `count` bytes: the bytes, or null with the step's flow in `flow`.
const std::uint8_t* bytes(Engine& e, std::uint32_t count, Flow& flow) {
    // After a wait the whole handler runs again from its first line. Handlers therefore ask for
    // growing counts from the same position, and take bytes or allocate only after the last
    // request has succeeded; otherwise a retry would lose bytes or use arena space twice.
    switch (need(e, count)) {
        case Need::Have:
            return peek(e, count);
        case Need::Wait:
            flow = Flow::Return;
            return nullptr;
        case Need::End:
            flow = fail(e, MORPH_ERROR_CORRUPT);
            return nullptr;
    }
    return nullptr;
}

// Skips `count` bytes after the ones taken, then goes on in `next`.
Flow skipThen(Engine& e, std::uint32_t count, Phase next) {
    e.skipLeft = count;
    // A count of 0 is fine: onSkip then goes straight on to `next`.
    e.afterSkip = next;
    e.phase = Phase::Skip;
    return Flow::Continue;
}

// A skip longer than what the ring holds is taken a piece at a time.
Flow onSkip(Engine& e) {
    // Unlike the other handlers this one takes bytes before it may wait. That works because
    // skipLeft records the progress, so a retry carries on with what remains.
    while (e.skipLeft != 0) {
        const std::uint32_t inRing = std::min(available(e), e.skipLeft);
        take(e, inRing);
        e.skipLeft -= inRing;
        if (e.skipLeft == 0) break;
        Flow flow = Flow::Continue;
        // The ring is empty here, so this call either requests the next piece or fails the run
        // because the stream ends inside the skipped part.
        if (bytes(e, 1, flow) == nullptr) return flow;
    }
    e.phase = e.afterSkip;
    return Flow::Continue;
}

// --- the header ---------------------------------------------------------------------------------------

Flow onHeader(Engine& e) {
    Flow flow = Flow::Continue;
    const std::uint8_t* p = bytes(e, 12, flow);
    if (p == nullptr) return flow;
    if (std::memcmp(p, kMagic, 4) != 0) return fail(e, MORPH_ERROR_CORRUPT);
    e.header.value = big32(p + 4);
    e.header.version = static_cast<std::uint16_t>(big16(p + 8));
    // Only the high byte of the version decides: 0x0210 is accepted, 0x0300 is not.
    if ((e.header.version >> 8) != 2) return fail(e, MORPH_ERROR_VERSION);
    const bool extended = big16(p + 10) != 0;
    take(e, 12);
    e.phase = extended ? Phase::ExtensionLength : Phase::HeaderTail;
    return Flow::Continue;
}

Flow onExtensionLength(Engine& e) {
    Flow flow = Flow::Continue;
    const std::uint8_t* p = bytes(e, 2, flow);
    if (p == nullptr) return flow;
    const std::uint32_t length = big16(p);
    take(e, 2);
    // A length of 0 ends the extensions at once, with no flag after it. Otherwise the block's
    // bytes are skipped and the flag behind them tells whether another block follows.
    if (length == 0) {
        e.phase = Phase::HeaderTail;
        return Flow::Continue;
    }
    return skipThen(e, length, Phase::ExtensionFlag);
}

Flow onExtensionFlag(Engine& e) {
    Flow flow = Flow::Continue;
    const std::uint8_t* p = bytes(e, 2, flow);
    if (p == nullptr) return flow;
    const bool more = big16(p) != 0;
    take(e, 2);
    e.phase = more ? Phase::ExtensionLength : Phase::HeaderTail;
    return Flow::Continue;
}

Flow onHeaderTail(Engine& e) {
    Flow flow = Flow::Continue;
    const std::uint8_t* p = bytes(e, 6, flow);
    if (p == nullptr) return flow;
    e.header.frameInterval = static_cast<std::uint16_t>(big16(p));
    e.header.frameCount = static_cast<std::uint16_t>(big16(p + 2));
    e.header.keyFrameCount = static_cast<std::uint16_t>(big16(p + 4));
    take(e, 6);
    // Recorded after the take, so it is the offset of the first byte of frame data: 18 when the
    // header has no extension.
    e.frameDataStart = e.readPos;
    e.headerRead = true;
    // Reading the header is a run of its own. Frame data is not touched until the client asks for
    // a frame.
    return finish(e, MORPH_KEL_HEADER, &e.header);
}

// --- frame data ---------------------------------------------------------------------------------------

std::uint32_t sourceCount(const Engine& e) {
    // A key frame has nothing to build on, so its source count is 0.
    return e.readingSegment ? e.source.count : 0;
}

// Reads the next key frame (into the source arena) or segment (into the other one).
void beginFrameData(Engine& e, bool segment) {
    e.readingSegment = segment;
    // The record is cleared but its arena is not; callers empty the arena first. The cleared
    // background also means that a segment without a background tag gets no colour instead of
    // inheriting the source's.
    e.building = segment ? &e.targets : &e.source;
    *e.building = KeyFrame{};
    e.phase = Phase::Tags;
}

Flow onTags(Engine& e) {
    Flow flow = Flow::Continue;
    const std::uint8_t* p = bytes(e, 2, flow);
    if (p == nullptr) return flow;
    const std::uint32_t tag = big16(p);
    // Tag 0 ends the list. Until then the phase stays at Tags, so each pass handles one tag.
    if (tag == 0) {
        take(e, 2);
        e.phase = e.readingSegment ? Phase::SegmentHead : Phase::KeyCount;
        return Flow::Continue;
    }
    if (tag == 0x7fff) {
        if ((p = bytes(e, 4, flow)) == nullptr) return flow;
        // Tag 0x7fff names another tag to put back to its default; the background is the one
        // handled here.
        if (big16(p + 2) == 0x8001) e.building->background = kMorphNoColour;
        take(e, 4);
        return Flow::Continue;
    }
    // Tags with the high bit clear carry a fixed two-byte value, which is passed over.
    if ((tag & 0x8000) == 0) {
        if (bytes(e, 4, flow) == nullptr) return flow;
        take(e, 4);
        return Flow::Continue;
    }
    if ((p = bytes(e, 4, flow)) == nullptr) return flow;
    const std::uint32_t length = big16(p + 2);
    // Tags with the high bit set carry a length. For the background the first four bytes are the
    // colour and the rest is skipped: with length 6, eight bytes are taken and two skipped. Other
    // tags, or a background shorter than four bytes, are skipped whole.
    if (tag == 0x8001 && length >= 4) {
        if ((p = bytes(e, 8, flow)) == nullptr) return flow;
        e.building->background = big32(p + 4);
        take(e, 8);
        return skipThen(e, length - 4, Phase::Tags);
    }
    take(e, 4);
    return skipThen(e, length, Phase::Tags);
}

bool allocateShapes(Engine& e, KeyFrame& frame, std::uint32_t count, Arena& arena) {
    frame.count = count;
    frame.shapes = allocate<MorphShape>(arena.cursor, arena.end, count);
    frame.info = allocate<ShapeInfo>(arena.cursor, arena.end, count);
    e.shapeIndex = 0;
    // Zero shapes still succeed, as allocate returns a pointer for an empty array. Without working
    // memory even that fails.
    return frame.shapes != nullptr && frame.info != nullptr;
}

Flow nextShape(Engine& e) {
    // Covers an empty frame too, which goes straight to Select. Reaching Select means that the
    // frame is read to its end, so `decoded` is set for key frames and segments alike.
    e.phase = e.shapeIndex < e.building->count ? Phase::ShapeType : Phase::Select;
    if (e.phase == Phase::Select) e.decoded = true;
    return Flow::Continue;
}

Flow onKeyCount(Engine& e) {
    Flow flow = Flow::Continue;
    const std::uint8_t* p = bytes(e, 1, flow);
    if (p == nullptr) return flow;
    const std::uint32_t count = p[0];
    take(e, 1);
    if (!allocateShapes(e, e.source, count, e.arenas[e.sourceArena])) return fail(e, MORPH_ERROR_MEMORY);
    // nextShape sets this again when the last shape is done, so it has to be cleared before the
    // call below and not after.
    e.decoded = false;
    e.haveSegment = false;
    e.covered = 0;
    e.lastStep = 0;
    return nextShape(e);
}

Flow onSegmentHead(Engine& e) {
    Flow flow = Flow::Continue;
    const std::uint8_t* p = bytes(e, 2, flow);
    if (p == nullptr) return flow;
    // The byte holds one less than the step count, giving 1 to 256 steps, so computeStep does not
    // divide by zero.
    e.pendingSteps = std::uint32_t{p[0]} + 1;
    const std::uint32_t count = p[1];
    take(e, 2);
    if (!allocateShapes(e, e.targets, count, targetArena(e))) return fail(e, MORPH_ERROR_MEMORY);
    return nextShape(e);
}

Flow onShapeType(Engine& e) {
    Flow flow = Flow::Continue;
    const std::uint8_t* p = bytes(e, 1, flow);
    if (p == nullptr) return flow;
    const std::uint8_t type = p[0];
    if (type > MORPH_POLYLINE) return fail(e, MORPH_ERROR_CORRUPT);
    take(e, 1);
    MorphShape& shape = e.building->shapes[e.shapeIndex];
    shape = MorphShape{nullptr, 0, kMorphNoColour, 1, type, 0};
    // Arena memory starts out value-initialised, but the defaults for a shape are not all zero, so
    // they are set before its attributes are read.
    e.building->info[e.shapeIndex] = ShapeInfo{};
    e.phase = Phase::Attributes;
    return Flow::Continue;
}

Flow onAttributes(Engine& e) {
    Flow flow = Flow::Continue;
    const std::uint8_t* p = bytes(e, 1, flow);
    if (p == nullptr) return flow;
    MorphShape& shape = e.building->shapes[e.shapeIndex];
    const std::uint8_t code = p[0];
    // Code 0 closes the attribute list. Shapes of a key frame go on to their geometry; shapes of a
    // segment first say how they are reached from the source shapes.
    if (code == 0) {
        take(e, 1);
        e.phase = e.readingSegment ? Phase::OpCode : Phase::Geometry;
        return Flow::Continue;
    }
    if ((p = bytes(e, 2, flow)) == nullptr) return flow;
    const std::uint8_t value = p[1];
    if (code == 0x01) {
        shape.width = value;
    } else if (code == 0x7f) {
        if (value == 0x01) shape.width = 1;
        if (value == 0x80) shape.pen = 0;
        if (value == 0x81) shape.fill = kMorphNoColour;
    } else if (code >= 0x80) {
        // Codes from 0x80 up give the length of their data in the second byte. Pen and fill take
        // four bytes of it and skip any surplus; codes without a meaning here are skipped by that
        // length.
        if ((code == 0x80 || code == 0x81) && value >= 4) {
            if ((p = bytes(e, 6, flow)) == nullptr) return flow;
            (code == 0x80 ? shape.pen : shape.fill) = big32(p + 2);
            take(e, 6);
            return skipThen(e, value - 4u, Phase::Attributes);
        }
        take(e, 2);
        return skipThen(e, value, Phase::Attributes);
    }
    take(e, 2);
    return Flow::Continue;
}

bool validCode(std::uint8_t code) {
    return code <= 7 || code == kOpsNone || code == kOpsOrigin || code == kOpsShape;
}

Flow onOpCode(Engine& e) {
    Flow flow = Flow::Continue;
    const std::uint8_t* p = bytes(e, 1, flow);
    if (p == nullptr) return flow;
    const std::uint8_t code = p[0];
    if (!validCode(code)) return fail(e, MORPH_ERROR_CORRUPT);
    ShapeInfo& info = e.building->info[e.shapeIndex];
    info.opCode = code;
    Arena& arena = targetArena(e);
    const std::uint32_t sources = sourceCount(e);
    // Operation 1 alone has no source, so no operation is recorded. Such a shape yields no output
    // in the steps between key frames and appears once the targets have become the source.
    if (code == 1) {
        take(e, 1);
        info.opCount = 0;
        e.phase = Phase::Geometry;
        return Flow::Continue;
    }
    if (code <= 7) {
        if ((p = bytes(e, 2, flow)) == nullptr) return flow;
        // Checked before anything is stored, because later steps index the source shapes with it
        // directly.
        if (p[1] >= sources) return fail(e, MORPH_ERROR_CORRUPT);
        info.opCount = 1;
        info.ops = allocate<Op>(arena.cursor, arena.end, 1);
        if (info.ops == nullptr) return fail(e, MORPH_ERROR_MEMORY);
        info.ops[0].code = code;
        info.ops[0].source = p[1];
        info.ops[0].sourceValid = true;
        take(e, 2);
        e.opIndex = 0;
        if (code == 0) {
            // Operation 0 has neither origin nor geometry in the stream; prepareSegment copies
            // both from the source.
            e.phase = Phase::Params;
        } else {
            e.phase = code == 4 || code == 5 ? Phase::Origin : Phase::Geometry;
        }
        return Flow::Continue;
    }
    if ((p = bytes(e, 2, flow)) == nullptr) return flow;
    const std::uint32_t count = p[1];
    if (count > sources) return fail(e, MORPH_ERROR_CORRUPT);
    // Operation codes are packed two to a byte, high half first, followed by one source index
    // each. Three operations packed as 0x26 0x70 are 2, 6 and 7, then come three indices: seven
    // bytes with the two in front.
    const std::uint32_t nibbleBytes = (count + 1) / 2;
    if ((p = bytes(e, 2 + nibbleBytes + count, flow)) == nullptr) return flow;
    info.opCount = static_cast<std::uint8_t>(count);
    info.ops = allocate<Op>(arena.cursor, arena.end, count);
    if (info.ops == nullptr && count != 0) return fail(e, MORPH_ERROR_MEMORY);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t packed = p[2 + i / 2];
        const std::uint8_t op = i % 2 == 0 ? packed >> 4 : packed & 0x0f;
        if (op > 7) return fail(e, MORPH_ERROR_CORRUPT);
        const std::uint8_t index = p[2 + nibbleBytes + i];
        const bool valid = index < sources;
        // An index past the source shapes is accepted for operation 1 only, since that one can be
        // shown from the target alone.
        if (!valid && op != 1) return fail(e, MORPH_ERROR_CORRUPT);
        info.ops[i].code = op;
        info.ops[i].source = index;
        info.ops[i].sourceValid = valid;
    }
    take(e, 2 + nibbleBytes + count);
    e.opIndex = 0;
    if (code == kOpsNone) {
        e.phase = Phase::Params;
    } else {
        e.phase = code == kOpsOrigin ? Phase::Origin : Phase::Geometry;
    }
    return Flow::Continue;
}

void readCoordinate(const std::uint8_t* p, std::int32_t& x, std::int32_t& y) {
    // Two 12-bit values share three bytes: 0x12 0x34 0x56 gives x = 0x123 and y = 0x456.
    x = (std::int32_t{p[0]} << 4) | (p[1] >> 4);
    y = (std::int32_t{p[1] & 0x0f} << 8) | p[2];
}

Flow afterGeometry(Engine& e) {
    // Parameters belong to operations, so shapes of a key frame and shapes with operation 1 are
    // finished after their geometry.
    e.phase =
        e.readingSegment && e.building->info[e.shapeIndex].opCode != 1 ? Phase::Params : Phase::ShapeDone;
    return Flow::Continue;
}

Flow onOrigin(Engine& e) {
    Flow flow = Flow::Continue;
    const std::uint8_t* p = bytes(e, 3, flow);
    if (p == nullptr) return flow;
    ShapeInfo& info = e.building->info[e.shapeIndex];
    std::int32_t x = 0, y = 0;
    readCoordinate(p, x, y);
    info.originX = scale(x, e.width);
    info.originY = scale(y, e.height);
    info.hasOrigin = true;
    take(e, 3);
    return afterGeometry(e);
}

Flow onGeometry(Engine& e) {
    Flow flow = Flow::Continue;
    MorphShape& shape = e.building->shapes[e.shapeIndex];
    ShapeInfo& info = e.building->info[e.shapeIndex];
    const bool box = shape.type == MORPH_RECTANGLE || shape.type == MORPH_ELLIPSE;
    const bool delta = shape.type == MORPH_POLYLINE_DELTA || shape.type == MORPH_POLYGON_DELTA;
    const std::uint32_t head = box ? 3 : 4;
    const std::uint8_t* p = bytes(e, head, flow);
    if (p == nullptr) return flow;
    // Boxes have exactly two points and no count byte. The others have a count after the
    // three-byte origin.
    const std::uint32_t count = box ? 2 : p[3];
    // The code below reads points[0] unconditionally, so at least one point is required.
    if (count == 0) return fail(e, MORPH_ERROR_CORRUPT);
    // In the delta form the first point is full and the others are two signed bytes: five points
    // take 3 + 4 x 2 = 11 bytes, which is 2 x 5 + 1.
    const std::uint32_t pointBytes = delta ? 2 * count + 1 : 3 * count;
    if ((p = bytes(e, head + pointBytes, flow)) == nullptr) return flow;
    Arena& arena = e.readingSegment ? targetArena(e) : e.arenas[e.sourceArena];
    MorphPoint* points = allocate<MorphPoint>(arena.cursor, arena.end, count);
    if (points == nullptr) return fail(e, MORPH_ERROR_MEMORY);
    std::int32_t x = 0, y = 0;
    readCoordinate(p, x, y);
    info.originX = scale(x, e.width);
    info.originY = scale(y, e.height);
    info.hasOrigin = true;
    const std::uint8_t* at = p + head;
    readCoordinate(at, x, y);
    at += 3;
    points[0] = MorphPoint{scale(x, e.width), scale(y, e.height)};
    for (std::uint32_t i = 1; i < count; ++i) {
        if (delta) {
            // Deltas add up in grid units and each sum is scaled afresh, so rounding does not
            // build up along the outline.
            x += static_cast<std::int8_t>(at[0]);
            y += static_cast<std::int8_t>(at[1]);
            at += 2;
        } else {
            readCoordinate(at, x, y);
            at += 3;
        }
        points[i] = MorphPoint{scale(x, e.width), scale(y, e.height)};
    }
    info.points = points;
    shape.points = points;
    shape.pointCount = static_cast<std::uint8_t>(count);
    take(e, head + pointBytes);
    return afterGeometry(e);
}

// Bytes of 16-bit factors that follow an operation: eight values for 2 and 6, four for 5.
std::uint32_t paramBytes(std::uint8_t code) {
    switch (code) {
        case 2:
        case 6:
            return 16;
        case 5:
            return 8;
        default:
            return 0;
    }
}

// One operation's parameters and point map.
Flow onParams(Engine& e) {
    ShapeInfo& info = e.building->info[e.shapeIndex];
    if (e.opIndex >= info.opCount) {
        e.phase = Phase::ShapeDone;
        return Flow::Continue;
    }
    Op& op = info.ops[e.opIndex];
    const MorphShape& target = e.building->shapes[e.shapeIndex];
    const bool mapped = op.code == 6 || op.code == 7;
    const std::uint32_t sourcePoints = op.sourceValid ? e.source.shapes[op.source].pointCount : 0;
    // The map has one entry for each point of the larger shape, so every point of both can be
    // paired. A shape without geometry still counts 0 points here, and the source's count decides.
    const std::uint32_t mapCount = mapped ? std::max<std::uint32_t>(sourcePoints, target.pointCount) : 0;
    const std::uint32_t fixed = paramBytes(op.code);
    Flow flow = Flow::Continue;
    const std::uint8_t* p = bytes(e, fixed + mapCount, flow);
    if (p == nullptr) return flow;
    // Operation 6 has its point map first, then its values.
    const std::uint8_t* values = p + mapCount;
    for (std::uint32_t i = 0; i < fixed / 2; ++i)
        op.params[i] = static_cast<std::int16_t>(big16(values + 2 * i));
    if (mapped) {
        const std::uint8_t* indices = p;
        for (std::uint32_t i = 0; i < mapCount; ++i) {
            // A coarse check. The exact one waits for prepareSegment, as some targets get their
            // points only there.
            if (indices[i] >= mapCount) return fail(e, MORPH_ERROR_CORRUPT);
        }
        Arena& arena = targetArena(e);
        std::uint8_t* map = allocate<std::uint8_t>(arena.cursor, arena.end, mapCount);
        if (map == nullptr && mapCount != 0) return fail(e, MORPH_ERROR_MEMORY);
        if (mapCount != 0) std::memcpy(map, indices, mapCount);
        op.mapCount = static_cast<std::uint8_t>(mapCount);
        // The map indexes the shape with fewer points, the target when both have as many.
        if (sourcePoints < target.pointCount) {
            // With 3 source and 5 target points the map has 5 entries: output point i pairs source
            // point map[i] with target point i.
            op.mapSource = map;
        } else {
            op.mapTarget = map;
        }
    }
    take(e, fixed + mapCount);
    ++e.opIndex;
    return Flow::Continue;
}

Flow onShapeDone(Engine& e) {
    ++e.shapeIndex;
    return nextShape(e);
}

// --- preparing a segment --------------------------------------------------------------------------

void channelDiff(std::uint32_t from, std::uint32_t to, std::int16_t diff[3]) {
    for (int c = 0; c < 3; ++c) {
        // Channels are the upper three bytes of a colour. The lowest byte takes no part, and fade
        // leaves it zero.
        const int shift = 8 * (c + 1);
        diff[c] = static_cast<std::int16_t>(int((to >> shift) & 0xff) - int((from >> shift) & 0xff));
    }
}

std::uint32_t fade(std::uint32_t from, const std::int16_t diff[3], std::int64_t t) {
    std::uint32_t value = 0;
    for (int c = 0; c < 3; ++c) {
        const int shift = 8 * (c + 1);
        // `t` runs from 0 to 65536. A channel going from 200 to 100 has the difference -100;
        // halfway, at 32768, this gives 200 - 50 = 150.
        const std::int64_t channel = std::int64_t((from >> shift) & 0xff) + ((t * diff[c]) >> 16);
        value |= static_cast<std::uint32_t>(channel & 0xff) << shift;
    }
    return value;
}

// The source's points placed so that the source's origin `from` falls on the origin `to`, or
// transformed about `to` by an operation's four values.
MorphPoint* copyPoints(Arena& arena, const MorphShape& source, const ShapeInfo& from, const ShapeInfo& to,
                       const Op* transform) {
    MorphPoint* points = allocate<MorphPoint>(arena.cursor, arena.end, source.pointCount);
    if (points == nullptr) return nullptr;
    for (std::uint32_t i = 0; i < source.pointCount; ++i) {
        const std::int64_t dx = std::int64_t{source.points[i].x} - from.originX;
        const std::int64_t dy = std::int64_t{source.points[i].y} - from.originY;
        if (transform == nullptr) {
            points[i] = MorphPoint{clampCoordinate(to.originX + dx), clampCoordinate(to.originY + dy)};
        } else {
            const std::int16_t* q = transform->params;
            // The factors are divided by 256 after the products are summed, so {256, 0, 0, 256}
            // leaves the offsets as they are.
            points[i] = MorphPoint{clampCoordinate(((q[0] * dx + q[1] * dy) >> 8) + to.originX),
                                   clampCoordinate(((q[2] * dx + q[3] * dy) >> 8) + to.originY)};
        }
    }
    return points;
}

// Every operation's preparation, in shape order and operation order, then the checks that no
// output reads a shape past its points.
std::uint32_t prepareSegment(Engine& e) {
    Arena& arena = targetArena(e);
    KeyFrame& targets = e.targets;
    for (std::uint32_t s = 0; s < targets.count; ++s) {
        MorphShape& target = targets.shapes[s];
        ShapeInfo& info = targets.info[s];
        for (std::uint32_t o = 0; o < info.opCount; ++o) {
            Op& op = info.ops[o];
            if (!op.sourceValid) continue;
            const MorphShape& source = e.source.shapes[op.source];
            const ShapeInfo& from = e.source.info[op.source];
            if (!info.hasOrigin) {
                // A shape without geometry stands where its first source stands.
                info.originX = from.originX;
                info.originY = from.originY;
                info.hasOrigin = true;
            }
            // The origin must be settled before this point, because copyPoints places the points
            // around it. Such a target has no points of its own in the stream when its code names
            // an origin only.
            if (op.code == 4 || op.code == 5) {
                // The source's points moved onto the target's origin, or transformed about it.
                info.points = copyPoints(arena, source, from, info, op.code == 5 ? &op : nullptr);
                if (info.points == nullptr) return MORPH_ERROR_MEMORY;
                target.pointCount = source.pointCount;
            } else if ((op.code == 0 || info.opCode == kOpsNone) && target.pointCount == 0) {
                info.points = copyPoints(arena, source, from, from, nullptr);
                if (info.points == nullptr) return MORPH_ERROR_MEMORY;
                target.pointCount = source.pointCount;
            }
            // The shape record needs the same pointer, since it is delivered as it stands when the
            // targets become the source.
            target.points = info.points;
            if (source.pen != target.pen) {
                op.penFades = true;
                channelDiff(source.pen, target.pen, op.penDiff);
            }
            if (source.fill != target.fill) {
                op.fillFades = true;
                channelDiff(source.fill, target.fill, op.fillDiff);
            }
        }
    }
    // A second pass, because a later operation can still change a target's point count after an
    // earlier one has been prepared.
    for (std::uint32_t s = 0; s < targets.count; ++s) {
        const MorphShape& target = targets.shapes[s];
        const ShapeInfo& info = targets.info[s];
        for (std::uint32_t o = 0; o < info.opCount; ++o) {
            const Op& op = info.ops[o];
            if (!op.sourceValid) continue;
            const std::uint32_t sourcePoints = e.source.shapes[op.source].pointCount;
            switch (op.code) {
                case 2:
                case 3:
                case 4:
                    // These operations pair source point i with target point i for every source
                    // point, so the target needs at least as many. Operation 5 reads source points
                    // only, and operations 0 and 1 target points only.
                    if (target.pointCount < sourcePoints) return MORPH_ERROR_CORRUPT;
                    break;
                case 6:
                case 7:
                    for (std::uint32_t i = 0; i < op.mapCount; ++i) {
                        const std::uint32_t s1 = op.mapSource != nullptr ? op.mapSource[i] : i;
                        const std::uint32_t t1 = op.mapTarget != nullptr ? op.mapTarget[i] : i;
                        if (s1 >= sourcePoints || t1 >= target.pointCount) return MORPH_ERROR_CORRUPT;
                    }
                    break;
                default:
                    break;
            }
        }
    }
    e.backgroundFades = e.source.background != targets.background;
    if (e.backgroundFades) channelDiff(e.source.background, targets.background, e.backgroundDiff);
    return 0;
}

// --- computing a frame --------------------------------------------------------------------------------

struct Box {
    std::uint16_t minX, minY, maxX, maxY;
    void add(const MorphPoint& p) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
};

Box startBox(const Engine& e) {
    // The minimum starts at the frame size and the maximum at 0, so the first point narrows both.
    // A frame without points keeps the inverted box, such as minimum 800 by 600 and maximum 0 by
    // 0.
    return Box{static_cast<std::uint16_t>(std::min(e.width, kMaxCoordinate)),
               static_cast<std::uint16_t>(std::min(e.height, kMaxCoordinate)), 0, 0};
}

void setBox(MorphFrame& frame, const Box& box) {
    frame.minX = box.minX;
    frame.minY = box.minY;
    frame.maxX = box.maxX;
    frame.maxY = box.maxY;
}

// Output memory: the free tail of the first arena, then that of the second.
struct Tails {
    // Copies of the arena cursors. Taking memory here does not move the arenas' own cursors, so
    // the next computed step reuses the same space.
    std::uint8_t* cursor[2];
    std::uint8_t* end[2];
    template <typename T>
    T* take(std::size_t count) {
        for (int i = 0; i < 2; ++i) {
            if (T* items = allocate<T>(cursor[i], end[i], count)) return items;
        }
        return nullptr;
    }
};

// Weights in units of 1/65536: the progress t, its complement u, and their squares.
struct Step {
    std::int64_t t, u, t2, u2;
};

// Produces the points from the last to the first, leaving out a point whose inputs equal those of
// the point produced before it; `point(i, out)` gives point i, `key(i)` its inputs.
template <typename Key, typename Point>
std::uint32_t producePoints(MorphPoint* out, std::uint32_t count, Key key, Point point) {
    // Filling from the back lets the kept points be moved to the front in one piece. Inputs A, A,
    // B, C fill slots 3, 2 and 1, the second A is left out, and three points move down by one.
    std::uint32_t write = count;
    bool first = true;
    decltype(key(0)) previous{};
    for (std::uint32_t i = count; i-- > 0;) {
        const auto inputs = key(i);
        // Inputs are compared, not results. They do not depend on the progress, so a shape keeps
        // the same number of points through all steps of a segment, even where two points happen
        // to meet. Only neighbours are compared, not the first point with the last.
        if (!first && inputs == previous) continue;
        first = false;
        previous = inputs;
        out[--write] = point(i);
    }
    const std::uint32_t produced = count - write;
    if (write != 0) std::memmove(out, out + write, produced * sizeof(MorphPoint));
    return produced;
}

std::uint64_t pairKey(const MorphPoint& a, const MorphPoint& b) {
    // Four 16-bit coordinates fill the 64 bits exactly, so equal keys mean equal pairs.
    return (std::uint64_t{a.x} << 48) | (std::uint64_t{a.y} << 32) | (std::uint64_t{b.x} << 16) | b.y;
}

std::uint32_t interpolate(const Op& op, const MorphShape& source, const ShapeInfo& from,
                          const MorphShape& target, const ShapeInfo& to, const Step& s, MorphPoint* out) {
    const std::int64_t t = s.t;
    const MorphPoint* sp = source.points;
    const MorphPoint* tp = to.points;
    const std::int64_t sox = from.originX, soy = from.originY, tox = to.originX, toy = to.originY;
    switch (op.code) {
        // Each point moves in a straight line from its source to its target position. Operation 7
        // differs from 3 and 4 only in pairing the points through the map.
        case 3:
        case 4:
        case 7: {
            const bool mapped = op.code == 7;
            const std::uint32_t count = mapped ? op.mapCount : source.pointCount;
            auto si = [&](std::uint32_t i) { return mapped && op.mapSource ? op.mapSource[i] : i; };
            auto ti = [&](std::uint32_t i) { return mapped && op.mapTarget ? op.mapTarget[i] : i; };
            return producePoints(
                out, count, [&](std::uint32_t i) { return pairKey(sp[si(i)], tp[ti(i)]); },
                [&](std::uint32_t i) {
                    const MorphPoint& a = sp[si(i)];
                    const MorphPoint& b = tp[ti(i)];
                    return MorphPoint{clampCoordinate(a.x + (((std::int64_t{b.x} - a.x) * t) >> 16)),
                                      clampCoordinate(a.y + (((std::int64_t{b.y} - a.y) * t) >> 16))};
                });
        }
        case 2:
        case 6: {
            const bool mapped = op.code == 6;
            const std::uint32_t count = mapped ? op.mapCount : source.pointCount;
            auto si = [&](std::uint32_t i) { return mapped && op.mapSource ? op.mapSource[i] : i; };
            auto ti = [&](std::uint32_t i) { return mapped && op.mapTarget ? op.mapTarget[i] : i; };
            const std::int16_t* q = op.params;
            // This is t x (1 - t): zero at both ends and largest in the middle, so the extra
            // vector below bends the path without moving its end points.
            const std::int64_t bend = t - s.t2;
            return producePoints(
                out, count, [&](std::uint32_t i) { return pairKey(sp[si(i)], tp[ti(i)]); },
                [&](std::uint32_t i) {
                    const MorphPoint& a = sp[si(i)];
                    const MorphPoint& b = tp[ti(i)];
                    const std::int64_t dsx = a.x - sox, dsy = a.y - soy, dtx = b.x - tox, dty = b.y - toy;
                    // The extra vector mixes the source and target offsets from their origins;
                    // even factors serve x and odd ones y. The origin itself moves in a straight
                    // line, while the offsets are weighted by u2 and t2.
                    const std::int64_t cx = (q[0] * dsx + q[2] * dsy + q[4] * dtx + q[6] * dty) >> 8;
                    const std::int64_t cy = (q[1] * dsx + q[3] * dsy + q[5] * dtx + q[7] * dty) >> 8;
                    const std::int64_t x =
                        sox + (((tox - sox) * t + cx * bend + dsx * s.u2 + dtx * s.t2) >> 16);
                    const std::int64_t y =
                        soy + (((toy - soy) * t + cy * bend + dsy * s.u2 + dty * s.t2) >> 16);
                    return MorphPoint{clampCoordinate(x), clampCoordinate(y)};
                });
        }
        case 5: {
            const std::int16_t* q = op.params;
            // Blends the identity with the operation's matrix. With q[0] = 512, halfway m11 is
            // 32768 + 65536 = 98304, so an offset of 10 becomes 15, on its way to the 20 that
            // copyPoints gave the target.
            const std::int64_t m11 = s.u + ((t * q[0]) >> 8), m12 = (t * q[1]) >> 8;
            const std::int64_t m21 = (t * q[2]) >> 8, m22 = s.u + ((t * q[3]) >> 8);
            return producePoints(
                out, source.pointCount,
                [&](std::uint32_t i) { return (std::uint32_t{sp[i].x} << 16) | sp[i].y; },
                [&](std::uint32_t i) {
                    const std::int64_t dx = sp[i].x - sox, dy = sp[i].y - soy;
                    const std::int64_t x = sox + (((tox - sox) * t + m11 * dx + m12 * dy) >> 16);
                    const std::int64_t y = soy + (((toy - soy) * t + m21 * dx + m22 * dy) >> 16);
                    return MorphPoint{clampCoordinate(x), clampCoordinate(y)};
                });
        }
        default:
            // Operations 0 and 1: the target's own points.
            if (target.pointCount != 0) std::memcpy(out, tp, target.pointCount * sizeof(MorphPoint));
            return target.pointCount;
    }
}

// The shapes of step k (1 .. steps - 1) of the current segment, into `e.computed`.
std::uint32_t computeStep(Engine& e, std::uint32_t k) {
    Step s;
    // Step 1 of 4 gives t = 16384, u = 49152, t2 = 4096 and u2 = 36864.
    s.t = std::int64_t{k} * 65536 / e.steps;
    s.u = 65536 - s.t;
    s.t2 = (s.t * s.t) >> 16;
    s.u2 = s.u * s.u / 65536;
    Tails tails{{e.arenas[0].cursor, e.arenas[1].cursor}, {e.arenas[0].end, e.arenas[1].end}};
    std::uint32_t outputs = 0;
    // One output for each operation, not for each target, so a target with three operations
    // appears three times. The array is sized first because it has to be contiguous.
    for (std::uint32_t i = 0; i < e.targets.count; ++i) outputs += e.targets.info[i].opCount;
    MorphShape* shapes = tails.take<MorphShape>(outputs);
    if (shapes == nullptr && outputs != 0) return MORPH_ERROR_MEMORY;
    Box box = startBox(e);
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < e.targets.count; ++i) {
        const MorphShape& target = e.targets.shapes[i];
        const ShapeInfo& to = e.targets.info[i];
        for (std::uint32_t o = 0; o < to.opCount; ++o) {
            const Op& op = to.ops[o];
            MorphShape& out = shapes[n++];
            // Without a source there is nothing to blend, so the target shows unchanged at every
            // step. Its own copy of the points is made below.
            if (!op.sourceValid) {
                out = target;
                out.points = nullptr;
                out.type = target.type;
            } else {
                const MorphShape& source = e.source.shapes[op.source];
                out.type = op.code <= 1 ? target.type : source.type;
                // The width is not blended: the source's holds through the segment and the
                // target's takes over at the next key frame.
                out.width = source.width;
                out.pen = op.penFades ? fade(source.pen, op.penDiff, s.t) : source.pen;
                out.fill = op.fillFades ? fade(source.fill, op.fillDiff, s.t) : source.fill;
            }
            // The most points the operation can write. interpolate may return fewer when it leaves
            // out repeats.
            std::uint32_t most = target.pointCount;
            if (op.sourceValid && op.code >= 2) {
                most = op.code == 6 || op.code == 7 ? op.mapCount : e.source.shapes[op.source].pointCount;
            }
            MorphPoint* points = tails.take<MorphPoint>(most);
            if (points == nullptr && most != 0) return MORPH_ERROR_MEMORY;
            std::uint32_t count = 0;
            if (!op.sourceValid) {
                if (most != 0) std::memcpy(points, to.points, most * sizeof(MorphPoint));
                count = most;
            } else {
                count = interpolate(op, e.source.shapes[op.source], e.source.info[op.source], target, to, s,
                                    points);
            }
            out.points = points;
            out.pointCount = static_cast<std::uint8_t>(count);
            for (std::uint32_t p = 0; p < count; ++p) box.add(points[p]);
        }
    }
    MorphFrame& frame = e.computed;
    frame.shapes = shapes;
    frame.shapeCount = static_cast<std::uint16_t>(n);
    // Without a fade both backgrounds are equal, so the target's serves for either.
    frame.background =
        e.backgroundFades ? fade(e.source.background, e.backgroundDiff, s.t) : e.targets.background;
    setBox(frame, box);
    return 0;
}

Flow deliverKeyFrame(Engine& e) {
    // The box is computed at each delivery, since the same function serves the first key frame and
    // targets that have become the source.
    Box box = startBox(e);
    for (std::uint32_t i = 0; i < e.source.count; ++i) {
        const MorphShape& shape = e.source.shapes[i];
        for (std::uint32_t p = 0; p < shape.pointCount; ++p) box.add(shape.points[p]);
    }
    e.keyRecord.shapes = e.source.shapes;
    e.keyRecord.shapeCount = static_cast<std::uint16_t>(e.source.count);
    e.keyRecord.background = e.source.background;
    setBox(e.keyRecord, box);
    return finish(e, MORPH_KEL_FRAME, &e.keyRecord);
}

// The frame selection: after the key frame or a segment has been read, and at every request that
// needs no reading.
Flow onSelect(Engine& e) {
    if (e.readingSegment) {
        // A segment has just been read.
        e.readingSegment = false;
        // Runs once per segment, before haveSegment is set. If it fails, everything decoded is
        // dropped and the next request starts over.
        if (const std::uint32_t code = prepareSegment(e)) return fail(e, code);
        e.haveSegment = true;
        e.steps = e.pendingSteps;
        e.covered += e.steps;
        // The segment covers frames segmentFirst to segmentFirst + steps - 1; the frame after that
        // is its target key frame.
        e.segmentFirst = e.covered - e.steps;
        e.lastStep = 0;
    } else if (!e.haveSegment && !e.keyOnly) {
        // The key frame has just been read.
        if (e.header.keyFrameCount < 2 || e.header.frameCount < 2) {
            // No segment is needed: the key frame is every frame.
            e.keyOnly = true;
        } else {
            // A first segment is read even when frame 0 is wanted, because the checks below work
            // on segment ranges.
            emptyArena(targetArena(e));
            beginFrameData(e, true);
            return Flow::Continue;
        }
    }
    if (e.keyOnly) return deliverKeyFrame(e);
    const std::uint32_t frameCount = e.header.frameCount;
    // With a first frame of 0 and 10 steps, frames 0 to 9 belong here and frame 10 moves on. One
    // segment is passed at a time, so a distant frame comes back here after each segment it has to
    // cross.
    if (e.requested > e.segmentFirst + std::max<std::uint32_t>(e.steps, 1) - 1) {
        // The targets become the source.
        std::swap(e.source, e.targets);
        // Flipped together with the swap so that `source` and its arena still match. The old
        // source's arena becomes the target arena and may now be emptied.
        e.sourceArena ^= 1;
        e.targets = KeyFrame{};
        e.lastStep = 0;
        // With 21 frames and two segments of 10 steps, covered is 10 after the first, so another
        // is read. After the second it is 20, and frame 20 is the last key frame.
        if (e.covered < frameCount - 1) {
            emptyArena(targetArena(e));
            // Set up before yielding, so the resumed run finds its phase at the segment's tags.
            beginFrameData(e, true);
            // Let the client breathe between segments.
            e.resume = EngineResumePoint{morphdec_run, e.runId};
            e.waiting = true;
            send(e, MORPH_KEL_YIELD, &e.resume);
            return Flow::Return;
        }
        e.haveSegment = false;
        e.covered = frameCount - 1;
        e.steps = 0;
        e.segmentFirst = e.covered;
        // Only the last key frame is left: no segment follows it.
        e.keyOnly = true;
        return deliverKeyFrame(e);
    }
    const std::uint32_t k = e.requested - e.segmentFirst;
    // Step 0 is the source key frame as it was read, with no computation.
    if (k == 0) return deliverKeyFrame(e);
    // A repeated request for the same step is answered from `computed`, whose memory stays
    // untouched as long as no other step or segment is handled.
    if (k != e.lastStep) {
        if (const std::uint32_t code = computeStep(e, k)) return fail(e, code);
        e.lastStep = k;
    }
    return finish(e, MORPH_KEL_FRAME, &e.computed);
}

Flow step(Engine& e) {
    switch (e.phase) {
        case Phase::Idle:
            return Flow::Return;
        case Phase::Header:
            return onHeader(e);
        case Phase::ExtensionLength:
            return onExtensionLength(e);
        case Phase::ExtensionFlag:
            return onExtensionFlag(e);
        case Phase::HeaderTail:
            return onHeaderTail(e);
        case Phase::Skip:
            return onSkip(e);
        case Phase::Tags:
            return onTags(e);
        case Phase::KeyCount:
            return onKeyCount(e);
        case Phase::SegmentHead:
            return onSegmentHead(e);
        case Phase::ShapeType:
            return onShapeType(e);
        case Phase::Attributes:
            return onAttributes(e);
        case Phase::OpCode:
            return onOpCode(e);
        case Phase::Geometry:
            return onGeometry(e);
        case Phase::Origin:
            return onOrigin(e);
        case Phase::Params:
            return onParams(e);
        case Phase::ShapeDone:
            return onShapeDone(e);
        case Phase::Select:
            return onSelect(e);
    }
    return fail(e, MORPH_ERROR_CORRUPT);
}

void runLocked(Engine& e) {
    for (;;) {
        // An abort takes effect between two steps, before the next handler runs. While the run is
        // waiting, it is noticed at the next entry instead.
        if (e.stop && e.busy) {
            abortRun(e);
            return;
        }
        if (step(e) == Flow::Return) return;
    }
}

// Every entry first ends a run still busy, and clears an abort asked for while none was.
void settle(Engine& e) {
    // Has to come before beginRun, because the abort event must go to the old run's callback and
    // handle.
    if (e.busy) {
        abortRun(e);
    } else if (e.stop) {
        forgetFrames(e);
    }
    e.stop = false;
}

void beginRun(Engine& e, EngineHandle handle, EngineCallback callback) {
    // The new id makes a late morphdec_run for an earlier run fail its check.
    e.runId += 2;
    e.handle = handle;
    e.callback = callback;
    e.busy = true;
    e.waiting = false;
}

}  // namespace

void morphdec_setup(void* workBuffer, std::size_t workSize, std::uint32_t width, std::uint32_t height) {
    Entry entry;
    if (entry.refused()) return;
    Engine& e = morphEngine();
    settle(e);
    e.work = static_cast<std::uint8_t*>(workBuffer);
    // A null buffer gets size 0 and null cursors, so each later allocation fails and the run ends
    // with a memory error.
    e.workSize = workBuffer != nullptr ? workSize : 0;
    e.width = std::max<std::uint32_t>(width, 1);
    e.height = std::max<std::uint32_t>(height, 1);
    std::uint8_t* begin = e.work;
    std::uint8_t* end = e.work + e.workSize;
    std::uint8_t* middle = e.work + e.workSize / 2;
    constexpr std::uintptr_t kAlign = alignof(std::max_align_t);
    // The second half starts on the strictest common alignment. Rounding up can pass the end of a
    // tiny buffer, in which case the second arena is left empty.
    auto* second = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(middle) + kAlign - 1) &
                                                   ~(kAlign - 1));
    if (begin == nullptr || second > end) second = end;
    e.arenas[0] = Arena{begin, middle, begin};
    e.arenas[1] = Arena{second, end, second};
    e.streamLost = e.started;
    e.started = false;
    e.headerRead = false;
    e.owner = 0;
    // Comes after the arenas are assigned, as it moves the new cursors to their beginnings and
    // drops records that point into the old buffer.
    forgetFrames(e);
}

void morphdec_start(EngineHandle handle, EngineCallback callback) {
    Entry entry;
    if (entry.refused() || callback == nullptr) return;
    Engine& e = morphEngine();
    settle(e);
    beginRun(e, handle, callback);
    forgetFrames(e);
    e.started = true;
    e.streamLost = false;
    e.owner = handle;
    e.headerRead = false;
    e.header = MorphHeader{};
    // Cleared before the client is asked for the size. If it stores nothing, the first read finds
    // the end of the stream and the run fails.
    e.total = 0;
    e.readPos = e.fillPos = 0;
    e.sourceArena = 0;
    // The client has to store the length before it returns, since reading starts right after this
    // call.
    send(e, MORPH_KEL_GET_SIZE, &e.total);
    e.phase = Phase::Header;
    runLocked(e);
}

void morphdec_frame(std::uint32_t frameNumber, EngineHandle handle, EngineCallback callback) {
    Entry entry;
    if (entry.refused() || callback == nullptr) return;
    Engine& e = morphEngine();
    settle(e);
    beginRun(e, handle, callback);
    // Uses finish and not abortRun: the decoded frames may belong to the stream's present owner
    // and must survive another client's request.
    if ((e.started && handle != e.owner) || (!e.started && e.streamLost)) {
        // The stream this client started has been replaced by another client's, or dropped by a
        // set-up.
        finish(e, MORPH_KEL_ABORT, nullptr);
        return;
    }
    // A wrong frame number likewise ends the run without fail(), so the frames decoded so far stay
    // usable for the next request.
    if (!e.headerRead || frameNumber >= e.header.frameCount) {
        e.errorCode = MORPH_ERROR_FRAME;
        finish(e, MORPH_KEL_FAIL, &e.errorCode);
        return;
    }
    e.requested = frameNumber;
    // Segments apply forwards only, and passing one overwrites the source before it. A frame ahead
    // of the current segment's first therefore means decoding again from the start, while later
    // frames go on from here.
    if (!e.decoded || (e.haveSegment && frameNumber < e.segmentFirst) ||
        (e.keyOnly && e.header.keyFrameCount >= 2 && frameNumber < e.segmentFirst)) {
        // Back to the start of the frame data and the first key frame.
        forgetFrames(e);
        e.sourceArena = 0;
        // Setting both offsets alike discards what the ring holds, so the data is requested from
        // the client again.
        e.readPos = e.fillPos = e.frameDataStart;
        e.covered = 0;
        e.steps = 0;
        e.segmentFirst = 0;
        beginFrameData(e, false);
    } else {
        e.phase = Phase::Select;
    }
    runLocked(e);
}

void morphdec_abort() {
    // Takes no lock, so it also works from inside a callback, where the other entries are refused.
    // It just raises the flag; the abort event comes from the thread that next acts on it.
    morphEngine().stop = true;
}

void morphdec_run(std::uint32_t runId) {
    Entry entry;
    if (entry.refused()) return;
    Engine& e = morphEngine();
    // Calls with an old id, for a finished run, or a second time for the same request are ignored,
    // so a run is not continued before its data was asked for.
    if (runId != e.runId || !e.busy || !e.waiting) return;
    // An abort raised while the run was waiting ends it here, before the delivered bytes are
    // parsed.
    if (e.stop) {
        abortRun(e);
        return;
    }
    e.waiting = false;
    runLocked(e);
}

}  // namespace kel::forge
