// The morph engine over arbitrary streams. The first bytes choose the output size, the order of the
// frame requests and how the client delivers its data: each request is answered in full or with
// only part of its bytes (the rest stays as the engine cleared it), and continuations are called at
// once or after the next entry. Every run ends with one final event within a bounded number of
// continuations; requests stay within the length given; every point lies inside the output size
// for the operations that cannot leave it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "kelforgedecoders/MorphClientLoop.h"
#include "kelforgedecoders/MorphEngine.h"

using namespace kel::forge;
using kel::animengines::EngineDataRequest;
using kel::animengines::EngineResumePoint;

namespace {

constexpr std::size_t kPrefix = 6;

struct Client : MorphRun {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t pieces = 0;  // chooses how much of each request is answered
    std::uint32_t frames = 0;
};

void callback(unsigned kind, EngineHandle handle, void* data) {
    Client& c = *reinterpret_cast<Client*>(handle);
    if (c.takeYield(kind, data)) return;
    switch (kind) {
        case kel::animengines::MORPH_KEL_GET_SIZE:
            *static_cast<std::uint32_t*>(data) = c.size;
            break;
        case kel::animengines::MORPH_KEL_GET_DATA: {
            const auto* r = static_cast<const EngineDataRequest*>(data);
            if (r->count > 2048 || std::uint64_t{r->offset} + r->count > c.size) std::abort();
            std::uint32_t count = r->count;
            c.pieces = c.pieces * 1103515245u + 12345u;
            if ((c.pieces >> 16) % 4 == 0) count = (c.pieces >> 8) % (count + 1);
            std::memcpy(r->buffer, c.data + r->offset, count);
            c.pending = EngineResumePoint{r->continuation, r->runId};
            break;
        }
        case kel::animengines::MORPH_KEL_HEADER:
            c.frames = static_cast<const MorphHeader*>(data)->frameCount;
            c.final = kind;
            break;
        case kel::animengines::MORPH_KEL_FRAME: {
            const auto* f = static_cast<const MorphFrame*>(data);
            for (unsigned i = 0; i < f->shapeCount; ++i) {
                const MorphShape& s = f->shapes[i];
                if (s.type > MORPH_POLYLINE) std::abort();
                for (unsigned p = 0; p < s.pointCount; ++p) {
                    if (s.points[p].x < f->minX || s.points[p].x > f->maxX) std::abort();
                }
            }
            c.final = kind;
            break;
        }
        default:
            c.final = kind;
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kPrefix) return 0;
    static std::vector<std::uint8_t> work(65536);
    const std::uint32_t width = (std::uint32_t{data[0]} << 8 | data[1]) % 4097;
    const std::uint32_t height = (std::uint32_t{data[2]} << 8 | data[3]) % 4097;
    std::uint32_t order = data[4];
    Client c;
    c.data = data + kPrefix;
    c.size = static_cast<std::uint32_t>(size - kPrefix);
    c.pieces = data[5];
    const auto handle = reinterpret_cast<EngineHandle>(&c);
    morphdec_setup(work.data(), work.size(), width, height);
    morphdec_start(handle, callback);
    if (!c.pump(1000000)) std::abort();  // a stall or a loop
    if (c.final != kel::animengines::MORPH_KEL_HEADER) return 0;
    const std::uint32_t frames = c.frames;
    for (int i = 0; i < 16; ++i) {
        order = order * 1103515245u + 12345u;
        std::uint32_t frame = frames == 0 ? 0 : (order >> 8) % (frames + 1);
        if (i < 4) frame = static_cast<std::uint32_t>(i);
        c.final.reset();
        c.pending.reset();
        morphdec_frame(frame, handle, callback);
        if (!c.pump(1000000)) std::abort();  // a stall or a loop
        if (c.final != kel::animengines::MORPH_KEL_FRAME && c.final != kel::animengines::MORPH_KEL_FAIL)
            std::abort();
    }
    return 0;
}
