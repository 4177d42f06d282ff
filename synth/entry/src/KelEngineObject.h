#pragma once
// The Kel operations of every engine object, translated once: each library's object says how
// a channel message reaches its engine, whether it has one, and what it does after a note.

#include <cstdint>

#include "synthentry/SynthEngineObject.h"
#include "synthkel/KelTranslation.h"

namespace kel::synth::entry {

class KelEngineObject : public SynthEngineObject {
public:
    int setPolyphonyMode(std::uint8_t mode) override;
    int setSinglePoolMode(std::uint8_t flag) override;
    int doProgramChange(std::uint8_t channel, std::uint8_t program) override;
    int doChangeBank(std::uint8_t channel, std::uint8_t bank) override;
    int doChangeVolume(std::uint8_t channel, std::uint8_t volume) override;
    int doChangePanpot(std::uint8_t channel, std::uint8_t pan) override;
    int doNoteOff(std::uint8_t channel, std::uint8_t key) override;
    int doNoteOn(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) override;
    int doPitchBend(std::uint8_t channel, std::uint8_t bend) override;
    int doPitchBend2(std::uint8_t channel, std::uint8_t msb, std::uint8_t lsb) override;
    int doPitchBendRange(std::uint8_t channel, std::uint8_t range) override;

protected:
    // Channel messages; every engine numbers them alike (the MIDI status nibble).
    enum Message : unsigned {
        kNoteOff = 8,
        kNoteOn = 9,
        kControlChange = 11,
        kProgramChange = 12,
        kPitchBend = 14
    };

    struct Translation {
        unsigned version;        // for the bank map: 44, 41, 40, 30, 22 or 11
        bool drumProgramChange;  // program changes on the rhythm channel reach the engine
        bool bendRange;          // the bend range operation reaches the engine
    };

    explicit KelEngineObject(const Translation& translation) : m_translation(translation) {}

    // The engine's answer to a channel message: 1 handled or ignored, 0 refused or no engine.
    virtual int sendChannel(Message type, std::uint8_t channel, unsigned data1, unsigned data2) = 0;
    virtual bool hasEngine() const = 0;
    // After every note on and off.
    virtual void noteSent() {}
    // The polyphony mode that the bank map follows.
    virtual std::uint8_t bankMode() const { return kelmsg::kNoPolyphonyMode; }

    // 1 with an engine, 0 without, for operations that change nothing.
    int ignored() const { return hasEngine() ? 1 : 0; }

private:
    Translation m_translation;
};

}  // namespace kel::synth::entry
