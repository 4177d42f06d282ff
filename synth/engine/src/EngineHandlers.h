#pragma once
// The message handlers behind engineDispatch and the walks over an instance's voices that
// they share. Internal to the engine.

#include <cstdint>
#include <mutex>
#include <span>

#include "ChannelGains.h"
#include "VoiceList.h"
#include "synthengine/SynthInstance.h"
#include "synthengine/VoiceSetup.h"

namespace kel::synth::engine {

using Message = std::span<const std::uint8_t>;

int handleSystemExclusive(SynthInstance& instance, std::uint32_t packed, Message message);
int handleMasterVolume(SynthInstance& instance, std::uint32_t packed, Message message);
int handleMasterBalance(SynthInstance& instance, std::uint32_t packed, Message message);
int handleMasterCoarseTune(SynthInstance& instance, std::uint32_t packed, Message message);
int handleSilenceAll(SynthInstance& instance, std::uint32_t packed, Message message);
int handleNoteOff(SynthInstance& instance, std::uint32_t packed, Message message);
int handleNoteOn(SynthInstance& instance, std::uint32_t packed, Message message);
int handleControlChange(SynthInstance& instance, std::uint32_t packed, Message message);
int handleProgramChange(SynthInstance& instance, std::uint32_t packed, Message message);
int handleChannelPressure(SynthInstance& instance, std::uint32_t packed, Message message);
int handlePitchBend(SynthInstance& instance, std::uint32_t packed, Message message);

inline int messageChannel(std::uint32_t packed) {
    return static_cast<int>(packed & 0x0F);
}
inline int messageData1(std::uint32_t packed) {
    return static_cast<int>((packed >> 8) & 0x7F);
}
inline int messageData2(std::uint32_t packed) {
    return static_cast<int>((packed >> 16) & 0x7F);
}

// Calls fn(pool, node) for every node of the instance's list, under the pool lock.
template <class Node, class Fn>
void forEachVoice(VoicePool<Node>* pool, int slot, Fn&& fn) {
    if (!pool) return;
    const auto lock = lockPool(*pool);
    listForEach(pool->slots[static_cast<std::size_t>(slot)].head, [&](Node& node) { fn(*pool, node); });
}

// The same over both pools, one after the other (never both locks at once).
template <class Fn>
void forEachVoice(SynthInstance& instance, Fn&& fn) {
    forEachVoice(instance.poolA, instance.index, fn);
    forEachVoice(instance.poolB, instance.index, fn);
}

// The instance's voices of one channel in both pools. A voice keeps the pool it started in,
// so a channel's voices may sit in the pool that the channel has since left.
template <class Fn>
void forEachChannelVoice(SynthInstance& instance, int channel, Fn&& fn) {
    forEachVoice(instance, [&](auto& pool, auto& node) {
        if (node.channel == channel) fn(pool, node);
    });
}

// Calls fn(oscillator, region) for every layer of the node that has a region.
template <class Fn>
void forEachLayer(VoiceNodeA& node, Fn&& fn) {
    for (std::size_t layer = 0; layer < 2; ++layer)
        if (node.region[layer]) fn(*node.oscillator[layer], *node.region[layer]);
}
template <class Fn>
void forEachLayer(VoiceNodeB& node, Fn&& fn) {
    if (node.region) fn(*node.oscillator, *node.region);
}

inline void stopNode(VoiceNodeA& node) {
    stopVoice(*node.oscillator[0]);
    stopVoice(*node.oscillator[1]);
}
inline void stopNode(VoiceNodeB& node) {
    stopVoice(*node.oscillator);
}

template <class Pool, class Node>
void releaseNode(Pool& pool, Node& node) {
    forEachLayer(node, [&](auto& oscillator, const auto& region) { releaseVoice(pool, oscillator, region); });
}

// Release at a note off: drum notes of pool A whose release is disabled keep sounding.
inline void releaseNoteOff(VoicePoolA& pool, VoiceNodeA& node) {
    if (node.releaseEnabled == 1) releaseNode(pool, node);
}
inline void releaseNoteOff(VoicePoolB& pool, VoiceNodeB& node) {
    releaseNode(pool, node);
}

// The gains of each layer of a voice: the two layers of a layered pool A note sound together
// as loud as a single layer would, so each takes half.
inline StereoGain layerGains(const VoiceNodeA& node, StereoGain gains) {
    if (node.region[0] && node.region[1]) return {gains.left >> 1, gains.right >> 1};
    return gains;
}
inline StereoGain layerGains(const VoiceNodeB&, StereoGain gains) {
    return gains;
}

// New gains, pitch or LFO depths for a voice from its channel's current values.
template <class Pool, class Node>
void refreshGains(SynthInstance& instance, Pool& pool, Node& node) {
    const StereoGain gains = layerGains(node, voiceGains(instance.channels[node.channel], node.velocity));
    forEachLayer(node, [&](auto& oscillator, const auto& region) {
        updateGains(pool, oscillator, region, gains.left, gains.right);
    });
}

template <class Pool, class Node>
void refreshPitch(SynthInstance& instance, Pool& pool, Node& node) {
    const std::int32_t offset = channelPitchOffset(instance, instance.channels[node.channel]);
    forEachLayer(node, [&](auto& oscillator, const auto& region) {
        updatePitch(pool, oscillator, region, node.key, offset);
    });
}

template <class Pool, class Node>
void refreshModulation(SynthInstance& instance, Pool& pool, Node& node) {
    const int modulation = channelModulation(instance.channels[node.channel]);
    forEachLayer(node, [&](auto& oscillator, const auto& region) {
        updateModulation(pool, oscillator, region, modulation);
    });
}

}  // namespace kel::synth::engine
