#include "kelforge/KelVocx13kDecoder.h"

#include "SpeechFrames.h"

namespace kel::forge {

void KelVocx13kDecoder::decode(std::vector<std::int16_t>& samples, std::int32_t& rate,
                               std::span<const std::uint8_t> packets) {
    rate = 8000;
    samples.assign(packets.size() / 35 * 160, 0);
    decodeSpeechFrames(packets, samples);
}

}  // namespace kel::forge
