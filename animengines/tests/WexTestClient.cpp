/*
 * Connects the engine's C callback to a client object and drives a run from its continuations. An
 * event enters through the static callback, which looks the handle up among the living clients and
 * passes it to onEvent; that stores the result and the next continuation, which pump or pumpSteps
 * then takes and calls. Locks are taken in the order g_liveLock, m_mutex. Neither may be held
 * while calling into the engine, because the engine can call back before it returns. load has to
 * succeed before render has an entry to use.
 */
#include "WexTestClient.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace kel::animengines::test {

namespace {

// Clients alive: the engine may still hold the callback of a client whose run stalled, and must not
// reach it once it is gone.
std::mutex g_liveLock;
std::set<const WexTestClient*> g_live;

}  // namespace

WexTestClient::WexTestClient(std::vector<std::uint8_t> stream) : m_stream(std::move(stream)) {
    std::lock_guard<std::mutex> guard(g_liveLock);
    g_live.insert(this);
}

WexTestClient::~WexTestClient() {
    // Let a loaded stream or a stalled run go: stop, then the continuation (a stale one does nothing).
    const std::optional<unsigned> kind = finalKind();
    // The last continuation is kept even after the phase has ended and m_pending is empty, so a
    // loaded stream can still be let go.
    const EngineResumePoint last = lastContinuation();
    // A stalled run has no final kind and so passes this test too.
    if (kind != WEX_KEL_FAIL && kind != WEX_KEL_ABORT && last.continuation != nullptr) {
        wex_engine_stop();
        last.continuation(last.runId);
    }
    // Taken only now, because the calls above may send an event, and callback needs this lock and
    // the client still in the set. If another thread is inside an event, this waits for it to
    // finish.
    std::lock_guard<std::mutex> guard(g_liveLock);
    g_live.erase(this);
}

void WexTestClient::callback(unsigned kind, EngineHandle handle, void* data) {
    // Held until onEvent returns, so the client cannot be destroyed in the middle of an event. The
    // handle is only compared until the set confirms it.
    std::lock_guard<std::mutex> guard(g_liveLock);
    auto* client = reinterpret_cast<WexTestClient*>(handle);
    if (g_live.count(client) != 0) client->onEvent(kind, data);
}

void WexTestClient::onEvent(unsigned kind, void* data) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_kinds.push_back(kind);
    switch (kind) {
        case WEX_KEL_GET_DATA: {
            auto* request = static_cast<EngineDataRequest*>(data);
            // An offset equal to the size passes and serves nothing. One past it stores no
            // continuation, so pump stops with false; the subtraction below would wrap for it.
            if (request->offset > m_stream.size()) {
                m_error = "WEX_KEL_GET_DATA requested data outside bounds of the data image";
                m_requestsInside = false;
                break;
            }
            // A request that runs over the end is noted but still served in part: at offset 90 of
            // 100 bytes, a count of 20 copies 10 and the run goes on.
            if (std::uint64_t{request->offset} + request->count > m_stream.size()) m_requestsInside = false;
            const std::size_t count =
                std::min<std::size_t>(request->count, m_stream.size() - request->offset);
            // An empty stream may have a null data pointer, which memcpy must not get even for no
            // bytes.
            if (count != 0) std::memcpy(request->buffer, m_stream.data() + request->offset, count);
            if (request->continuation != nullptr) {
                m_last = EngineResumePoint{request->continuation, request->runId};
                m_pending = m_last;
            }
            break;
        }
        case WEX_KEL_YIELD:
            m_last = *static_cast<const EngineResumePoint*>(data);
            m_pending = m_last;
            break;
        case WEX_KEL_HEADER: {
            WexHeaderCopy copy;
            copy.info = *static_cast<const WexHeaderInfo*>(data);
            if (copy.info.palette != nullptr) {
                // The pointers in info still lead to the engine's memory; the vectors hold the
                // client's own copy.
                copy.palette.assign(copy.info.palette, copy.info.palette + 3 * copy.info.paletteEntries);
            }
            if (copy.info.transparentEntries != nullptr) {
                // An entry takes 4 bytes at 24 bits per pixel and 2 otherwise, so three entries
                // are 12 or 6 bytes.
                const std::size_t bytes = copy.info.transparentCount * (copy.info.bitsPerPixel == 24 ? 4 : 2);
                copy.transparent.assign(copy.info.transparentEntries, copy.info.transparentEntries + bytes);
            }
            m_header = std::move(copy);
            break;
        }
        case WEX_KEL_LOADED:
            // Kept for all later render calls; a new phase clears only m_final and m_pending.
            m_render = *static_cast<const WexRenderEntry*>(data);
            m_final = kind;
            m_pending.reset();
            break;
        case WEX_KEL_FRAME:
            m_frames.push_back(*static_cast<const WexFrameInfo*>(data));
            m_final = kind;
            m_pending.reset();
            break;
        case WEX_KEL_FAIL:
        case WEX_KEL_ABORT:
            m_final = kind;
            m_pending.reset();
            break;
        default:
            break;
    }
}

