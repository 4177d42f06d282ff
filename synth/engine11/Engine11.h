#pragma once
// The version 1.1 engine: sixteen channels, sixteen voices at 22050 Hz, no pools and no layers.
// Plain records driven by engineDispatch11 and renderEngine11. Voice records are written only
// under their lock; the note table and channel records belong to the event thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ChannelState11.h"
#include "Rom11.h"
#include "Voice11.h"

namespace kel::synth {

inline constexpr int kChannels11 = 16;
inline constexpr int kVoices11 = 16;
inline constexpr int kDrumChannel11 = 9;
inline constexpr unsigned kSampleRate11 = 22050;
inline constexpr unsigned kBlockFrames11 = 128;
inline constexpr int kGuardBytes11 = 4;

// The note that voice i plays sits in note slot i. The instrument and sample are kept for the
// release and for pitch updates.
struct NoteSlot11 {
    std::uint8_t channel = 0;
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
    std::uint8_t active = 0;
    std::uint8_t pendingRelease = 0;  // note off arrived while the sustain pedal was down
    const Instrument11* instrument = nullptr;
    int sample = 0;
};

// A ROM sample copied at engine start, followed by kGuardBytes11 that repeat its first bytes,
// with its loop checked against its size.
struct SampleCopy11 {
    std::unique_ptr<std::int8_t[]> data;
    std::uint32_t size = 0;
    std::int32_t loopStart = 0;
    std::int32_t loopEnd = 0;
    std::uint32_t rate = 0;
};

struct Engine11 {
    const Rom11* rom = nullptr;
    bool started = false;
    std::vector<SampleCopy11> samples;
    std::array<ChannelState11, kChannels11> channels{};
    std::array<NoteSlot11, kVoices11> notes{};
    std::uint8_t masterVolume = 100;
    std::int32_t masterTune = 0;  // 16.16 semitones
    std::array<Voice11, kVoices11> voices{};
    std::array<std::mutex, kVoices11> voiceLocks;
    // The amplitude level of each voice after its last block (the full level while the attack
    // runs), read by the voice choice.
    std::array<std::atomic<std::int32_t>, kVoices11> voiceLevels{};
};

// An engine over the lent ROM, not yet started (message type 0 starts it).
std::unique_ptr<Engine11> createEngine11(const Rom11& rom);

}  // namespace kel::synth
