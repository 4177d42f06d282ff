#pragma once
// The 13K codec in its fixed full-rate mode: 160 samples to one 35-byte packet and back.

#include <cstdint>
#include <span>

namespace kel::forge {

// frames x 160 samples into frames x 35 bytes.
void encodeSpeechFrames(std::span<const std::int16_t> pcm, std::span<std::uint8_t> packets);
// frames x 35 bytes into frames x 160 samples.
void decodeSpeechFrames(std::span<const std::uint8_t> packets, std::span<std::int16_t> pcm);

}  // namespace kel::forge
