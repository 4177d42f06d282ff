/*
 * Converts between 16-bit PCM and IMA ADPCM in blocks of a fixed byte size. Both directions do as
 * many blocks as the input and the output room allow, return the amount written and report the
 * input used, so a caller can continue from there. Unusable arguments give 0 for both.
 */
#include "CKELWavepack.h"

#include <algorithm>
#include <span>

#include "wavepack/ImaAdpcm.h"

namespace kel::audio {

using kel::wavepack::imaSamplesPerBlock;
using kel::wavepack::kImaBlockHeaderSize;

std::size_t CKELWavepack::Encode(std::uint8_t* out, std::size_t outCapacity, const std::int16_t* pcm,
                                 std::size_t sampleCount, std::size_t blockSize,
                                 std::size_t& samplesConsumed) const {
    samplesConsumed = 0;
    if (blockSize < kImaBlockHeaderSize || out == nullptr || pcm == nullptr) return 0;
    const std::uint64_t perBlock = imaSamplesPerBlock(blockSize);
    // Rounds up, so a short last block is encoded too: with 505 samples per block, 600 samples
    // make 2 blocks.
    const std::uint64_t inputBlocks = (sampleCount + perBlock - 1) / perBlock;
    const std::uint64_t blocks = std::min<std::uint64_t>(inputBlocks, outCapacity / blockSize);
    // Carried from block to block within one call, starting again at 0 in the next.
    int stepIndex = 0;
    std::size_t position = 0;
    for (std::uint64_t b = 0; b < blocks; ++b) {
        const std::size_t take = std::min<std::size_t>(perBlock, sampleCount - position);
        kel::wavepack::imaEncodeBlock(std::span(pcm + position, take),
                                      std::span(out + b * blockSize, blockSize), stepIndex);
        position += take;
    }
    samplesConsumed = position;
    return blocks * blockSize;
}

std::size_t CKELWavepack::Decode(std::int16_t* out, std::size_t outCapacity, const std::uint8_t* adpcm,
                                 std::size_t byteCount, std::size_t blockSize,
                                 std::size_t& bytesConsumed) const {
    bytesConsumed = 0;
    if (blockSize < kImaBlockHeaderSize || out == nullptr || adpcm == nullptr) return 0;
    const std::uint64_t perBlock = imaSamplesPerBlock(blockSize);
    // Rounds down, so an incomplete block at the end stays unconsumed: 600 bytes in blocks of 256
    // use 512. Capacity here counts samples, not bytes as in Encode.
    const std::uint64_t blocks = std::min<std::uint64_t>(byteCount / blockSize, outCapacity / perBlock);
    for (std::uint64_t b = 0; b < blocks; ++b)
        kel::wavepack::imaDecodeBlock(std::span(adpcm + b * blockSize, blockSize),
                                      std::span(out + b * perBlock, perBlock));
    bytesConsumed = blocks * blockSize;
    return blocks * perBlock;
}

}  // namespace kel::audio
