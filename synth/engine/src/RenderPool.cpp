#include "synthengine/RenderPool.h"

#include <mutex>

#include "VoiceRender.h"

namespace kel::synth::engine {

namespace {

// Under the pool lock: `first`, every node in the slot's list, then `last`. The pool's batch
// is shared by every instance of the pool, so a render starts and finishes it only in here.
template <class Node, class First, class Fn, class Last>
void forEachNode(VoicePool<Node>& pool, int slot, First&& first, Fn&& fn, Last&& last) {
    if (slot < 0 || slot >= kInstanceSlots) return;
    const auto poolLock = lockPool(pool);
    first();
    auto& head = pool.slots[static_cast<std::size_t>(slot)].head;
    for (Node* node = head.next; node != &head; node = node->next) fn(*node);
    last();
}

// Under the pool lock: `first`, every node of the pool's array, whichever list holds it, then
// `last`.
template <class Node, class First, class Fn, class Last>
void forEachPoolNode(VoicePool<Node>& pool, First&& first, Fn&& fn, Last&& last) {
    const auto poolLock = lockPool(pool);
    first();
    for (std::size_t i = 0; i < pool.nodeCount; ++i) fn(pool.nodes[i]);
    last();
}

}  // namespace

void renderPool(VoicePoolA& pool, int slot, std::span<std::int32_t> out, RenderPath path) {
    FilterBatchA* batch = path == RenderPath::Full ? nullptr : pool.filterBatch.get();
    forEachNode(
        pool, slot,
        [&] {
            if (batch) startBatch(*batch, out, path);
        },
        [&](VoiceNodeA& node) {
            std::lock_guard layer0(node.oscillator[0]->lock);
            std::lock_guard layer1(node.oscillator[1]->lock);
            renderNode(node, out, path, batch);
        },
        [&] {
            if (batch) finishBatch(*batch);
        });
}

void renderPool(VoicePoolB& pool, int slot, std::span<std::int32_t> out, RenderPath path) {
    const bool locked = pool.variant.locking == PoolLocking::Locked;
    const Interpolation interpolation = pool.variant.interpolation;
    FilterBatchB* batch = path == RenderPath::Full ? nullptr : pool.filterBatch.get();
    auto start = [&] {
        if (batch) startBatch(*batch, out, path);
    };
    auto render = [&](VoiceNodeB& node) {
        if (locked) {
            std::lock_guard lock(node.oscillator->lock);
            renderOscillator(*node.oscillator, out, path, interpolation, batch);
        } else {
            renderOscillator(*node.oscillator, out, path, interpolation, batch);
        }
    };
    auto finish = [&] {
        if (batch) finishBatch(*batch);
    };
    if (pool.variant.scope == RenderScope::AllVoices)
        forEachPoolNode(pool, start, render, finish);
    else
        forEachNode(pool, slot, start, render, finish);
}

}  // namespace kel::synth::engine
