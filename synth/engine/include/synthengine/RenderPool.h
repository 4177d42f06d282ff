#pragma once
// The block render of one voice pool for one instance.

#include <cstdint>
#include <span>

#include "synthengine/RenderPath.h"
#include "synthengine/VoicePool.h"

namespace kel::synth::engine {

// Mixes every voice in the list of instance slot `slot` into `out` (stereo interleaved,
// out.size() / 2 frames), adding to what it holds. Any frame count: pool A runs a control tick
// after each quarter of the block, pool B one at its start. Takes the pool lock, then each
// voice's oscillator locks. A pool B that renders all its voices ignores the slot; an unlocked
// one takes no lock. Render thread; no allocation.
void renderPool(VoicePoolA& pool, int slot, std::span<std::int32_t> out, RenderPath path = RenderPath::Fast);
void renderPool(VoicePoolB& pool, int slot, std::span<std::int32_t> out, RenderPath path = RenderPath::Fast);

}  // namespace kel::synth::engine
