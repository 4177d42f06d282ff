// Note on and note off.

#include "EngineHandlers.h"
#include "VoiceAllocator.h"

namespace kel::synth::engine {

namespace {

constexpr int kDrumReleaseKeyLow = 71;
constexpr int kDrumReleaseKeyHigh = 72;

std::uint8_t startFlags(const ChannelState& channel) {
    return channel.sustain != 0 ? kNoteOn | kNoteSustained : kNoteOn;
}

// A key struck again releases the voice of its earlier strike and marks it, so that the
// first note off pairs with the marked voice and the second with the new one.
template <class Node>
void retrigger(VoicePool<Node>& pool, int slot, int channel, int key) {
    auto& head = pool.slots[static_cast<std::size_t>(slot)].head;
    for (Node* node = head.next; node != &head; node = node->next) {
        if (node->channel != channel || node->key != key) continue;
        if ((node->flags & kNoteOn) && !(node->flags & kNoteRetriggered)) {
            releaseNoteOff(pool, *node);
            node->flags |= kNoteRetriggered;
            return;
        }
    }
}

void noteOnA(SynthInstance& instance, ChannelState& state, int channel, int key, int velocity) {
    if (!instance.poolA) return;
    VoicePoolA& pool = *instance.poolA;
    const int bank = state.bank;
    const int program = state.program;
    const bool dls = instance.profile->dlsBanks && (bank == kDlsDrumBank || bank == kDlsMelodicBank);

    // Lookups run under the pool lock so that a loader can change banks under the same lock.
    const auto lock = lockPool(pool);
    const RegionA* layer0 = lookupRegion(*pool.rom, bank, program, key, 0);
    if (!layer0) return;
    const RegionA* layer1 = dls ? nullptr : lookupRegion(*pool.rom, bank, program, key, 1);

    retrigger(pool, instance.index, channel, key);
    const Allocation<VoiceNodeA> allocation = allocateVoice(pool, instance.index, channel, key, velocity);
    if (!allocation.node) return;
    VoiceNodeA& node = *allocation.node;
    stealFade(*node.oscillator[0]);
    stealFade(*node.oscillator[1]);

    node.region = {layer0, layer1};
    const StereoGain gains = layerGains(node, voiceGains(state, velocity));
    const std::int32_t pitch = channelPitchOffset(instance, state);
    const int modulation = channelModulation(state);
    forEachLayer(node, [&](OscillatorA& oscillator, const RegionA& region) {
        setupVoice(pool, oscillator, region, key, velocity, gains.left, gains.right, pitch, modulation,
                   dls ? DlsRegion::Yes : DlsRegion::No);
    });
    node.flags = startFlags(state);
    // Drum notes of bank 120 ignore note off, except two keys.
    node.releaseEnabled =
        bank != kDrumBank || key == kDrumReleaseKeyLow || key == kDrumReleaseKeyHigh ? 1 : 0;
}

void noteOnB(SynthInstance& instance, ChannelState& state, int channel, int key, int velocity) {
    if (!instance.poolB) return;
    VoicePoolB& pool = *instance.poolB;
    const auto lock = lockPool(pool);
    const RegionB* region = lookupRegion(*pool.rom, state.bank, state.program, key);
    if (!region) return;

    retrigger(pool, instance.index, channel, key);
    const Allocation<VoiceNodeB> allocation = allocateVoice(pool, instance.index, channel, key, velocity);
    if (!allocation.node) return;
    VoiceNodeB& node = *allocation.node;
    if (allocation.kind == AllocationKind::Stolen) stealFade(*node.oscillator);

    const StereoGain gains = voiceGains(state, velocity);
    node.region = region;
    setupVoice(pool, *node.oscillator, *region, key, gains.left, gains.right,
               channelPitchOffset(instance, state), channelModulation(state));
    node.flags = startFlags(state);
}

// Walks the instance's voices of (channel, key) in order. A voice marked by a retrigger
// absorbs this note off; a sustained voice ends the walk and keeps sounding; any other
// voice is released. Answers whether the pool held a voice of this key.
template <class Node>
bool noteOff(VoicePool<Node>* pool, int slot, int channel, int key) {
    if (!pool) return false;
    const auto lock = lockPool(*pool);
    bool found = false;
    auto& head = pool->slots[static_cast<std::size_t>(slot)].head;
    for (Node* node = head.next; node != &head; node = node->next) {
        if (node->channel != channel || node->key != key || !(node->flags & kNoteOn)) continue;
        found = true;
        if (node->flags & kNoteRetriggered) {
            node->flags = 0;
            break;
        }
        if (node->flags & kNoteSustained) break;
        releaseNoteOff(*pool, *node);
        node->flags = 0;
    }
    return found;
}

}  // namespace

int handleNoteOn(SynthInstance& instance, std::uint32_t packed, Message) {
    const int channel = messageChannel(packed);
    ChannelState& state = instance.channels[static_cast<std::size_t>(channel)];
    if (state.poolSelect == kSelectPoolA)
        noteOnA(instance, state, channel, messageData1(packed), messageData2(packed));
    else
        noteOnB(instance, state, channel, messageData1(packed), messageData2(packed));
    return 1;
}

int handleNoteOff(SynthInstance& instance, std::uint32_t packed, Message) {
    const int channel = messageChannel(packed);
    const int key = messageData1(packed);
    // The channel's pool first; a note that started before a bank select moved the channel
    // is still found in the pool it started in.
    if (instance.channels[static_cast<std::size_t>(channel)].poolSelect == kSelectPoolA) {
        if (!noteOff(instance.poolA, instance.index, channel, key))
            noteOff(instance.poolB, instance.index, channel, key);
    } else {
        if (!noteOff(instance.poolB, instance.index, channel, key))
            noteOff(instance.poolA, instance.index, channel, key);
    }
    return 1;
}

}  // namespace kel::synth::engine
