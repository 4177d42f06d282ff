// The WAVE parser's chunk walk over any bytes: no read outside the stream, and a layout
// that stays inside it.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "graph/filters/WaveChunks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kel::graph::filters;
    const WaveReadFn read = [&](std::uint64_t position, std::uint32_t n, std::uint8_t* out) {
        if (position > size || n > size - position) return false;
        std::memcpy(out, data + position, n);
        return true;
    };
    const auto layout = walkWaveChunks(read, size);
    if (layout) {
        if (layout->dataOffset > size || layout->dataSize > size - layout->dataOffset) std::abort();
        if (layout->format.nBlockAlign == 0 || layout->dataSize % layout->format.nBlockAlign != 0)
            std::abort();
        if (layout->samples != layout->dataSize / layout->format.nBlockAlign * layout->samplesPerBlock)
            std::abort();
    }
    return 0;
}
