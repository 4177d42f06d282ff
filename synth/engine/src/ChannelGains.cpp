/*
 * Splits a voice's gain in two: master volume, master balance, channel volume and pan are cached
 * in ChannelState and need a recompute after a change, while expression and velocity are
 * multiplied in per voice.
 */
#include "ChannelGains.h"

#include <algorithm>

#include "synthengine/EngineTables.h"

namespace kel::synth::engine {

void recomputeChannelGains(SynthInstance& instance, int channel) {
    // The mask keeps the index inside the sixteen channels, so 16 lands on 0.
    ChannelState& state = instance.channels[static_cast<std::size_t>(channel & 0x0F)];
    const int level = (gainCurve(instance.masterVolume) * gainCurve(state.volume)) >> 15;
    int left = level;
    int right = level;
    const BalanceScope scope = instance.profile->balance;
    if (scope == BalanceScope::AllChannels ||
        (scope == BalanceScope::PoolA && state.poolSelect == kSelectPoolA)) {
        // Under the PoolA scope, channels that select another pool skip this and keep both sides
        // at the plain level.
        const int balance = instance.masterBalance;
        left = (level * panLaw(-balance)) >> 15;
        right = (level * panLaw(balance)) >> 15;
    }
    const int pan = state.pan;
    state.gainLeft = static_cast<std::int16_t>((panLaw(-pan) * left) >> 15);
    state.gainRight = static_cast<std::int16_t>((panLaw(pan) * right) >> 15);
}

void recomputeAllChannelGains(SynthInstance& instance) {
    for (int channel = 0; channel < kChannels; ++channel) recomputeChannelGains(instance, channel);
}

StereoGain voiceGains(const ChannelState& channel, int velocity) {
    const int a = (gainCurve(channel.expression) * gainCurve(velocity)) >> 15;
    return {(channel.gainLeft * a) >> 15, (channel.gainRight * a) >> 15};
}

std::int32_t channelPitchOffset(const SynthInstance& instance, const ChannelState& channel) {
    const std::int32_t bend = (std::int32_t{channel.bendRange} * channel.pitchBend) >> 4;
    const std::int32_t tune =
        (channel.coarseTune + instance.masterCoarseTune) * 8192 + channel.fineTune + instance.masterFineTune;
    // One coarse step becomes 8192 * 8 = 65536, a semitone in 16.16; a fine tune of 4096 adds half
    // a semitone.
    return bend + tune * 8;
}

int channelModulation(const ChannelState& channel) {
    // Modulation and pressure add up to a ceiling: 100 and 50 give 127.
    return std::min(channel.modulation + channel.pressure, 127);
}

}  // namespace kel::synth::engine
