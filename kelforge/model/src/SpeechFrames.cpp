/*
 * Converts between 16-bit samples and fixed-size speech packets, with a codec made afresh for each
 * call and released when the call ends. Both directions first settle how many whole frames fit
 * input and output alike, then hand that one count to the codec in bytes and units.
 */
#include "SpeechFrames.h"

#include <memory>
#include <stdexcept>

#include "dwaformat/CodecObject.h"

namespace kel::forge {

namespace {

constexpr std::size_t kPacketBytes = 35;
constexpr std::size_t kFrameSamples = 160;

struct CodecRelease {
    void operator()(kel::dwaformat::IFrameCodec* codec) const { codec->release(); }
};

std::unique_ptr<kel::dwaformat::IFrameCodec, CodecRelease> fullRateCodec() {
    std::unique_ptr<kel::dwaformat::IFrameCodec, CodecRelease> codec(
        kel::dwaformat::createCodec<kel::dwaformat::IFrameCodec>(kel::dwaformat::kCodecVocxVexlon));
    // The mode is set before any conversion; a missing codec and a refused mode raise the same
    // error.
    if (!codec || !codec->setMode(kel::dwaformat::kModeFixedFull, 0))
        throw std::logic_error("the 13K codec has no fixed full-rate mode");
    return codec;
}

}  // namespace

void encodeSpeechFrames(std::span<const std::int16_t> pcm, std::span<std::uint8_t> packets) {
    // The smaller count wins: 400 samples and 100 bytes give two frames, leaving 80 samples unread
    // and 30 bytes untouched.
    const std::size_t frames = std::min(pcm.size() / kFrameSamples, packets.size() / kPacketBytes);
    if (frames == 0) return;
    auto codec = fullRateCodec();
    std::size_t written = 0;
    codec->convert(packets.data(), frames * kPacketBytes, pcm.data(), frames * kFrameSamples * 2,
                   static_cast<int>(frames * kFrameSamples), true, &written);
}

void decodeSpeechFrames(std::span<const std::uint8_t> packets, std::span<std::int16_t> pcm) {
    const std::size_t frames = std::min(packets.size() / kPacketBytes, pcm.size() / kFrameSamples);
    if (frames == 0) return;
    auto codec = fullRateCodec();
    std::size_t consumed = 0;
    // Here the unit count is packets, where encoding passes samples.
    codec->convert(pcm.data(), frames * kFrameSamples * 2, packets.data(), frames * kPacketBytes,
                   static_cast<int>(frames), false, &consumed);
}

}  // namespace kel::forge
