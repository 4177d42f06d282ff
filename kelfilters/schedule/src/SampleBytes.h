#pragma once
// Helpers of the sample writers: little-endian fields and the kind of an event.

#include <cstdint>

#include "kelmodel/KelBytes.h"
#include "kelmodel/KelError.h"
#include "kelmodel/KelEvent.h"

namespace kel::schedule {

inline void appendInt32(kel::model::KelBytes& out, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

// Written into fields whose value the event leaves undefined: all bits set.
inline constexpr std::int32_t kUndefinedField = -1;

// The event's kind, 0 for an event whose fields name no kind (an animation
// packet of an unknown packet type raises instead of answering).
inline int kindOf(const kel::model::KelEvent& event) {
    try {
        return event.getType();
    } catch (const kel::model::KelLogicError&) {
        return 0;
    }
}

// Model alignment 1-4 as the code 0-3 of a sample; 1 for any other value.
inline std::int32_t alignmentCode(int align) {
    return align >= 1 && align <= 4 ? align - 1 : 1;
}

// Action 1-3 of a picture or animation control as 0-2; 0 for any other.
inline std::int32_t controlActionCode(int action) {
    return action >= 1 && action <= 3 ? action - 1 : 0;
}

}  // namespace kel::schedule
