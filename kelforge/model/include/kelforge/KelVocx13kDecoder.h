#pragma once
// 13K speech packets (35 bytes, rate byte and full-rate payload) back to 8000 Hz PCM through the
// speech-codec plug-in, loaded by file name with a process-wide use count.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace kel::forge {

class KelVocx13kDecoder {
public:
    // The plug-in in the suite's library folder.
    static std::filesystem::path defaultLibrary();

    // Takes one use of the plug-in, loading it and creating its codec on the first use. Raises
    // 10100 (not loaded), 10101 (no "VocolibCreateInstance") or 10102 (no codec) with the use
    // given back.
    static void configure(const std::filesystem::path& libraryFile);
    // Gives one use back; the last releases the codec and unloads the plug-in.
    static void release();
    // Uses taken and not given back.
    static std::int32_t useCount();

    // configure, then 160 samples for each whole packet (trailing bytes are ignored), then
    // release. rate becomes 8000.
    static void decode(std::vector<std::int16_t>& samples, std::int32_t& rate,
                       std::span<const std::uint8_t> packets, const std::filesystem::path& libraryFile);
    static void decode(std::vector<std::int16_t>& samples, std::int32_t& rate,
                       std::span<const std::uint8_t> packets) {
        decode(samples, rate, packets, defaultLibrary());
    }
};

}  // namespace kel::forge
