// A document rendered at two frame sizes, once in one go and once interrupted wherever the
// input's first eight bytes say: both frames must be the same, and closing frees everything.
//   input: 8 bytes of poll answers (one bit per question), then the document.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzHeap.h"
#include "SvgArena.h"
#include "SvgContext.h"
#include "SvgEngineStart.h"

namespace {

using namespace kel::svg;

using fuzz::Heap;

struct Poll {
    std::uint64_t bits;
    std::uint32_t asked;
};

int poll(void* user) {
    auto* p = static_cast<Poll*>(user);
    const std::uint32_t n = p->asked++;
    return (p->bits >> (n % 64)) & 1 ? 1 : 0;
}

// The frame, or an empty one when the document does not load.
std::vector<std::uint32_t> render(const std::uint8_t* document, std::size_t size, std::uint16_t width,
                                  std::uint16_t height, Poll* interrupt) {
    Heap heap;
    std::vector<std::uint64_t> block(1 << 14);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    svgArenaSetHooks(arena, &heap, 1 << 16, fuzz::heapGrow, fuzz::heapRelease);
    std::vector<std::uint32_t> pixels(std::size_t{width} * height, 0);
    SvgContext* context = svgContextCreate(width, height, 90, nullptr, arena, nullptr);
    if (context == nullptr) __builtin_trap();
    SvgParseRequest request{};
    request.uri = "fuzz.svg";
    request.data = document;
    request.length = static_cast<std::uint32_t>(size);
    bool loaded = svgSendMessage(context, SVG_MSG_PARSE_ALL, &request) == SVG_OK;
    if (loaded) {
        SvgFrameBufferParam frame{
            pixels.data(), width, height, static_cast<std::uint32_t>(pixels.size() * 4), nullptr, nullptr};
        svgSendMessage(context, SVG_MSG_SET_FRAME_BUFFER, &frame);
        if (interrupt != nullptr) {
            SvgHookPair hook{reinterpret_cast<void*>(&poll), interrupt};
            svgSendMessage(context, SVG_MSG_SET_RENDER_POLL, &hook);
        }
        SvgStatus status = svgSendMessage(context, SVG_MSG_RENDER, nullptr);
        for (int n = 0; status == SVG_PENDING; ++n) {
            // Every resumed walk enters one element at least: a document has fewer than 2^20.
            if (n > (1 << 20)) __builtin_trap();
            std::uint8_t finish = 0;
            status = svgSendMessage(context, SVG_MSG_RENDER_CONTINUE, &finish);
        }
    } else {
        pixels.clear();
    }
    svgContextDestroy(context);
    if (!svgArenaCheck(arena)) __builtin_trap();
    svgArenaRelease(arena);
    if (heap.blocks != 0) __builtin_trap();
    return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    Poll interrupt{};
    std::memcpy(&interrupt.bits, data, 8);
    const std::uint8_t* document = data + 8;
    const std::size_t length = size - 8;
    static constexpr std::uint16_t kSizes[2][2] = {{64, 48}, {23, 61}};
    for (const auto& frame : kSizes) {
        const std::vector<std::uint32_t> whole = render(document, length, frame[0], frame[1], nullptr);
        interrupt.asked = 0;
        const std::vector<std::uint32_t> steps = render(document, length, frame[0], frame[1], &interrupt);
        if (whole != steps) __builtin_trap();
    }
    return 0;
}