std::optional<unsigned> WexTestClient::load(const WexConfig& config, std::size_t objectBufferSize,
                                            std::size_t workBufferSize) {
    m_objectBufferSize = objectBufferSize;
    // The engine gets the part between the two guards. Both buffers are sized before
    // wex_engine_init receives their addresses, as assign may move them.
    m_objectBuffer.assign(objectBufferSize + 2 * kWexGuardBytes, kWexGuard);
    m_workBuffer.assign(workBufferSize, 0);
    wex_engine_init(config, objectBuffer(), objectBufferSize, m_workBuffer.data(), m_workBuffer.size());
    start();
    pump();
    return finalKind();
}

void WexTestClient::start() {
    {
        // Cleared before the decode, whose first events may arrive during the call. Error, kinds
        // and frames from earlier runs stay.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_final.reset();
        m_pending.reset();
    }
    wex_engine_decode(handle(), callback);
}

std::optional<unsigned> WexTestClient::render(std::uint32_t frameIndex, std::uint8_t* frame) {
    std::optional<WexRenderEntry> entry;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        entry = m_render;
        m_final.reset();
        m_pending.reset();
    }
    // Without a loaded stream there is no entry, and the frame is left untouched.
    if (!entry) return std::nullopt;
    entry->render(frameIndex, frame, entry->runId);
    pump();
    return finalKind();
}

bool WexTestClient::pump() {
    for (;;) {
        EngineResumePoint next;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (m_final) return true;
            if (!m_error.empty() || !m_pending) return false;
            next = *m_pending;
            // Emptied before the call, since the continuation may store its successor; still empty
            // afterwards means that the run has stalled.
            m_pending.reset();
        }
        next.continuation(next.runId);
    }
}

void WexTestClient::pumpSteps(int steps) {
    // Can leave a run half way, with its next continuation still pending.
    for (int i = 0; i < steps; ++i) {
        EngineResumePoint next;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (m_final || !m_error.empty() || !m_pending) return;
            next = *m_pending;
            m_pending.reset();
        }
        next.continuation(next.runId);
    }
}

std::vector<unsigned> WexTestClient::kinds() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_kinds;
}

std::optional<unsigned> WexTestClient::finalKind() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_final;
}

std::optional<WexHeaderCopy> WexTestClient::header() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_header;
}

std::vector<WexFrameInfo> WexTestClient::frames() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_frames;
}

std::optional<WexRenderEntry> WexTestClient::renderEntry() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_render;
}

EngineResumePoint WexTestClient::lastContinuation() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_last;
}

std::string WexTestClient::error() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_error;
}

bool WexTestClient::requestsInside() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_requestsInside;
}

bool WexTestClient::guardsIntact() const {
    // Needs a load first: before it the buffer is empty and the guard ranges do not exist.
    const auto isGuard = [](std::uint8_t b) { return b == kWexGuard; };
    return std::all_of(m_objectBuffer.begin(), m_objectBuffer.begin() + kWexGuardBytes, isGuard) &&
           std::all_of(m_objectBuffer.end() - kWexGuardBytes, m_objectBuffer.end(), isGuard);
}

}  // namespace kel::animengines::test
