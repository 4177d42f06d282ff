#include "synthengine11/EngineTables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "synthengine11/Engine.h"

namespace kel::synth::engine11 {

namespace {

constexpr double kTableUnity19 = 524288.0;
// Chamberlin state-variable filters stay stable while f^2 + 2 f q < 4; with the highest
// cutoff coefficient (734720 / 2^19) that needs a damping q below 0.726.
constexpr double kWeakestDamping = 0.70;
constexpr double kStrongestDamping = 0.10;

// Envelope time of a time index in seconds: 1 ms doubling every 8 steps; index 0 is immediate.
double envelopeSeconds(int index) {
    return index <= 0 ? 0.0 : 0.001 * std::pow(2.0, index / 8.0);
}

EngineTables buildTables() {
    EngineTables t;
    for (int i = 0; i < kTableEntries; ++i) {
        const double x = i / 127.0;
        t.volume[i] = static_cast<std::int32_t>(std::lround(128.0 * x * x));

        const double hz = 440.0 * std::pow(2.0, (i - 69) / 12.0);
        const double phase = std::min(hz / kSampleRate, 0.25);
        t.cutoff[i] =
            static_cast<std::int32_t>(std::lround(16384.0 * 2.0 * std::sin(std::numbers::pi * phase)));

        const double q = kWeakestDamping * std::pow(kStrongestDamping / kWeakestDamping, x);
        t.resonance[i] = -static_cast<std::int32_t>(std::lround(32768.0 * q));

        const double seconds = envelopeSeconds(i);
        const double blocks = seconds * kSampleRate / kBlockFrames;
        t.counter[i] = static_cast<std::int32_t>(std::lround(blocks));
        if (i == 0) {
            t.rate[i] = static_cast<std::int32_t>(kTableUnity19);
        } else {
            // Four time constants fit into the segment, so an attack is within 2% of its
            // target when the next segment takes over.
            const double tau = seconds / 4.0 * kSampleRate;
            const double coefficient = 1.0 - std::exp(-1.0 / tau);
            t.rate[i] = std::max<std::int32_t>(
                1, static_cast<std::int32_t>(std::lround(kTableUnity19 * coefficient)));
        }
    }
    for (int c = -64; c <= 64; ++c) {
        const double gain = c >= 0 ? 1.0 : std::sin(std::numbers::pi / 2.0 * (64 + c) / 64.0);
        t.pan[c + 64] = static_cast<std::int32_t>(std::lround(1024.0 * gain));
    }
    return t;
}

}  // namespace

const EngineTables& engineTables() {
    static const EngineTables tables = buildTables();
    return tables;
}

}  // namespace kel::synth::engine11
