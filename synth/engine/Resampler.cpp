/*
 * Converts a stereo block to the output rate with a polyphase filter, each channel on its own. The
 * phase falls by a fixed step per output frame, and when it is below zero one input frame enters
 * the channel's ring. Ring, write index and phase carry over, so consecutive blocks must use the
 * same state.
 */
#include "Resampler.h"

#include <algorithm>

#include "EngineTables.h"

namespace kel::synth {

namespace {

// Keeps the doubled sum inside 32 bits: 2 * 0x3FFF0000 is 0x7FFE0000.
constexpr std::int64_t kAccumulatorLimit = 0x3FFF0000;

}  // namespace

void resampleBlock(ResamplerState& state, std::span<const std::int32_t, 2 * kResamplerInputFrames> in,
                   std::span<std::int32_t, 2 * kResamplerOutputFrames> out) {
    if (state.resetPending.exchange(false)) {
        for (auto& ring : state.ring) ring.fill(0);
        // A phase of -1 makes the first output frame take in an input frame before it filters.
        state.phase = {-1, -1};
        state.write = {0, 0};
    }
    for (std::size_t channel = 0; channel < 2; ++channel) {
        auto& ring = state.ring[channel];
        int write = state.write[channel];
        int phase = state.phase[channel];
        std::size_t next = 0;  // input frame
        for (std::size_t frame = 0; frame < kResamplerOutputFrames; ++frame) {
            // At most one input is taken per output frame, so the step must not exceed
            // kResamplerPhases, or the phase could stay negative and index before the kernel.
            if (phase < 0) {
                phase += kResamplerPhases;
                // The ratio is exact, so a block never asks for more than its 320 frames.
                ring[static_cast<std::size_t>(write)] =
                    next < kResamplerInputFrames ? in[2 * next + channel] : 0;
                ++next;
                write = write + 1 == kResamplerTaps ? 0 : write + 1;
            }
            // Oldest sample first: the ring entry after the newest.
            std::int64_t acc = 0;
            int index = write;
            for (int t = 0; t < kResamplerTaps; ++t) {
                acc += std::int64_t{ring[static_cast<std::size_t>(index)] >> 16} *
                       kResamplerKernel[static_cast<std::size_t>(t * kResamplerPhases + phase)];
                index = index + 1 == kResamplerTaps ? 0 : index + 1;
            }
            acc = std::clamp(acc, -kAccumulatorLimit, kAccumulatorLimit);
            out[2 * frame + channel] = static_cast<std::int32_t>(2 * acc);
            phase -= kResamplerStep;
        }
        state.write[channel] = write;
        state.phase[channel] = phase;
    }
}

}  // namespace kel::synth
