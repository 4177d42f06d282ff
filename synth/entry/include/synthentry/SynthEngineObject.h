#pragma once
// The engine object that the engine libraries hand out through getSynth and freeSynth. Hosts
// load a library by absolute path, take objects from getSynth and give every one back to
// freeSynth of the same library before unloading it. The order of the virtual operations is
// the contract between host and library, so both include this one header and are built with
// the same compiler.
//
// Byte arguments are MIDI-style values; results of the event operations are the engine's
// answer: 1 handled or ignored, 0 refused or no engine.

#include <cstdint>

namespace kel::synth::entry {

// Called as function(user data, frames rendered since the last reset, voice count).
using SynthVoiceCallback = void (*)(void* userData, std::uint64_t position, int voiceCount);

class SynthEngineObject {
public:
    virtual ~SynthEngineObject() = default;

    // The banner text, a constant owned by the library.
    virtual const char* getVersion() = 0;
    virtual int getSamplingRate() = 0;
    virtual int getSamplesPerFrame() = 0;
    virtual int getMaximumVoices() = 0;
    virtual int setPolyphonyMode(std::uint8_t mode) = 0;
    virtual int setSinglePoolMode(std::uint8_t flag) = 0;
    // Ends every voice, resets the channels and sets the position to 0.
    virtual int reset() = 0;
    virtual int doMasterVolume(std::uint8_t volume) = 0;
    virtual int doMasterCoarseTune(std::uint8_t tune) = 0;
    virtual int doProgramChange(std::uint8_t channel, std::uint8_t program) = 0;
    virtual int doChangeBank(std::uint8_t channel, std::uint8_t bank) = 0;
    // Volume, pan, 7-bit bend and velocity come in half scale (0..63) and are doubled.
    virtual int doChangeVolume(std::uint8_t channel, std::uint8_t volume) = 0;
    virtual int doChangePanpot(std::uint8_t channel, std::uint8_t pan) = 0;
    virtual int doNoteOff(std::uint8_t channel, std::uint8_t key) = 0;
    virtual int doNoteOn(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) = 0;
    virtual int doPitchBend(std::uint8_t channel, std::uint8_t bend) = 0;
    // Renders `frames` interleaved stereo frames into the buffer (2 x frames values) and
    // advances the position by `frames`. The single-pool engines add into the buffer; orgel41
    // writes whole 440-frame blocks, of which only the frames asked for reach the buffer.
    virtual int synthesize(std::int32_t* buffer, unsigned frames) = 0;
    virtual int doPitchBend2(std::uint8_t channel, std::uint8_t msb, std::uint8_t lsb) = 0;
    virtual int doPitchBendRange(std::uint8_t channel, std::uint8_t range) = 0;
    // Registers a callback, calls it once at once, and answers its id (-1 for a null function).
    virtual int addVoiceCallback(SynthVoiceCallback function, void* userData) = 0;
    // Answers 1 when a callback with this id was removed, else 0.
    virtual int removeVoiceCallback(int id) = 0;
};

}  // namespace kel::synth::entry

extern "C" {
// A new engine object, or null when memory is short.
[[gnu::visibility("default")]] kel::synth::entry::SynthEngineObject* getSynth();
// Destroys an object from getSynth of the same library; null is ignored.
[[gnu::visibility("default")]] void freeSynth(kel::synth::entry::SynthEngineObject* object);
}

using GetSynthEntry = kel::synth::entry::SynthEngineObject* (*)();
using FreeSynthEntry = void (*)(kel::synth::entry::SynthEngineObject*);
inline constexpr const char* kGetSynthEntryName = "getSynth";
inline constexpr const char* kFreeSynthEntryName = "freeSynth";
