/*
 * Turns a DLS wave into the form the engine plays: signed 8-bit samples that end with a loop,
 * followed by guard samples, and a root rate computed in fixed point. readDlsSampleParams checks
 * the parameter chunk and supplies a loop of the type convertDlsWave takes, and a unity note and
 * fine tune for dlsRootRate. Every converted wave has a loop; without a usable one it ends in two
 * looping zero samples.
 */
#include "synthengine/dls/DlsWave.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "synthengine/SampleRom.h"

namespace kel::synth::engine {

namespace {

constexpr std::size_t kSampleHeaderBytes = 20;  // cbSize, unity note, fine tune, gain, options, loop count
constexpr std::size_t kLoopBytes = 16;          // cbSize, type, start, length
constexpr std::int64_t kSilentLoop = 2;
// The data must leave room for the silent loop within the longest playable sample.
constexpr std::int64_t kMaxWaveSamples = kMaxSampleLength - kSilentLoop;

// 16384 * 2^(i/12): one octave of semitone steps.
const std::array<std::int64_t, 12>& semitoneSteps() {
    static const std::array<std::int64_t, 12> steps = [] {
        std::array<std::int64_t, 12> s{};
        for (int i = 0; i < 12; ++i)
            s[static_cast<std::size_t>(i)] = std::lround(16384.0 * std::exp2(i / 12.0));
        return s;
    }();
    return steps;
}

std::int8_t signedSample(RiffBytes pcm, std::int64_t index, int bytesPerSample) {
    const auto i = static_cast<std::size_t>(index);
    // 16-bit samples keep their high byte.
    if (bytesPerSample == 2) return static_cast<std::int8_t>(pcm[2 * i + 1]);
    // 8-bit PCM is unsigned around 128: 0 becomes -128, 128 becomes 0 and 255 becomes 127.
    return static_cast<std::int8_t>(static_cast<int>(pcm[i]) - 128);
}

}  // namespace

DlsChunkCheck readDlsSampleParams(RiffBytes data, DlsSampleParams& params) {
    if (data.size() < kSampleHeaderBytes) return DlsChunkCheck::Malformed;
    const std::uint64_t headerSize = riffLe32(data, 0);
    const std::uint64_t loops = riffLe32(data, 16);
    if (headerSize < kSampleHeaderBytes || headerSize > data.size()) return DlsChunkCheck::Malformed;
    // Dividing the space after the header gives the loops that fit: 52 bytes with a header of 20
    // hold (52 - 20) / 16 = 2.
    if (loops > (data.size() - headerSize) / kLoopBytes) return DlsChunkCheck::Malformed;
    params.unityNote = riffLe16(data, 4);
    params.fineTune = static_cast<std::int16_t>(riffLe16(data, 6));
    params.gain = static_cast<std::int32_t>(riffLe32(data, 8));
    params.loop.reset();
    // Any count other than one leaves the loop empty. The offsets 8 and 12 skip the loop's cbSize
    // and type.
    if (loops == 1) {
        const auto at = static_cast<std::size_t>(headerSize);
        params.loop = DlsLoop{riffLe32(data, at + 8), riffLe32(data, at + 12)};
    }
    return DlsChunkCheck::Sound;
}

DlsWaveData convertDlsWave(RiffBytes pcm, int bitsPerSample, std::optional<DlsLoop> loop) {
    const int bytesPerSample = bitsPerSample == 16 ? 2 : 1;
    DlsWaveData wave;
    std::int64_t count = static_cast<std::int64_t>(pcm.size()) / bytesPerSample;
    if (count > kMaxWaveSamples) {
        count = kMaxWaveSamples;
        wave.truncated = true;
    }

    // Default for a wave without a usable loop: 100 samples give the loop 100 to 102, whose two
    // samples stay at the zero that assign writes. This also covers empty data.
    std::int64_t loopStart = count;
    std::int64_t loopEnd = count + kSilentLoop;
    // These tests keep the loop at least one sample long, which the modulo below needs. Start 90
    // and length 20 in 100 samples are cut to 90 to 100.
    if (loop && loop->length != 0 && loop->start < count) {
        loopStart = loop->start;
        loopEnd = std::min<std::int64_t>(std::int64_t{loop->start} + loop->length, count);
    }

    // Nothing after the loop plays: the release keeps looping.
    const std::int64_t length = loopEnd;
    wave.samples.assign(static_cast<std::size_t>(length + kGuardSamples), 0);
    const std::int64_t stored = std::min(length, count);
    for (std::int64_t i = 0; i < stored; ++i)
        wave.samples[static_cast<std::size_t>(i)] = signedSample(pcm, i, bytesPerSample);
    const std::int64_t loopLength = loopEnd - loopStart;
    // The guard samples continue the loop past its end; a loop of 3 samples repeats as offsets 0,
    // 1, 2, 0 and so on.
    for (std::int64_t k = 0; k < kGuardSamples; ++k)
        wave.samples[static_cast<std::size_t>(length + k)] =
            wave.samples[static_cast<std::size_t>(loopStart + k % loopLength)];

    wave.length = static_cast<std::int32_t>(length);
    wave.loopStart = static_cast<std::int32_t>(loopStart);
    wave.loopEnd = static_cast<std::int32_t>(loopEnd);
    return wave;
}

std::uint32_t dlsRootRate(int unityNote, int fineTune, std::uint32_t sampleRate) {
    // The clamp keeps e between 1 and 128, so the shift is at most 10. Unity note 69 without fine
    // tune gives e = 60 and m = g = 2^19; at 48000 Hz the result is 2^25.
    const int e = 129 - std::clamp(unityNote, 1, 128);
    const std::int64_t m = (std::int64_t{1} << (e / 12)) * semitoneSteps()[static_cast<std::size_t>(e % 12)];
    // 32768 * 2^(fine / 1200), bounded so that m * f stays inside 63 bits.
    const double tune = std::min(32768.0 * std::exp2(fineTune / 1200.0), 0x1p37);
    const auto f = static_cast<std::int64_t>(tune);
    const std::int64_t g = (m * f) >> 15;
    // sampleRate * g * 64 / 48000 without overflow: the quotient and remainder of g * 64 apart.
    const std::uint64_t q = static_cast<std::uint64_t>(g) * 64;
    const std::uint64_t whole = q / 48000;
    const std::uint64_t part = q % 48000;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    // Past this test sampleRate * whole fits 32 bits. Adding the remainder's share can still
    // exceed them, hence the final min.
    if (whole != 0 && sampleRate > kMax / whole) return static_cast<std::uint32_t>(kMax);
    const std::uint64_t rate = sampleRate * whole + sampleRate * part / 48000;
    return static_cast<std::uint32_t>(std::min(rate, kMax));
}

}  // namespace kel::synth::engine
