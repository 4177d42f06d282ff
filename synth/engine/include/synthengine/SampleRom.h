#pragma once
// Sample ROM records of the two voice pools. A ROM is lent to a pool as a set of bank
// records; whoever builds it (the built-in sound set, the DLS loader, a test) owns it.
// Regions keep their parameters as a byte array at the offsets the region layout names,
// with the sample descriptor as a pointer beside it (bytes 0-3 stay unused).
//
// The interpolators read a few samples past the position they play (pool B three, and the
// render reads four bytes at once), so every sample's data carries guard samples after its
// last sample (a copy of the loop's start for looped samples, silence for one-shots). A ROM
// states how many; pools refuse a ROM with fewer than kGuardSamples or with loop points
// outside the sample.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kel::synth::engine {

inline constexpr std::size_t kRegionABytes = 56;
inline constexpr std::size_t kRegionA41Bytes = 52;  // the version 4.1 layout; stored in the same array
inline constexpr std::size_t kRegionBBytes = 36;
inline constexpr int kSampleFormat8 = 1;   // signed 8-bit
inline constexpr int kSampleFormat16 = 2;  // signed 16-bit
inline constexpr int kGuardSamples = 4;
// Positions are 20.12 in 32 bits, so a sample holds fewer than 2^19 samples.
inline constexpr std::int32_t kMaxSampleLength = (1 << 19) - 1;

// Pool A sample descriptor. Positions are 20.12 sample positions.
struct SampleA {
    const void* data = nullptr;  // length samples, then the ROM's guard samples
    std::int32_t length = 0;     // samples
    std::int32_t loopStart = 0;
    std::int32_t loopEnd = 0;
    std::int32_t releaseLoopStart = 0;
    std::int32_t releaseLoopEnd = 0;
    std::uint32_t rootRate = 0;
    std::uint8_t format = kSampleFormat8;
    std::array<char, 16> name{};
};

struct RegionA {
    const SampleA* sample = nullptr;
    std::array<std::int8_t, kRegionABytes> bytes{};
};

struct InstrumentA {
    std::int8_t lowestKey = 0;  // -1: every region carries its own low and high key
    std::uint8_t regionCount = 0;
    const RegionA* regions = nullptr;
};

// Instrument references as [index * 2 + layer]; the index is the program in odd banks and
// the key in even banks (drum kits).
struct BankA {
    std::uint8_t number = 0;
    std::array<const InstrumentA*, 256> instruments{};
};

// Byte offsets of the pool A region parameters. The LFO, envelope-time and level groups
// are runs of consecutive bytes starting at the named offset.
struct RegionLayoutA {
    std::uint8_t highestKey = 4;  // when the instrument's lowest key is not -1
    std::uint8_t lowKey = 4;      // when the instrument's lowest key is -1
    std::uint8_t highKey = 5;
    std::uint8_t transpose = 7;
    std::uint8_t fineTune = 8;  // 1/256 semitone
    std::uint8_t velocityOffset = 9;
    std::uint8_t rootKey = 10;
    std::uint8_t keyScaling = 11;  // 1/32 semitone per key
    std::uint8_t lfo1 = 12;        // waveform, rate, pitch, filter, amplitude depth, delay
    std::uint8_t lfo2 = 18;
    std::uint8_t filterMode = 24;
    std::uint8_t cutoff = 25;
    std::uint8_t resonance = 26;
    std::uint8_t keyTrackCentre = 27;
    std::uint8_t keyTrackAmount = 28;
    std::uint8_t pitchTimes = 29;   // attack, decay, release
    std::uint8_t pitchLevels = 32;  // start, first target, second target, release
    std::uint8_t pitchDepth = 36;
    std::uint8_t filterTimes = 37;
    std::uint8_t filterLevels = 40;
    std::uint8_t filterDepth = 44;
    std::uint8_t amplitudeTimes = 45;
    std::uint8_t amplitudeLevels = 48;  // start, first target, second target
    std::uint8_t outputGain = 51;
    std::uint8_t routing = 52;
    // DLS regions reuse four filter-envelope bytes as time scalings.
    std::uint8_t keyToAmplitudeDecay = 40;
    std::uint8_t keyToPitchDecay = 41;
    std::uint8_t velocityToPitchAttack = 43;
    std::uint8_t velocityToAmplitudeAttack = 44;
    // 1: an instrument with lowest key -1 gives every region its own low and high key; 0: the
    // lowest key and each region's highest key are the only ranges.
    std::uint8_t perRegionRanges = 1;
};

