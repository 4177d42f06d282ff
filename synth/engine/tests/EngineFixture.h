/*
 * Gives tests an engine instance built on two voice pools, and flat copies of the voices linked in
 * a slot. A test sends messages to the instance and then calls voices, which walks the slot's
 * circular list and turns each node into a VoiceView, so the same checks serve both node types. A
 * view is a copy: after another message or render the test has to take it again. markRendered
 * writes the oscillator fields directly, so a test can go on without running a render.
 */
#pragma once
// An engine over the test ROM with one instance in slot 0, and views of its voices.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "VoiceList.h"
#include "synthengine/EngineDispatch.h"
#include "synthengine/SynthInstance.h"
#include "synthtest/EngineMessages.h"
#include "synthtest/TestRom.h"

namespace kel::synth::test {
using namespace kel::synth::engine;

enum class Pool { A, B };

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Pool.
inline void PrintTo(Pool pool, std::ostream* out) {
    *out << (pool == Pool::A ? "pool A" : "pool B");
}

// What a test looks at of one voice node and its layer-0 oscillator (the set that the next
// block plays).
struct VoiceView {
    const void* node = nullptr;
    std::uint8_t flags = 0;
    std::uint8_t channel = 0;
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
    // Reads 1 for pool B, whose viewOf fills in a constant.
    std::uint8_t releaseEnabled = 1;
    std::uint8_t state = 0;
    std::uint8_t pending = 0;
    int gainLeft = 0;
    int gainRight = 0;
    std::int32_t increment = 0;
    int lfoPitchPositive = 0;
    const void* region = nullptr;
    const void* layer1Region = nullptr;
    std::uint8_t layer1State = 0;
};

inline VoiceView viewOf(VoiceNodeA& node) {
    OscillatorA& oscillator = *node.oscillator[0];
    const VoiceParamsA& p = oscillator.workingSet();
    // Positional: the order must match the fields of VoiceView, since two swapped fields of the
    // same type would still compile.
    return {&node,
            node.flags,
            node.channel,
            node.key,
            node.velocity,
            node.releaseEnabled,
            oscillator.state,
            oscillator.pending,
            p.gainLeft,
            p.gainRight,
            p.increment,
            p.lfo1.pitchPositive,
            node.region[0],
            node.region[1],
            node.oscillator[1]->state};
}

inline VoiceView viewOf(VoiceNodeB& node) {
    OscillatorB& oscillator = *node.oscillator;
    const VoiceParamsB& p = oscillator.workingSet();
    return {&node,       node.flags,          node.channel,       node.key,   node.velocity,
            1,           oscillator.state,    oscillator.pending, p.gainLeft, p.gainRight,
            p.increment, p.lfo.pitchPositive, node.region,        nullptr,    0};
}

// The head is a sentinel and is left out; an empty list, where head.next is the head itself, gives
// an empty vector.
template <class Node>
std::vector<Node*> nodesOf(Node& head) {
    std::vector<Node*> nodes;
    for (Node* node = head.next; node != &head; node = node->next) nodes.push_back(node);
    return nodes;
}

// Stands in for the render: marks a voice as rendered with the given level.
template <class Node>
void markRendered(Node& node, std::uint16_t level) {
    // The branch not taken is discarded for each Node type, so both oscillator layouts compile.
    // The auto& return makes the writes below reach the node's own oscillator; of a two-layer
    // node, layer 0 alone is marked.
    auto& oscillator = [&]() -> auto& {
        if constexpr (Node::kLayers == 2)
            return *node.oscillator[0];
        else
            return *node.oscillator;
    }
    ();
    oscillator.state |= kOscRendered;
    oscillator.level = level;
    oscillator.pending = 0;
}

class EngineFixture : public ::testing::Test, public EngineMessages<EngineFixture> {
protected:
    explicit EngineFixture(std::size_t nodesA = kPoolANodes, std::size_t nodesB = kPoolBNodes)
        : poolA(createVoicePool(rom.poolA(), kPoolATables44, nodesA)),
          poolB(createVoicePool(rom.poolB(), kPoolBTables44, nodesB)),
          synth(createSynthInstance(poolA.get(), poolB.get(), 0, 72)) {
        resetChannels(*synth);
    }

    friend class EngineMessages<EngineFixture>;
    SynthInstance* messageTarget() { return synth.get(); }

    // Moves a channel to pool A with bank 121.
    void usePoolA(unsigned channel) { control(channel, 0, 117); }

    std::vector<VoiceView> voices(Pool pool, int slot = 0) {
        std::vector<VoiceView> views;
        if (pool == Pool::A)
            for (VoiceNodeA* node : nodesOf(poolA->slots[static_cast<std::size_t>(slot)].head))
                views.push_back(viewOf(*node));
        else
            for (VoiceNodeB* node : nodesOf(poolB->slots[static_cast<std::size_t>(slot)].head))
                views.push_back(viewOf(*node));
        return views;
    }

    ChannelState& channel(int index) { return synth->channels[static_cast<std::size_t>(index)]; }

    // Declaration order matters: the pools are built from rom and the instance from raw pool
    // pointers, and destruction in reverse order ends the instance before the pools.
    TestRom rom;
    std::unique_ptr<VoicePoolA> poolA;
    std::unique_ptr<VoicePoolB> poolB;
    SynthInstancePtr synth;
};

}  // namespace kel::synth::test
