#pragma once
// The output of an instance. Two-pool versions: one block with pool B rendered at 32000 Hz,
// limited and resampled to 44100 Hz, and pool A mixed in at 44100 Hz. Single-pool versions:
// the pool at its own rate, added into the caller's buffer.

#include <cstddef>
#include <cstdint>
#include <span>

#include "synthengine/Resampler.h"
#include "synthengine/SynthInstance.h"

namespace kel::synth::engine {

inline constexpr std::size_t kBlockFrames = kResamplerOutputFrames;  // 10 ms at 44100 Hz
inline constexpr std::size_t kBlockSamples = 2 * kBlockFrames;
// Pool B's mix is limited to this before the resampler.
inline constexpr std::int32_t kPoolBLimit = 0xFFFFF;

// Two-pool versions (4.4, 4.1): writes 440 stereo frames (left, right) at 44100 Hz with the
// signal in about the lower 21 bits. Render thread; no allocation.
void synthesizeBlock(SynthInstance& instance, std::span<std::int32_t, kBlockSamples> out);

// Single-pool versions (4.0, 3.0, 2.2): renders out.size() / 2 stereo frames (left, right) of
// the pool at the version's output rate and adds them to what `out` holds, without clearing,
// limiting, resampling or scaling; one control tick per call. An instance with a pool A renders
// nothing here. Render thread; no allocation.
void synthesizeFrames(SynthInstance& instance, std::span<std::int32_t> out);

}  // namespace kel::synth::engine
