#pragma once
// The Kel synthesizer operations as engine messages, for the synthesizer servers and the
// engine-object libraries alike. Each of them gives a sink that carries a message to its
// engine:
//
//   int channelMessage(midi::ChannelMessage type, std::uint8_t channel, unsigned data1,
//                      unsigned data2);
//   int masterMessage(MasterMessage type, std::uint8_t value);
//       the engine's answer: 1 handled or ignored, 0 refused or no engine
//   int ignored();                  the answer to an operation that the version drops
//   std::uint8_t bankMode() const;  the polyphony mode that the bank map follows
//   void noteSent();                after every note on and off

#include <cstdint>

#include "synthengine/EngineDispatch.h"
#include "synthkelmsg/KelTranslation.h"
#include "synthmidi/Midi.h"

namespace kel::synth::kelmsg {

// Master operations, numbered as the engines number their messages; the value travels alone.
enum class MasterMessage : unsigned {
    Volume = engine::kMessageMasterVolume,
    Balance = engine::kMessageMasterBalance,
    CoarseTune = engine::kMessageMasterCoarseTune,
};

// What one version's objects pass on.
struct OperationSet {
    unsigned version;        // for the bank map: 44, 41, 40, 30, 22 or 11
    bool drumProgramChange;  // program changes on the rhythm channel reach the engine
    bool bendRange;          // the bend range operation reaches the engine
    bool masterBalance;      // master balance reaches the engine
};

template <class Sink>
class KelOperations {
public:
    KelOperations(Sink& sink, const OperationSet& set) : m_sink(sink), m_set(set) {}

    int doMasterVolume(std::uint8_t volume) { return m_sink.masterMessage(MasterMessage::Volume, volume); }

    int doMasterBalance(std::uint8_t balance) {
        if (!m_set.masterBalance) return m_sink.ignored();
        return m_sink.masterMessage(MasterMessage::Balance, balance);
    }

    int doMasterCoarseTune(std::uint8_t tune) {
        return m_sink.masterMessage(MasterMessage::CoarseTune, tune);
    }

    int doProgramChange(std::uint8_t channel, std::uint8_t program) {
        if (!m_set.drumProgramChange && isRhythmChannel(channel)) return m_sink.ignored();
        return m_sink.channelMessage(midi::kProgramChange, channel, program, 0);
    }

    int doChangeBank(std::uint8_t channel, std::uint8_t bank) {
        return m_sink.channelMessage(midi::kControlChange, channel, midi::kBankSelect,
                                     engineBank(m_set.version, channel, bank, m_sink.bankMode()));
    }

    int doChangeVolume(std::uint8_t channel, std::uint8_t volume) {
        return m_sink.channelMessage(midi::kControlChange, channel, midi::kVolume, doubled(volume));
    }

    int doChangePanpot(std::uint8_t channel, std::uint8_t pan) {
        return m_sink.channelMessage(midi::kControlChange, channel, midi::kPan, doubled(pan));
    }

    int doPitchBend(std::uint8_t channel, std::uint8_t bend) {
        return m_sink.channelMessage(midi::kPitchBend, channel, 0, doubled(bend));
    }

    int doPitchBend2(std::uint8_t channel, std::uint8_t msb, std::uint8_t lsb) {
        return m_sink.channelMessage(midi::kPitchBend, channel, lsb, msb);
    }

    // Refused when any of its four controllers is.
    int doPitchBendRange(std::uint8_t channel, std::uint8_t range) {
        if (!m_set.bendRange) return m_sink.ignored();
        int result = 1;
        for (const ControlChange& change : bendRangeSequence(range))
            result &= m_sink.channelMessage(midi::kControlChange, channel, change.controller, change.value);
        return result;
    }

    int doNoteOn(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) {
        const int result = m_sink.channelMessage(midi::kNoteOn, channel, key, doubled(velocity));
        m_sink.noteSent();
        return result;
    }

    int doNoteOff(std::uint8_t channel, std::uint8_t key) {
        const int result = m_sink.channelMessage(midi::kNoteOff, channel, key, 0);
        m_sink.noteSent();
        return result;
    }

private:
    Sink& m_sink;
    OperationSet m_set;
};

}  // namespace kel::synth::kelmsg
