// One run of the Wex engine over a stream: loaded at the stream's screen size, then every frame
// rendered once into a frame buffer of ours, so that a stream that fails on a later frame fails
// here. The engine serves one stream at a time in a process: the run holds the clients' lock
// throughout (a playing animation filter of the same process takes the engine back after it) and
// drops the engine's hold on our buffers and callback before it returns.

#include <algorithm>
#include <cstring>
#include <optional>

#include "animengines/WexClientLock.h"
#include "animengines/WexEngine.h"
#include "kelconvert/WexContent.h"

namespace kel::widget {

namespace {

using namespace kel::animengines;

constexpr std::size_t kObjectBufferBytes = 0x8000;
constexpr std::size_t kWorkBufferBytes = 0x40000;
constexpr std::int32_t kOutputBitsPerPixel = 8;
// Without a type-1 record the engine is set up for the largest screen a stream can name.
constexpr std::int32_t kDefaultScreenSide = 255;
// A pixel takes at most this many bits in a frame the engine renders.
constexpr std::uint32_t kMaxFrameBitsPerPixel = 32;

// Serves the engine's requests from the stream and keeps what it reports.
struct EngineClient {
    std::span<const std::uint8_t> stream;
    std::optional<EngineResumePoint> pending;
    std::optional<unsigned> final;
    std::optional<WexHeaderInfo> header;
    WexRenderEntry render{};
    std::uint8_t* frame = nullptr;  // the buffer of the frame being rendered
    std::size_t frameBytes = 0;
    bool broken = false;  // a request outside the stream or a frame outside our buffer

    static void callback(unsigned kind, EngineHandle handle, void* data) {
        reinterpret_cast<EngineClient*>(handle)->onEvent(kind, data);
    }

    void onEvent(unsigned kind, void* data) {
        switch (kind) {
            case WEX_KEL_GET_DATA: {
                const auto* request = static_cast<const EngineDataRequest*>(data);
                if (request == nullptr || request->offset > stream.size()) {
                    broken = true;
                    break;
                }
                const std::size_t count =
                    std::min<std::size_t>(request->count, stream.size() - request->offset);
                if (count != 0) std::memcpy(request->buffer, stream.data() + request->offset, count);
                if (request->continuation != nullptr)
                    pending = EngineResumePoint{request->continuation, request->runId};
                break;
            }
            case WEX_KEL_YIELD:
                if (data != nullptr) pending = *static_cast<const EngineResumePoint*>(data);
                break;
            case WEX_KEL_HEADER:
                // The pointers in the record are the engine's and are not kept.
                if (data != nullptr) header = *static_cast<const WexHeaderInfo*>(data);
                break;
            case WEX_KEL_LOADED:
                if (data != nullptr) render = *static_cast<const WexRenderEntry*>(data);
                final = kind;
                pending.reset();
                break;
            case WEX_KEL_FRAME: {
                // The frame the engine reports must be the one it was given, within its size.
                const auto* info = static_cast<const WexFrameInfo*>(data);
                if (info == nullptr || info->frameBuffer != frame || info->frameSize > frameBytes)
                    broken = true;
                final = kind;
                pending.reset();
                break;
            }
            case WEX_KEL_FAIL:
            case WEX_KEL_ABORT:
            default:
                final = kind;
                pending.reset();
                break;
        }
    }

    // Continuations until the phase ends; the phase's last event, none when the run stalls.
    std::optional<unsigned> pump() {
        while (!final && pending && !broken) {
            const EngineResumePoint next = *pending;
            pending.reset();
            next.continuation(next.runId);
        }
        return broken ? std::nullopt : final;
    }
};

// Drops the engine's hold on the run's buffers and callback, whatever state the run is in.
class EngineRelease {
public:
    ~EngineRelease() {
        wex_engine_init(WexConfig{0, 0, kOutputBitsPerPixel, nullptr, nullptr}, nullptr, 0, nullptr, 0);
    }
};

[[noreturn]] void engineFailed() {
    throw WexContentError(kWexEngineFailText);
}

}  // namespace

WexRunInfo runWexEngine(std::span<const std::uint8_t> wex) {
    std::int32_t width = kDefaultScreenSide, height = kDefaultScreenSide;
    getWexScreenSize(wex, width, height);

    std::vector<std::uint8_t> objects(kObjectBufferBytes), work(kWorkBufferBytes);
    EngineClient client;
    client.stream = wex;
    {
        const std::lock_guard clients(wexClientLock());
        EngineRelease release;
        wex_engine_init(WexConfig{width, height, kOutputBitsPerPixel, nullptr, nullptr}, objects.data(),
                        objects.size(), work.data(), work.size());
        wex_engine_decode(reinterpret_cast<EngineHandle>(&client), EngineClient::callback);
        if (client.pump() != WEX_KEL_LOADED || !client.header || client.render.render == nullptr)
            engineFailed();

        const WexHeaderInfo& header = *client.header;
        if (header.frameCount > kWexMaxFrames || header.bitsPerPixel == 0 ||
            header.bitsPerPixel > kMaxFrameBitsPerPixel)
            engineFailed();
        const std::size_t rowBytes = (static_cast<std::size_t>(width) * header.bitsPerPixel + 7) / 8;
        std::vector<std::uint8_t> frame(
            std::max<std::size_t>(rowBytes * static_cast<std::size_t>(height), 1));
        client.frame = frame.data();
        client.frameBytes = frame.size();
        for (std::uint32_t index = 0; index < header.frameCount; ++index) {
            client.final.reset();
            client.pending.reset();
            client.render.render(index, frame.data(), client.render.runId);
            if (client.pump() != WEX_KEL_FRAME) engineFailed();
        }
    }

    WexRunInfo info;
    info.width = static_cast<std::int32_t>(client.header->width);
    info.height = static_cast<std::int32_t>(client.header->height);
    info.frameDelays.reserve(client.header->frameCount);
    for (std::uint32_t index = 0; index < client.header->frameCount; ++index)
        info.frameDelays.push_back(static_cast<std::int32_t>(
            std::min<std::uint32_t>(client.header->frameDelays[index], 0x7FFFFFFF)));
    return info;
}

}  // namespace kel::widget
