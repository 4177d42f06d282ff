#pragma once
// The gain, pitch and modulation values that a channel gives its voices.

#include <cstdint>

#include "synthengine/SynthInstance.h"

namespace kel::synth::engine {

struct StereoGain {
    int left;
    int right;
};

// Channel gains from master volume, channel volume, pan and (on pool A channels) master
// balance, with the square-law curve and the sine pan law; stored in the channel.
void recomputeChannelGains(SynthInstance& instance, int channel);
void recomputeAllChannelGains(SynthInstance& instance);

// Voice gains before the region's output gain: channel gains scaled by expression and velocity.
StereoGain voiceGains(const ChannelState& channel, int velocity);

// Bend, tunings and master tunings as a pitch offset in 16.16 semitones.
std::int32_t channelPitchOffset(const SynthInstance& instance, const ChannelState& channel);

// Modulation plus channel pressure, at most 127.
int channelModulation(const ChannelState& channel);

}  // namespace kel::synth::engine
