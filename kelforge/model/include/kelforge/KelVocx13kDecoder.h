#pragma once
// 13K speech packets (35 bytes, rate byte and full-rate payload) back to 8000 Hz PCM.

#include <cstdint>
#include <span>
#include <vector>

namespace kel::forge {

class KelVocx13kDecoder {
public:
    // 160 samples for each whole packet; trailing bytes are ignored. rate becomes 8000.
    static void decode(std::vector<std::int16_t>& samples, std::int32_t& rate,
                       std::span<const std::uint8_t> packets);
};

}  // namespace kel::forge
