#pragma once
// The PCM the converter and the audio renderer take: 8 or 16 bits, mono or stereo, packed frames.

#include <optional>

#include "graph/FormatBlocks.h"
#include "graph/MediaType.h"

namespace kel::graph::filters {

// The format of an audio type of such PCM, or none.
std::optional<WaveFormatEx> plainPcm(const MediaType& type);

}  // namespace kel::graph::filters
