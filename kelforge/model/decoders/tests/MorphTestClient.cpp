/*
 * Drives the morph engine through its morphdec entries and answers it from memory. An entry or a
 * continuation makes the engine call callback, which finds the client by its handle and lets
 * onEvent record the event under m_mutex. What onEvent leaves behind is either a resume point in
 * m_pending or a final kind in m_final, and the pump calls continuations, with the lock released,
 * until m_final is set. g_live is shared by the clients of all threads; its lock is taken before
 * m_mutex and must not be taken while m_mutex is held.
 */
#include "MorphTestClient.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace kel::forge::test {

using animengines::EngineDataRequest;
using animengines::EngineResumePoint;

namespace {

// Clients alive: a run may end (by another client's entry) after its client is gone.
std::mutex g_liveLock;
std::set<const MorphTestClient*> g_live;

}  // namespace

bool operator==(const MorphShapeCopy& a, const MorphShapeCopy& b) {
    // The sizes are compared before the points because std::equal with three iterators reads as
    // many elements of b as a has.
    return a.type == b.type && a.pen == b.pen && a.fill == b.fill && a.width == b.width &&
           a.points.size() == b.points.size() &&
           std::equal(a.points.begin(), a.points.end(), b.points.begin(),
                      [](const MorphPoint& p, const MorphPoint& q) { return p.x == q.x && p.y == q.y; });
}

bool operator==(const MorphFrameCopy& a, const MorphFrameCopy& b) {
    return a.background == b.background && a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX &&
           a.maxY == b.maxY && a.shapes == b.shapes;
}

// The parameter has been moved from by the time the size is read, so the size comes from m_stream.
// This works because m_stream is declared before m_reportedSize and is therefore initialised
// first.
MorphTestClient::MorphTestClient(std::vector<std::uint8_t> stream)
    : m_stream(std::move(stream)), m_reportedSize(static_cast<std::uint32_t>(m_stream.size())) {
    std::lock_guard<std::mutex> guard(g_liveLock);
    g_live.insert(this);
}

MorphTestClient::~MorphTestClient() {
    std::optional<EngineResumePoint> pending;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_final) pending = m_pending;
    }
    // Both calls are made without a lock, since the events they raise come back through callback
    // and take g_liveLock and m_mutex. The client leaves g_live only afterwards, so that it still
    // receives them. A run with a final kind needs neither call.
    if (pending) {
        morphdec_abort();
        pending->continuation(pending->runId);
    }
    std::lock_guard<std::mutex> guard(g_liveLock);
    g_live.erase(this);
}

void MorphTestClient::callback(unsigned kind, animengines::EngineHandle handle, void* data) {
    // Held through onEvent, so the destructor cannot finish on another thread halfway through an
    // event. A pointer absent from the set is not dereferenced and its event is dropped.
    std::lock_guard<std::mutex> guard(g_liveLock);
    auto* client = reinterpret_cast<MorphTestClient*>(handle);
    if (g_live.count(client) != 0) client->onEvent(kind, data);
}

