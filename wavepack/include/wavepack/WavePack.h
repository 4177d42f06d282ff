#pragma once
// The IMA ADPCM coder plug-in as hosts see it. Hosts load the library by absolute path, take a coder
// from allocCoder and give every coder back to freeCoder of the same library before unloading it.
//
// Block layout (WAVE format tag 0x11, mono), blockAlign bytes holding 2 x blockAlign - 7 samples:
// int16 first sample (little-endian), step index 0..88, a zero byte, then the remaining samples as
// four-bit codes, two per byte, the earlier sample in the low nibble.

#include <cstddef>
#include <cstdint>

namespace kel::wavepack {

class IAdpcmCoder {
public:
    virtual ~IAdpcmCoder() = default;

    // Encodes 16-bit mono PCM into whole blocks, the step index carried from block to block and
    // starting at 0. A trailing partial block is padded. With out null, answers the size to reserve:
    // one block more than the input needs. Returns the bytes written; 0 when not one block fits.
    virtual std::size_t encode(std::uint8_t* out, std::size_t outCapacity, const std::int16_t* in,
                               std::size_t sampleCount, std::size_t blockAlign,
                               std::size_t& samplesConsumed) = 0;

    // Decodes the whole blocks of the input; a trailing partial block is left unconsumed. With out
    // null, answers the samples to reserve: one block more than the input holds. Returns the samples
    // written; 0 when not one block fits.
    virtual std::size_t decode(std::int16_t* out, std::size_t outCapacity, const std::uint8_t* in,
                               std::size_t byteCount, std::size_t blockAlign, std::size_t& bytesConsumed) = 0;
};

extern "C" {
// A new coder, or null when memory is short.
[[gnu::visibility("default")]] IAdpcmCoder* allocCoder();
// Destroys a coder from allocCoder; null is ignored.
[[gnu::visibility("default")]] void freeCoder(IAdpcmCoder* coder);
}

using AllocCoderEntry = IAdpcmCoder* (*)();
using FreeCoderEntry = void (*)(IAdpcmCoder*);
inline constexpr const char* kAllocCoderEntryName = "allocCoder";
inline constexpr const char* kFreeCoderEntryName = "freeCoder";

}  // namespace kel::wavepack
