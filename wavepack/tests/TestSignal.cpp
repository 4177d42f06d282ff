/*
 * Builds the samples in five consecutive segments picked by relative position, so their lengths
 * scale with the request.
 */
#include "TestSignal.h"

#include <cmath>
#include <numbers>

std::vector<std::int16_t> makeTestSignal(std::size_t length) {
    std::vector<std::int16_t> signal(length);
    std::uint32_t noise = 0x12345678;
    double phase = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(length);
        // Unsigned wraparound keeps this repeatable, and it advances in every segment, so the
        // noise at i does not depend on length.
        noise = noise * 1664525u + 1013904223u;
        const int white = static_cast<std::int16_t>(noise >> 16);
        double value = 0;
        if (t < 0.3) {
            // The step per sample climbs from 0.002 pi to just under 0.902 pi, below the Nyquist
            // limit of pi.
            phase += std::numbers::pi * (0.002 + 0.9 * t / 0.3);
            value = 26000 * std::sin(phase);
        } else if (t < 0.45) {
            value = white;
        } else if (t < 0.6) {
            value = (i / 37) % 2 == 0 ? 32767 : -32768;
        } else if (t < 0.75) {
            // Integer division truncates toward zero, leaving whole values from -8 to 7.
            value = white / 4096;
        } else {
            phase += 2 * std::numbers::pi * 0.01;
            value = 300 * std::sin(phase) + white / 256;
        }
        signal[i] = static_cast<std::int16_t>(std::lround(value));
    }
    return signal;
}
