#include "RenderPool.h"

#include <mutex>

#include "VoiceRender.h"

namespace kel::synth {

namespace {

template <class Node, class Fn>
void forEachNode(VoicePool<Node>& pool, int slot, Fn&& fn) {
    if (slot < 0 || slot >= kInstanceSlots) return;
    std::lock_guard poolLock(pool.lock);
    auto& head = pool.slots[static_cast<std::size_t>(slot)].head;
    for (Node* node = head.next; node != &head; node = node->next) fn(*node);
}

}  // namespace

void renderPool(VoicePoolA& pool, int slot, std::span<std::int32_t> out, RenderPath path) {
    forEachNode(pool, slot, [&](VoiceNodeA& node) {
        std::lock_guard layer0(node.oscillator[0]->lock);
        std::lock_guard layer1(node.oscillator[1]->lock);
        renderNode(node, out, path);
    });
}

void renderPool(VoicePoolB& pool, int slot, std::span<std::int32_t> out, RenderPath path) {
    forEachNode(pool, slot, [&](VoiceNodeB& node) {
        std::lock_guard lock(node.oscillator->lock);
        renderOscillator(*node.oscillator, out, path);
    });
}

}  // namespace kel::synth
