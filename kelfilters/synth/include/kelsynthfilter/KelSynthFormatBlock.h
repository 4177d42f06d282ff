#pragma once
// The synth filter's reading of a KelSynthFormat block: the server, the polyphony word
// and the DLS banks, each length checked against what remains of the block.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/Guid.h"

namespace kel::synthfilter {

struct SynthFormatBlock {
    kel::base::GUID server;
    std::int32_t polyphony = 0;
    std::vector<std::span<const std::uint8_t>> banks;  // into the block
};

// None for a block that is too short, names no synthesizer server of the family, or
// whose bank count or lengths run past its end. Banks are read only with withBanks.
std::optional<SynthFormatBlock> readSynthFormatBlock(std::span<const std::uint8_t> block, bool withBanks);

}  // namespace kel::synthfilter
