#pragma once
// How often the frame renderer chose each of its drawing routines since the process started: for
// the tests that check every routine is reached, and for the benchmarks.

#include <cstdint>

namespace kel::animengines {

enum class WexRoutine : unsigned {
    Plain8,             // unscaled, unrotated at 8 bits
    Plain8Copy,         // rows copied whole at 8 bits
    PlainPacked,        // unscaled, unrotated at 1, 2 and 4 bits
    PackedAlignedCopy,  // rows copied as whole bytes at 1, 2 and 4 bits
    PackedShiftedCopy,  // rows shifted across byte boundaries at 1, 2 and 4 bits
    PackedMirrorTable,  // mirrored rows through the mirror tables
    Scaled,
    Rotated,
    RotatedScaled,
    Count,
};

std::uint64_t wex_routine_count(WexRoutine routine);

}  // namespace kel::animengines
