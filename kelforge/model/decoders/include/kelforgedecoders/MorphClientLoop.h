#pragma once
// The loop of a morph engine client that calls the engine's continuations itself (morphdump, the
// fuzz target, the benchmark): the continuation a request or a yield leaves is kept and called
// until a final kind arrives.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

#include "kelforgedecoders/MorphEngine.h"

namespace kel::forge {

struct MorphRun {
    std::optional<animengines::EngineResumePoint> pending;
    std::optional<unsigned> final;

    // Keeps the continuation of a yield; false for any other kind.
    bool takeYield(unsigned kind, void* event) {
        if (kind != animengines::MORPH_KEL_YIELD) return false;
        pending = *static_cast<const animengines::EngineResumePoint*>(event);
        return true;
    }

    // Answers the size and data requests and keeps the yields of a run over bytes in memory (a
    // request past their end gets what there is); false for any other kind.
    bool serve(unsigned kind, void* event, std::span<const std::uint8_t> bytes) {
        switch (kind) {
            case animengines::MORPH_KEL_GET_SIZE:
                *static_cast<std::uint32_t*>(event) = static_cast<std::uint32_t>(bytes.size());
                return true;
            case animengines::MORPH_KEL_GET_DATA: {
                const auto* r = static_cast<const animengines::EngineDataRequest*>(event);
                if (r->offset < bytes.size()) {
                    const std::size_t n = std::min<std::size_t>(r->count, bytes.size() - r->offset);
                    std::memcpy(r->buffer, bytes.data() + r->offset, n);
                }
                pending = animengines::EngineResumePoint{r->continuation, r->runId};
                return true;
            }
            default:
                return takeYield(kind, event);
        }
    }

    // Calls the continuations until a final kind arrives; false when the run stalls without one
    // or takes more than maxSteps continuations.
    bool pump(std::uint64_t maxSteps = std::numeric_limits<std::uint64_t>::max()) {
        for (std::uint64_t steps = 0; !final; ++steps) {
            if (!pending || steps > maxSteps) return false;
            const animengines::EngineResumePoint next = *pending;
            pending.reset();
            next.continuation(next.runId);
        }
        return true;
    }
};

}  // namespace kel::forge
