#pragma once
// One block of one voice, mixed into a stereo interleaved buffer. Internal to the engine:
// renderPool calls these with the pool lock and the oscillators' locks held. Render thread;
// no allocation.

#include <cstdint>
#include <span>

#include "VoicePool.h"

namespace kel::synth {

// Fast computes per sample only what can move in a stretch of samples (LFOs with depth,
// envelopes not at rest, a filter that does something) and holds the rest, with the vector
// units where the processor has them; Portable is Fast without them; Full runs every stage on
// every sample. All give the same samples; Portable and Full exist so that tests can show it.
enum class RenderPath : std::uint8_t { Fast, Portable, Full };

// The block of a pool A node: every layer is mixed, and a steal fades the old note for
// kStealFadeSamplesA samples before the new one starts in all layers at once.
void renderNode(VoiceNodeA& node, std::span<std::int32_t> out, RenderPath path = RenderPath::Fast);

// The block of one pool B oscillator (with the 16-sample steal fade).
void renderOscillator(OscillatorB& oscillator, std::span<std::int32_t> out,
                      RenderPath path = RenderPath::Fast,
                      Interpolation interpolation = Interpolation::Phases256);

}  // namespace kel::synth