void MorphTestClient::onEvent(unsigned kind, void* data) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_kinds.push_back(kind);
    switch (kind) {
        case animengines::MORPH_KEL_GET_SIZE:
            *static_cast<std::uint32_t*>(data) = m_reportedSize;
            break;
        case animengines::MORPH_KEL_GET_DATA: {
            const auto* request = static_cast<const EngineDataRequest*>(data);
            m_requests.push_back(MorphRequest{request->offset, request->count});
            // Added in 64 bits, because offset 0xfffffff0 plus count 0x20 would wrap to 0x10 in 32
            // bits and pass as inside.
            if (std::uint64_t{request->offset} + request->count > m_reportedSize) m_requestsInside = false;
            if (request->offset < m_stream.size()) {
                // Only bytes the stream has are copied, even when setReportedSize announced more.
                // With 100 bytes held and 200 reported, a request for 20 at offset 90 copies 10,
                // leaves the rest of the buffer untouched and still counts as inside.
                const std::size_t count =
                    std::min<std::size_t>(request->count, m_stream.size() - request->offset);
                std::memcpy(request->buffer, m_stream.data() + request->offset, count);
            }
            // The continuation is stored, not called: onEvent holds m_mutex, which the next event
            // would need.
            m_last = EngineResumePoint{request->continuation, request->runId};
            m_pending = m_last;
            break;
        }
        case animengines::MORPH_KEL_YIELD:
            m_last = *static_cast<const EngineResumePoint*>(data);
            m_pending = m_last;
            break;
        case animengines::MORPH_KEL_HEADER:
            m_header = *static_cast<const MorphHeader*>(data);
            m_final = kind;
            m_pending.reset();
            break;
        case animengines::MORPH_KEL_FRAME: {
            const auto* record = static_cast<const MorphFrame*>(data);
            MorphFrameCopy copy;
            copy.background = record->background;
            copy.minX = record->minX;
            copy.minY = record->minY;
            copy.maxX = record->maxX;
            copy.maxY = record->maxY;
            for (std::uint32_t i = 0; i < record->shapeCount; ++i) {
                const MorphShape& s = record->shapes[i];
                MorphShapeCopy shape{s.type, s.pen, s.fill, s.width, {}};
                // The points are copied out, so the frame kept here does not depend on the
                // engine's arrays after the callback returns.
                if (s.pointCount != 0) shape.points.assign(s.points, s.points + s.pointCount);
                copy.shapes.push_back(std::move(shape));
            }
            m_frame = std::move(copy);
            m_final = kind;
            m_pending.reset();
            break;
        }
        case animengines::MORPH_KEL_FAIL:
            m_error = *static_cast<const std::uint32_t*>(data);
            m_final = kind;
            m_pending.reset();
            break;
        case animengines::MORPH_KEL_ABORT:
            m_final = kind;
            m_pending.reset();
            break;
        default:
            break;
    }
}

void MorphTestClient::setup(std::uint32_t width, std::uint32_t height, std::size_t workSize) {
    // Resizing may move the buffer, so no run may still be using the old one.
    m_work.assign(workSize, 0);
    morphdec_setup(m_work.data(), m_work.size(), width, height);
}

void MorphTestClient::beginStart() {
    {
        // The old outcome is cleared before the entry, since the entry may already deliver events.
        // Left in place, it would make pump return at once with the kind of the run before.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_final.reset();
        m_pending.reset();
    }
    morphdec_start(handle(), callback);
}

void MorphTestClient::beginFrame(std::uint32_t number) {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_final.reset();
        m_pending.reset();
    }
    morphdec_frame(number, handle(), callback);
}

std::optional<unsigned> MorphTestClient::start() {
    beginStart();
    pump();
    return finalKind();
}

std::optional<unsigned> MorphTestClient::frame(std::uint32_t number) {
    beginFrame(number);
    pump();
    return finalKind();
}

// Each round takes the resume point out of m_pending and calls it; the call is expected to leave a
// new one or a final kind. If it leaves neither, the next round finds both empty and returns
// false.
bool MorphTestClient::pump() {
    for (;;) {
        EngineResumePoint next;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (m_final) return true;
            if (!m_pending) return false;
            next = *m_pending;
            m_pending.reset();
        }
        next.continuation(next.runId);
    }
}

// Stops early on a final kind or a stall. Otherwise the run is left halfway with its resume point
// in m_pending, where pump, a further call or the destructor picks it up.
void MorphTestClient::pumpSteps(int steps) {
    for (int i = 0; i < steps; ++i) {
        EngineResumePoint next;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (m_final || !m_pending) return;
            next = *m_pending;
            m_pending.reset();
        }
        next.continuation(next.runId);
    }
}

void MorphTestClient::setReportedSize(std::uint32_t size) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_reportedSize = size;
}

std::vector<unsigned> MorphTestClient::kinds() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_kinds;
}

std::vector<MorphRequest> MorphTestClient::requests() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_requests;
}

// Empties the two lists only; the outcome, the last frame and the requestsInside flag stay.
void MorphTestClient::clearLog() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_kinds.clear();
    m_requests.clear();
}

std::optional<unsigned> MorphTestClient::finalKind() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_final;
}

std::uint32_t MorphTestClient::errorCode() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_error;
}

std::optional<MorphHeader> MorphTestClient::header() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_header;
}

// Holds the last frame delivered, even if a later run failed or was aborted, so check finalKind
// first.
std::optional<MorphFrameCopy> MorphTestClient::lastFrame() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_frame;
}

// m_last survives both the pump and the end of a run, unlike m_pending, so a test can call a
// continuation that is already spent.
EngineResumePoint MorphTestClient::lastContinuation() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_last;
}

// Once false it stays false for the life of the client.
bool MorphTestClient::requestsInside() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_requestsInside;
}

}  // namespace kel::forge::test
