#pragma once
// A deliberately plain second implementation of the Wex frame commands, the oracle of the engine's
// renderer: every destination pixel maps through the formulas directly, packed pixels are read and
// written one at a time, and the interior mask is built step by step as written down.

#include <array>
#include <cstdint>
#include <vector>

namespace kel::animengines::test {

struct ReferenceObject {
    bool loaded = false;
    unsigned width = 0, height = 0;
    unsigned keyColour = 0;
    std::vector<std::uint8_t> image;  // packed rows at the frame depth
};

struct ReferenceFrame {
    unsigned width = 0, height = 0, depth = 0;
    std::vector<std::uint8_t> pixels;  // packed rows
};

// Runs a frame record's payload (background, command count, commands) over the objects. False when
// the frame fails (a bad id, short command bytes).
bool referenceRender(ReferenceFrame& frame, const std::vector<std::uint8_t>& payload,
                     const std::array<ReferenceObject, 128>& objects);

}  // namespace kel::animengines::test
