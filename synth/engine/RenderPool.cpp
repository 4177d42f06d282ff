/*
 * Mixes one block of voices into a stereo buffer, for either pool. A walk holds the pool lock
 * while it visits the nodes, and any oscillator lock is taken inside it, so the order is pool
 * first, then voice. The filter batch, if there is one, is started before the walk and finished as
 * its last step, still under the pool lock.
 */
#include "RenderPool.h"

#include <mutex>

#include "VoiceRender.h"

namespace kel::synth {

namespace {

// Every node in the slot's list, then `last`, under the pool lock.
template <class Node, class Fn, class Last>
void forEachNode(VoicePool<Node>& pool, int slot, Fn&& fn, Last&& last) {
    if (slot < 0 || slot >= kInstanceSlots) return;
    const auto poolLock = lockPool(pool);
    auto& head = pool.slots[static_cast<std::size_t>(slot)].head;
    // The list is a ring closed by the slot's head, so an empty one goes straight to last.
    // node->next is read after fn returns, so fn must not unlink the node.
    for (Node* node = head.next; node != &head; node = node->next) fn(*node);
    last();
}

// Every node of the pool's array, whichever list holds it, then `last`, under the pool lock.
template <class Node, class Fn, class Last>
void forEachPoolNode(VoicePool<Node>& pool, Fn&& fn, Last&& last) {
    const auto poolLock = lockPool(pool);
    for (std::size_t i = 0; i < pool.nodeCount; ++i) fn(pool.nodes[i]);
    last();
}

}  // namespace

void renderPool(VoicePoolA& pool, int slot, std::span<std::int32_t> out, RenderPath path) {
    FilterBatchA* batch = path == RenderPath::Full ? nullptr : pool.filterBatch.get();
    if (batch) startBatch(*batch, out, path);
    forEachNode(
        pool, slot,
        [&](VoiceNodeA& node) {
            // Layer 0 is locked before layer 1; code that took both in the other order could
            // deadlock with this.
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
    if (batch) startBatch(*batch, out, path);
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
    // AllVoices ignores slot: the nodes of every slot, and those on the free list, go through
    // render in one call.
    if (pool.variant.scope == RenderScope::AllVoices)
        forEachPoolNode(pool, render, finish);
    else
        forEachNode(pool, slot, render, finish);
}

}  // namespace kel::synth
