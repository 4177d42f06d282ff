#pragma once
// Rendering of the version 1.1 engine. Runs on the render thread and does not allocate.

#include <cstdint>
#include <span>

#include "Engine11.h"

namespace kel::synth {

// Adds the active voices into interleaved left and right samples, one frame per pair. The
// envelopes step once per block of up to kBlockFrames11 frames.
void renderEngine11(Engine11& engine, std::span<std::int32_t> interleaved);

}  // namespace kel::synth
