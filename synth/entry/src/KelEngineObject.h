#pragma once
// The Kel operations of every engine object: each library's object says how a channel or
// master message reaches its engine, whether it has one, and what it does after a note.

#include <cstdint>

#include "synthentry/SynthEngineObject.h"
#include "synthkelmsg/KelOperations.h"

namespace kel::synth::entry {

class KelEngineObject : public SynthEngineObject {
public:
    int setPolyphonyMode(std::uint8_t) override { return ignored(); }
    int setSinglePoolMode(std::uint8_t) override { return ignored(); }
    int doMasterVolume(std::uint8_t volume) override { return m_operations.doMasterVolume(volume); }
    int doMasterCoarseTune(std::uint8_t tune) override { return m_operations.doMasterCoarseTune(tune); }
    int doProgramChange(std::uint8_t channel, std::uint8_t program) override {
        return m_operations.doProgramChange(channel, program);
    }
    int doChangeBank(std::uint8_t channel, std::uint8_t bank) override {
        return m_operations.doChangeBank(channel, bank);
    }
    int doChangeVolume(std::uint8_t channel, std::uint8_t volume) override {
        return m_operations.doChangeVolume(channel, volume);
    }
    int doChangePanpot(std::uint8_t channel, std::uint8_t pan) override {
        return m_operations.doChangePanpot(channel, pan);
    }
    int doNoteOff(std::uint8_t channel, std::uint8_t key) override {
        return m_operations.doNoteOff(channel, key);
    }
    int doNoteOn(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) override {
        return m_operations.doNoteOn(channel, key, velocity);
    }
    int doPitchBend(std::uint8_t channel, std::uint8_t bend) override {
        return m_operations.doPitchBend(channel, bend);
    }
    int doPitchBend2(std::uint8_t channel, std::uint8_t msb, std::uint8_t lsb) override {
        return m_operations.doPitchBend2(channel, msb, lsb);
    }
    int doPitchBendRange(std::uint8_t channel, std::uint8_t range) override {
        return m_operations.doPitchBendRange(channel, range);
    }

protected:
    explicit KelEngineObject(const kelmsg::OperationSet& set) : m_operations(*this, set) {}

    // The engine's answer to a message: 1 handled or ignored, 0 refused or no engine.
    virtual int channelMessage(midi::ChannelMessage type, std::uint8_t channel, unsigned data1,
                               unsigned data2) = 0;
    virtual int masterMessage(kelmsg::MasterMessage type, std::uint8_t value) = 0;
    virtual bool hasEngine() const = 0;
    // After every note on and off.
    virtual void noteSent() {}
    // The polyphony mode that the bank map follows.
    virtual std::uint8_t bankMode() const { return kelmsg::kNoPolyphonyMode; }

    // 1 with an engine, 0 without, for operations that change nothing.
    int ignored() const { return hasEngine() ? 1 : 0; }

private:
    friend class kelmsg::KelOperations<KelEngineObject>;

    kelmsg::KelOperations<KelEngineObject> m_operations;
};

}  // namespace kel::synth::entry
