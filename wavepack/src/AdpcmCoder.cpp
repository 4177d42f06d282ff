#include "AdpcmCoder.h"

#include <algorithm>
#include <span>

#include "wavepack/ImaAdpcm.h"

namespace kel::wavepack {

// Block counts stay in 64-bit arithmetic; a blockAlign below the header size has no samples per
// block and is refused like a lack of room.

std::size_t AdpcmCoder::encode(std::uint8_t* out, std::size_t outCapacity, const std::int16_t* in,
                               std::size_t sampleCount, std::size_t blockAlign,
                               std::size_t& samplesConsumed) {
    samplesConsumed = 0;
    if (blockAlign < kImaBlockHeaderSize) return 0;
    const std::uint64_t perBlock = imaSamplesPerBlock(blockAlign);
    const std::uint64_t inputBlocks = sampleCount / perBlock + (sampleCount % perBlock != 0 ? 1 : 0);
    if (out == nullptr) return (inputBlocks + 1) * blockAlign;
    if (in == nullptr) return 0;

    // Only blocks that have input are written, however much room the caller gives.
    const std::uint64_t blocks = std::min<std::uint64_t>(inputBlocks, outCapacity / blockAlign);
    int stepIndex = 0;
    std::size_t position = 0;
    for (std::uint64_t b = 0; b < blocks; ++b) {
        const std::size_t take = std::min<std::size_t>(perBlock, sampleCount - position);
        imaEncodeBlock(std::span(in + position, take), std::span(out + b * blockAlign, blockAlign),
                       stepIndex);
        position += take;
    }
    samplesConsumed = position;
    return blocks * blockAlign;
}

std::size_t AdpcmCoder::decode(std::int16_t* out, std::size_t outCapacity, const std::uint8_t* in,
                               std::size_t byteCount, std::size_t blockAlign, std::size_t& bytesConsumed) {
    bytesConsumed = 0;
    if (blockAlign < kImaBlockHeaderSize) return 0;
    const std::uint64_t perBlock = imaSamplesPerBlock(blockAlign);
    const std::uint64_t inputBlocks = byteCount / blockAlign + (byteCount % blockAlign != 0 ? 1 : 0);
    if (out == nullptr) return (inputBlocks + 1) * perBlock;
    if (in == nullptr) return 0;

    // A trailing partial block is not decoded: its codes were never given.
    const std::uint64_t blocks = std::min<std::uint64_t>(byteCount / blockAlign, outCapacity / perBlock);
    for (std::uint64_t b = 0; b < blocks; ++b) {
        imaDecodeBlock(std::span(in + b * blockAlign, blockAlign), std::span(out + b * perBlock, perBlock));
    }
    bytesConsumed = blocks * blockAlign;
    return blocks * perBlock;
}

}  // namespace kel::wavepack
