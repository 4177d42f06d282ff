#pragma once
// Oscillator records of the two voice pools. Each oscillator holds two parameter sets so
// that a new note can be written while the render still plays the old one; the set
// selector names the current set. Every field is guarded by the pool lock and, inside it,
// by the oscillator's own lock.

#include <array>
#include <cstdint>
#include <mutex>

namespace kel::synth::engine {

// Oscillator state bits; 0 is free.
inline constexpr std::uint8_t kOscSounding = 0x01;
inline constexpr std::uint8_t kOscAttack = 0x10;
inline constexpr std::uint8_t kOscRendered = 0x20;
inline constexpr std::uint8_t kOscReleased = 0x80;
inline constexpr std::uint8_t kOscSetUp = kOscSounding | kOscAttack;

// Pool A pending bits: a new note waits for the next block, the oscillator was sounding
// when it came, the new parameters are written.
inline constexpr std::uint8_t kPendingNewNote = 0x80;
inline constexpr std::uint8_t kPendingWasSounding = 0x02;
inline constexpr std::uint8_t kPendingWritten = 0x01;

inline constexpr std::uint16_t kLevelFull = 32767;
inline constexpr std::int32_t kStealFadeRate = 0x2F3CCA2C;
inline constexpr int kStealFadeSamplesB = 16;
// A stolen pool A voice fades its old note for as long, then plays the new one in the same
// block; a layer that was silent joins the new note at the same sample.
inline constexpr int kStealFadeSamplesA = 16;

struct EnvelopeState {
    std::int32_t level = 0;  // 16.16
    std::int32_t rate = 0;   // share of the remaining distance per sample, 2^-31
    std::int32_t nextRate = 0;
    std::int16_t target = 0;
    std::int16_t nextTarget = 0;
    std::int16_t counter = 0;      // control ticks left in the segment; -1: no further change
    std::int16_t nextCounter = 0;  // pool A only
    std::int16_t segment = 0;      // pool A only: 0 first, 1 second, 2 release
};

inline constexpr std::int16_t kSegmentRelease = 2;

struct LfoState {
    std::int32_t phase = 0;
    std::int32_t rate = 0;  // added per sample
    std::int32_t rateAfterDelay = 0;
    std::int16_t delay = 0;  // control ticks
    std::int16_t pitchPositive = 0;
    std::int16_t pitchNegative = 0;
    std::int16_t amplitudePositive = 0;
    std::int16_t amplitudeNegative = 0;
    std::int16_t filterPositive = 0;
    std::int16_t filterNegative = 0;
    std::uint16_t random = 0;  // pool A only
    std::int16_t lastOutput = 0;
    std::int16_t waveform = 0;  // pool A only: triangle, square, rising saw, falling saw, sample and hold
};

inline constexpr std::int32_t kLfoStartPhase = 0x40000000;

// The value that each state-variable stage passes on.
enum class FilterTap : std::uint8_t { Input, Low, High, Band };

struct VoiceParamsA {
    const void* data = nullptr;
    std::int32_t loopStart = 0;  // 20.12
    std::int32_t loopEnd = 0;
    std::int32_t position = 0;
    std::int32_t increment = 0;  // 20.12 per sample
    std::uint8_t format = 0;
    EnvelopeState pitchEnvelope;
    EnvelopeState amplitudeEnvelope;
    EnvelopeState filterEnvelope;
    std::int16_t gainLeft = 0;  // Q15
    std::int16_t gainRight = 0;
    std::int16_t cutoffBase = 0;
    std::int16_t cutoffMinimum = 0;
    std::int16_t cutoffMaximum = 0;
    std::int16_t damping = 0;
    std::int32_t band1 = 0;
    std::int32_t low1 = 0;
    std::int32_t band2 = 0;
    std::int32_t low2 = 0;
    std::int32_t high = 0;
    std::int32_t input = 0;
    FilterTap stage1Output = FilterTap::Input;
    FilterTap stage2Output = FilterTap::Input;
    LfoState lfo1;
    LfoState lfo2;
    std::uint8_t dls = 0;  // set up from a DLS region: DLS tables, neutral filter envelope
};

struct VoiceParamsB {
    const std::int8_t* data = nullptr;
    std::int32_t loopStart = 0;
    std::int32_t loopEnd = 0;
    std::int32_t position = 0;
    std::int32_t increment = 0;
    EnvelopeState pitchEnvelope;
    EnvelopeState amplitudeEnvelope;
    std::int16_t gainLeft = 0;
    std::int16_t gainRight = 0;
    EnvelopeState filterEnvelope;
    std::int16_t filterMode = 0;  // 0 none, 1 low-pass, 2 high-pass, 3 band-pass
    std::int16_t cutoff = 0;
    std::int16_t cutoffMinimum = 0;
    std::int16_t cutoffMaximum = 0;
    std::int16_t damping = 0;
    std::int32_t band = 0;
    std::int32_t low = 0;
    LfoState lfo;  // triangle only
};

template <class Params>
struct Oscillator {
    std::uint16_t level = 0;  // amplitude envelope's upper half after the last block
    std::uint8_t state = 0;
    std::uint8_t pending = 0;  // pool A: kPending* bits; pool B: steal-fade samples left
    std::array<Params, 2> sets{};
    std::int16_t selector = 0;  // 0 names set 0, anything else set 1
    std::mutex lock;

    Params& currentSet() { return sets[selector == 0 ? 0 : 1]; }
    // The set that set-up, release and updates write: the other one while a new note waits.
    Params& workingSet() { return pending == 0 ? currentSet() : sets[selector == 0 ? 1 : 0]; }
};

using OscillatorA = Oscillator<VoiceParamsA>;
using OscillatorB = Oscillator<VoiceParamsB>;

}  // namespace kel::synth::engine
