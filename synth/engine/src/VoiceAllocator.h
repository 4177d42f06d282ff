#pragma once
// Voice allocation and stealing within one pool. The caller holds the pool lock.

#include "synthengine/VoicePool.h"

namespace kel::synth::engine {

enum class AllocationKind : std::uint8_t { Free, Stolen };

template <class Node>
struct Allocation {
    Node* node = nullptr;  // null: no voice
    AllocationKind kind = AllocationKind::Free;
};

// Finds a node for a new note of instance slot `slot`: a free node while the slot is below
// its capacity or may borrow, else a finished node of another slot, else a steal (quietest
// released voice, quietest voice, oldest own voice). The node is appended to the slot's list
// and given the channel, key and velocity.
template <class Node>
Allocation<Node> allocateVoice(VoicePool<Node>& pool, int slot, int channel, int key, int velocity);

extern template Allocation<VoiceNodeA> allocateVoice(VoicePoolA&, int, int, int, int);
extern template Allocation<VoiceNodeB> allocateVoice(VoicePoolB&, int, int, int, int);

}  // namespace kel::synth::engine
