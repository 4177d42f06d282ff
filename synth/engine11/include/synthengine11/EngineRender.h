#pragma once
// Rendering of the version 1.1 engine. Runs on the render thread and does not allocate.

#include <cstdint>
#include <span>

#include "synthengine11/Engine.h"

namespace kel::synth::engine11 {

// Adds the active voices into interleaved left and right samples, one frame per pair. The
// envelopes step once per block of up to kBlockFrames frames.
void renderEngine(Engine& engine, std::span<std::int32_t> interleaved);

}  // namespace kel::synth::engine11
