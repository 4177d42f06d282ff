/*
 * Ties an instance to one numbered slot in up to two voice pools and gives that slot back at the
 * end. Creation claims the slot in pool A, then in pool B, and undoes the claims if a later step
 * fails; the deleter of the owning pointer returns the nodes and frees the slots. In between, the
 * polyphony mode sets the slot capacities that the voice allocator obeys, and the reset functions
 * restore the channels and silence the voices. The pools and the profile are kept by address, so
 * they must outlive the instance.
 */
#include "synthengine/SynthInstance.h"

#include <algorithm>
#include <new>

#include "ChannelGains.h"
#include "EngineHandlers.h"
#include "synthmidi/Midi.h"

namespace kel::synth::engine {

namespace {

template <class Node>
bool claimSlot(VoicePool<Node>* pool, unsigned index, unsigned capacity) {
    // A missing pool counts as claimed, so an instance can run on one pool alone.
    if (!pool) return true;
    const auto lock = lockPool(*pool);
    auto& slot = pool->slots[index];
    // Test and claim share one hold of the lock, so two callers cannot both get the slot.
    if (slot.inUse) return false;
    slot.inUse = 1;
    // The field is a byte: a capacity of 300 is stored as 255, where a bare cast would give 44.
    slot.capacity = static_cast<std::uint8_t>(std::min(capacity, 255u));
    slot.borrow = 1;
    return true;
}

// Every node of the slot goes to the tail of the free list, then the slot is free.
template <class Node>
void releaseSlot(VoicePool<Node>* pool, unsigned index) {
    if (!pool) return;
    const auto lock = lockPool(*pool);
    auto& slot = pool->slots[index];
    // listForEach reads the next pointer before the call, so the node may change lists here.
    listForEach(slot.head, [&](Node& node) {
        listUnlink(node);
        listAppend(pool->freeList, node);
    });
    slot.inUse = 0;
}

template <class Node>
void setCapacity(VoicePool<Node>* pool, unsigned index, std::uint8_t capacity) {
    if (!pool) return;
    const auto lock = lockPool(*pool);
    pool->slots[index].capacity = capacity;
    // Without borrowing the capacity is a hard limit: once it is reached, allocateVoice steals
    // from the slot's own voices and leaves free nodes alone.
    pool->slots[index].borrow = 0;
}

void resetChannel(ChannelState& state, int channel, const EngineProfile& profile) {
    const bool rhythm = channel == midi::kRhythmChannel;
    state.poolSelect = kSelectPoolB;
    state.rhythm = rhythm ? 1 : 0;
    state.bank = rhythm ? kDrumBank : kMelodicBank;
    state.bankLsb = 0;
    state.program = 0;
    state.volume = 100;
    state.pan = 0;
    state.expression = profile.resetExpression;
    state.modulation = 0;
    state.pressure = 0;
    state.sustain = 0;
    state.pitchBend = 0;
    state.bendRange = 256;
    state.fineTune = 0;
    state.coarseTune = 0;
    state.parameterSelected = kNoParameter;
    // 127/127 is the MIDI null parameter number: no parameter is selected.
    state.rpnMsb = 127;
    state.rpnLsb = 127;
    state.nrpnMsb = 127;
    state.nrpnLsb = 127;
}

}  // namespace

void SynthInstanceDeleter::operator()(SynthInstance* instance) const noexcept {
    if (!instance) return;
    // The slots go first, because the pool pointers and the index are read from the instance.
    releaseSlot(instance->poolA, instance->index);
    releaseSlot(instance->poolB, instance->index);
    delete instance;
}

SynthInstancePtr createSynthInstance(VoicePoolA* poolA, VoicePoolB* poolB, unsigned index, unsigned capacity,
                                     const EngineProfile& profile) {
    if (index >= kInstanceSlots || (!poolA && !poolB)) return nullptr;
    if (!claimSlot(poolA, index, capacity)) return nullptr;
    if (!claimSlot(poolB, index, capacity)) {
        // Without this the slot of pool A would stay in use with no owner to free it.
        releaseSlot(poolA, index);
        return nullptr;
    }
    SynthInstancePtr instance(new (std::nothrow) SynthInstance());
    // No instance exists for the deleter to work on, so both claims are undone by hand.
    if (!instance) {
        releaseSlot(poolA, index);
        releaseSlot(poolB, index);
        return nullptr;
    }
    instance->poolA = poolA;
    instance->poolB = poolB;
    instance->index = static_cast<std::uint8_t>(index);
    instance->profile = &profile;
    return instance;
}

void destroySynthInstance(SynthInstancePtr instance) {
    instance.reset();
}

int setPolyphonyMode(SynthInstance& instance, unsigned mode) {
    // The mode indexes both capacity tables, so it is checked before either pool changes.
    if (mode >= kPolyphonyModes) return 0;
    setCapacity(instance.poolA, instance.index, kPoolACapacity[mode]);
    setCapacity(instance.poolB, instance.index, kPoolBCapacity[mode]);
    return 1;
}

void resetChannels(SynthInstance& instance) {
    instance.masterVolume = 127;
    instance.masterBalance = 0;
    instance.masterFineTune = 0;
    instance.masterCoarseTune = 0;
    for (int channel = 0; channel < kChannels; ++channel)
        resetChannel(instance.channels[static_cast<std::size_t>(channel)], channel, *instance.profile);
    // Comes last, so that the gains are worked out from the values just reset.
    recomputeAllChannelGains(instance);
}

void releaseAllNotes(SynthInstance& instance) {
    forEachVoice(instance, [](auto& pool, auto& node) {
        if (!(node.flags & kNoteOn)) return;
        // A retriggered note only loses its flags. With flags at 0 the allocator counts the node
        // as released and prefers it for a steal.
        if (!(node.flags & kNoteRetriggered)) releaseNode(pool, node);
        node.flags = 0;
    });
    handleSilenceAll(instance, 0, {});
    // The resampler's window still holds the last samples of the voices just silenced; they
    // would sound at the start of the next block, so it starts afresh as after the load.
    instance.resampler.resetPending = true;
}

}  // namespace kel::synth::engine
