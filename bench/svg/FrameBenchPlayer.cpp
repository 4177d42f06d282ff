// The engine's side of the frame benchmark: each document loaded once into an instance that
// fits it to the frame on white, as the player does for svgframe --size, then redrawn whole
// per iteration. An unchanged document would only hand back its last frame, so every
// iteration marks the whole document for redrawing, as a repaint does: the walk clears the
// frame and draws every element again. The paired runs (Paired/...) draw librsvg's frame of
// the same document in turns with the engine's.

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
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

// An instance holding one document at one frame size, checked once: the forced redraw gives
// the whole frame again, not what the buffer held.
class PlayerDrawer final : public kel::svgbench::FrameDrawer {
public:
    PlayerDrawer(const FrameDocument* document, FrameSize size) : arena_(256000) {
        host_.document = document;
        host_.last = svg::SVG_NOTIFY_DOCUMENT_LENGTH;
        svg::SvgConfig config{};
        config.callback = Host::callback;
        config.user = &host_;
        config.arenaBlock = arena_.data();
        config.arenaSize = static_cast<std::uint32_t>(arena_.size());
        config.frameWidth = static_cast<std::uint16_t>(size.width);
        config.frameHeight = static_cast<std::uint16_t>(size.height);
        config.resolution = 90;
        config.background = 0xFFFFFFFF;
        config.uri = "bench.svg";
        config.heapGrow = Host::grow;
        config.heapRelease = Host::release;
        config.fitToFrame = 1;
        instance_ = svg::svgCreate(&config);
        if (instance_ == nullptr || !host_.pump()) {
            error_ = "the engine refused the document";
            return;
        }
        frame_.assign(std::size_t(size.width) * size.height * 4, 0);
        const svg::SvgRenderRequest request{0, frame_.data(), static_cast<std::uint32_t>(frame_.size()), 0};
        if (!svg::svgRenderAt(instance_, &request)) {
            error_ = "the engine did not take the frame";
            return;
        }
        const std::vector<std::uint8_t> first = frame_;
        std::fill(frame_.begin(), frame_.end(), 0);
        if (!draw() || frame_ != first) error_ = "a forced redraw did not give the frame again";
    }
    ~PlayerDrawer() override {
        if (instance_ != nullptr && host_.last != svg::SVG_NOTIFY_FAILED) svg::svgDestroy(instance_);
    }
    PlayerDrawer(const PlayerDrawer&) = delete;
    PlayerDrawer& operator=(const PlayerDrawer&) = delete;

    const std::string& error() const { return error_; }

    // An unchanged document would only hand back its last frame: the whole document is marked
    // for redrawing, as a repaint does, so the walk clears the frame and draws every element.
    bool draw() override {
        instance_->context->documentRedraw = 1;
        svg::svgAdvanceTo(instance_, 0);
        benchmark::DoNotOptimize(host_.frame);
        return host_.last == svg::SVG_NOTIFY_FRAME_READY;
    }

private:
    Host host_;
    std::vector<std::uint8_t> arena_;
    std::vector<std::uint8_t> frame_;
    svg::SvgInstance* instance_ = nullptr;
    std::string error_;
};

void renderWithPlayer(benchmark::State& state, const FrameDocument* document, FrameSize size) {
    PlayerDrawer drawer(document, size);
    if (!drawer.error().empty()) {
        state.SkipWithError(drawer.error().c_str());
        return;
    }
    for (auto _ : state) {
        if (!drawer.draw()) {
            state.SkipWithError("the frame did not render");
            break;
        }
    }
}

double threadMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The player and librsvg in turns, one frame each per iteration (the first of the two
// alternating), so that both meet the same machine load; each frame is timed in the thread's
// processor time. The counters are the medians of each side and their ratio, which
// compare.sh judges per document.
void renderPaired(benchmark::State& state, const FrameDocument* document, FrameSize size) {
    PlayerDrawer player(document, size);
    std::string error = player.error();
    std::unique_ptr<kel::svgbench::FrameDrawer> librsvg;
    if (error.empty()) librsvg = kel::svgbench::librsvgDrawer(*document, size, &error);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<double> ours;
    std::vector<double> peer;
    bool oursFirst = true;
    const auto timed = [](kel::svgbench::FrameDrawer& drawer, std::vector<double>& times) {
        const double start = threadMicroseconds();
        const bool drawn = drawer.draw();
        times.push_back(threadMicroseconds() - start);
        return drawn;
    };
    for (auto _ : state) {
        const bool drawn = oursFirst ? timed(player, ours) && timed(*librsvg, peer)
                                     : timed(*librsvg, peer) && timed(player, ours);
        if (!drawn) {
            state.SkipWithError("a frame did not render");
            return;
        }
        oursFirst = !oursFirst;
    }
    if (ours.empty() || peer.empty()) return;
    const double oursMedian = median(std::move(ours));
    const double peerMedian = median(std::move(peer));
    state.counters["player_us"] = oursMedian;
    state.counters["librsvg_us"] = peerMedian;
    state.counters["ratio"] = oursMedian / peerMedian;
}

const bool registered = [] {
    for (const FrameDocument& document : kel::svgbench::frameDocuments())
        for (FrameSize size : kel::svgbench::kFrameSizes)
            benchmark::RegisterBenchmark(kel::svgbench::frameBenchmarkName("player", document, size).c_str(),
                                         renderWithPlayer, &document, size)
                ->Unit(benchmark::kMicrosecond);
    for (const FrameDocument& document : kel::svgbench::frameDocuments())
        for (FrameSize size : kel::svgbench::kFrameSizes)
            benchmark::RegisterBenchmark(("Paired/" + std::to_string(size.width) + "x" +
                                          std::to_string(size.height) + "/" + document.name)
                                             .c_str(),
                                         renderPaired, &document, size)
                ->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace
