#pragma once
// A client of the engines for the tests and fuzzers: serves data requests from memory, records
// every event, and calls the stored continuation until a final kind arrives. Thread-safe, since a
// superseded run's abort arrives on the thread that started the new run.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "animengines/EngineProtocol.h"

namespace kel::animengines {

// The event kinds of one engine as the pump needs them; -1 where the engine has no such kind.
struct EngineKinds {
    int putData;
    int text;
    int header;
    std::uint32_t headerSize;  // bytes of the header record
    int getSize;
    int getData;
    bool synchronousRequests;  // requests are served inside the callback and carry no continuation
    int yield;
    std::vector<int> finalKinds;
    const char* name;  // for the bounds message
};

const EngineKinds& pngKinds();
const EngineKinds& jpegKinds();

struct EngineEvent {
    unsigned kind;
    std::vector<std::uint8_t> bytes;  // output, text and header records; empty otherwise
    std::uint64_t offset = 0;         // data requests: the range asked for
    std::uint64_t count = 0;
};

class EnginePump {
public:
    EnginePump(std::vector<std::uint8_t> input, const EngineKinds& kinds);

    EngineHandle handle() { return reinterpret_cast<EngineHandle>(this); }
    static void callback(unsigned kind, EngineHandle handle, void* data);

    // The total the pump reports on a size request (default: the input's size).
    void setReportedSize(std::uint32_t size);

    // Calls continuations until a final kind arrives. False when the run stalls without one or a
    // request lies outside the input.
    bool pump();

    std::vector<EngineEvent> events() const;
    std::optional<unsigned> finalKind() const;
    std::vector<std::uint8_t> output() const;  // every put-data record, concatenated
    std::string error() const;
    // The continuation of the last request or yield, for tests of stale run ids.
    EngineResumePoint lastContinuation() const;

private:
    void onEvent(unsigned kind, void* data);

    mutable std::mutex m_mutex;
    std::vector<std::uint8_t> m_input;
    const EngineKinds& m_kinds;
    std::uint32_t m_reportedSize;
    std::vector<EngineEvent> m_events;
    std::optional<unsigned> m_final;
    std::optional<EngineResumePoint> m_pending;
    EngineResumePoint m_last;
    std::string m_error;
};

}  // namespace kel::animengines
