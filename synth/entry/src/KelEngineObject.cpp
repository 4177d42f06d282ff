/*
 * Turns Kel operations into channel messages for an engine. Most operations convert their bytes,
 * pass them to sendChannel and return its answer. The two mode setters, and operations that
 * m_translation switches off, send nothing and answer ignored() instead.
 */
#include "KelEngineObject.h"

namespace kel::synth::entry {

using namespace kelmsg;

namespace {

constexpr unsigned kRhythmChannel = 9;

}  // namespace

int KelEngineObject::setPolyphonyMode(std::uint8_t) {
    return ignored();
}

int KelEngineObject::setSinglePoolMode(std::uint8_t) {
    return ignored();
}

int KelEngineObject::doProgramChange(std::uint8_t channel, std::uint8_t program) {
    // Channel 25 counts as 9 here too. A program change held back this way still answers 1 when
    // there is an engine.
    if (!m_translation.drumProgramChange && (channel & 0x0F) == kRhythmChannel) {
        return ignored();
    }
    return sendChannel(kProgramChange, channel, program, 0);
}

int KelEngineObject::doChangeBank(std::uint8_t channel, std::uint8_t bank) {
    return sendChannel(kControlChange, channel, kBankSelect,
                       engineBank(m_translation.version, channel, bank, bankMode()));
}

int KelEngineObject::doChangeVolume(std::uint8_t channel, std::uint8_t volume) {
    return sendChannel(kControlChange, channel, kVolume, doubled(volume));
}

int KelEngineObject::doChangePanpot(std::uint8_t channel, std::uint8_t pan) {
    return sendChannel(kControlChange, channel, kPan, doubled(pan));
}

int KelEngineObject::doNoteOff(std::uint8_t channel, std::uint8_t key) {
    const int result = sendChannel(kNoteOff, channel, key, 0);
    // Runs even when the note was refused, so the answer is kept aside and returned afterwards.
    noteSent();
    return result;
}

int KelEngineObject::doNoteOn(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) {
    const int result = sendChannel(kNoteOn, channel, key, doubled(velocity));
    noteSent();
    return result;
}

int KelEngineObject::doPitchBend(std::uint8_t channel, std::uint8_t bend) {
    return sendChannel(kPitchBend, channel, 0, doubled(bend));
}

int KelEngineObject::doPitchBend2(std::uint8_t channel, std::uint8_t msb, std::uint8_t lsb) {
    // The low byte goes first, as in a MIDI pitch bend message, so the arguments swap places. Both
    // go out as given, whereas doPitchBend doubles its value and sends 0 as the low byte.
    return sendChannel(kPitchBend, channel, lsb, msb);
}

int KelEngineObject::doPitchBendRange(std::uint8_t channel, std::uint8_t range) {
    if (!m_translation.bendRange) {
        return ignored();
    }
    // A refusal does not stop the sequence: the remaining changes are still sent, and answers of
    // 1, 0, 1 combine to 0.
    int result = 1;
    for (const ControlChange& change : bendRangeSequence(range))
        result &= sendChannel(kControlChange, channel, change.controller, change.value);
    return result;
}

}  // namespace kel::synth::entry
