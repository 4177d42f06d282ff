#pragma once
// IMA ADPCM blocks (WAVE format tag 0x11, mono) back to 16-bit PCM.

#include <cstdint>
#include <span>
#include <vector>

namespace kel::forge {

class KelAdpcmDecoder {
public:
    // The whole blocks of adpcm, 2 x blockAlign - 7 samples each; a partial block at the end
    // is ignored. Raises 69021 for a block size below 4.
    static void decode(std::vector<std::int16_t>& samples, std::span<const std::uint8_t> adpcm,
                       std::int32_t blockAlign);
};

}  // namespace kel::forge
