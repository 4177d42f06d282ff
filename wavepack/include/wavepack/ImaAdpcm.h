#pragma once
// IMA ADPCM step arithmetic (IMA Recommended Practices for Enhancing Digital Audio Compatibility, 1992)
// and the mono block of WAVE format tag 0x11.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kel::wavepack {

inline constexpr int kImaMaxStepIndex = 88;
// Header: first sample, step index, reserved byte.
inline constexpr std::size_t kImaBlockHeaderSize = 4;

struct ImaState {
    int predictor = 0;
    int stepIndex = 0;
};

// Samples in a block of blockAlign bytes; the caller ensures blockAlign >= kImaBlockHeaderSize.
constexpr std::size_t imaSamplesPerBlock(std::size_t blockAlign) {
    return 2 * blockAlign - 7;
}

// One sample to its four-bit code; the state follows what a decoder reconstructs.
std::uint8_t imaEncodeSample(ImaState& state, int sample);
// One four-bit code to its sample.
std::int16_t imaDecodeSample(ImaState& state, std::uint8_t code);

// Encodes samples (1 .. samples per block of block.size()) into one block, holding the last sample
// where fewer are given. stepIndex enters as the block's starting index and leaves as the next one's.
void imaEncodeBlock(std::span<const std::int16_t> samples, std::span<std::uint8_t> block, int& stepIndex);
// Decodes one whole block into imaSamplesPerBlock(block.size()) samples. A step index byte above 88
// is read as 88.
void imaDecodeBlock(std::span<const std::uint8_t> block, std::span<std::int16_t> samples);

}  // namespace kel::wavepack