inline constexpr RegionLayoutA kRegionLayoutA44{};

// Version 4.1: 52 bytes without per-region ranges; every field from the transpose on sits one
// byte earlier than in 4.4. Its regions hold no DLS scalings; those offsets follow the shift.
inline constexpr RegionLayoutA kRegionLayoutA41{
    .highestKey = 4,
    .lowKey = 4,
    .highKey = 4,
    .transpose = 6,
    .fineTune = 7,
    .velocityOffset = 8,
    .rootKey = 9,
    .keyScaling = 10,
    .lfo1 = 11,
    .lfo2 = 17,
    .filterMode = 23,
    .cutoff = 24,
    .resonance = 25,
    .keyTrackCentre = 26,
    .keyTrackAmount = 27,
    .pitchTimes = 28,
    .pitchLevels = 31,
    .pitchDepth = 35,
    .filterTimes = 36,
    .filterLevels = 39,
    .filterDepth = 43,
    .amplitudeTimes = 44,
    .amplitudeLevels = 47,
    .outputGain = 50,
    .routing = 51,
    .keyToAmplitudeDecay = 39,
    .keyToPitchDecay = 40,
    .velocityToPitchAttack = 42,
    .velocityToAmplitudeAttack = 43,
    .perRegionRanges = 0,
};

// Offsets within an LFO group.
inline constexpr int kLfoGroupWaveform = 0;
inline constexpr int kLfoGroupRate = 1;
inline constexpr int kLfoGroupPitchDepth = 2;
inline constexpr int kLfoGroupFilterDepth = 3;
inline constexpr int kLfoGroupAmplitudeDepth = 4;
inline constexpr int kLfoGroupDelay = 5;

struct RomA {
    std::span<const BankA* const> banks;  // searched in order, first match wins
    const RegionLayoutA* layout = &kRegionLayoutA44;
    int guardSamples = 0;  // after the last sample of every sample's data
};

// Pool B sample descriptor: signed 8-bit data.
struct SampleB {
    const std::int8_t* data = nullptr;  // length samples, then the ROM's guard samples
    std::int32_t length = 0;            // samples
    std::int32_t loopStart = 0;
    std::int32_t loopEnd = 0;
    std::uint32_t rootRate = 0;
    std::uint32_t reserved = 0;
    std::array<char, 16> name{};
};

struct RegionB {
    const SampleB* sample = nullptr;
    std::array<std::int8_t, kRegionBBytes> bytes{};
};

// Pool B region byte offsets.
namespace regionb {
inline constexpr int kHighestKey = 4;
inline constexpr int kKeyTrackCentre = 6;
inline constexpr int kTranspose = 7;
inline constexpr int kLfoRate = 8;
inline constexpr int kLfoPitchDepth = 9;
inline constexpr int kLfoFilterDepth = 10;
inline constexpr int kLfoAmplitudeDepth = 11;
inline constexpr int kLfoDelay = 12;
inline constexpr int kPitchTimes = 13;   // attack, decay, release
inline constexpr int kPitchLevels = 16;  // start, sustain, release
inline constexpr int kPitchDepth = 19;
inline constexpr int kCutoff = 20;
inline constexpr int kResonance = 21;
inline constexpr int kFilterTimes = 22;
inline constexpr int kFilterLevels = 25;
inline constexpr int kFilterDepth = 28;
inline constexpr int kAmplitudeTimes = 29;
inline constexpr int kAmplitudeLevels = 32;  // start, sustain
inline constexpr int kOutputGain = 34;
inline constexpr int kFlags = 35;  // bits 0-1 filter mode, 2-3 key tracking, 4 and 5 modulation routing
}  // namespace regionb

struct InstrumentB {
    std::int8_t lowestKey = 0;
    std::uint8_t regionCount = 0;
    const RegionB* regions = nullptr;
};

struct BankB {
    std::uint8_t number = 0;
    std::array<const InstrumentB*, 128> instruments{};
};

struct RomB {
    std::span<const BankB* const> banks;
    int guardSamples = 0;
};

// Whether every sample that the ROM's regions name can be played without reading outside
// its data: enough guard samples, lengths in range, loops ordered and inside the sample.
bool romIsPlayable(const RomA& rom);
bool romIsPlayable(const RomB& rom);

}  // namespace kel::synth::engine
