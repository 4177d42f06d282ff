/*
 * Converts between the Kel clock, given as a timebase and a tempo, and milliseconds. One tick
 * lasts 60000 / timebase / tempo ms, so 48 and 125 give 10 ms; both should be above 0.
 */
#include "kelforgedecoders/KelTiming.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace kel::forge {

double msPerTick(unsigned timebase, unsigned tempo) {
    return 60000.0 / static_cast<double>(timebase) / static_cast<double>(tempo);
}

double ticksToMs(unsigned timebase, unsigned tempo, double ticks) {
    return ticks * 60000.0 / static_cast<double>(timebase) / static_cast<double>(tempo);
}

// Writes the pair found back through both references; a tempo of 0 means that none fits.
void fitTimebaseAndTempo(unsigned& timebase, unsigned& tempo, double tickMs) {
    const auto preferred = static_cast<std::int64_t>(timebase);
    unsigned bestTimebase = 6;
    unsigned bestTempo = 0;
    double bestLength = 0.0;
    for (const unsigned c : kKelTimebases) {
        // std::round rounds halves away from zero; NaN and infinity fail the range test.
        const double t = std::round(60000.0 / (static_cast<double>(c) * tickMs));
        if (!(t >= 20.0 && t <= 255.0)) continue;
        const auto candidateTempo = static_cast<unsigned>(t);
        const double length = 60000.0 / static_cast<double>(c) / static_cast<double>(candidateTempo);
        // Both must hold: an error no larger than the best so far, and a timebase strictly nearer
        // the caller's.
        if (std::fabs(length - tickMs) <= std::fabs(bestLength - tickMs) &&
            std::llabs(static_cast<std::int64_t>(c) - preferred) <
                std::llabs(static_cast<std::int64_t>(bestTimebase) - preferred)) {
            bestTimebase = c;
            bestTempo = candidateTempo;
            bestLength = length;
        }
    }
    timebase = bestTimebase;
    tempo = bestTempo;
}

}  // namespace kel::forge
