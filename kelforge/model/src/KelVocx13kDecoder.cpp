/*
 * Turns packets into 16-bit samples at 8000 Hz through a codec object made by a shared library.
 * One plugin holder serves the whole process: configure acquires the library and its codec,
 * release gives them up, and useCount reports the holder's count. decode is complete in itself, as
 * it configures, runs the codec over the packets and releases again.
 */
#include "kelforge/KelVocx13kDecoder.h"

#include <algorithm>

#include "SharedPlugin.h"
#include "kelforge/ModelError.h"
#include "vocolib/Vocolib.h"

namespace kel::forge {

namespace {

using kel::vocolib::IVocolibFrCodec;

// The function-local static is built on the first call, so configure, release, useCount and decode
// all work on the same holder.
SharedPlugin<IVocolibFrCodec>& vocx13kPlugin() {
    static SharedPlugin<IVocolibFrCodec> shared;
    return shared;
}

}  // namespace

std::filesystem::path KelVocx13kDecoder::defaultLibrary() {
    return kel::base::DynamicLibrary::libraryDirectory() / "libvocolib.so";
}

void KelVocx13kDecoder::configure(const std::filesystem::path& libraryFile) {
    vocx13kPlugin().acquire(
        libraryFile,
        [](const kel::base::DynamicLibrary& library) {
            auto* create = library.entry<VocolibCreateInstanceEntry>("VocolibCreateInstance");
            if (create == nullptr) throw KelModelError(msg::kSpeechNoCreate);
            void* codec = nullptr;
            // Success takes both a zero result and a codec pointer that was really filled in.
            if (create(kel::vocolib::kClsidVocolibFrCodec, IVocolibFrCodec::kIid, &codec) != 0 ||
                codec == nullptr)
                throw KelModelError(msg::kSpeechNoCodec);
            return static_cast<IVocolibFrCodec*>(codec);
        },
        [] { throw KelModelError(msg::kSpeechNotLoaded); });
}

void KelVocx13kDecoder::release() {
    vocx13kPlugin().release(
        [](const kel::base::DynamicLibrary&, IVocolibFrCodec* codec) { codec->Release(); });
}

std::int32_t KelVocx13kDecoder::useCount() {
    return vocx13kPlugin().uses();
}

void KelVocx13kDecoder::decode(std::vector<std::int16_t>& samples, std::int32_t& rate,
                               std::span<const std::uint8_t> packets,
                               const std::filesystem::path& libraryFile) {
    configure(libraryFile);
    rate = 8000;
    // The division drops a trailing partial packet. Input shorter than one packet gives zero
    // frames, so samples ends up empty and the loop does not run.
    const std::size_t frames = packets.size() / kel::vocolib::kPacketBytes;
    samples.assign(frames * kel::vocolib::kFrameSamples, 0);
    IVocolibFrCodec* codec = vocx13kPlugin().object();
    codec->SetDirection(kel::vocolib::kDecode);
    // The codec's own result is not looked at: a frame it cannot decode stays silent. Its frame
    // count is 32-bit: a long input goes in pieces.
    constexpr std::size_t kMostFrames = 1u << 20;
    // For example, 2,500,000 frames go as 1,048,576, 1,048,576 and 402,848; done moves both the
    // packet and the sample position.
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(frames - done, kMostFrames);
        codec->Process(static_cast<std::int32_t>(n), packets.data() + done * kel::vocolib::kPacketBytes,
                       samples.data() + done * kel::vocolib::kFrameSamples);
        done += n;
    }
    release();
}

}  // namespace kel::forge
