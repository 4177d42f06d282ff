// Streams N samples of S bytes through pattern source -> pass-through -> null sink without
// a clock and prints the buffers per second and the allocations made while streaming.
// Usage: graph_delivery N S

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "com/ComPtr.h"
#include "graph/FormatBlocks.h"
#include "graph/testkit/CaptureSink.h"
#include "graph/testkit/PassThrough.h"
#include "graph/testkit/PatternSource.h"
#include "graph/testkit/RecordingEventSink.h"
#include "graph/testkit/Teardown.h"

namespace {
// Raised by every thread that allocates. Relaxed order is enough, because the number is a plain
// count that guards no other data.
std::atomic<long long> g_allocations{0};
}

// Replaces the program's global operator new, so allocations inside the filters count too. The
// standard array form calls this one; direct malloc calls are not counted. A size of 0 asks for 1
// byte, since malloc(0) may return null, which operator new must not.
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
// The sized form has to be replaced as well, so that memory from malloc goes back to free by
// either path.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

int main(int argc, char** argv) {
    using namespace kel::graph;
    using namespace kel::graph::testkit;
    using kel::com::ComPtr;
    if (argc != 3) {
        std::fprintf(stderr, "usage: graph_delivery N S\n");
        return 2;
    }
    const long long count = std::atoll(argv[1]);
    const long size = std::atol(argv[2]);
    if (count <= 0 || size <= 0 || size > (1 << 24)) {
        std::fprintf(stderr, "graph_delivery: N and S must be positive (S at most 16 MiB)\n");
        return 2;
    }

    PatternConfig config;
    config.type = MediaType(MEDIATYPE_Stream, kel::base::GUID_NULL);
    config.count = count;
    config.size = static_cast<LONG>(size);
    config.fill = false;
    config.buffers = 4;
    auto events = ComPtr<RecordingEventSink>::adopt(RecordingEventSink::create());
    auto source = ComPtr<PatternSource>::adopt(PatternSource::create(config));
    auto pass = ComPtr<PassThrough>::adopt(PassThrough::create());
    auto sink = ComPtr<CaptureSink>::adopt(CaptureSink::create(CaptureSink::Keep::CountOnly));
    // Sink first: the loops below then pause and run the receiving filters before the source that
    // feeds them.
    IBaseFilter* chain[] = {sink.get(), pass.get(), source.get()};
    if (source->output()->Connect(pass->input(), nullptr) != kel::base::S_OK ||
        pass->output()->Connect(sink->input(), nullptr) != kel::base::S_OK) {
        std::fprintf(stderr, "graph_delivery: connection failed\n");
        return 1;
    }
    for (IBaseFilter* filter : chain) filter->JoinFilterGraph(events.get(), nullptr);

    // Paused first: threads and buffers exist before the timing starts.
    for (IBaseFilter* filter : chain) filter->Pause();
    // The counter and the clock are read only after this wait, which keeps the start-up out of
    // both figures.
    sink->waitUntil([](const CaptureSink& s) { return s.waits() >= 1; });
    const long long allocationsBefore = g_allocations.load();
    const auto start = std::chrono::steady_clock::now();
    for (IBaseFilter* filter : chain) filter->Run(0);
    // The limit comes to 86,400,000, a day in milliseconds, so long runs are not cut short.
    events->waitFor(EC_COMPLETE, 1, 24 * 3600 * 1000);
    const auto stop = std::chrono::steady_clock::now();
    // Taken before printf, whose own allocations would otherwise count.
    const long long allocations = g_allocations.load() - allocationsBefore;

    const double seconds = std::chrono::duration<double>(stop - start).count();
    std::printf(
        "delivered %lld buffers of %ld bytes in %.3f s: %.0f buffers/s, %lld allocations while streaming\n",
        static_cast<long long>(sink->rendered()), size, seconds,
        static_cast<double>(sink->rendered()) / seconds, allocations);
    for (IBaseFilter* filter : chain) filter->Stop();
    for (IBaseFilter* filter : chain) filter->JoinFilterGraph(nullptr, nullptr);
    disconnectAll({source.get(), pass.get(), sink.get()});
    // Success needs every requested sample at the sink; a run that ended early gives 1.
    return sink->rendered() == count ? 0 : 1;
}
