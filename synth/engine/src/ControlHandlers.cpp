// Control change with RPN and NRPN, program change, channel pressure and pitch bend.

#include <algorithm>

#include "EngineHandlers.h"
#include "synthmidi/Midi.h"

namespace kel::synth::engine {

namespace {

// The largest number that two seven-bit data bytes can form: 127 * 128 + 127 = 16383.
constexpr int kBendRangeMax = 16383;
constexpr int kFineTuneMin = -8192;
constexpr int kFineTuneMax = 8191;
constexpr int kCoarseTuneMin = -64;
constexpr int kCoarseTuneMax = 63;
// Doubles as the mark for a parameter byte that has not arrived, so a half holding 127 cannot
// complete a selection.
constexpr std::uint8_t kNoParameterByte = 127;

// The RPN that data entry acts on, or -1 when none is selected (an NRPN changes nothing).
int selectedRpn(const ChannelState& state) {
    // Just parameters with MSB 0 are handled, which lets the LSB alone stand for the parameter
    // number in the switches below.
    if (state.parameterSelected != kRpnSelected || state.rpnMsb != 0) return -1;
    return state.rpnLsb;
}

// The clamp has to come before the narrowing cast: stepping a range of 64 down by 128 gives -64,
// which an unsigned 16-bit field would hold as 65472 instead of 0.
void setBendRange(ChannelState& state, int value) {
    state.bendRange = static_cast<std::uint16_t>(std::clamp(value, 0, kBendRangeMax));
}
void setFineTune(ChannelState& state, int value) {
    state.fineTune = static_cast<std::int16_t>(std::clamp(value, kFineTuneMin, kFineTuneMax));
}
void setCoarseTune(ChannelState& state, int value) {
    state.coarseTune = static_cast<std::int8_t>(std::clamp(value, kCoarseTuneMin, kCoarseTuneMax));
}

// The MSB replaces the whole value, including what an earlier LSB added, so a sender has to give
// the MSB first. For the bend range, MSB 2 stores 256, and LSB 64 then makes it 320. The two
// tunings are centred on 64: fine tune gets 64 * 128 - 8192 = 0, and coarse tune 64 - 64 = 0.
void dataEntry(ChannelState& state, int value) {
    switch (selectedRpn(state)) {
        case midi::kRpnBendRange:
            setBendRange(state, value * 128);
            break;
        case midi::kRpnFineTune:
            setFineTune(state, value * 128 - 8192);
            break;
        case midi::kRpnCoarseTune:
            setCoarseTune(state, value - 64);
            break;
        default:
            break;
    }
}

// The LSB adds to what the MSB set; repeated LSBs stop at the parameter's range.
void dataEntryLsb(ChannelState& state, int value) {
    switch (selectedRpn(state)) {
        case midi::kRpnBendRange:
            setBendRange(state, state.bendRange + value);
            break;
        case midi::kRpnFineTune:
            setFineTune(state, state.fineTune + value);
            break;
        // Coarse tuning has no finer part, so its LSB is dropped here, as is data for an
        // unselected parameter.
        default:
            break;
    }
}

// One step equals one unit of the MSB: 128 for the bend range and fine tune, 1 for coarse tune.
// The setters stop a step at the range's end, so fine tune 8100 plus 128 becomes 8191, not 8228.
void dataStep(ChannelState& state, int direction) {
    switch (selectedRpn(state)) {
        case midi::kRpnBendRange:
            setBendRange(state, state.bendRange + direction * 128);
            break;
        case midi::kRpnFineTune:
            setFineTune(state, state.fineTune + direction * 128);
            break;
        case midi::kRpnCoarseTune:
            setCoarseTune(state, state.coarseTune + direction);
            break;
        default:
            break;
    }
}

// Voices take their gains from the channel state, so the caller must store the new controller
// value, and recompute the channel gains if they depend on it, before calling this.
void updateChannelGains(SynthInstance& instance, int channel) {
    forEachChannelVoice(instance, channel,
                        [&](auto& pool, auto& node) { refreshGains(instance, pool, node); });
}

// Values below 64 lift the pedal and the rest press it. Pressing marks voices with kNoteSustained,
// and lifting releases the voices that carry the mark.
void sustain(SynthInstance& instance, int channel, int value) {
    ChannelState& state = instance.channels[static_cast<std::size_t>(channel)];
    if (value < 64) {
        state.sustain = 0;
        forEachChannelVoice(instance, channel, [](auto& pool, auto& node) {
            if (node.flags & kNoteSustained) {
                releaseNode(pool, node);
                // With its flags at zero, the voice is passed over by later pedal lifts and by
                // allNotesOff, so it is not released a second time from there.
                node.flags = 0;
            }
        });
    } else {
        state.sustain = 127;
        forEachChannelVoice(instance, channel, [](auto&, auto& node) {
            // A retriggered voice gets no mark here, so this press does not make the next pedal
            // lift release it.
            if ((node.flags & kNoteOn) && !(node.flags & kNoteRetriggered)) node.flags |= kNoteSustained;
        });
    }
}

// Voices without kNoteOn are left alone. Of the others, a retriggered one just loses its flags, a
// sustained one stays as it is until the pedal lifts, and the rest are released.
void allNotesOff(SynthInstance& instance, int channel) {
    forEachChannelVoice(instance, channel, [](auto& pool, auto& node) {
        if (!(node.flags & kNoteOn)) return;
        if (node.flags & kNoteRetriggered) {
            node.flags = 0;
        } else if (!(node.flags & kNoteSustained)) {
            releaseNode(pool, node);
            node.flags = 0;
        }
    });
}

// Volume, pan, program, bank, bend range and tunings keep their values; what returns to a start
// value is expression, bend, modulation, pressure, the pedal and the parameter selection.
void resetControllers(SynthInstance& instance, int channel) {
    ChannelState& state = instance.channels[static_cast<std::size_t>(channel)];
    const EngineProfile& profile = *instance.profile;
    // The value depends on the pool that the channel now selects: with the 4.4 and 4.1 profiles it
    // is 127 for pool A and 100 for pool B.
    state.expression = state.poolSelect == kSelectPoolA ? profile.controllerResetExpressionA
                                                        : profile.controllerResetExpressionB;
    state.pitchBend = 0;
    state.modulation = 0;
    state.pressure = 0;
    state.sustain = 0;
    // The selection and its four bytes are reset together. If the bytes kept old values, the first
    // half of a new parameter number would pair with a stale other half and select the wrong
    // parameter.
    state.parameterSelected = kNoParameter;
    state.rpnMsb = kNoParameterByte;
    state.rpnLsb = kNoParameterByte;
    state.nrpnMsb = kNoParameterByte;
    state.nrpnLsb = kNoParameterByte;
    recomputeChannelGains(instance, channel);
}

}  // namespace

// Returns 1 for every controller, including those that the switch does not know. The channel is
// the low four bits, the controller number starts at bit 8 and the value at bit 16: 0x4007B0 is
// channel 0, controller 7, value 64.
int handleControlChange(SynthInstance& instance, std::uint32_t packed, Message) {
    const int channel = messageChannel(packed);
    const int controller = messageData1(packed);
    const int value = messageData2(packed);
    ChannelState& state = instance.channels[static_cast<std::size_t>(channel)];
    const auto byte = static_cast<std::uint8_t>(value);

    switch (controller) {
        case midi::kBankSelect:
            // Bank numbers mean different things to different engine versions, so the profile's
            // function interprets them. It may also move the channel to another pool, while voices
            // already sounding stay where they started.
            instance.profile->selectBank(state, byte);
            break;
        case midi::kModulation:
            state.modulation = byte;
            forEachChannelVoice(instance, channel,
                                [&](auto& pool, auto& node) { refreshModulation(instance, pool, node); });
            break;
        case midi::kDataEntryMsb:
            dataEntry(state, value);
            break;
        case midi::kVolume:
            state.volume = byte;
            // The order matters: the channel gains are built from the stored volume, and the voice
            // gains from the channel gains.
            recomputeChannelGains(instance, channel);
            updateChannelGains(instance, channel);
            break;
        case midi::kPan:
            // Shifts 0 to 127 into -64 to 63, so the centre value 64 becomes 0.
            state.pan = static_cast<std::int8_t>(value - 64);
            recomputeChannelGains(instance, channel);
            updateChannelGains(instance, channel);
            break;
        case midi::kExpression:
            state.expression = byte;
            // Expression is applied on top of the channel gains when a voice's gains are made, so
            // the channel gains need no recomputing.
            updateChannelGains(instance, channel);
            break;
        case midi::kBankSelectLsb:
            state.bankLsb = byte;
            break;
        case midi::kDataEntryLsb:
            dataEntryLsb(state, value);
            break;
        case midi::kSustain:
            sustain(instance, channel, value);
            break;
        case midi::kDataIncrement:
            dataStep(state, 1);
            break;
        case midi::kDataDecrement:
            dataStep(state, -1);
            break;
        case midi::kNrpnLsb:
            state.nrpnLsb = byte;
            // The two halves may come in either order; whichever completes the pair selects the
            // NRPN. Data entry then changes nothing until an RPN is selected again.
            if (state.nrpnMsb != kNoParameterByte) state.parameterSelected = kNrpnSelected;
            break;
        case midi::kNrpnMsb:
            state.nrpnMsb = byte;
            if (state.nrpnLsb != kNoParameterByte) state.parameterSelected = kNrpnSelected;
            break;
        case midi::kRpnLsb:
            state.rpnLsb = byte;
            if (state.rpnMsb != kNoParameterByte) state.parameterSelected = kRpnSelected;
            break;
        case midi::kRpnMsb:
            state.rpnMsb = byte;
            // Sending 127 for both halves turns data entry off: the selection may still read as an
            // RPN, but an MSB other than 0 makes selectedRpn return -1.
            if (state.rpnLsb != kNoParameterByte) state.parameterSelected = kRpnSelected;
            break;
        case midi::kAllSoundOff:
            // Covers the instance's voices on all channels, and stops them instead of putting them
            // into release as all notes off does.
            if (value == 0) forEachVoice(instance, [](auto&, auto& node) { stopNode(node); });
            break;
        case midi::kResetAllControllers:
            if (value == 0) resetControllers(instance, channel);
            break;
        case midi::kAllNotesOff:
            if (value == 0) allNotesOff(instance, channel);
            break;
        default:
            break;
    }
    return 1;
}

int handleProgramChange(SynthInstance& instance, std::uint32_t packed, Message) {
    // Just stores the number; voices already sounding are not touched.
    instance.channels[static_cast<std::size_t>(messageChannel(packed))].program =
        static_cast<std::uint8_t>(messageData1(packed));
    return 1;
}

// Pressure shares one depth with the modulation controller. The refresh adds the two and caps the
// sum, so modulation 100 with pressure 50 gives 127.
int handleChannelPressure(SynthInstance& instance, std::uint32_t packed, Message) {
    const int channel = messageChannel(packed);
    instance.channels[static_cast<std::size_t>(channel)].pressure =
        static_cast<std::uint8_t>(messageData1(packed));
    forEachChannelVoice(instance, channel,
                        [&](auto& pool, auto& node) { refreshModulation(instance, pool, node); });
    return 1;
}

int handlePitchBend(SynthInstance& instance, std::uint32_t packed, Message) {
    const int channel = messageChannel(packed);
    // The second data byte holds the upper seven bits. The result runs from -8192 to 8191, and
    // bytes 0 and 64 give (64 << 7) - 8192 = 0, no bend.
    const int bend = (messageData2(packed) << 7 | messageData1(packed)) - 8192;
    instance.channels[static_cast<std::size_t>(channel)].pitchBend = static_cast<std::int16_t>(bend);
    // The voices read the bend back from the channel, so it has to be stored before this walk.
    forEachChannelVoice(instance, channel,
                        [&](auto& pool, auto& node) { refreshPitch(instance, pool, node); });
    return 1;
}

}  // namespace kel::synth::engine
