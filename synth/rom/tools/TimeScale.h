#pragma once
// An engine's envelope time tables seen in seconds: how long a segment of each time index lasts
// (its tick count) and the time constant of its exponential approach (its rate), so that a time
// from the sound font can be matched to the nearest index.

#include <vector>

namespace kel::synth::rom {

class TimeScale {
public:
    // ticks[i] control ticks of framesPerTick frames each; rates[i] the share of the remaining
    // distance covered per frame in units of 1/rateUnit; frames at frameRate Hz.
    TimeScale(std::vector<double> ticks, std::vector<double> rates, double framesPerTick, double rateUnit,
              double frameRate);

    // The index whose segment lasts closest to `seconds` (for attacks and delays).
    int durationIndex(double seconds) const;
    // The index whose time constant is closest to `tau` seconds on a log scale (for decays and
    // releases).
    int timeConstantIndex(double tau) const;

    double durationOf(int index) const { return m_duration[static_cast<std::size_t>(index)]; }
    double timeConstantOf(int index) const { return m_tau[static_cast<std::size_t>(index)]; }

private:
    std::vector<double> m_duration;
    std::vector<double> m_tau;
};

}  // namespace kel::synth::rom
