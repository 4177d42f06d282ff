// The engine's side of the frame benchmark: each document loaded once into an instance that
// fits it to the frame on white, as the player does for svgframe --size, then redrawn whole
// per iteration. An unchanged document would only hand back its last frame, so every
// iteration marks the whole document for redrawing, as a repaint does: the walk clears the
// frame and draws every element again.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FrameDocuments.h"
#include "SvgContext.h"
#include "SvgInstance.h"
#include "svg/SvgEngine.h"

namespace {

using kel::svgbench::FrameDocument;
using kel::svgbench::FrameSize;
namespace svg = kel::svg;

// What the instance's notifications left.
struct Host {
    const FrameDocument* document = nullptr;
    std::int32_t last = svg::SVG_NOTIFY_FAILED;
    svg::SvgContinuation next{nullptr, nullptr};
    void* frame = nullptr;

    static void callback(std::int32_t type, void* user, void* data) {
        auto* host = static_cast<Host*>(user);
        host->last = type;
        const std::string& bytes = host->document->bytes;
        switch (type) {
            case svg::SVG_NOTIFY_DOCUMENT_LENGTH:
                if (data != nullptr)
                    *static_cast<std::uint32_t*>(data) = static_cast<std::uint32_t>(bytes.size());
                break;
            case svg::SVG_NOTIFY_DATA_REQUEST: {
                auto* feed = static_cast<svg::SvgFeed*>(data);
                host->next = feed->continuation;
                if (feed->offset < bytes.size())
                    std::memcpy(feed->data, bytes.data() + feed->offset,
                                std::min<std::size_t>(feed->chunk, bytes.size() - feed->offset));
                break;
            }
            case svg::SVG_NOTIFY_YIELD:
                host->next = *static_cast<svg::SvgContinuation*>(data);
                break;
            case svg::SVG_NOTIFY_FRAME_READY:
                host->frame = static_cast<svg::SvgFrameReady*>(data)->frame;
                break;
            default:
                break;
        }
    }
    static void* grow(void*, std::size_t bytes) { return std::malloc(bytes); }
    static void release(void*, void* block) { std::free(block); }

    // Steps the instance until it is ready; false when it stopped short.
    bool pump() {
        while (last != svg::SVG_NOTIFY_READY) {
            if (last == 3 || last == 5 || last == 6 || last == svg::SVG_NOTIFY_FAILED ||
                next.function == nullptr)
                return false;
            const svg::SvgContinuation step = next;
            next = {nullptr, nullptr};
            step.function(step.argument);
        }
        return true;
    }
};

void renderWithPlayer(benchmark::State& state, const FrameDocument* document, FrameSize size) {
    Host host;
    host.document = document;
    host.last = svg::SVG_NOTIFY_DOCUMENT_LENGTH;
    std::vector<std::uint8_t> arena(256000);
    svg::SvgConfig config{};
    config.callback = Host::callback;
    config.user = &host;
    config.arenaBlock = arena.data();
    config.arenaSize = static_cast<std::uint32_t>(arena.size());
    config.frameWidth = static_cast<std::uint16_t>(size.width);
    config.frameHeight = static_cast<std::uint16_t>(size.height);
    config.resolution = 90;
    config.background = 0xFFFFFFFF;
    config.uri = "bench.svg";
    config.heapGrow = Host::grow;
    config.heapRelease = Host::release;
    config.fitToFrame = 1;
    svg::SvgInstance* instance = svg::svgCreate(&config);
    if (instance == nullptr || !host.pump()) {
        state.SkipWithError("the engine refused the document");
        if (instance != nullptr && host.last != svg::SVG_NOTIFY_FAILED) svg::svgDestroy(instance);
        return;
    }
    std::vector<std::uint8_t> frame(std::size_t(size.width) * size.height * 4);
    const svg::SvgRenderRequest request{0, frame.data(), static_cast<std::uint32_t>(frame.size()), 0};
    if (!svg::svgRenderAt(instance, &request)) {
        state.SkipWithError("the engine did not take the frame");
        svg::svgDestroy(instance);
        return;
    }
    // The forced redraw must give the whole frame again, not what the buffer held.
    const std::vector<std::uint8_t> first = frame;
    std::fill(frame.begin(), frame.end(), 0);
    instance->context->documentRedraw = 1;
    svg::svgAdvanceTo(instance, 0);
    if (host.last != svg::SVG_NOTIFY_FRAME_READY || frame != first) {
        state.SkipWithError("a forced redraw did not give the frame again");
        if (host.last != svg::SVG_NOTIFY_FAILED) svg::svgDestroy(instance);
        return;
    }
    for (auto _ : state) {
        instance->context->documentRedraw = 1;
        svg::svgAdvanceTo(instance, 0);
        if (host.last != svg::SVG_NOTIFY_FRAME_READY) {
            state.SkipWithError("the frame did not render");
            break;
        }
        benchmark::DoNotOptimize(host.frame);
    }
    if (host.last != svg::SVG_NOTIFY_FAILED) svg::svgDestroy(instance);
}

const bool registered = [] {
    for (const FrameDocument& document : kel::svgbench::frameDocuments())
        for (FrameSize size : kel::svgbench::kFrameSizes)
            benchmark::RegisterBenchmark(kel::svgbench::frameBenchmarkName("player", document, size).c_str(),
                                         renderWithPlayer, &document, size)
                ->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace
