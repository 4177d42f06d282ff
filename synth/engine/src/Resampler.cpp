#include "synthengine/Resampler.h"

#include <algorithm>

#include "RenderStages.h"
#include "VoiceRender.h"
#include "synthengine/EngineTables.h"

namespace kel::synth::engine {

namespace {

constexpr std::int64_t kAccumulatorLimit = 0x3FFF0000;

// The kernel by phase, each row's taps oldest input first, padded to 16 so that a row is read
// whole.
constexpr int kRowLength = kDotLength;

struct KernelRows {
    std::array<std::array<std::int16_t, kRowLength>, kResamplerPhases> rows{};

    KernelRows() {
        for (int phase = 0; phase < kResamplerPhases; ++phase)
            for (int t = 0; t < kResamplerTaps; ++t)
                rows[static_cast<std::size_t>(phase)][static_cast<std::size_t>(t)] =
                    kResamplerKernel[static_cast<std::size_t>(t * kResamplerPhases + phase)];
    }
};

const KernelRows& kernelRows() {
    static const KernelRows rows;
    return rows;
}

}  // namespace

void resampleBlock(ResamplerState& state, std::span<const std::int32_t, 2 * kResamplerInputFrames> in,
                   std::span<std::int32_t, 2 * kResamplerOutputFrames> out) {
    if (state.resetPending.exchange(false)) {
        for (auto& history : state.history) history.fill(0);
        state.phase = -1;
    }
    const KernelRows& kernel = kernelRows();
    // Each pair of taps fits 32 bits: the inputs are 16-bit and no kernel value is -32768.
    const auto dot = renderStages(RenderPath::Fast).dot16;
    int phase = state.phase;
    for (std::size_t channel = 0; channel < 2; ++channel) {
        // The history, then this block's inputs, then zeros: for the reads past the last input
        // and for pushes past it, which the exact ratio never asks for.
        std::array<std::int16_t, kResamplerTaps + kResamplerInputFrames + 2 * kRowLength> line{};
        auto& history = state.history[channel];
        std::copy(history.begin(), history.end(), line.begin());
        for (std::size_t i = 0; i < kResamplerInputFrames; ++i)
            line[kResamplerTaps + i] = static_cast<std::int16_t>(in[2 * i + channel] >> 16);
        phase = state.phase;
        std::size_t taken = 0;  // inputs pushed into the window
        for (std::size_t frame = 0; frame < kResamplerOutputFrames; ++frame) {
            if (phase < 0) {
                phase += kResamplerPhases;
                taken = std::min(taken + 1, kResamplerInputFrames + kRowLength);
            }
            const std::int64_t acc =
                std::clamp(dot(line.data() + taken, kernel.rows[static_cast<std::size_t>(phase)].data()),
                           -kAccumulatorLimit, kAccumulatorLimit);
            out[2 * frame + channel] = static_cast<std::int32_t>(2 * acc);
            phase -= kResamplerStep;
        }
        std::copy_n(line.begin() + static_cast<std::ptrdiff_t>(taken), kResamplerTaps, history.begin());
    }
    state.phase = phase;
}

}  // namespace kel::synth::engine
