#pragma once
// Fixed tables of the engine. Everything except the resampler kernel is computed at
// build time by tools/GenerateTables.cpp; the lookups clamp their index into range.

#include <array>
#include <cstdint>

namespace kel::synth::engine {

inline constexpr int kTimeIndices = 128;
inline constexpr int kExponentSteps = 1536;  // one octave in 1/128 semitone
inline constexpr int kFilterRows = 16;       // resonance 0..15
inline constexpr int kFilterLowNote = 16;
inline constexpr int kFilterHighNote = 112;
inline constexpr int kFilterColumns = kFilterHighNote - kFilterLowNote + 1;

// LFO depth by depth index, for positive and for negative LFO output (Q13 factor offsets).
struct DepthPair {
    std::array<std::int16_t, kTimeIndices> positive;
    std::array<std::int16_t, kTimeIndices> negative;
};

// The tables of one voice pool; their values depend on the pool's output rate.
struct PoolTables {
    std::array<std::uint16_t, kExponentSteps> exponent;  // E
    std::array<std::int16_t, kTimeIndices> ticks;        // C: control ticks of a segment
    std::array<std::int32_t, kTimeIndices> rates;  // R: share of the remaining distance per sample, 2^-31
    std::array<std::int16_t, kTimeIndices> earlyRelease;  // S: attack progress at an early release, Q15
    std::array<std::int32_t, kTimeIndices> lfoRate;       // phase step per sample, 2^32 per cycle
    std::array<std::int32_t, kTimeIndices> lfoRateDls;    // pool A only
    DepthPair pitchDepth;
    DepthPair pitchDepthDls;                                                    // pool A only
    DepthPair modulationDepth;                                                  // amplitude and filter
    std::array<std::array<std::int16_t, kFilterColumns>, kFilterRows> cutoff;   // Q14
    std::array<std::array<std::int16_t, kFilterColumns>, kFilterRows> damping;  // Q14
    // Pool B's filter envelope sustain target by level index -128..128: the level curve L in
    // every version but 2.2, which has a curve of its own.
    std::array<std::int16_t, 257> filterSustainLevel;
};

extern const std::array<std::int16_t, 128> kGainCurve;            // T, also the amplitude curve A
extern const std::array<std::int16_t, 129> kPanLaw;               // P[-64..64]
extern const std::array<std::int16_t, 257> kLevelCurve;           // L[-128..128], 8192 = unity
extern const std::array<std::int16_t, 513> kInterpolationKernel;  // K, pool B 4-point kernel
// The same kernel at 512 phases, one table per tap (version 2.2).
extern const std::array<std::array<std::int16_t, 512>, 4> kInterpolationKernel512;
extern const std::array<std::int16_t, 132> kResamplerKernel;  // H, 32000 Hz to 44100 Hz

// The tables of each version's pools. Each counts time in the control ticks of its own pool,
// so that a time index lasts the same in every pool of every version.
extern const PoolTables kPoolATables44;  // 44100 Hz, a tick every 110 frames
extern const PoolTables kPoolBTables44;  // 32000 Hz, a tick every 320-frame block
extern const PoolTables kPoolATables41;  // as 4.4 without the DLS tables
extern const PoolTables kPoolBTables41;
extern const PoolTables kPoolBTables40;  // 32000 Hz, a tick every 128-frame block
extern const PoolTables kPoolBTables30;
extern const PoolTables kPoolBTables22;  // 22050 Hz, a tick every 128-frame block

int gainCurve(int index);   // T[index], index limited to 0..127
int panLaw(int c);          // P[c], c limited to -64..64
int levelCurve(int index);  // L[index], index limited to -128..128
int timeIndex(int index);   // index limited to 0..127
int depthIndex(int index);  // index limited to 0..127

}  // namespace kel::synth::engine
