#pragma once
// Voice pools: the voice nodes with their oscillators, the free list and the four instance
// slots that up to four engine instances share. Node lists are circular with a sentinel;
// nodes are appended at the tail, so the first node after the sentinel is the oldest.
// Everything here is guarded by the pool lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>

#include "synthengine/EngineTables.h"
#include "synthengine/Oscillator.h"
#include "synthengine/SampleRom.h"

namespace kel::synth::engine {

inline constexpr int kInstanceSlots = 4;
inline constexpr std::size_t kPoolANodes = 32;
inline constexpr std::size_t kPoolBNodes = 72;

// Note flags of a voice node; 0 is released.
inline constexpr std::uint8_t kNoteOn = 0x01;
inline constexpr std::uint8_t kNoteSustained = 0x02;
inline constexpr std::uint8_t kNoteRetriggered = 0x04;

// Pool A node: two layer oscillators.
struct VoiceNodeA {
    using Oscillator = OscillatorA;
    using Region = RegionA;
    using Rom = RomA;
    static constexpr int kLayers = 2;

    VoiceNodeA* next = nullptr;
    VoiceNodeA* previous = nullptr;
    std::array<OscillatorA*, 2> oscillator{};
    std::array<const RegionA*, 2> region{};  // layer 1 none for single-layer programs
    std::uint8_t flags = 0;
    std::uint8_t channel = 0;
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
    std::uint8_t releaseEnabled = 0;
};

// Pool B node: one oscillator.
struct VoiceNodeB {
    using Oscillator = OscillatorB;
    using Region = RegionB;
    using Rom = RomB;
    static constexpr int kLayers = 1;

    VoiceNodeB* next = nullptr;
    VoiceNodeB* previous = nullptr;
    OscillatorB* oscillator = nullptr;
    const RegionB* region = nullptr;
    std::uint8_t flags = 0;
    std::uint8_t channel = 0;
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
};

// How a pool differs from version to version beyond its ROM and tables (pool B only; pool A
// always plays as in 4.4).
enum class Interpolation : std::uint8_t {
    Phases256,  // the kernel K at (position >> 4) & 255
    Phases512,  // the four tap tables at (position >> 3) & 511 (version 2.2)
};
enum class SetupRules : std::uint8_t {
    Standard,
    // Filter key tracking by flag bit 2 alone, and an LFO pitch depth that the modulation
    // value does not deepen.
    Version22,
};
enum class RenderScope : std::uint8_t {
    InstanceVoices,  // the voices in the instance's list
    AllVoices,       // every voice of the pool's node array (versions 3.0 and 2.2)
};
enum class PoolLocking : std::uint8_t {
    Locked,    // the pool lock and the oscillator locks guard events against the render
    Unlocked,  // no pool lock, no oscillator lock in the render: callers serialise every call
};

struct PoolVariant {
    Interpolation interpolation = Interpolation::Phases256;
    SetupRules setup = SetupRules::Standard;
    RenderScope scope = RenderScope::InstanceVoices;
    PoolLocking locking = PoolLocking::Locked;
};

template <class Node>
struct InstanceSlot {
    std::uint8_t inUse = 0;
    std::uint8_t capacity = 0;  // nodes the instance may own
    std::uint8_t borrow = 0;    // 1: may take nodes from other instances' lists
    Node head;                  // sentinel of the instance's active list
};

// The render's scratch of each pool (VoiceRender.h), made with the pool and touched only under
// its lock.
class FilterBatchA;
class FilterBatchB;
struct FilterBatchFree {
    void operator()(FilterBatchA* batch) const;
    void operator()(FilterBatchB* batch) const;
};
template <class Node>
using FilterBatchOf = std::conditional_t<Node::kLayers == 2, FilterBatchA, FilterBatchB>;

template <class Node>
struct VoicePool {
    using Oscillator = typename Node::Oscillator;
    using Rom = typename Node::Rom;

    const Rom* rom = nullptr;
    const PoolTables* tables = nullptr;
    PoolVariant variant;
    std::size_t nodeCount = 0;
    std::unique_ptr<Node[]> nodes;
    std::unique_ptr<Oscillator[]> oscillators;  // pool A: oscillator i and i + nodeCount for node i
    Node freeList;                              // sentinel; first in, first out
    std::array<InstanceSlot<Node>, kInstanceSlots> slots;
    std::mutex lock;
    std::unique_ptr<FilterBatchOf<Node>, FilterBatchFree> filterBatch;
};

using VoicePoolA = VoicePool<VoiceNodeA>;
using VoicePoolB = VoicePool<VoiceNodeB>;

// The ROM and tables are lent and must outlive the pool. Null when memory runs out or the
// ROM is not playable (romIsPlayable).
std::unique_ptr<VoicePoolA> createVoicePool(const RomA& rom, const PoolTables& tables,
                                            std::size_t nodeCount = kPoolANodes);
std::unique_ptr<VoicePoolB> createVoicePool(const RomB& rom, const PoolTables& tables,
                                            std::size_t nodeCount = kPoolBNodes,
                                            const PoolVariant& variant = {});

// The pool lock, held until the answer goes out of scope; an empty lock for an unlocked pool.
template <class Node>
std::unique_lock<std::mutex> lockPool(VoicePool<Node>& pool) {
    if (pool.variant.locking == PoolLocking::Unlocked) return {};
    return std::unique_lock(pool.lock);
}

}  // namespace kel::synth::engine
