#pragma once
// One block of one voice, mixed into a stereo interleaved buffer. Internal to the engine:
// renderPool calls these with the pool lock and the oscillators' locks held. Render thread;
// no allocation.

#include <cstdint>
#include <memory>
#include <span>

#include "synthengine/RenderPath.h"
#include "synthengine/VoicePool.h"

namespace kel::synth::engine {

// The fast paths run through the pool's batch (its render scratch): the filters of several
// voices run side by side there, with the scaling and mixing after them, once it holds a voice
// for each of its lanes and at finishBatch; it also keeps the envelope walks that voices take
// alike. The batch belongs to the pool and every instance of the pool renders through it, so
// startBatch, the voices and finishBatch run under one hold of the pool lock (an unlocked pool's
// callers serialise every call); everything the batch holds comes from the voices' parameter
// sets, which the lock keeps still until finishBatch, called before `out` goes. The full path
// takes no batch.
std::unique_ptr<FilterBatchA, FilterBatchFree> createFilterBatchA();
std::unique_ptr<FilterBatchB, FilterBatchFree> createFilterBatchB();
void startBatch(FilterBatchA& batch, std::span<std::int32_t> out, RenderPath path);
void startBatch(FilterBatchB& batch, std::span<std::int32_t> out, RenderPath path);
void finishBatch(FilterBatchA& batch);
void finishBatch(FilterBatchB& batch);

// The block of a pool A node: every layer is mixed, and a steal fades the old note for
// kStealFadeSamplesA samples before the new one starts in all layers at once. `batch` may be
// null only on the full path.
void renderNode(VoiceNodeA& node, std::span<std::int32_t> out, RenderPath path, FilterBatchA* batch);

// The block of one pool B oscillator (with the 16-sample steal fade); `batch` as above.
void renderOscillator(OscillatorB& oscillator, std::span<std::int32_t> out, RenderPath path,
                      Interpolation interpolation, FilterBatchB* batch);

}  // namespace kel::synth::engine
