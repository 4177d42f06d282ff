/*
 * Converts tick counts and per-frame rates to seconds once, in the constructor, so that each
 * lookup is a plain scan for the nearest entry.
 */
#include "TimeScale.h"

#include <cmath>
#include <limits>

namespace kel::synth::rom {

TimeScale::TimeScale(std::vector<double> ticks, std::vector<double> rates, double framesPerTick,
                     double rateUnit, double frameRate) {
    for (std::size_t i = 0; i < ticks.size() && i < rates.size(); ++i) {
        m_duration.push_back(ticks[i] * framesPerTick / frameRate);
        // The cap keeps log1p finite: a share of exactly 1 would give a time constant of 0, which
        // the log-scale search could never pick.
        const double share = std::min(rates[i] / rateUnit, 1.0 - 1e-12);
        m_tau.push_back(share <= 0 ? std::numeric_limits<double>::infinity()
                                   : -1.0 / std::log1p(-share) / frameRate);
    }
}

int TimeScale::durationIndex(double seconds) const {
    int best = 0;
    for (std::size_t i = 1; i < m_duration.size(); ++i)
        if (std::abs(m_duration[i] - seconds) <
            std::abs(m_duration[static_cast<std::size_t>(best)] - seconds))
            best = static_cast<int>(i);
    return best;
}

int TimeScale::timeConstantIndex(double tau) const {
    // The floor keeps the logarithm defined for zero or negative times.
    tau = std::max(tau, 1e-5);
    int best = 0;
    double bestError = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < m_tau.size(); ++i) {
        const double error = std::abs(std::log(m_tau[i] / tau));
        // An infinite time constant has infinite error and never wins; if no entry wins, index 0
        // is returned.
        if (error < bestError) {
            bestError = error;
            best = static_cast<int>(i);
        }
    }
    return best;
}

}  // namespace kel::synth::rom
