#pragma once
// The chunk walk of a RIFF WAVE stream: 64-bit offsets, pad bytes after odd chunks, a
// data chunk reaching past the end clamped to the bytes there. The format must be PCM
// (8, 16, 24 or 32 bits) or mono IMA ADPCM.

#include <cstdint>
#include <optional>

#include "base/RiffChunk.h"
#include "graph/FormatBlocks.h"

namespace kel::graph::filters {

struct WaveLayout {
    WaveFormatEx format;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataSize = 0;  // whole blocks only
    std::uint64_t samples = 0;   // per channel
    std::uint64_t samplesPerBlock = 1;
};

// Reads n bytes at a position; false when they are not all there.
using WaveReadFn = kel::base::RiffReadFn;

// No value for a stream that is not a usable WAVE stream.
std::optional<WaveLayout> walkWaveChunks(const WaveReadFn& read, std::uint64_t streamSize);

}  // namespace kel::graph::filters
