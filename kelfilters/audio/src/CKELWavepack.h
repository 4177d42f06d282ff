#pragma once
// The IMA ADPCM coder host for one re-blocking pass. The coder is linked in, so a host is
// always ready; the operations keep the coder's block layout (step index carried from block
// to block, starting at 0; a trailing partial input block padded with its last sample).

#include <cstddef>
#include <cstdint>

namespace kel::audio {

class CKELWavepack {
public:
    bool IsLoaded() const { return true; }
    // Encodes sampleCount samples into whole blocks of blockSize bytes, as many as outCapacity
    // holds. Returns the bytes written; 0 for a block size below the block head.
    std::size_t Encode(std::uint8_t* out, std::size_t outCapacity, const std::int16_t* pcm,
                       std::size_t sampleCount, std::size_t blockSize, std::size_t& samplesConsumed) const;
    // Decodes the whole blocks of the input, as many as outCapacity samples hold. Returns the
    // samples written; 0 for a block size below the block head.
    std::size_t Decode(std::int16_t* out, std::size_t outCapacity, const std::uint8_t* adpcm,
                       std::size_t byteCount, std::size_t blockSize, std::size_t& bytesConsumed) const;
};

}  // namespace kel::audio
