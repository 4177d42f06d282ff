#pragma once
// Pieces that the renders of both pools share. Internal to the engine; render thread.

#include <cstdint>

#include "FixedPoint.h"
#include "Oscillator.h"

namespace kel::synth {

// Where a stretch of samples stopped: at its end, or after the sample in which the voice ran
// out of sample data.
struct SpanEnd {
    int stop = 0;
    bool ended = false;
};

// An LFO value w scaled by the depth of its sign, as a Q13 factor around 1.
inline std::int32_t depthFactor(std::int16_t positive, std::int16_t negative, std::int32_t w) {
    return (((w >= 0 ? positive : negative) * w) >> 15) + kUnityFactor;
}

// mul13 by a Q13 factor; 1.0 leaves the value as it is, so the product is skipped.
inline std::int32_t scale13(std::int32_t a, std::int32_t factor) {
    return factor == kUnityFactor ? a : mul13(a, factor);
}

inline std::int32_t envelopeDelta(const EnvelopeState& e) {
    return mul15(e.rate, e.target - (e.level >> 16));
}

inline void envelopeStep(EnvelopeState& e) {
    e.level = wrapAdd(e.level, envelopeDelta(e));
}

// An envelope that would not move on its next sample stays where it is until its rate or
// target change, which happens only at a control tick.
inline bool envelopeMoves(const EnvelopeState& e) {
    return envelopeDelta(e) != 0;
}

// The upper halves of `count` samples of a moving envelope, each before its step.
inline void envelopeLevels(EnvelopeState& e, std::int32_t* levels, int count) {
    std::int32_t level = e.level;
    for (int n = 0; n < count; ++n) {
        levels[n] = level >> 16;
        level = wrapAdd(level, mul15(e.rate, e.target - (level >> 16)));
    }
    e.level = level;
}

inline void mixSample(std::int32_t* out, int frame, std::int32_t a, std::int32_t gainLeft,
                      std::int32_t gainRight) {
    out[2 * frame] = wrapAdd(out[2 * frame], mul12(a, gainLeft));
    out[2 * frame + 1] = wrapAdd(out[2 * frame + 1], mul12(a, gainRight));
}

// The level that the allocator sees after a block: full while a note waits or attacks, else
// the amplitude envelope's upper half. A voice below 32 has finished.
template <class Params>
void reportLevel(Oscillator<Params>& oscillator) {
    if (oscillator.state == 0) {
        oscillator.level = 0;
        return;
    }
    const bool held = oscillator.pending != 0 || (oscillator.state & kOscAttack);
    const std::int32_t level = held ? kLevelFull : oscillator.currentSet().amplitudeEnvelope.level >> 16;
    if (level < 32) {
        oscillator.level = 0;
        oscillator.state = 0;
    } else {
        oscillator.level = static_cast<std::uint16_t>(level);
    }
}

}  // namespace kel::synth
