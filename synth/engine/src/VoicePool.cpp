/*
 * Builds a complete voice pool up front: nodes, oscillators, lists and filter batch. Afterwards
 * allocateVoice only moves nodes between the lists. Any failure answers null, and the owning
 * pointers free what was built so far. The ROM and the tables are kept by address and must outlive
 * the pool.
 */
#include "synthengine/VoicePool.h"

#include <new>

#include "VoiceList.h"
#include "VoiceRender.h"

namespace kel::synth::engine {

namespace {

template <class Node>
std::unique_ptr<VoicePool<Node>> makePool(const typename Node::Rom& rom, const PoolTables& tables,
                                          std::size_t nodeCount, const PoolVariant& variant) {
    if (!romIsPlayable(rom)) return nullptr;
    std::unique_ptr<VoicePool<Node>> pool(new (std::nothrow) VoicePool<Node>());
    if (!pool) return nullptr;
    pool->rom = &rom;
    pool->tables = &tables;
    pool->variant = variant;
    pool->nodeCount = nodeCount;
    pool->nodes.reset(new (std::nothrow) Node[nodeCount]());
    pool->oscillators.reset(new (std::nothrow) typename Node::Oscillator[nodeCount * Node::kLayers]());
    if (!pool->nodes || !pool->oscillators) return nullptr;

    // Each head must point at itself before the first listAppend, which writes through
    // head.previous.
    listInit(pool->freeList);
    for (auto& slot : pool->slots) listInit(slot.head);
    for (std::size_t i = 0; i < nodeCount; ++i) {
        Node& node = pool->nodes[i];
        if constexpr (Node::kLayers == 2) {
            node.oscillator[0] = &pool->oscillators[i];
            // Second layers fill the upper half of the array: with 64 nodes, node 3 gets
            // oscillators 3 and 67.
            node.oscillator[1] = &pool->oscillators[i + nodeCount];
        } else {
            node.oscillator = &pool->oscillators[i];
        }
        // Appending in index order makes allocateVoice, which takes from the front, start with
        // node 0.
        listAppend(pool->freeList, node);
    }
    if constexpr (Node::kLayers == 2)
        pool->filterBatch = createFilterBatchA();
    else
        pool->filterBatch = createFilterBatchB();
    if (!pool->filterBatch) return nullptr;
    return pool;
}

}  // namespace

std::unique_ptr<VoicePoolA> createVoicePool(const RomA& rom, const PoolTables& tables,
                                            std::size_t nodeCount) {
    return makePool<VoiceNodeA>(rom, tables, nodeCount, {});
}

std::unique_ptr<VoicePoolB> createVoicePool(const RomB& rom, const PoolTables& tables, std::size_t nodeCount,
                                            const PoolVariant& variant) {
    return makePool<VoiceNodeB>(rom, tables, nodeCount, variant);
}

}  // namespace kel::synth::engine
