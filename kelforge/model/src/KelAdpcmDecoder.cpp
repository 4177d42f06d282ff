#include "kelforge/KelAdpcmDecoder.h"

#include <string>

#include "kelforge/ModelError.h"
#include "wavepack/ImaAdpcm.h"

namespace kel::forge {

void KelAdpcmDecoder::decode(std::vector<std::int16_t>& samples, std::span<const std::uint8_t> adpcm,
                             std::int32_t blockAlign) {
    if (blockAlign < static_cast<std::int32_t>(kel::wavepack::kImaBlockHeaderSize))
        throw KelModelError(msg::kAdpcmParameters, "block size " + std::to_string(blockAlign));
    const auto block = static_cast<std::size_t>(blockAlign);
    const std::size_t perBlock = kel::wavepack::imaSamplesPerBlock(block);
    const std::size_t blocks = adpcm.size() / block;
    samples.assign(blocks * perBlock, 0);
    for (std::size_t b = 0; b < blocks; ++b)
        kel::wavepack::imaDecodeBlock(adpcm.subspan(b * block, block),
                                      std::span(samples).subspan(b * perBlock, perBlock));
}

}  // namespace kel::forge
