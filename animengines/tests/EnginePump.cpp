/*
 * Plays the client side of an engine run: the engine's callback lands in onEvent, which answers
 * size and data requests from memory and records the event, while pump resumes the run from
 * outside the callback. The two meet in m_pending, the one continuation still to be called. A
 * final kind ends the run and nothing clears it, so a pump follows a single run.
 */
#include "EnginePump.h"

#include <algorithm>
#include <cstring>

namespace kel::animengines {

const EngineKinds& pngKinds() {
    static const EngineKinds kinds{PNG_KEL_PUT_DATA,
                                   PNG_KEL_TEXT,
                                   PNG_KEL_HEADER,
                                   sizeof(PngHeader),
                                   PNG_KEL_GET_SIZE,
                                   PNG_KEL_GET_DATA,
                                   false,
                                   PNG_KEL_YIELD,
                                   {PNG_KEL_DONE, PNG_KEL_ABORT, PNG_KEL_FAIL},
                                   "PNG_KEL_GET_DATA"};
    return kinds;
}

// With no yield kind and requests served inside the callback, no continuation is left for pump to
// call: it just reports whether a final kind has already come.
const EngineKinds& jpegKinds() {
    static const EngineKinds kinds{JPEG_KEL_PUT_DATA,
                                   -1,
                                   JPEG_KEL_HEADER,
                                   sizeof(JpegHeader),
                                   JPEG_KEL_GET_SIZE,
                                   JPEG_KEL_GET_DATA,
                                   true,
                                   -1,
                                   {JPEG_KEL_DONE, JPEG_KEL_ABORT, JPEG_KEL_FAIL},
                                   "JPEG_KEL_GET_DATA"};
    return kinds;
}

// input has been moved from by the time the size is taken, so it comes from m_input, which is
// declared and so initialised first. kinds is held by reference and must outlive the pump.
EnginePump::EnginePump(std::vector<std::uint8_t> input, const EngineKinds& kinds)
    : m_input(std::move(input)), m_kinds(kinds), m_reportedSize(static_cast<std::uint32_t>(m_input.size())) {}

void EnginePump::callback(unsigned kind, EngineHandle handle, void* data) {
    reinterpret_cast<EnginePump*>(handle)->onEvent(kind, data);
}

// Changes just the answer to size requests; data requests are still checked against the real
// input.
void EnginePump::setReportedSize(std::uint32_t size) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_reportedSize = size;
}

void EnginePump::onEvent(unsigned kind, void* data) {
    std::lock_guard<std::mutex> guard(m_mutex);
    EngineEvent event{kind, {}};
    // Signed, so that it compares with the -1 of kinds an engine lacks.
    const int k = static_cast<int>(kind);
    if (k == m_kinds.putData || k == m_kinds.text) {
        const auto* output = static_cast<const EngineOutput*>(data);
        event.bytes.assign(output->data, output->data + output->length);
    } else if (k == m_kinds.header) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        event.bytes.assign(bytes, bytes + m_kinds.headerSize);
    } else if (k == m_kinds.getSize) {
        *static_cast<std::uint32_t*>(data) = m_reportedSize;
    } else if (k == m_kinds.getData) {
        auto* request = static_cast<EngineDataRequest*>(data);
        event.offset = request->offset;
        event.count = request->count;
        if (request->offset > m_input.size()) {
            m_error = std::string(m_kinds.name) + " requested data outside bounds of the data image";
        } else {
            // An offset equal to the input's size is allowed and copies nothing; a count that
            // reaches past the end is cut short.
            const std::size_t count = std::min<std::size_t>(request->count, m_input.size() - request->offset);
            std::memcpy(request->buffer, m_input.data() + request->offset, count);
            if (!m_kinds.synchronousRequests && request->continuation != nullptr) {
                // pump uses up m_pending, while m_last stays for lastContinuation.
                m_last = EngineResumePoint{request->continuation, request->runId};
                m_pending = m_last;
            }
        }
    } else if (k == m_kinds.yield) {
        m_last = *static_cast<const EngineResumePoint*>(data);
        m_pending = m_last;
    }
    if (std::find(m_kinds.finalKinds.begin(), m_kinds.finalKinds.end(), k) != m_kinds.finalKinds.end()) {
        m_final = kind;
        m_pending.reset();
    }
    m_events.push_back(std::move(event));
}

bool EnginePump::pump() {
    for (;;) {
        EngineResumePoint next;
        {
            // The continuation is taken out before it is called, because the call may store the
            // next one through onEvent; clearing afterwards would lose it. The mutex isn't
            // recursive, so a call under it would also deadlock on a callback from this thread. A
            // final kind outranks an error here, so error() needs its own check.
            std::lock_guard<std::mutex> guard(m_mutex);
            if (m_final) return true;
            if (!m_error.empty() || !m_pending) return false;
            next = *m_pending;
            m_pending.reset();
        }
        // Never under the pump's lock: the engine may call back into this pump from another thread.
        next.continuation(next.runId);
    }
}

std::vector<EngineEvent> EnginePump::events() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_events;
}

std::optional<unsigned> EnginePump::finalKind() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_final;
}

std::vector<std::uint8_t> EnginePump::output() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<std::uint8_t> bytes;
    for (const EngineEvent& event : m_events) {
        if (static_cast<int>(event.kind) == m_kinds.putData)
            bytes.insert(bytes.end(), event.bytes.begin(), event.bytes.end());
    }
    return bytes;
}

std::string EnginePump::error() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_error;
}

EngineResumePoint EnginePump::lastContinuation() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_last;
}

}  // namespace kel::animengines
