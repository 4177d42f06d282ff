#pragma once
// How a block is rendered.

#include <cstdint>

namespace kel::synth::engine {

// Fast computes per sample only what can move in a stretch of samples (LFOs with depth,
// envelopes not at rest, a filter that does something) and holds the rest, with the vector
// units where the processor has them; Portable is Fast without them; Full runs every stage on
// every sample. All give the same samples; Portable and Full exist so that tests can show it.
enum class RenderPath : std::uint8_t { Fast, Portable, Full };

}  // namespace kel::synth::engine
