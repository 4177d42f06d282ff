#pragma once
// A client of the Wex engine for the tests, the fuzz target and the benchmarks: serves requests from
// memory, records every event, and pumps the continuation until the phase ends (loaded, frame,
// failure or abort). Thread-safe like EnginePump: a superseding run's abort may come from another
// thread.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "animengines/WexEngine.h"

namespace kel::animengines::test {

inline constexpr std::size_t kWexObjectBufferSize = 0x40000;
inline constexpr std::size_t kWexWorkBufferSize = 0x8000;
inline constexpr std::size_t kWexGuardBytes = 64;
inline constexpr std::uint8_t kWexGuard = 0xa5;

struct WexHeaderCopy {
    WexHeaderInfo info{};
    std::vector<std::uint8_t> palette;      // paletteEntries * 3 bytes
    std::vector<std::uint8_t> transparent;  // raw entries
};

class WexTestClient {
public:
    explicit WexTestClient(std::vector<std::uint8_t> stream);
    // Lets a loaded stream go (stop, then the continuation) so the engine keeps no callback into it.
    ~WexTestClient();
    WexTestClient(const WexTestClient&) = delete;
    WexTestClient& operator=(const WexTestClient&) = delete;

    EngineHandle handle() { return reinterpret_cast<EngineHandle>(this); }
    static void callback(unsigned kind, EngineHandle handle, void* data);

    // wex_engine_init with these buffers and `config`, then wex_engine_decode, then pump.
    std::optional<unsigned> load(const WexConfig& config, std::size_t objectBufferSize = kWexObjectBufferSize,
                                 std::size_t workBufferSize = kWexWorkBufferSize);
    // Starts the decode only (init done by the caller); then pump() as wanted.
    void start();
    // Renders one frame into `frame` through the entry handed out with WEX_KEL_LOADED.
    std::optional<unsigned> render(std::uint32_t frameIndex, std::uint8_t* frame);
    // Calls continuations until the phase ends. False when the run stalls or a request lies outside
    // the stream.
    bool pump();
    // Calls at most `steps` continuations.
    void pumpSteps(int steps);

    std::vector<unsigned> kinds() const;
    std::optional<unsigned> finalKind() const;
    std::optional<WexHeaderCopy> header() const;
    std::vector<WexFrameInfo> frames() const;
    std::optional<WexRenderEntry> renderEntry() const;
    EngineResumePoint lastContinuation() const;
    std::string error() const;
    bool requestsInside() const;  // every request lay within the stream

    std::uint8_t* objectBuffer() { return m_objectBuffer.data() + kWexGuardBytes; }
    bool guardsIntact() const;
    std::vector<std::uint8_t>& workBuffer() { return m_workBuffer; }

private:
    void onEvent(unsigned kind, void* data);

    mutable std::mutex m_mutex;
    std::vector<std::uint8_t> m_stream;
    std::vector<std::uint8_t> m_objectBuffer;
    std::size_t m_objectBufferSize = 0;
    std::vector<std::uint8_t> m_workBuffer;
    std::vector<unsigned> m_kinds;
    std::optional<unsigned> m_final;
    std::optional<EngineResumePoint> m_pending;
    EngineResumePoint m_last;
    std::optional<WexHeaderCopy> m_header;
    std::vector<WexFrameInfo> m_frames;
    std::optional<WexRenderEntry> m_render;
    std::string m_error;
    bool m_requestsInside = true;
};

}  // namespace kel::animengines::test
