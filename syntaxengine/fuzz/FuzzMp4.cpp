// Random bytes through the MP4 box walker.

#include <cstddef>
#include <cstdint>
#include <span>

#include "syntaxengine/Mp4BoxWalker.h"

// Traps when the walker calls a file valid without having found its target, or lists a box
// starting at or beyond the input's end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kel::syntaxengine::Mp4BoxWalker walker(std::span<const std::uint8_t>(data, size));
    if (walker.isValid() && !walker.isFound()) __builtin_trap();
    for (const kel::syntaxengine::Mp4Box& box : walker.boxes()) {
        if (box.offset >= size) __builtin_trap();
    }
    return 0;
}
