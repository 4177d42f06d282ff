/*
 * Decodes ADPCM blocks to 16-bit samples through a coder object supplied by a library loaded at
 * run time. The coder sits in one SharedPlugin for the whole process: configure acquires it,
 * release gives it back, and decode calls the one before and the other after its work. Samples are
 * collected in a local buffer, so a failure leaves the caller's vector as it was.
 */
#include "kelforge/KelAdpcmDecoder.h"

#include <string>

#include "SharedPlugin.h"
#include "base/DynamicLibrary.h"
#include "kelforge/ModelError.h"
#include "wavepack/WavePack.h"

namespace kel::forge {

namespace {

using kel::wavepack::IAdpcmCoder;

SharedPlugin<IAdpcmCoder>& plugin() {
    static SharedPlugin<IAdpcmCoder> shared;
    return shared;
}

constexpr std::size_t kBlockHeaderBytes = 4;

}  // namespace

std::filesystem::path KelAdpcmDecoder::defaultLibrary() {
    return kel::base::DynamicLibrary::libraryDirectory() / "libwavepack.so";
}

void KelAdpcmDecoder::configure(const std::filesystem::path& libraryFile) {
    plugin().acquire(
        libraryFile,
        [](const kel::base::DynamicLibrary& library) {
            auto* alloc = library.entry<IAdpcmCoder*()>(kel::wavepack::kAllocCoderEntryName);
            if (alloc == nullptr) throw KelModelError(msg::kAdpcmNoAllocCoder);
            IAdpcmCoder* coder = alloc();
            if (coder == nullptr) throw KelModelError(msg::kAdpcmNoCoder);
            return coder;
        },
        [] { throw KelModelError(msg::kAdpcmNotLoaded); });
}

void KelAdpcmDecoder::release() {
    plugin().release([](const kel::base::DynamicLibrary& library, IAdpcmCoder* coder) {
        // The coder goes back to the library that allocated it, as another allocator could not
        // free it.
        if (auto* free = library.entry<void(IAdpcmCoder*)>(kel::wavepack::kFreeCoderEntryName)) free(coder);
    });
}

std::int32_t KelAdpcmDecoder::useCount() {
    return plugin().uses();
}

void KelAdpcmDecoder::decode(std::vector<std::int16_t>& samples, std::span<const std::uint8_t> adpcm,
                             const std::filesystem::path& libraryFile, std::int32_t blockAlign) {
    if (blockAlign < static_cast<std::int32_t>(kBlockHeaderBytes))
        throw KelModelError(msg::kAdpcmParameters, "block size " + std::to_string(blockAlign));
    configure(libraryFile);
    const auto block = static_cast<std::size_t>(blockAlign);
    // Bytes after the last whole block are not decoded.
    const std::size_t blocks = adpcm.size() / block;
    // Room for one sample from the 4-byte header and two from each byte after it: 1 + 2 * (block -
    // 4). A 256-byte block gives 505, and the smallest, of 4 bytes, gives 1.
    std::vector<std::int16_t> decoded(blocks * (2 * block - 7), 0);
    std::size_t consumed = 0;
    plugin().object()->decode(decoded.data(), decoded.size(), adpcm.data(), blocks * block, block, consumed);
    release();
    samples = std::move(decoded);
}

}  // namespace kel::forge
