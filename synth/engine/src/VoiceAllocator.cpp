/*
 * Chooses the node for a new note in one walk over the slot's own list, which hands finished nodes
 * back to the free list, counts the live ones and remembers the quietest as candidates for a
 * steal. Other slots are searched only if no free node may be taken and the slot may still grow.
 * The chosen node goes to the tail of the slot's list, so nodes given out earlier stand nearer its
 * head. Lists of other slots can change too, which is why one lock hold must cover the whole call.
 */
#include "VoiceAllocator.h"

#include <algorithm>

#include "VoiceList.h"

namespace kel::synth::engine {

namespace {

// What the allocator sees of a node. Both layers of a pool A node are heard, so the node
// sounds while either layer does and is as loud as its louder layer.
struct NodeSound {
    std::uint8_t state = 0;  // the layers' state bits combined; 0 when finished
    std::uint16_t level = 0;
};

NodeSound soundOf(const VoiceNodeA& node) {
    NodeSound sound;
    for (const OscillatorA* oscillator : node.oscillator) {
        // A finished layer is skipped so that its leftover level does not count.
        if (oscillator->state == 0) continue;
        sound.state |= oscillator->state;
        sound.level = std::max(sound.level, oscillator->level);
    }
    return sound;
}
NodeSound soundOf(const VoiceNodeB& node) {
    return {node.oscillator->state, node.oscillator->level};
}

// The quietest rendered voice, and the quietest among the released ones; ties keep the
// earlier node.
template <class Node>
struct StealCandidates {
    Node* quietest = nullptr;
    Node* quietestReleased = nullptr;

    void consider(Node& node) {
        const NodeSound sound = soundOf(node);
        // Voices not yet rendered are no candidates; allocateVoice falls back on one only when it
        // finds no other choice.
        if (!(sound.state & kOscRendered)) return;
        if (!quietest || sound.level < soundOf(*quietest).level) quietest = &node;
        // The flags are compared as a whole: any further bit, such as kNoteOn, keeps the voice out
        // of the released group.
        const bool released = node.flags == 0 || node.flags == kNoteRetriggered;
        if (released && (!quietestReleased || sound.level < soundOf(*quietestReleased).level))
            quietestReleased = &node;
    }
};

}  // namespace

template <class Node>
Allocation<Node> allocateVoice(VoicePool<Node>& pool, int slot, int channel, int key, int velocity) {
    auto& own = pool.slots[static_cast<std::size_t>(slot)];
    StealCandidates<Node> candidates;
    int owned = 0;
    listForEach(own.head, [&](Node& node) {
        // Finished nodes leave before the count. With a capacity of 24 and 24 nodes, 2 of them
        // finished, owned is 22 and the slot may still grow.
        if (soundOf(node).state == 0) {
            listUnlink(node);
            listAppend(pool.freeList, node);
            return;
        }
        ++owned;
        candidates.consider(node);
    });

    const bool belowCapacity = owned < own.capacity;
    const bool mayTake = belowCapacity || own.borrow;
    Allocation<Node> result;
    if (mayTake && !listEmpty(pool.freeList)) {
        result.node = pool.freeList.next;
    } else {
        // Below its capacity the slot is entitled to another voice, so its own voices are spared
        // and the steal falls on other slots. A borrowing slot at capacity keeps its own voices in
        // the comparison.
        if (belowCapacity) candidates = {};
        for (int other = 0; mayTake && !result.node && other < kInstanceSlots; ++other) {
            if (other == slot) continue;
            auto& head = pool.slots[static_cast<std::size_t>(other)].head;
            for (Node* node = head.next; node != &head; node = node->next) {
                if (soundOf(*node).state == 0) {
                    // The kind stays Free, since this node has no sound left to cut off.
                    result.node = node;
                    break;
                }
                candidates.consider(*node);
            }
        }
        if (!result.node) {
            result.node = candidates.quietestReleased ? candidates.quietestReleased
                          : candidates.quietest       ? candidates.quietest
                          : !listEmpty(own.head)      ? own.head.next
                                                      : nullptr;
            // Reached when there is no candidate and the slot's own list is empty, for example
            // with capacity 0 and no borrowing.
            if (!result.node) return {};
            result.kind = AllocationKind::Stolen;
        }
    }

    Node& node = *result.node;
    // The node may come from the free list, another slot or this one; unlinking works the same for
    // all three.
    listUnlink(node);
    listAppend(own.head, node);
    node.channel = static_cast<std::uint8_t>(channel);
    node.key = static_cast<std::uint8_t>(key);
    node.velocity = static_cast<std::uint8_t>(velocity);
    return result;
}

template Allocation<VoiceNodeA> allocateVoice(VoicePoolA&, int, int, int, int);
template Allocation<VoiceNodeB> allocateVoice(VoicePoolB&, int, int, int, int);

}  // namespace kel::synth::engine
