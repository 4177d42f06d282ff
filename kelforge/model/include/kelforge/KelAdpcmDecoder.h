#pragma once
// IMA ADPCM blocks (WAVE format tag 0x11, mono) back to 16-bit PCM through the wavepack coder
// plug-in, loaded by file name with a process-wide use count.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace kel::forge {

class KelAdpcmDecoder {
public:
    // The plug-in in the suite's library folder.
    static std::filesystem::path defaultLibrary();

    // Takes one use of the plug-in, loading it and taking a coder on the first use. Raises
    // 10129 (not loaded), 10130 (no "allocCoder") or 10131 (no coder) with the use given back.
    static void configure(const std::filesystem::path& libraryFile);
    // Gives one use back; the last gives the coder to "freeCoder" and unloads the plug-in.
    static void release();
    // Uses taken and not given back.
    static std::int32_t useCount();

    // configure, then the whole blocks of adpcm, 2 x blockAlign - 7 samples each (a partial
    // block at the end is ignored), then release. Raises 69021 for a block size below 4.
    static void decode(std::vector<std::int16_t>& samples, std::span<const std::uint8_t> adpcm,
                       const std::filesystem::path& libraryFile, std::int32_t blockAlign);
    static void decode(std::vector<std::int16_t>& samples, std::span<const std::uint8_t> adpcm,
                       std::int32_t blockAlign) {
        decode(samples, adpcm, defaultLibrary(), blockAlign);
    }
};

}  // namespace kel::forge
