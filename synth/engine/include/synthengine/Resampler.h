#pragma once
// The 12-tap polyphase resampler that takes pool B from 32000 Hz to 44100 Hz: 320 input
// frames give 440 output frames, and the state carries over from block to block.

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

namespace kel::synth::engine {

inline constexpr int kResamplerTaps = 12;
inline constexpr int kResamplerPhases = 11;  // output step 8/11 of an input sample
inline constexpr int kResamplerStep = 8;
inline constexpr std::size_t kResamplerInputFrames = 320;
inline constexpr std::size_t kResamplerOutputFrames = 440;

struct ResamplerState {
    // Per channel, the last kResamplerTaps inputs, oldest first, as the filter reads them
    // (the upper 16 bits of each).
    std::array<std::array<std::int16_t, kResamplerTaps>, 2> history{};
    int phase = 0;
    // Set when the instance is created, whenever its sound set is loaded and when all its
    // notes are released (the host's reset); the next block starts from silence with phase
    // -1, so that its first output frame takes the first input.
    std::atomic<bool> resetPending{true};
};

// Stereo interleaved in and out. Render thread; no allocation.
void resampleBlock(ResamplerState& state, std::span<const std::int32_t, 2 * kResamplerInputFrames> in,
                   std::span<std::int32_t, 2 * kResamplerOutputFrames> out);

}  // namespace kel::synth::engine
