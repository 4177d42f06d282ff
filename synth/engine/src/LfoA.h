#pragma once
// Pool A's LFOs: one sample at a time, a chunk of samples, or skipped over when nothing uses
// their values.
// Internal to the engine; render thread.

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "FixedPoint.h"
#include "synthengine/Oscillator.h"

namespace kel::synth::engine {

enum LfoWaveform : std::int16_t {
    kLfoTriangle = 0,
    kLfoSquare = 1,
    kLfoRisingSaw = 2,
    kLfoFallingSaw = 3,
    kLfoSampleHold = 4
};

// One LFO sample of waveform kWaveform (any other than the four named is the triangle):
// advances the phase and gives the waveform's value.
template <int kWaveform>
inline std::int32_t lfoStepAs(LfoState& lfo) {
    std::int32_t w;
    if constexpr (kWaveform == kLfoSquare) {
        lfo.phase = wrapAdd(lfo.phase, lfo.rate);
        w = lfo.phase >= 0 ? 32767 : -32768;
    } else if constexpr (kWaveform == kLfoRisingSaw) {
        lfo.phase = wrapAdd(lfo.phase, lfo.rate);
        w = lfo.phase >> 16;
    } else if constexpr (kWaveform == kLfoFallingSaw) {
        lfo.phase = wrapSub(lfo.phase, lfo.rate);
        w = lfo.phase >> 16;
    } else if constexpr (kWaveform == kLfoSampleHold) {
        // A new random value each time the phase changes sign; its sign follows the phase.
        lfo.phase = wrapSub(lfo.phase, lfo.rate);
        const std::int32_t h = lfo.phase >> 16;
        if ((h < 0) != (lfo.lastOutput < 0)) {
            lfo.random = static_cast<std::uint16_t>(lfo.random * 15625u - 1u);
            w = static_cast<std::int16_t>((h & ~0x7FFF) | (lfo.random & 0x7FFF));
        } else {
            w = lfo.lastOutput;
        }
    } else {
        lfo.phase = wrapAdd(lfo.phase, lfo.rate);
        std::int32_t h = lfo.phase >> 16;
        if (lfo.phase < 0) h = ~h;
        w = static_cast<std::int16_t>(2 * h + 0x8000);
    }
    lfo.lastOutput = static_cast<std::int16_t>(w);
    return w;
}

// One LFO sample: advances the phase and gives the waveform's value.
inline std::int32_t lfoStep(LfoState& lfo) {
    switch (lfo.waveform) {
        case kLfoSquare:
            return lfoStepAs<kLfoSquare>(lfo);
        case kLfoRisingSaw:
            return lfoStepAs<kLfoRisingSaw>(lfo);
        case kLfoFallingSaw:
            return lfoStepAs<kLfoFallingSaw>(lfo);
        case kLfoSampleHold:
            return lfoStepAs<kLfoSampleHold>(lfo);
        default:
            return lfoStepAs<kLfoTriangle>(lfo);
    }
}

// lfoStep for `count` samples into w, with the waveform chosen once and the state in locals.
template <int kWaveform>
inline void lfoValuesAs(LfoState& lfo, std::int32_t* w, int count) {
    LfoState l = lfo;
    for (int n = 0; n < count; ++n) w[n] = lfoStepAs<kWaveform>(l);
    lfo = l;
}

inline void lfoValues(LfoState& lfo, std::int32_t* w, int count) {
    switch (lfo.waveform) {
        case kLfoSquare:
            return lfoValuesAs<kLfoSquare>(lfo, w, count);
        case kLfoRisingSaw:
            return lfoValuesAs<kLfoRisingSaw>(lfo, w, count);
        case kLfoFallingSaw:
            return lfoValuesAs<kLfoFallingSaw>(lfo, w, count);
        case kLfoSampleHold:
            return lfoValuesAs<kLfoSampleHold>(lfo, w, count);
        default:
            return lfoValuesAs<kLfoTriangle>(lfo, w, count);
    }
}

// Advances a sample-and-hold LFO by `count` samples at once, leaving it as lfoStep would. The
// held value's sign follows the phase's after every sample, and it takes the next random
// number whenever that sign changes: at the first sample if it differs from the value held,
// then once for each time the falling phase passes a multiple of 2^31 (at most once a sample,
// as the rate is less than that).
inline void sampleHoldSkip(LfoState& lfo, int count) {
    const std::int64_t from = static_cast<std::uint32_t>(lfo.phase);
    const std::int64_t first = from - lfo.rate;
    const std::int64_t last = from - std::int64_t{lfo.rate} * count;
    const bool firstNegative = ((first >> 31) & 1) != 0;
    std::int64_t changes = std::abs((last >> 31) - (first >> 31));
    if (firstNegative != (lfo.lastOutput < 0)) ++changes;
    lfo.phase = static_cast<std::int32_t>(static_cast<std::uint32_t>(last));
    if (changes == 0) return;
    for (std::int64_t i = 0; i < changes; ++i)
        lfo.random = static_cast<std::uint16_t>(lfo.random * 15625u - 1u);
    lfo.lastOutput = static_cast<std::int16_t>((lfo.phase < 0 ? 0x8000 : 0) | (lfo.random & 0x7FFF));
}

// Advances an LFO whose values nobody uses by `count` samples, leaving it as lfoStep would.
inline void lfoSkip(LfoState& lfo, int count) {
    if (count <= 0) return;
    if (lfo.waveform == kLfoSampleHold) {
        if (lfo.rate == std::numeric_limits<std::int32_t>::min()) {
            for (int i = 0; i < count; ++i) lfoStep(lfo);
        } else {
            sampleHoldSkip(lfo, count);
        }
        return;
    }
    const auto distance = static_cast<std::int32_t>(static_cast<std::uint32_t>(lfo.rate) *
                                                    static_cast<std::uint32_t>(count - 1));
    lfo.phase = lfo.waveform == kLfoFallingSaw ? wrapSub(lfo.phase, distance) : wrapAdd(lfo.phase, distance);
    lfoStep(lfo);
}

}  // namespace kel::synth::engine
