// Control change: bank, volume, pan and expression, the sustain pedal, registered parameters
// and the channel-wide controllers.

#include <algorithm>

#include "EngineHandlers.h"
#include "synthmidi/Midi.h"

namespace kel::synth::engine11 {

namespace {

// Bend range counts 128 units per semitone, so 16383 lies one unit short of 128 semitones. Fine
// tune counts 8192 units per semitone, and coarse tune counts whole semitones.
constexpr int kMaxBendRange = 16383;
constexpr int kMaxFineTune = 8191;
constexpr int kMinFineTune = -8192;
constexpr int kMaxCoarseTune = 63;
constexpr int kMinCoarseTune = -64;

// The values equal the parameter LSB, so selectedRpn can cast the stored byte once it has checked
// the range.
enum class Rpn {
    None = -1,
    BendRange = midi::kRpnBendRange,
    FineTune = midi::kRpnFineTune,
    CoarseTune = midi::kRpnCoarseTune
};

// Data entry and increments act only on a selected registered parameter with MSB 0.
Rpn selectedRpn(const ChannelState& channel) {
    // parameterSelected is 1 after a registered number and 2 after a non-registered one, so data
    // entry that follows an NRPN changes nothing here.
    if (channel.parameterSelected != 1 || channel.rpnMsb != 0 || channel.rpnLsb > midi::kRpnCoarseTune) {
        return Rpn::None;
    }
    return static_cast<Rpn>(channel.rpnLsb);
}

// One step is a semitone of bend range, 1/8192 semitone of fine tune or a semitone of coarse tune.
// The sum is clamped before it is narrowed: a bend range of 16256 plus 128 gives 16384 and is
// stored as 16383.
void stepRpn(ChannelState& channel, int direction) {
    switch (selectedRpn(channel)) {
        case Rpn::BendRange:
            channel.bendRange =
                static_cast<std::uint16_t>(std::clamp(channel.bendRange + 128 * direction, 0, kMaxBendRange));
            break;
        case Rpn::FineTune:
            channel.fineTune = static_cast<std::int16_t>(
                std::clamp(channel.fineTune + direction, kMinFineTune, kMaxFineTune));
            break;
        case Rpn::CoarseTune:
            channel.coarseTune = static_cast<std::int8_t>(
                std::clamp(channel.coarseTune + direction, kMinCoarseTune, kMaxCoarseTune));
            break;
        case Rpn::None:
            break;
    }
}

// The MSB replaces the whole value, including an LSB entered before, so the LSB has to come
// second. Value 64 is the centre of both tunings: 64 * 128 - 8192 = 0 and 64 - 64 = 0.
void dataEntryMsb(ChannelState& channel, int v) {
    switch (selectedRpn(channel)) {
        case Rpn::BendRange:
            channel.bendRange = static_cast<std::uint16_t>(v * 128);
            break;
        case Rpn::FineTune:
            channel.fineTune = static_cast<std::int16_t>(v * 128 - 8192);
            break;
        case Rpn::CoarseTune:
            channel.coarseTune = static_cast<std::int8_t>(v - 64);
            break;
        case Rpn::None:
            break;
    }
}

// Repeated LSBs stop at the same limits as the increments instead of wrapping.
void dataEntryLsb(ChannelState& channel, int v) {
    // The LSB is added to the stored value: MSB 2 and then LSB 64 give a bend range of 256 + 64 =
    // 320, or 2.5 semitones. Only the upper limit needs checking, as v is not negative.
    switch (selectedRpn(channel)) {
        case Rpn::BendRange:
            channel.bendRange = static_cast<std::uint16_t>(std::min(channel.bendRange + v, kMaxBendRange));
            break;
        case Rpn::FineTune:
            channel.fineTune = static_cast<std::int16_t>(std::min(channel.fineTune + v, kMaxFineTune));
            break;
        // Coarse tune has whole semitones only, so an LSB has nothing to set.
        case Rpn::CoarseTune:
        case Rpn::None:
            break;
    }
}

// Bank, program, volume, pan, bend range and tunings keep their values. A parameter number byte of
// 127 means not chosen, which is what controlChange tests before it selects a parameter.
void resetControllers(ChannelState& channel) {
    channel.pressure = 0;
    channel.modulation = 0;
    channel.sustain = 0;
    channel.pitchBend = 0;
    channel.expression = 127;
    channel.parameterSelected = 0;
    channel.rpnMsb = 127;
    channel.rpnLsb = 127;
    channel.nrpnMsb = 127;
    channel.nrpnLsb = 127;
}

}  // namespace

// Both data bytes arrive masked to 0..127, so the narrowing casts below lose nothing. The result
// is 1 for controllers that are ignored too.
int controlChange(Engine& engine, std::uint32_t packed) {
    const unsigned c = channelOf(packed);
    const int v = static_cast<int>(data2Of(packed));
    ChannelState& channel = engine.channels[c];
    const auto u8 = [](int value) { return static_cast<std::uint8_t>(value); };
    switch (data1Of(packed)) {
        case midi::kBankSelect:
            channel.bank = u8(v);
            break;
        case midi::kModulation:
            channel.pressure = u8(v);
            break;
        case midi::kDataEntryMsb:
            dataEntryMsb(channel, v);
            break;
        case midi::kVolume:
            channel.volume = u8(v);
            // Sounding voices hold finished gains, so they must be worked out again; storing the
            // channel value alone would affect new notes only.
            updateActiveGains(engine, static_cast<int>(c));
            break;
        case midi::kPan:
            // 0..127 becomes -64..63 with 64 as the centre. Both this value and its negative lie
            // inside the pan table, which noteGains relies on.
            channel.pan = static_cast<std::int8_t>(v - 64);
            updateActiveGains(engine, static_cast<int>(c));
            break;
        case midi::kExpression:
            channel.expression = u8(v);
            updateActiveGains(engine, static_cast<int>(c));
            break;
        case midi::kBankSelectLsb:
            channel.bankLsb = u8(v);
            break;
        case midi::kDataEntryLsb:
            dataEntryLsb(channel, v);
            break;
        case midi::kSustain:
            // Values below 64 mean pedal up. Only notes whose key was let go while the pedal was
            // down are released; keys still held play on.
            if (v < 64) {
                channel.sustain = 0;
                for (int i = 0; i < kVoices; ++i) {
                    const NoteSlot& note = engine.notes[i];
                    if (note.active && note.pendingRelease && note.channel == c) {
                        releaseNote(engine, i);
                    }
                }
            } else {
                channel.sustain = 127;
            }
            break;
        case midi::kDataIncrement:
            stepRpn(channel, 1);
            break;
        case midi::kDataDecrement:
            stepRpn(channel, -1);
            break;
        case midi::kNrpnLsb:
            channel.nrpnLsb = u8(v);
            // A number is selected once both of its halves differ from 127, so the two halves may
            // arrive in either order.
            if (channel.nrpnMsb != 127) {
                channel.parameterSelected = 2;
            }
            break;
        case midi::kNrpnMsb:
            channel.nrpnMsb = u8(v);
            if (channel.nrpnLsb != 127) {
                channel.parameterSelected = 2;
            }
            break;
        case midi::kRpnLsb:
            channel.rpnLsb = u8(v);
            // MSB 0 and then LSB 1 selects fine tune on the second message. The null number
            // 127/127 may leave parameterSelected at 1, but selectedRpn then refuses it because
            // the MSB is not 0.
            if (channel.rpnMsb != 127) {
                channel.parameterSelected = 1;
            }
            break;
        case midi::kRpnMsb:
            channel.rpnMsb = u8(v);
            if (channel.rpnLsb != 127) {
                channel.parameterSelected = 1;
            }
            break;
        case midi::kResetAllControllers:
            if (v == 0) {
                resetControllers(channel);
                updateActiveGains(engine, static_cast<int>(c));
            }
            break;
        case midi::kAllNotesOff:
            if (v == 0) {
                for (int i = 0; i < kVoices; ++i) {
                    const NoteSlot& note = engine.notes[i];
                    // Notes go through the pedal check, so with the pedal down they become pending
                    // and sound until it is lifted. Notes already pending are left as they are.
                    if (note.active && !note.pendingRelease && note.channel == c) {
                        releaseOrHoldNote(engine, i);
                    }
                }
            }
            break;
        default:
            break;
    }
    return 1;
}

}  // namespace kel::synth::engine11
