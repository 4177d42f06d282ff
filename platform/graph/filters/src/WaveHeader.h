#pragma once
// The 44-byte header of a plain PCM WAVE file: RIFF, a 16-byte fmt chunk, the data chunk.

#include <array>
#include <cstdint>

#include "graph/FormatBlocks.h"

namespace kel::graph::filters {

inline constexpr std::size_t kPcmWaveHeaderBytes = 44;
// The most sample bytes such a header can count.
inline constexpr std::uint64_t kMaxPcmWaveDataBytes = 0xFFFFFFFFull - 36;

// dataBytes at most kMaxPcmWaveDataBytes.
std::array<std::uint8_t, kPcmWaveHeaderBytes> pcmWaveHeader(const WaveFormatEx& format,
                                                            std::uint64_t dataBytes);

}  // namespace kel::graph::filters
