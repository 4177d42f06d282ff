#pragma once
// The 44-byte header of the plain PCM WAVE files the renderer and the mix write.

#include <cstdint>
#include <vector>

#include "base/WaveHeader.h"
#include "graph/FormatBlocks.h"

namespace kel::graph::filters {

inline constexpr std::size_t kPcmWaveHeaderBytes = 44;
// The most sample bytes such a header can count.
inline constexpr std::uint64_t kMaxPcmWaveDataBytes = kel::base::kMaxWaveDataBytes;

// dataBytes at most kMaxPcmWaveDataBytes; odd data is followed by a pad byte the header counts.
std::vector<std::uint8_t> pcmWaveHeader(const WaveFormatEx& format, std::uint64_t dataBytes);

}  // namespace kel::graph::filters
