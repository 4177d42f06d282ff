#pragma once
// Sample ROM of the version 1.1 engine: sample descriptors, a melodic instrument table and a
// drum table. A ROM is lent to the engine; whoever builds it owns it and keeps it alive while
// any engine started from it exists. The engine copies the sample data when it starts.

#include <array>
#include <cstdint>
#include <span>

namespace kel::synth::engine11 {

inline constexpr int kRomSamples = 38;
inline constexpr int kMelodicInstruments = 256;  // program, or program + 128 in banks 124 and 125
inline constexpr int kLowestDrumKey = 35;
inline constexpr int kHighestDrumKey = 81;
inline constexpr int kDrumInstruments = kHighestDrumKey - kLowestDrumKey + 1;

// The engine keeps positions in 20.12 in a signed word, so longer samples are cut here.
inline constexpr std::uint32_t kMaxSampleLength = 1u << 18;

// Signed 8-bit samples. The loop points are 20.12 sample positions; the rate word is
// 2^(k/12) in 16.16 for the key k at which the sample steps one sample per output sample.
struct SampleDescriptor {
    const std::int8_t* data = nullptr;
    std::uint32_t size = 0;  // samples
    std::int32_t loopStart = 0;
    std::int32_t loopEnd = 0;
    std::uint32_t rate = 0;
};

inline constexpr int kInstrumentBytes = 20;

// Byte offsets of an instrument. Bytes 1 and 13 are unused; transpose and filter envelope
// depth are signed.
namespace instrument {
inline constexpr int kSample = 0;
inline constexpr int kTranspose = 2;
inline constexpr int kFilterMode = 3;  // bits 4-5: 0 none, 1 low pass, 2 high pass, 3 band pass
inline constexpr int kCutoffNote = 4;
inline constexpr int kResonance = 5;
inline constexpr int kFilterAttack = 6;
inline constexpr int kFilterDecay = 7;
inline constexpr int kFilterRelease = 8;
inline constexpr int kFilterStart = 9;
inline constexpr int kFilterSustain = 10;
inline constexpr int kFilterReleaseLevel = 11;
inline constexpr int kFilterDepth = 12;
inline constexpr int kAmplitudeAttack = 14;
inline constexpr int kAmplitudeDecay = 15;
inline constexpr int kAmplitudeRelease = 16;
inline constexpr int kAmplitudeStart = 17;
inline constexpr int kAmplitudeSustain = 18;
inline constexpr int kGain = 19;
}  // namespace instrument

struct Instrument {
    std::array<std::uint8_t, kInstrumentBytes> bytes{};

    int at(int offset) const { return bytes[offset]; }
    int signedAt(int offset) const { return static_cast<std::int8_t>(bytes[offset]); }
};

struct Rom {
    std::span<const SampleDescriptor> samples;
    std::span<const Instrument> melodic;  // kMelodicInstruments entries
    std::span<const Instrument> drums;    // one per key from kLowestDrumKey
};

}  // namespace kel::synth::engine11
