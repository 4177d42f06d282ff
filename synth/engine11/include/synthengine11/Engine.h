#pragma once
// The version 1.1 engine: sixteen channels, sixteen voices at 22050 Hz, no pools and no layers.
// Plain records driven by engineDispatch and renderEngine. Voice records are written only
// under their lock; the note table and channel records belong to the event thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "synthengine11/ChannelState.h"
#include "synthengine11/Rom.h"
#include "synthengine11/Voice.h"

namespace kel::synth::engine11 {

inline constexpr int kChannels = 16;
inline constexpr int kVoices = 16;
inline constexpr unsigned kSampleRate = 22050;
inline constexpr unsigned kBlockFrames = 128;
inline constexpr int kGuardBytes = 4;

// The note that voice i plays sits in note slot i. The instrument and sample are kept for the
// release and for pitch updates.
struct NoteSlot {
    std::uint8_t channel = 0;
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
    std::uint8_t active = 0;
    std::uint8_t pendingRelease = 0;  // note off arrived while the sustain pedal was down
    const Instrument* instrument = nullptr;
    int sample = 0;
};

// A ROM sample copied at engine start, followed by kGuardBytes that repeat its first bytes,
// with its loop checked against its size.
struct SampleCopy {
    std::unique_ptr<std::int8_t[]> data;
    std::uint32_t size = 0;
    std::int32_t loopStart = 0;
    std::int32_t loopEnd = 0;
    std::uint32_t rate = 0;
};

struct Engine {
    const Rom* rom = nullptr;
    bool started = false;
    std::vector<SampleCopy> samples;
    std::array<ChannelState, kChannels> channels{};
    std::array<NoteSlot, kVoices> notes{};
    std::uint8_t masterVolume = 100;
    std::int32_t masterTune = 0;  // 16.16 semitones
    std::array<Voice, kVoices> voices{};
    std::array<std::mutex, kVoices> voiceLocks;
    // The amplitude level of each voice after its last block (the full level while the attack
    // runs), read by the voice choice.
    std::array<std::atomic<std::int32_t>, kVoices> voiceLevels{};
};

// An engine over the lent ROM, not yet started (message type 0 starts it).
std::unique_ptr<Engine> createEngine(const Rom& rom);

}  // namespace kel::synth::engine11
