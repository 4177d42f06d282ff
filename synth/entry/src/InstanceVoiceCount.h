#pragma once
// How many voice nodes an instance holds in a pool, finished ones included.

#include "synthengine/VoicePool.h"

namespace kel::synth::entry {

template <class Node>
int instanceVoiceCount(engine::VoicePool<Node>* pool, unsigned slot) {
    if (pool == nullptr || slot >= pool->slots.size()) {
        return 0;
    }
    const auto lock = lockPool(*pool);
    const Node& head = pool->slots[slot].head;
    int count = 0;
    for (const Node* node = head.next; node != &head; node = node->next) {
        ++count;
    }
    return count;
}

}  // namespace kel::synth::entry
