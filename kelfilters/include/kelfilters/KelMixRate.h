#pragma once
// The sampling rate the audio mixer of a Kel file works at: the highest rate among the
// played, unchained wave packets of the first track (an AAC packet's from its ADTS
// header), 0 when there is none.

#include <cstdint>

#include "kelmodel/KelFile.h"

namespace kel::filters {

std::uint32_t highestWavePacketRate(const kel::model::KelFile& file);

}  // namespace kel::filters
