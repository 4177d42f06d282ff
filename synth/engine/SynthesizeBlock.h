#pragma once
// One output block of an instance: pool B rendered at 32000 Hz, limited and resampled to
// 44100 Hz, with pool A mixed in at 44100 Hz.

#include <cstddef>
#include <cstdint>
#include <span>

#include "Resampler.h"
#include "SynthInstance.h"

namespace kel::synth {

inline constexpr std::size_t kBlockFrames = kResamplerOutputFrames;  // 10 ms at 44100 Hz
inline constexpr std::size_t kBlockSamples = 2 * kBlockFrames;
// Pool B's mix is limited to this before the resampler.
inline constexpr std::int32_t kPoolBLimit = 0xFFFFF;

// Writes 440 stereo frames (left, right) at 44100 Hz with the signal in about the lower 21
// bits. Render thread; no allocation.
void synthesizeBlock(SynthInstance& instance, std::span<std::int32_t, kBlockSamples> out);

}  // namespace kel::synth
