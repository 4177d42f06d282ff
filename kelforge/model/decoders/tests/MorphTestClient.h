#pragma once
// A client of the morph engine for the tests, the fuzz target and the benchmark: serves
// data requests from memory, logs every event and request, keeps a copy of each frame delivered,
// and calls the continuation it was given until a final kind arrives. Thread-safe: a run ended by
// another thread's entry receives its MORPH_KEL_ABORT on that thread.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kelforgedecoders/MorphEngine.h"

namespace kel::forge::test {

struct MorphShapeCopy {
    std::uint8_t type = 0;
    std::uint32_t pen = 0;
    std::uint32_t fill = 0;
    std::uint8_t width = 0;
    std::vector<MorphPoint> points;
};

struct MorphFrameCopy {
    std::uint32_t background = 0;
    std::uint16_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    std::vector<MorphShapeCopy> shapes;
};

bool operator==(const MorphShapeCopy& a, const MorphShapeCopy& b);
bool operator==(const MorphFrameCopy& a, const MorphFrameCopy& b);

struct MorphRequest {
    std::uint32_t offset;
    std::uint32_t count;
};

class MorphTestClient {
public:
    explicit MorphTestClient(std::vector<std::uint8_t> stream);
    // Ends a run still waiting on this client, so that the engine keeps no callback into it.
    ~MorphTestClient();
    MorphTestClient(const MorphTestClient&) = delete;
    MorphTestClient& operator=(const MorphTestClient&) = delete;

    animengines::EngineHandle handle() { return reinterpret_cast<animengines::EngineHandle>(this); }
    static void callback(unsigned kind, animengines::EngineHandle handle, void* data);

    // morphdec_setup with a work buffer of this client's.
    void setup(std::uint32_t width, std::uint32_t height, std::size_t workSize = 65536);
    // morphdec_start, then the pump: MORPH_KEL_HEADER, or the kind the run ended with.
    std::optional<unsigned> start();
    // morphdec_frame, then the pump: MORPH_KEL_FRAME, or the kind the run ended with.
    std::optional<unsigned> frame(std::uint32_t number);
    // The entries without the pump.
    void beginStart();
    void beginFrame(std::uint32_t number);
    // Calls continuations until a final kind arrives; false when the run stalls without one.
    bool pump();
    // Calls at most `steps` continuations.
    void pumpSteps(int steps);

    void setReportedSize(std::uint32_t size);

    std::vector<unsigned> kinds() const;
    std::vector<MorphRequest> requests() const;
    void clearLog();
    std::optional<unsigned> finalKind() const;
    std::uint32_t errorCode() const;  // of the last MORPH_KEL_FAIL
    std::optional<MorphHeader> header() const;
    std::optional<MorphFrameCopy> lastFrame() const;
    animengines::EngineResumePoint lastContinuation() const;
    bool requestsInside() const;  // every request lay within the length reported

private:
    void onEvent(unsigned kind, void* data);

    mutable std::mutex m_mutex;
    std::vector<std::uint8_t> m_stream;
    std::vector<std::uint8_t> m_work;
    std::uint32_t m_reportedSize;
    std::vector<unsigned> m_kinds;
    std::vector<MorphRequest> m_requests;
    std::optional<unsigned> m_final;
    std::optional<animengines::EngineResumePoint> m_pending;
    animengines::EngineResumePoint m_last;
    std::uint32_t m_error = 0;
    std::optional<MorphHeader> m_header;
    std::optional<MorphFrameCopy> m_frame;
    bool m_requestsInside = true;
};

}  // namespace kel::forge::test
