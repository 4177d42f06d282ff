/*
 * Finds a voice node for a new note and moves it to the end of the asking slot's list. Finished
 * voices of that slot go back to the free list first; the choice then runs from a free node,
 * through another slot's finished voice, to stealing one in use. No lock is taken here, and the
 * oscillators' state and the node's flags are left as they were.
 */
#include "VoiceAllocator.h"

#include "VoiceList.h"

namespace kel::synth {

namespace {

OscillatorA& leadOscillator(VoiceNodeA& node) {
    return *node.oscillator[0];
}
OscillatorB& leadOscillator(VoiceNodeB& node) {
    return *node.oscillator;
}

// The quietest rendered voice, and the quietest among the released ones; ties keep the
// earlier node.
template <class Node>
struct StealCandidates {
    Node* quietest = nullptr;
    Node* quietestReleased = nullptr;

    void consider(Node& node) {
        const auto& oscillator = leadOscillator(node);
        if (!(oscillator.state & kOscRendered)) return;
        if (!quietest || oscillator.level < leadOscillator(*quietest).level) quietest = &node;
        // The flags must equal kNoteRetriggered exactly; with another bit set as well, the voice
        // does not count as released.
        const bool released = node.flags == 0 || node.flags == kNoteRetriggered;
        if (released && (!quietestReleased || oscillator.level < leadOscillator(*quietestReleased).level))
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
        // Unlinking the visited node relies on the walk having read its successor beforehand.
        if (leadOscillator(node).state == 0) {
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
        // A slot below its capacity steals from the others first, so its own voices leave the
        // contest. At or above capacity with borrow set, its own and the others' voices compete;
        // without borrow, only its own do.
        if (belowCapacity) candidates = {};
        for (int other = 0; mayTake && !result.node && other < kInstanceSlots; ++other) {
            if (other == slot) continue;
            auto& head = pool.slots[static_cast<std::size_t>(other)].head;
            for (Node* node = head.next; node != &head; node = node->next) {
                if (leadOscillator(*node).state == 0) {
                    result.node = node;
                    break;
                }
                candidates.consider(*node);
            }
        }
        if (!result.node) {
            // The last resort is the slot's own first node, reached when no voice considered has
            // been rendered yet.
            result.node = candidates.quietestReleased ? candidates.quietestReleased
                          : candidates.quietest       ? candidates.quietest
                          : !listEmpty(own.head)      ? own.head.next
                                                      : nullptr;
            if (!result.node) return {};
            result.kind = AllocationKind::Stolen;
        }
    }

    Node& node = *result.node;
    listUnlink(node);
    listAppend(own.head, node);
    node.channel = static_cast<std::uint8_t>(channel);
    node.key = static_cast<std::uint8_t>(key);
    node.velocity = static_cast<std::uint8_t>(velocity);
    return result;
}

// The template's body is in this file, so other files link to these two instantiations.
template Allocation<VoiceNodeA> allocateVoice(VoicePoolA&, int, int, int, int);
template Allocation<VoiceNodeB> allocateVoice(VoicePoolB&, int, int, int, int);

}  // namespace kel::synth
